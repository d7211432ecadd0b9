// Pieces of a deflate coder (RFC 1951) that the page coders share: the
// length and distance codes, and Huffman code lengths and codes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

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

}  // namespace deflatebits
