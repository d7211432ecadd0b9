// A deflate coder for the scan lines of one-bit page images.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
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
  void run(uint32_t value, uint32_t n);
  void block(bool last);
  void room(size_t bytes);
  void put(uint64_t bits, unsigned n) {
    acc_ |= bits << nacc_;
    nacc_ += n;
    if (nacc_ >= 32) {
      const uint32_t w = static_cast<uint32_t>(acc_);
      p_[0] = static_cast<uint8_t>(w);
      p_[1] = static_cast<uint8_t>(w >> 8);
      p_[2] = static_cast<uint8_t>(w >> 16);
      p_[3] = static_cast<uint8_t>(w >> 24);
      p_ += 4;
      acc_ >>= 32;
      nacc_ -= 32;
    }
  }

  // Tokens of the block being gathered: a literal byte, or MATCH | length for
  // a copy at distance 1 (a run of the byte before).
  std::vector<uint32_t> tokens_;
  size_t ntok_ = 0;
  std::array<uint32_t, 286> freq_{};
  int32_t prev_ = -1;  // the last byte of the stream so far
  // The Adler-32 sums, reduced at the end of each row.
  uint64_t a_ = 1, b_ = 0;
  // The bit writer: pending bits, and where the next bytes go in *out_.
  uint64_t acc_ = 0;
  unsigned nacc_ = 0;
  std::vector<uint8_t>* out_ = nullptr;
  uint8_t* p_ = nullptr;
};
