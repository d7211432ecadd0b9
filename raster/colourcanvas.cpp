// The colour page.
#include "raster/colourcanvas.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "fonts/fontrec.h"
#include "raster/glyphclip.h"

namespace {

// a * x + (255 - a) * y over 255, rounded: the alpha blend of one channel.
inline uint8_t blend(uint8_t x, uint8_t y, uint32_t a) {
  return static_cast<uint8_t>((x * a + y * (255u - a) + 127u) / 255u);
}

}  // namespace

ColourCanvas::ColourCanvas(int32_t width, int32_t rows)
    : width_(std::max<int32_t>(width, 0)), rows_(std::max<int32_t>(rows, 0)), words_((width_ + 31) / 32) {
  rgb_.assign(static_cast<size_t>(width_) * static_cast<size_t>(rows_) * 3, 0xFF);
  stale_.assign(static_cast<size_t>(rows_), 0);
  inkrgb_.assign(static_cast<size_t>(rows_), 0);
  cover_.assign(static_cast<size_t>(words_) * static_cast<size_t>(rows_), 0u);
  rowinks_.assign(static_cast<size_t>(rows_), 0u);
}

void ColourCanvas::colour(Rgb c) {
  if (c == ink_) return;
  ink_ = c;
  inkslot_ = -1;
}

uint64_t ColourCanvas::inkbit() {
  if (inkslot_ < 0) {
    int k = 0;
    while (k < ninks_ && !(inks_[static_cast<size_t>(k)] == ink_)) ++k;
    if (k == ninks_ && ninks_ < MAXINKS) inks_[static_cast<size_t>(ninks_++)] = ink_;
    inkslot_ = k;  // OTHER when inks_ is full
  }
  return uint64_t{1} << inkslot_;
}

// Paints the paper on the pixels of row t that nothing covers.
void ColourCanvas::settle(int32_t t) const {
  stale_[static_cast<size_t>(t)] = 0;
  const Rgb c = paper_;
  if (paperrow_.size() != rowbytes() || paperrow_.empty() || paperrow_[0] != c.r || paperrow_[1] != c.g ||
      paperrow_[2] != c.b) {
    paperrow_.resize(rowbytes());
    for (size_t x = 0; x < paperrow_.size(); x += 3) paperrow_[x] = c.r, paperrow_[x + 1] = c.g, paperrow_[x + 2] = c.b;
  }
  uint8_t* p = rgb_.data() + static_cast<size_t>(t) * rowbytes();
  const uint32_t* cw = cover_.data() + static_cast<size_t>(t) * static_cast<size_t>(words_);
  inked(t);
  if (rowinks_[static_cast<size_t>(t)] == 0) {
    std::memcpy(p, paperrow_.data(), rowbytes());
    return;
  }
  for (int32_t j = 0; j < words_; ++j) {
    const uint32_t v = cw[j];
    const int32_t x0 = 32 * j;
    const int32_t n = std::min(32, width_ - x0);
    if (v == ~0u) continue;
    if (v == 0) {
      std::memcpy(p + 3 * static_cast<size_t>(x0), paperrow_.data(), 3 * static_cast<size_t>(n));
      continue;
    }
    for (int32_t b = 0; b < n; ++b) {
      if (v & (0x80000000u >> b)) continue;
      uint8_t* q = p + 3 * static_cast<size_t>(x0 + b);
      q[0] = c.r, q[1] = c.g, q[2] = c.b;
    }
  }
}

// Writes the ink of a row of one ink on its covered pixels, which the
// drawing calls leave unwritten while the row has one ink.
void ColourCanvas::inked(int32_t t) const {
  const uint64_t m = rowinks_[static_cast<size_t>(t)];
  if (inkrgb_[static_cast<size_t>(t)] != 0 || m == 0) return;
  inkrgb_[static_cast<size_t>(t)] = 1;
  const Rgb c = inks_[static_cast<size_t>(std::countr_zero(m))];
  uint8_t* p = rgb_.data() + static_cast<size_t>(t) * rowbytes();
  const uint32_t* cw = cover_.data() + static_cast<size_t>(t) * static_cast<size_t>(words_);
  for (int32_t j = 0; j < words_; ++j) {
    for (uint32_t v = cw[j]; v != 0;) {
      const int b = std::countl_zero(v);
      v &= ~(0x80000000u >> b);
      uint8_t* q = p + 3 * (32 * static_cast<size_t>(j) + static_cast<size_t>(b));
      q[0] = c.r, q[1] = c.g, q[2] = c.b;
    }
  }
}

