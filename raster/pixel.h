// Pixel rounding rules shared by the page interpreter and the character setter.
#pragma once

#include <cmath>
#include <cstdint>

#include "core/params.h"

// conv * d + 0.5 truncated toward zero, as a 16-bit pixel value.
inline int16_t pixround(double conv, int32_t d) { return wrap16(sat32(conv * static_cast<double>(d) + 0.5)); }

// Smallest integer not less than conv * d, as a 16-bit pixel value.
inline int16_t rulepix(double conv, int32_t d) {
  double t = conv * static_cast<double>(d);
  int32_t i = sat32(t);
  if (t > static_cast<double>(i) && i < INT32_MAX) ++i;
  return wrap16(i);
}

// rel corrected to lie within 2 pixels of k, the rounded position.
inline int16_t drift(int16_t rel, int32_t k) {
  int32_t diff = k - static_cast<int32_t>(rel);
  if (diff >= -2 && diff <= 2) return rel;
  return wrap16(rel < k ? k - 2 : k + 2);
}

// rel corrected to lie within 2 pixels of pixround(pos).
inline int16_t fixdrift(double conv, int16_t rel, int32_t pos) { return drift(rel, pixround(conv, pos)); }

// Whether |conv * d| + 0.5 stays below 2^30 + 1 for every 32-bit d, so that
// pixround's saturation never acts (and a NaN conv is refused).
inline bool unsaturated(double conv) { return std::fabs(conv) < 0.5; }

// pixround and fixdrift for a conv that unsaturated accepts: the same values
// without the saturation's tests.
inline int16_t pixround_near(double conv, int32_t d) {
  return wrap16(static_cast<int32_t>(conv * static_cast<double>(d) + 0.5));
}
inline int16_t fixdrift_near(double conv, int16_t rel, int32_t pos) { return drift(rel, pixround_near(conv, pos)); }
