// The colour page: a Canvas in 8-bit RGB. Glyphs are one-bit masks coloured
// as they are drawn, rules are filled in the current colour, the background
// is the paper under everything and placed images are composited with their
// alpha. Ink lands on exactly the pixels the one-bit page inks.
//
// RGB rather than indexed colour: images composited with alpha give any
// number of colours, which no palette of 256 holds; the PNG writer counts
// the colours of a finished page and writes it indexed when they fit.
// For that count the canvas keeps, beside the pixels, a one-bit coverage
// mask and for each row the set of inks drawn on it, so that the writer
// reads the pixels only of rows that hold more than one ink.
//
// The paper is painted when a row is read, not when the page is cleared or
// given a background: every pixel no glyph, rule or image covers is paper,
// and most pages are never read as RGB at all. Likewise a row of one ink
// is only coverage until it is read or takes a second ink or an image. A row read (toprow) is
// painted then, which is why the reading functions are const but not free
// of effect: a canvas is used by one thread at a time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "raster/canvas.h"

class ColourCanvas final : public Canvas {
 public:
  // A page of width x rows pixels (the one-bit page's bmwidth x bmrows),
  // white paper, black ink. Dimensions below 0 count as 0.
  ColourCanvas(int32_t width, int32_t rows);

  void glyph(const char_record& g, int32_t xcp, int32_t ycp) override;
  void rule(int32_t x, int32_t y, int32_t w, int32_t h) override;
  void colour(Rgb c) override;
  // Repaints the paper that no glyph, rule or image covers.
  void background(Rgb c) override;
  void image(int32_t x, int32_t ytop, const RgbaImage& img) override;
  void clear() override;

  int32_t width() const { return width_; }
  int32_t rows() const { return rows_; }
  Rgb paper() const { return paper_; }
  Rgb ink() const { return ink_; }
  // The pixel at column x of row y (rows counted upward from 0 at the
  // bottom, as in Canvas); x and y must lie on the page.
  Rgb pixel(int32_t x, int32_t y) const;
  // Whether a glyph, rule or image covers that pixel.
  bool covered(int32_t x, int32_t y) const;
  // Row t counted from the top (t = rows() - 1 - y): width() pixels of r, g,
  // b bytes, as an image file stores them. Valid until the next drawing call.
  const uint8_t* toprow(int32_t t) const {
    if (stale_[static_cast<size_t>(t)] != 0) settle(t);
    return inkrow(t);
  }
  // Row t as toprow, but the pixels are right only where covered, and only
  // in rows of more than one ink or with an image (see topinks).
  const uint8_t* inkrow(int32_t t) const { return rgb_.data() + static_cast<size_t>(t) * rowbytes(); }
  // The coverage of row t from the top: words() words, most significant bit
  // leftmost, the bits past width() clear.
  const uint32_t* topcover(int32_t t) const {
    return cover_.data() + static_cast<size_t>(t) * static_cast<size_t>(words_);
  }
  int32_t words() const { return words_; }

  // The inks drawn since clear(), distinct colours in the order first
  // drawn; at most MAXINKS are kept.
  static constexpr int MAXINKS = 63;
  int ninks() const { return ninks_; }
  Rgb ink(int k) const { return inks_[static_cast<size_t>(k)]; }
  // The inks of row t from the top: bit k for ink(k), bit OTHER for pixels
  // of any other colour (images, inks past MAXINKS). A row whose only bit
  // is k < MAXINKS has ink(k) on every covered pixel (a bit may be set for
  // a row on which the ink covered nothing).
  static constexpr int OTHER = MAXINKS;
  uint64_t topinks(int32_t t) const { return rowinks_[static_cast<size_t>(t)]; }

 private:
  size_t rowbytes() const { return static_cast<size_t>(width_) * 3; }
  uint8_t* at(int32_t x, int32_t y) {
    return rgb_.data() + static_cast<size_t>(rows_ - 1 - y) * rowbytes() + static_cast<size_t>(x) * 3;
  }
  void mark(int32_t x, int32_t y) {
    cover_[static_cast<size_t>(rows_ - 1 - y) * static_cast<size_t>(words_) + static_cast<size_t>(x >> 5)] |=
        0x80000000u >> (x & 31);
  }
  void settle(int32_t t) const;
  void inked(int32_t t) const;
  bool coverage_only(size_t t, uint64_t bit) const;
  // The bit of the current ink in the rows' sets, the ink taken into
  // inks_ when first drawn.
  uint64_t inkbit();

  int32_t width_ = 0, rows_ = 0, words_ = 0;
  mutable std::vector<uint8_t> rgb_;       // rows top first
  mutable std::vector<uint8_t> stale_;     // per row: its paper not painted
  mutable std::vector<uint8_t> inkrgb_;    // per row: the pixels of its ink written
  mutable std::vector<uint8_t> paperrow_;  // a row of the paper, to copy from
  std::vector<uint32_t> cover_;            // one bit a pixel, rows top first, as the one-bit page's words
  std::vector<uint64_t> rowinks_;          // rows top first
  std::array<Rgb, MAXINKS> inks_{};
  int ninks_ = 0;
  int inkslot_ = -1;  // the ink's place in inks_, -1 before it is drawn
  Rgb ink_ = INK_BLACK;
  Rgb paper_ = PAPER_WHITE;
  bool drawn_ = false;  // anything covered since clear()
};
