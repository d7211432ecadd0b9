// Width and escapement conversions shared by the directory readers.
#pragma once

#include <cstdint>

#include "core/params.h"

// TFM width in DVI units: w * scaled_size / 2^20, truncated toward zero. w is
// the fix_word of the file (a signed value; the 3-byte widths of short PK
// packets are never negative). The product is exact in 64 bits; the result is
// kept modulo 2^32, so a negative width moves h to the left.
inline uint32_t tfm_scaled(int64_t w, int32_t scaled_size) {
  const int64_t t = w * static_cast<int64_t>(scaled_size) / (int64_t{1} << 20);
  return static_cast<uint32_t>(static_cast<uint64_t>(t) & 0xFFFFFFFFu);
}

// Pixel escapement from a horizontal escapement in 1/65536 pixels.
inline int16_t escapement(int32_t dx) { return wrap16(sat32(static_cast<double>(dx) / 65536.0 + 0.5)); }
