// A deflate coder for the scan lines of one-bit page images.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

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
  void block(bool last);
  void room(size_t bytes);
  void put(uint64_t bits, unsigned n) {
    acc_ |= bits << nacc_;
    nacc_ += n;
    if (nacc_ >= 32) {
      uint32_t w = static_cast<uint32_t>(acc_);
      if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap32(w);
      std::memcpy(p_, &w, 4);  // least significant byte first
      p_ += 4;
      acc_ >>= 32;
      nacc_ -= 32;
    }
  }

  // Tokens of the block being gathered (see bitdeflate.cpp).
  std::vector<uint16_t> tokens_;
  std::vector<uint8_t> line_;    // the scan line being coded
  std::vector<uint64_t> marks_;  // where its runs start, one bit a byte
  size_t ntok_ = 0;
  // The distance code of a scan line's length, its extra bits and their value.
  unsigned rowcode_ = 0, rownextra_ = 0;
  uint32_t rowextra_ = 0;
  // The bit writer: pending bits, and where the next bytes go in *out_.
  uint64_t acc_ = 0;
  unsigned nacc_ = 0;
  std::vector<uint8_t>* out_ = nullptr;
  uint8_t* p_ = nullptr;
};
