// The word-wise OR of a glyph raster into the one-bit page, for the common
// case of a glyph wholly on the page: inline, as it runs for every character
// of a page.
#pragma once

#include <cstdint>

#include "core/numeric.h"
#include "fonts/fontrec.h"
#include "raster/pagebitmap.h"

// ORs raster row q (n words, leftmost pixel in the most significant bit) into
// page words w[0] .. w[n], shifted right by s bits: page word j receives the
// low bits of raster word j - 1 and the high bits of raster word j. Written
// through a 64-bit pair so that every shift, 0 included, is defined.
inline void orrow(uint32_t* w, const uint32_t* q, int32_t n, unsigned s) {
  uint64_t prev = 0;
  for (int32_t j = 0; j < n; ++j) {
    w[j] |= static_cast<uint32_t>(((prev << 32) | q[j]) >> s);
    prev = q[j];
  }
  w[n] |= static_cast<uint32_t>((prev << 32) >> s);
}

// A one-word raster row that straddles page words w[0] and w[1].
inline void orrow1(uint32_t* w, uint32_t q, unsigned s) {
  const uint64_t v = (static_cast<uint64_t>(q) << 32) >> s;  // word 0 high, word 1 low
  w[0] |= static_cast<uint32_t>(v >> 32);
  w[1] |= static_cast<uint32_t>(v);
}

// What blitrows needs of the page, read once for a run of glyphs: the row
// table (nullptr when it does not cover the page's rows), the words of a row
// and the rows.
struct BlitTarget {
  uint32_t* const* rowptr = nullptr;
  int32_t bmwords = 0;
  int32_t bmrows = 0;
};

inline BlitTarget blittarget(PageBitmap& p) {
  const bool ok = p.bmrows >= 0 && p.rowptr.size() > static_cast<size_t>(p.bmrows);
  return BlitTarget{ok ? p.rowptr.data() : nullptr, p.bmwords, p.bmrows};
}

// blitfast on the page of t.
inline bool blitrows(const BlitTarget& t, const char_record& e, int32_t xcp, int32_t ycp) {
  const int32_t wp = e.wp, hp = e.hp;
  const int32_t n = (wp + 31) / 32;
  // wp and hp are 16-bit: n * hp stays below 2^25.
  if (wp <= 0 || hp <= 0 || n * hp > e.raster_words || t.rowptr == nullptr) return false;
  const int16_t xcorner = wrap16(xcp - e.xoffp);
  const int16_t ycorner = wrap16(ycp + e.yoffp - hp + 1);
  // Floor division, so that a raster beginning left of column 0 keeps its
  // bit alignment.
  const int32_t w0 = xcorner >> 5;
  const unsigned s = static_cast<unsigned>(xcorner & 31);
  // Raster row i goes to bitmap row top - i.
  const int32_t top = ycorner + hp - 1;
  if (!(w0 >= 0 && w0 + n + 1 <= t.bmwords && ycorner >= 0 && top < t.bmrows)) return false;
  const uint32_t* raster = e.raster.get();
  uint32_t* const* row = t.rowptr + top;
  if (n == 1 && s + static_cast<unsigned>(wp) <= 32) {
    // The glyph lies within one page word: one OR a row.
#pragma GCC unroll 4
    for (int32_t i = 0; i < hp; ++i) row[-i][w0] |= raster[i] >> s;
  } else if (n == 1) {
#pragma GCC unroll 2
    for (int32_t i = 0; i < hp; ++i) orrow1(row[-i] + w0, raster[i], s);
  } else {
    for (int32_t i = 0; i < hp; ++i) orrow(row[-i] + w0, raster + static_cast<size_t>(i) * n, n, s);
  }
  return true;
}

// Draws glyph e with its reference point at (xcp, ycp) (see Canvas::glyph)
// when every row lies on the page and every page word a row reaches exists;
// false, with nothing drawn, otherwise (or for a glyph without a raster).
inline bool blitfast(PageBitmap& p, const char_record& e, int32_t xcp, int32_t ycp) {
  return blitrows(blittarget(p), e, xcp, ycp);
}
