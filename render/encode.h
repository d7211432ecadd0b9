// Page images: the paper band of the page bitmap as PBM (P4) or one-bit PNG.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "render/options.h"

struct Driver;
struct PageBitmap;

// The paper band of a page, read straight from the page bitmap: row j (0 at
// the top) is page row bmrows - 1 - j, the top band that copyband with scroll
// 0 shows; rows below the bottom of the page are paper. An image row is
// rowbytes bytes, most significant bit leftmost, 1 = ink, with the pels past
// the right edge cleared (lastmask on the last byte).
struct PageBand {
  const PageBitmap* pg = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  size_t rowbytes = 0;
  uint8_t lastmask = 0xFF;
  // The words of row j in the machine's byte order, or nullptr for paper.
  const uint32_t* row(int32_t j) const;
};

PageBand page_band(const PageBitmap& pg);

// Row j of the band as rowbytes bytes at dst.
void band_line(const PageBand& band, int32_t j, uint8_t* dst);

// An encoded page: the first size bytes of buf. buf keeps its length from
// page to page, so that a thread's pages need no new memory.
struct PageImage {
  std::vector<uint8_t> buf;
  size_t size = 0;
};

// Encodes pages in one format; one per thread. compress is -1 for the
// renderer's own PNG coder, or a zlib level 0 to 9 for PNG through zlib.
class PageEncoder {
 public:
  PageEncoder(ImageFormat format, int compress);
  ~PageEncoder();
  PageEncoder(const PageEncoder&) = delete;
  PageEncoder& operator=(const PageEncoder&) = delete;

  // The image of the page in d's bitmap. Fatal when zlib fails.
  void encode(Driver& d, PageImage& image);

 private:
  struct State;
  ImageFormat format_;
  int compress_;
  std::unique_ptr<State> s_;
};