// Whether row t may take ink of the given bit as coverage alone: it holds
// that one ink or none, its pixels not yet written.
bool ColourCanvas::coverage_only(size_t t, uint64_t bit) const {
  const uint64_t m = rowinks_[t];
  return inkrgb_[t] == 0 && (m == 0 || m == bit) && bit != uint64_t{1} << OTHER;
}

// Only the rows drawn on have coverage to clear (each drawing call marks
// its rows in rowinks_); the pixels become paper when read.
void ColourCanvas::clear() {
  if (drawn_) {
    for (int32_t t = 0; t < rows_; ++t) {
      if (rowinks_[static_cast<size_t>(t)] == 0) continue;
      rowinks_[static_cast<size_t>(t)] = 0;
      inkrgb_[static_cast<size_t>(t)] = 0;
      std::memset(cover_.data() + static_cast<size_t>(t) * static_cast<size_t>(words_), 0,
                  static_cast<size_t>(words_) * sizeof(uint32_t));
    }
  }
  std::fill(stale_.begin(), stale_.end(), uint8_t{1});
  ninks_ = 0;
  inkslot_ = -1;
  ink_ = INK_BLACK;
  paper_ = PAPER_WHITE;
  drawn_ = false;
}

void ColourCanvas::background(Rgb c) {
  if (c == paper_) return;
  paper_ = c;
  std::fill(stale_.begin(), stale_.end(), uint8_t{1});
}

// As the one-bit page: raster row i (0 = top) on row ycp + yoffp - i, its
// pixel x on column xcp - xoffp + x; every set bit of the raster's words
// is ink, and only what lands on the page is drawn.
void ColourCanvas::glyph(const char_record& g, int32_t xcp, int32_t ycp) {
  const GlyphClip clip = clip_glyph(g, xcp, ycp, width_, rows_);
  if (!clip.any()) return;
  const auto [n, x0, top, ifirst, ilast, jfirst, jend] = clip;
  const Rgb c = ink_;
  const uint64_t bit = inkbit();
  drawn_ = true;
  for (int64_t i = ifirst; i <= ilast; ++i) {
    const uint32_t* src = g.raster.get() + static_cast<size_t>(i) * static_cast<size_t>(n);
    const auto y = static_cast<int32_t>(top - i);
    const size_t t = static_cast<size_t>(rows_ - 1 - y);
    uint32_t* crow = cover_.data() + t * static_cast<size_t>(words_);
    if (coverage_only(t, bit)) {
      // A row of one ink: its coverage is all, the words ORed in, the
      // columns off the page cut off.
      rowinks_[t] |= bit;
      stale_[t] = 1;
      for (int64_t j = jfirst; j < jend; ++j) {
        uint32_t v = src[j];
        const int64_t pos = x0 + 32 * j;
        if (pos < 0) v &= ~0u >> (-pos);
        if (pos + 32 > width_) v &= ~(~0u >> (width_ - pos));
        if (v == 0) continue;
        const int64_t wi = pos >> 5;  // floor: the word of the first column
        const auto sh = static_cast<unsigned>(pos & 31);
        if (wi >= 0) crow[wi] |= v >> sh;
        if (sh != 0 && wi + 1 < words_) crow[wi + 1] |= v << (32 - sh);
      }
      continue;
    }
    inked(static_cast<int32_t>(t));
    rowinks_[t] |= bit;
    inkrgb_[t] = 1;
    uint8_t* prow = rgb_.data() + t * rowbytes();
    for (int64_t j = jfirst; j < jend; ++j) {
      uint32_t v = src[j];
      while (v != 0) {
        const int b = std::countl_zero(v);
        v &= ~(0x80000000u >> b);
        const int64_t x = x0 + 32 * j + b;
        if (x < 0 || x >= width_) continue;
        uint8_t* p = prow + 3 * static_cast<size_t>(x);
        p[0] = c.r, p[1] = c.g, p[2] = c.b;
        crow[x >> 5] |= 0x80000000u >> (x & 31);
      }
    }
  }
}

