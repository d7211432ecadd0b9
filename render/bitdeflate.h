// A deflate coder for the scan lines of one-bit page images.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "render/deflatebits.h"

struct PageBand;

// Makes the zlib stream (RFC 1950 around RFC 1951) of a page's PNG scan
// lines: each row of the band preceded by filter byte 0. One coder per
// thread; its buffers are kept from page to page.
class BitDeflate {
 public:
  // Writes the stream at out[at...], growing out as needed (its size is never
  // reduced); returns the number of bytes written.
  size_t encode(const PageBand& band, std::vector<uint8_t>& out, size_t at);

 private:
  deflatebits::DeflateBlocks blocks_;
  std::vector<uint8_t> line_;    // the scan line being coded
  std::vector<uint64_t> marks_;  // where its runs start, one bit a byte
};
