// Pieces of a deflate coder (RFC 1951) that the page coders share: the
// length and distance codes, Huffman code lengths and codes, and the coder of
// the tokens both gather into a zlib stream (RFC 1950) of dynamic-Huffman
// blocks.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace deflatebits {

constexpr uint32_t ADLER_MOD = 65521;
constexpr int END_OF_BLOCK = 256;
constexpr int MAX_CODE_BITS = 15;
constexpr int MAX_CL_BITS = 7;

struct LengthCode {
  uint16_t sym;
  uint8_t nextra;
  uint16_t extra;
};

// The length symbol (257..285) of each copy length 3..258 and its extra bits.
constexpr std::array<LengthCode, 259> make_length_codes() {
  constexpr uint16_t base[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
  constexpr uint8_t extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
  std::array<LengthCode, 259> t{};
  for (int s = 0; s < 29; ++s) {
    const int hi = s == 28 ? 258 : base[s + 1] - 1;
    for (int len = base[s]; len <= hi && len <= 258; ++len) {
      t[static_cast<size_t>(len)] = {static_cast<uint16_t>(257 + s), extra[s], static_cast<uint16_t>(len - base[s])};
    }
  }
  return t;
}
inline constexpr std::array<LengthCode, 259> LENGTH_CODES = make_length_codes();

// The order in which a dynamic block sends the code lengths of its code-length code.
inline constexpr uint8_t CL_ORDER[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// The distance code of a distance of 1 to 32768, its extra bits and their value.
void distance_code(uint32_t d, unsigned& code, unsigned& nextra, uint32_t& extra);

// Code lengths of at most limit bits for the symbols 0..n-1 (n <= 288) with
// the given frequencies: an optimal prefix code, then lengths past the limit
// shortened and the Kraft sum restored. A code has at least two symbols, so
// that every decoder accepts it.
void code_lengths(const uint32_t* freq, int n, int limit, uint8_t* len);

// Canonical codes of the lengths, bit-reversed for the LSB-first stream.
void canonical(const uint8_t* len, int n, uint16_t* code);

// Tokens: a byte 0..255; MATCH + m, a copy of length m (3..258) at distance 1
// (a run of the byte before); ROW + m, one at the distance of a scan line (a
// stretch like the line above).
constexpr uint16_t MATCH = 256;
// ROW is a power of two, above every other token, so that one test tells
// whether either of two tokens is a ROW copy.
constexpr uint16_t ROW = 1024;
static_assert(MATCH + 259 <= ROW && std::has_single_bit(ROW));

// The length of the first copy of a stretch of len >= 3 bytes: 258 at most,
// and never leaving one or two bytes, which no copy can take.
constexpr uint32_t copy_length(uint32_t len) { return len <= 258 ? len : (len - 258 >= 3 ? 258 : len - 3); }

// A run of len bytes of value v as tokens at t: the first a literal unless
// the stream already ends in v (prev, the stream's last byte or -1, follows),
// the rest copies at distance 1. Writes at most len / 256 + 3 tokens;
// returns the end.
inline uint16_t* run_tokens(uint16_t* t, int32_t& prev, uint32_t v, uint32_t len) {
  if (prev != static_cast<int32_t>(v)) {
    *t++ = static_cast<uint16_t>(v);
    prev = static_cast<int32_t>(v);
    --len;
  }
  while (len >= 3) {
    const uint32_t m = copy_length(len);
    *t++ = static_cast<uint16_t>(MATCH + m);
    len -= m;
  }
  for (; len > 0; --len) *t++ = static_cast<uint16_t>(v);
  return t;
}

// The token buffer, the bit writer and the block coder of one zlib stream:
// a coder gathers tokens in tokens() and hands them over a block at a time.
// Its buffers are kept from stream to stream.
class DeflateBlocks {
 public:
  // Starts a stream at out[at...] (out grows as needed, never shrinks) with
  // the zlib header; ROW copies reach back rowdist bytes (2..32768).
  void start(std::vector<uint8_t>& out, size_t at, uint32_t rowdist);
  // Room for n tokens, those in the buffer kept.
  void reserve(size_t n) {
    if (tokens_.size() < n) tokens_.resize(std::max(n, tokens_.size() + tokens_.size() / 2));
  }
  uint16_t* tokens() { return tokens_.data(); }
  // Codes tokens()[0...ntok-1] as one block, the stream's last when last.
  void block(size_t ntok, bool last);
  // The last block, then the Adler-32 of the data; returns the stream's
  // size in bytes and lets go of out.
  size_t finish(size_t ntok, uint32_t adler);

 private:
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

  std::vector<uint16_t> tokens_;
  // The distance code of ROW copies, its extra bits and their value.
  unsigned rowcode_ = 0, rownextra_ = 0;
  uint32_t rowextra_ = 0;
  // Pending bits, where the stream began and where the next bytes go in *out_.
  uint64_t acc_ = 0;
  unsigned nacc_ = 0;
  std::vector<uint8_t>* out_ = nullptr;
  size_t at_ = 0;
  uint8_t* p_ = nullptr;
};

}  // namespace deflatebits
