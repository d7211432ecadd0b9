// The renderer's own PNG coder for colour pages.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "render/deflatebits.h"
#include "render/palette.h"

class ColourCanvas;

// Writes the top height rows of a colour page (rows past the page are
// paper) as an indexed PNG: a palette of the page's colours, the paper's
// first (where it shows) and the others in the order they first occur from
// the top left, 1, 2, 4 or 8 bits a pixel. The
// palette comes from the canvas's coverage mask and its rows' inks, not
// from reading every pixel: a row holding one ink is its coverage mask in
// two palette indices. The zlib stream is made as the one-bit page's coder
// makes it: literals, runs (copies at distance 1) and copies of the scan
// line above, in dynamic-Huffman blocks. One coder per thread; its buffers
// are kept from page to page.
class ColourDeflate {
 public:
  enum class Result { ok, too_many_colours, failed };
  // The file in out, replacing its contents. too_many_colours (out empty)
  // when the page has more than 256 colours; failed (out empty) for a page
  // of no pixels or one too wide for a scan line.
  Result encode(const ColourCanvas& c, int32_t height, std::vector<uint8_t>& out);

 private:
  bool palette(const ColourCanvas& c, int32_t height, bool paper);
  void pack(const ColourCanvas& c, int32_t t, uint8_t* dst);
  void line(const uint8_t* l, const uint8_t* up, bool same);
  void copy(const uint8_t* l, size_t s, size_t e);
  void flushcopy();
  void zeros();
  void scan(const uint8_t* l, size_t s, size_t e);
  void line_room();
  void run(uint32_t v, uint32_t len);
  void line_done();

  // The page: its palette, the palette index of the paper and of each of
  // the canvas's inks (-1 for an ink no row holds alone), the kind of each
  // row (see colourdeflate.cpp), the indices of the rows of several inks.
  Palette pal_;
  int paper_ = -1;
  std::array<int, 64> inkindex_{};
  std::vector<int32_t> kind_;
  std::vector<uint8_t> mixed_;
  int depth_ = 1;
  size_t rowbytes_ = 0, n_ = 0;
  uint8_t lastmask_ = 0xFF;
  // Per ink index: the packed bytes of each byte of coverage (depths 2 to 8).
  std::vector<std::array<uint64_t, 256>> expand_;
  std::vector<int> expandfor_;

  // The stream: the block coder and the tokens gathered for it, the scan
  // lines, the run pending, the Adler-32 sums.
  deflatebits::DeflateBlocks blocks_;
  size_t ntok_ = 0;
  std::vector<uint8_t> cur_, above_;
  std::vector<int16_t> weights_;
  bool haveabove_ = false;
  bool abovezero_ = false;  // the line above is zeros
  int32_t prev_ = -1;
  uint32_t run_ = 0, runn_ = 0;
  uint32_t copyn_ = 0;  // the pending copy of the line above
  uint64_t a_ = 1, b_ = 0;
  uint32_t s1_ = 0, s2_ = 0;  // the sums of the line above
  bool rowcopies_ = false;
};