// As the one-bit page, which inks nothing when the corner lies off the
// page; a rule of no width or height inks nothing either.
void ColourCanvas::rule(int32_t x, int32_t y, int32_t w, int32_t h) {
  if (w <= 0 || h <= 0 || x < 0 || x >= width_ || y < 0 || y >= rows_) return;
  const auto xe = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(x) + w, width_));
  const auto ye = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(y) + h, rows_));
  drawn_ = true;
  const Rgb c = ink_;
  const uint64_t bit = inkbit();
  for (int32_t r = y; r < ye; ++r) {
    const auto t = static_cast<size_t>(rows_ - 1 - r);
    if (coverage_only(t, bit)) {
      rowinks_[t] |= bit;
      stale_[t] = 1;
      uint32_t* crow = cover_.data() + t * static_cast<size_t>(words_);
      for (int32_t k = x; k < xe;) {
        const int32_t n = std::min(xe - k, 32 - (k & 31));
        crow[k >> 5] |= (n == 32 ? ~0u : ((1u << n) - 1) << (32 - n)) >> (k & 31);
        k += n;
      }
      continue;
    }
    inked(static_cast<int32_t>(t));
    rowinks_[t] |= bit;
    inkrgb_[t] = 1;
    uint8_t* p = at(x, r);
    for (int32_t k = x; k < xe; ++k, p += 3) {
      p[0] = c.r, p[1] = c.g, p[2] = c.b;
      mark(k, r);
    }
  }
}

void ColourCanvas::image(int32_t x, int32_t ytop, const RgbaImage& img) {
  if (img.width <= 0 || img.height <= 0) return;
  if (img.pixels.size() / 4 / static_cast<size_t>(img.width) < static_cast<size_t>(img.height)) return;
  const int64_t cfirst = std::max<int64_t>(0, -static_cast<int64_t>(x));
  const int64_t cend = std::min<int64_t>(img.width, static_cast<int64_t>(width_) - x);
  // Image row r lands on page row ytop - r.
  const int64_t rfirst = std::max<int64_t>(0, static_cast<int64_t>(ytop) - (rows_ - 1));
  const int64_t rend = std::min<int64_t>(img.height, static_cast<int64_t>(ytop) + 1);
  for (int64_t r = rfirst; r < rend; ++r) {
    const auto y = static_cast<int32_t>(ytop - r);
    const uint8_t* s = img.pixels.data() + (static_cast<size_t>(r) * static_cast<size_t>(img.width)) * 4;
    inked(rows_ - 1 - y);
    rowinks_[static_cast<size_t>(rows_ - 1 - y)] |= uint64_t{1} << OTHER;
    inkrgb_[static_cast<size_t>(rows_ - 1 - y)] = 1;
    drawn_ = true;
    for (int64_t col = cfirst; col < cend; ++col) {
      const uint8_t* q = s + 4 * col;
      const uint32_t a = q[3];
      if (a == 0) continue;
      const auto px = static_cast<int32_t>(x + col);
      uint8_t* p = at(px, y);
      const Rgb under = covered(px, y) ? Rgb{p[0], p[1], p[2]} : paper_;
      p[0] = blend(q[0], under.r, a), p[1] = blend(q[1], under.g, a), p[2] = blend(q[2], under.b, a);
      mark(px, y);
      drawn_ = true;
    }
  }
}

Rgb ColourCanvas::pixel(int32_t x, int32_t y) const {
  if (!covered(x, y)) return paper_;
  inked(rows_ - 1 - y);
  const uint8_t* p = rgb_.data() + static_cast<size_t>(rows_ - 1 - y) * rowbytes() + static_cast<size_t>(x) * 3;
  return {p[0], p[1], p[2]};
}

bool ColourCanvas::covered(int32_t x, int32_t y) const {
  return (cover_[static_cast<size_t>(rows_ - 1 - y) * static_cast<size_t>(words_) + static_cast<size_t>(x >> 5)] >>
          (31 - (x & 31))) &
         1u;
}
