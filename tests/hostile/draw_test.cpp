// Glyphs larger than the page: only what lands on the page is drawn, at every
// offset across every edge; and PXL rasters that lie past the end of their
// file read as all ones without a read for each word.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fonts/fonts.h"
#include "raster/setchar.h"
#include "support/fontbuild.h"
#include "support/fontsupport.h"

namespace {

// A glyph of wp x hp pixels with a fixed pseudo-random pattern, padding bits
// clear.
void speckled_glyph(char_record& c, int16_t wp, int16_t hp, int16_t xoffp, int16_t yoffp) {
  c.wp = wp;
  c.hp = hp;
  c.xoffp = xoffp;
  c.yoffp = yoffp;
  const int n = (wp + 31) / 32;
  c.raster_words = n * hp;
  c.raster.reset(new uint32_t[static_cast<size_t>(c.raster_words)]());
  uint32_t seed = 12345;
  for (int y = 0; y < hp; ++y) {
    for (int x = 0; x < wp; ++x) {
      seed = seed * 1103515245u + 12345u;
      if ((seed >> 16) & 1) c.raster[static_cast<size_t>(y * n + x / 32)] |= 0x80000000u >> (x % 32);
    }
  }
}

// The page as dispchar must leave it, pixel by pixel.
tt::Art expected_page(const char_record& c, int width, int rows, int xcp, int ycp) {
  tt::Art page(static_cast<size_t>(rows), std::string(static_cast<size_t>(width), '.'));
  const int n = (c.wp + 31) / 32;
  const int xcorner = xcp - c.xoffp;
  const int top = ycp + c.yoffp;  // bitmap row of raster row 0
  for (int y = 0; y < c.hp; ++y) {
    for (int x = 0; x < c.wp; ++x) {
      if (!(c.raster[static_cast<size_t>(y * n + x / 32)] & (0x80000000u >> (x % 32)))) continue;
      const int col = xcorner + x;
      const int row = top - y;
      if (col >= 0 && col < width && row >= 0 && row < rows) {
        page[static_cast<size_t>(rows - 1 - row)][static_cast<size_t>(col)] = '#';
      }
    }
  }
  return page;
}

TEST(HugeGlyph, DrawsExactlyItsPartOnThePage) {
  constexpr int16_t W = 64, R = 20;
  struct Case {
    int16_t xcp, ycp, xoffp, yoffp;
  } cases[] = {
      {0, R, 0, 0},        // from the top left corner down and right, past both
      {0, R, 37, 10},      // begins 37 columns left of the page and above it
      {W - 1, 0, 0, 0},    // from the bottom right corner, past both edges
      {30, 10, 50, 30},    // covers the whole page with its middle
      {5, 3, -3, 200},     // rows far above the page: only its bottom rows show
      {0, 0, 100, 0},      // wholly left of the page
      {W - 1, R, -40, 0},  // wholly right of the page
  };
  for (const Case& k : cases) {
    tt::TestDriver t;
    Driver& d = t.d;
    tt::test_page(d, W, R);
    font_entry& f = tt::add_font(d, "huge");
    d.fonts.cur_font = &f;
    speckled_glyph(f.chars['g'], 100, 260, k.xoffp, k.yoffp);
    setxycp(d, k.xcp, k.ycp);
    dispchar(d, 'g');
    EXPECT_EQ(tt::page_art(d), expected_page(f.chars['g'], W, R, k.xcp, k.ycp))
        << k.xcp << "," << k.ycp << " offsets " << k.xoffp << "," << k.yoffp;
  }
}

TEST(PxlPastEnd, RastersBeyondTheFileReadAsAllOnes) {
  tt::TestDriver t;
  auto font = tt::TestFont::fixture(t.d, "hostile/huge-glyphs-past-end.pxl");
  ASSERT_EQ(font->read(), 0);
  // Code 103: 1024 x 4095 pixels, its raster 340 KB past the end of the file.
  const char_record& c = font->ch(103);
  ASSERT_EQ(c.wp, 1024);
  ASSERT_EQ(c.hp, 4095);
  ASSERT_GT(c.file_pos, font->stream().size());
  loadchar(t.d, 103);
  ASSERT_TRUE(c.raster);
  const std::vector<uint32_t> words = tt::raster_words(c);
  EXPECT_EQ(std::count(words.begin(), words.end(), 0xFFFFFFFFu), static_cast<long>(words.size()));
}

}  // namespace
