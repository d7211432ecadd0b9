// The colour and grey canvases: ink on exactly the pixels of the one-bit
// page, colours of glyphs, rules, background and images, the levels of the
// shrunk page, and their speed on a page as dense as a real one.
#include "raster/colourcanvas.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>

#include "driver/run.h"
#include "dvi/interp.h"
#include "dvi/setchar.h"
#include "fonts/fonts.h"
#include "raster/bitcanvas.h"
#include "raster/greycanvas.h"
#include "raster/page.h"
#include "support/dvidocs.h"
#include "support/fontbuild.h"
#include "support/fontsupport.h"

namespace {

using tt::Art;

constexpr Rgb RED{255, 0, 0}, BLUE{0, 0, 255}, YELLOW{255, 255, 0};

// The canvas's covered pixels as art, top row first, as tt::page_art shows
// the one-bit page.
Art cover_art(const ColourCanvas& c) {
  Art art;
  for (int32_t y = c.rows() - 1; y >= 0; --y) {
    std::string row;
    for (int32_t x = 0; x < c.width(); ++x) row += c.covered(x, y) ? '#' : '.';
    art.push_back(row);
  }
  return art;
}

// The canvas's pixels as art: '#' for ink, '.' for paper, '?' for neither.
Art colour_art(const ColourCanvas& c, Rgb ink, Rgb paper) {
  Art art;
  for (int32_t y = c.rows() - 1; y >= 0; --y) {
    std::string row;
    for (int32_t x = 0; x < c.width(); ++x) {
      const Rgb p = c.pixel(x, y);
      row += p == ink ? '#' : p == paper ? '.' : '?';
    }
    art.push_back(row);
  }
  return art;
}

// Glyphs one to three words wide at every bit offset, from wholly left of
// the page to wholly right of it and across the top and bottom rows: the
// same pixels as the one-bit page, in the ink colour, and no others.
TEST(ColourCanvas, GlyphsInkThePixelsOfTheOneBitPage) {
  constexpr int16_t W = 100, R = 9;
  tt::TestDriver t;
  Driver& d = t.d;
  tt::test_page(d, W, R);
  font_entry& f = tt::add_font(d, "speckled");
  d.fonts.cur_font = &f;
  const int16_t widths[] = {1, 7, 31, 32, 33, 64, 65, 96};
  for (const int16_t wp : widths) tt::speckled_glyph(f.chars[static_cast<size_t>(wp)], wp, 4, 0, 3);
  ColourCanvas c(W, R);
  for (const int16_t wp : widths) {
    const char_record& g = f.chars[static_cast<size_t>(wp)];
    for (int ycp : {-4, -1, 0, 2, 5, 8, 9, 12}) {
      for (int xcp = -wp - 33; xcp <= W + 1; ++xcp) {
        std::fill(d.page.pagebits.begin(), d.page.pagebits.end(), 0u);
        setxycp(d, static_cast<int16_t>(xcp), static_cast<int16_t>(ycp));
        dispchar(d, static_cast<uint32_t>(wp));
        c.clear();
        c.colour(RED);
        c.glyph(g, xcp, ycp);
        const Art page = tt::page_art(d);
        ASSERT_EQ(cover_art(c), page) << "wp " << wp << " at " << xcp << "," << ycp;
        ASSERT_EQ(colour_art(c, RED, PAPER_WHITE), page) << "wp " << wp << " at " << xcp << "," << ycp;
      }
    }
  }
}

// Rules inside, across and outside every edge, by the one-bit page's rules.
TEST(ColourCanvas, RulesInkThePixelsOfTheOneBitPage) {
  constexpr int16_t W = 70, R = 6;
  tt::TestDriver t;
  Driver& d = t.d;
  tt::test_page(d, W, R);
  ColourCanvas c(W, R);
  for (int x : {-3, 0, 1, 31, 32, 33, 63, 69, 70}) {
    for (int y : {-1, 0, 2, 5, 6}) {
      for (int w : {1, 2, 31, 32, 33, 40, 100}) {
        for (int h : {1, 3, 10}) {
          std::fill(d.page.pagebits.begin(), d.page.pagebits.end(), 0u);
          paintrule(d, static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(w),
                    static_cast<int16_t>(h));
          c.clear();
          c.colour(BLUE);
          c.rule(x, y, w, h);
          const Art page = tt::page_art(d);
          ASSERT_EQ(cover_art(c), page) << x << "," << y << " " << w << "x" << h;
          ASSERT_EQ(colour_art(c, BLUE, PAPER_WHITE), page) << x << "," << y << " " << w << "x" << h;
        }
      }
    }
  }
  // No width or no height: nothing, as the interpreter never asks for.
  c.clear();
  c.rule(5, 1, 0, 3);
  c.rule(5, 1, 3, 0);
  c.rule(40, 1, -10, 3);
  EXPECT_EQ(cover_art(c), Art(R, std::string(W, '.')));
}

// Real glyphs of a font made by METAFONT, in many places and colours on one
// page: the union of their pixels is the one-bit page's.
TEST(ColourCanvas, RealGlyphsOnAPage) {
  tt::TestDriver t;
  Driver& d = t.d;
  auto font = tt::TestFont::fixture(d, "fonts/110/cmr10.pk");
  ASSERT_EQ(font->read(), 0);
  constexpr int16_t W = 300, R = 120;
  tt::test_page(d, W, R);
  ColourCanvas c(W, R);
  const Rgb inks[] = {INK_BLACK, RED, BLUE};
  uint32_t seed = 7;
  for (int n = 0; n < 600; ++n) {
    seed = seed * 1103515245u + 12345u;
    const int code = 33 + static_cast<int>((seed >> 8) % 94);
    const int xcp = static_cast<int>((seed >> 12) % (W + 20)) - 10;
    const int ycp = static_cast<int>((seed >> 3) % (R + 20)) - 10;
    font->glyph(code);
    const char_record& g = font->ch(code);
    if (!g.raster) continue;
    setxycp(d, static_cast<int16_t>(xcp), static_cast<int16_t>(ycp));
    dispchar(d, static_cast<uint32_t>(code));
    c.colour(inks[n % 3]);
    c.glyph(g, xcp, ycp);
  }
  const Art page = tt::page_art(d);
  EXPECT_EQ(cover_art(c), page);
  size_t ink = 0;
  for (const std::string& row : page) ink += static_cast<size_t>(std::count(row.begin(), row.end(), '#'));
  EXPECT_GT(ink, 5000u);
}

TEST(ColourCanvas, BackgroundIsUnderEverything) {
  ColourCanvas c(40, 4);
  c.background(YELLOW);
  EXPECT_EQ(colour_art(c, INK_BLACK, YELLOW), Art(4, std::string(40, '.')));
  c.rule(2, 1, 3, 2);
  c.colour(RED);
  c.rule(10, 0, 2, 1);
  // A background special met after the ink repaints only the paper.
  c.background(BLUE);
  Art want(4, std::string(40, '.'));
  want[1].replace(2, 3, "###");
  want[2].replace(2, 3, "###");
  EXPECT_EQ(colour_art(c, INK_BLACK, BLUE)[1], want[1]);
  EXPECT_EQ(c.pixel(10, 0), RED);
  EXPECT_EQ(c.pixel(12, 0), BLUE);
  EXPECT_EQ(c.pixel(3, 1), INK_BLACK);
  c.clear();
  EXPECT_EQ(colour_art(c, INK_BLACK, PAPER_WHITE), Art(4, std::string(40, '.')));
  EXPECT_EQ(c.ink(), INK_BLACK);
  EXPECT_EQ(c.paper(), PAPER_WHITE);
}

// Rows read as RGB (toprow, which paints a row's paper when read) hold the
// pixels byte for byte after more ink, a new background and a clear; each
// row's set of inks names the inks drawn on it.
TEST(ColourCanvas, RowsAndTheirInks) {
  ColourCanvas c(37, 5);
  auto rows = [&] {
    std::vector<uint8_t> v;
    for (int32_t t = 0; t < c.rows(); ++t) v.insert(v.end(), c.toprow(t), c.toprow(t) + 3 * c.width());
    return v;
  };
  auto pixels = [&] {
    std::vector<uint8_t> v;
    for (int32_t y = c.rows() - 1; y >= 0; --y) {
      for (int32_t x = 0; x < c.width(); ++x) v.insert(v.end(), {c.pixel(x, y).r, c.pixel(x, y).g, c.pixel(x, y).b});
    }
    return v;
  };
  c.background(YELLOW);
  c.rule(0, 4, 37, 1);
  c.colour(RED);
  c.rule(3, 2, 4, 1);
  EXPECT_EQ(rows(), pixels());
  EXPECT_EQ(c.pixel(0, 0), YELLOW);
  c.colour(BLUE);
  c.rule(5, 2, 6, 2);
  c.background(Rgb{1, 2, 3});
  EXPECT_EQ(rows(), pixels());
  EXPECT_EQ(c.pixel(5, 2), BLUE);
  EXPECT_EQ(c.pixel(3, 2), RED);
  EXPECT_EQ(c.pixel(3, 3), (Rgb{1, 2, 3}));
  ASSERT_EQ(c.ninks(), 3);
  EXPECT_EQ(c.ink(0), INK_BLACK);
  EXPECT_EQ(c.ink(2), BLUE);
  const uint64_t other = uint64_t{1} << ColourCanvas::OTHER;
  RgbaImage img;
  img.width = 1, img.height = 1, img.pixels = {9, 9, 9, 255};
  c.image(30, 0, img);
  EXPECT_EQ(c.pixel(30, 0), (Rgb{9, 9, 9}));
  const uint64_t want[5] = {0b001, 0b100, 0b110, 0, other};
  for (int32_t t = 0; t < 5; ++t) EXPECT_EQ(c.topinks(t), want[t]) << t;
  c.clear();
  EXPECT_EQ(rows(), std::vector<uint8_t>(37 * 5 * 3, 255));
  for (int32_t t = 0; t < 5; ++t) EXPECT_EQ(c.topinks(t), 0u) << t;
  EXPECT_EQ(c.ninks(), 0);
}

TEST(ColourCanvas, ImagesAreCompositedWithAlpha) {
  ColourCanvas c(6, 4);
  c.background(Rgb{0, 0, 200});
  RgbaImage img;
  img.width = 3;
  img.height = 2;
  // Opaque red, half-covering white, transparent; then green at alpha 64,
  // opaque black, white at alpha 1.
  img.pixels = {255, 0, 0, 255, 255, 255, 255, 128, 9, 9, 9, 0, 0, 255, 0, 64, 0, 0, 0, 255, 255, 255, 255, 1};
  c.image(-1, 3, img);                             // its first column off the page; rows 3 and 2
  EXPECT_EQ(c.pixel(0, 3), (Rgb{128, 128, 228}));  // (255*128 + 0*127 + 127) / 255, (255*128 + 200*127 + 127) / 255
  EXPECT_EQ(c.pixel(1, 3), (Rgb{0, 0, 200}));
  EXPECT_EQ(c.pixel(0, 2), (Rgb{0, 0, 0}));
  EXPECT_EQ(c.pixel(1, 2), (Rgb{1, 1, 200}));
  EXPECT_TRUE(c.covered(0, 3));
  EXPECT_FALSE(c.covered(1, 3));
  EXPECT_EQ(c.pixel(5, 0), (Rgb{0, 0, 200}));
  // An image wholly off the page or with too few bytes draws nothing.
  ColourCanvas e(6, 4);
  e.image(6, 3, img);
  e.image(0, -1, img);
  e.image(0, 10, img);
  RgbaImage shortimg = img;
  shortimg.pixels.pop_back();
  e.image(0, 3, shortimg);
  EXPECT_EQ(colour_art(e, INK_BLACK, PAPER_WHITE), Art(4, std::string(6, '.')));
  // Below the page's top edge: image rows above it are cut.
  e.image(0, 4, img);
  EXPECT_EQ(e.pixel(1, 3), (Rgb{0, 0, 0}));
}

// The same calls through the Canvas interface on the one-bit page's canvas
// and on the colour page: the same pixels inked, whatever the colours.
TEST(ColourCanvas, SameCallsSameInkAsTheBitCanvas) {
  constexpr int16_t W = 77, R = 13;
  tt::TestDriver t;
  Driver& d = t.d;
  tt::test_page(d, W, R);
  char_record g[3];
  tt::speckled_glyph(g[0], 5, 6, 1, 4);
  tt::speckled_glyph(g[1], 33, 3, 0, 0);
  tt::speckled_glyph(g[2], 70, 9, 40, 2);
  ColourCanvas c(W, R);
  Canvas* both[] = {&d.bitcanvas, &c};
  for (Canvas* k : both) {
    k->clear();
    k->background(YELLOW);
  }
  uint32_t seed = 99;
  for (int n = 0; n < 400; ++n) {
    seed = seed * 1103515245u + 12345u;
    const int32_t x = static_cast<int32_t>((seed >> 8) % (W + 80)) - 40;
    const int32_t y = static_cast<int32_t>((seed >> 3) % (R + 20)) - 10;
    for (Canvas* k : both) {
      k->colour(Rgb{static_cast<uint8_t>(seed >> 24), static_cast<uint8_t>(seed >> 16), 3});
      if (n % 4 == 3) {
        k->rule(x, y, static_cast<int32_t>(seed % 40) + 1, static_cast<int32_t>((seed >> 5) % 6) + 1);
      } else {
        k->glyph(g[n % 3], x, y);
      }
    }
  }
  EXPECT_EQ(cover_art(c), tt::page_art(d));
}

// The pages of a LaTeX colour document drawn by the interpreter on the
// colour page: the pixels of the one-bit page inked, in the colours the
// document asks for, on its page colours.
TEST(ColourCanvas, LatexPagesInkAsTheOneBitPage) {
  tt::TempDir dir;
  dir.cd();
  tt::TestDriver t;
  Driver& d = t.d;
  d.params.logflag = false;
  d.params.texfonts = std::string(TAVRIN_FIXTURES) + "fonts/";
  fontorder(d);
  page_setup_dpi(d, 935, 1210, 110, 110, 1210);
  tt::open_document(d, dir, tt::read_file(tt::fixture("docs/xcolour.dvi")));
  d.dvi.xoffpix = 110;
  d.dvi.yoffpix = 110;
  ASSERT_EQ(d.dvi.pagetab.size(), 3u);
  const Rgb papers[] = {Rgb{255, 255, 204}, PAPER_WHITE, Rgb{255, 133, 255}};
  std::vector<std::set<std::tuple<int, int, int>>> inks(3);
  for (size_t i = 0; i < 3; ++i) {
    d.colourpages = false;
    prtpage(d, d.dvi.pagetab[i]);
    const Art one = tt::page_art(d);
    d.colourpages = true;
    prtpage(d, d.dvi.pagetab[i]);
    ASSERT_TRUE(d.colourcanvas) << i;
    const ColourCanvas& c = *d.colourcanvas;
    EXPECT_EQ(cover_art(c), one) << "page " << i + 1;
    for (int32_t y = 0; y < c.rows(); ++y) {
      for (int32_t x = 0; x < c.width(); ++x) {
        const Rgb p = c.pixel(x, y);
        if (c.covered(x, y)) {
          inks[i].insert({p.r, p.g, p.b});
        } else {
          ASSERT_EQ(p, papers[i]) << "page " << i + 1 << " at " << x << "," << y;
        }
      }
    }
  }
  using C = std::set<std::tuple<int, int, int>>;
  // Black text; red, an rgb blue, cmyk magenta, grey, an hsb green and
  // OliveGreen words; the cyan box, the blue frame round the yellow box.
  EXPECT_EQ(inks[0], (C{{0, 0, 0},
                        {255, 0, 0},
                        {25, 127, 229},
                        {255, 0, 255},
                        {127, 127, 127},
                        {51, 255, 0},
                        {0, 153, 0},
                        {0, 255, 255},
                        {0, 0, 255},
                        {255, 255, 0}}));
  // Page 2 starts inside the blue group of page 1; its page number is black.
  EXPECT_EQ(inks[1], (C{{0, 0, 0}, {0, 0, 255}}));
  EXPECT_EQ(inks[2], (C{{0, 0, 0}}));
}

// The grey canvas at k = 2, 3, 4: every page pixel counts the samples that
// the one-bit page of k times the size inks in its k x k block.
TEST(GreyCanvas, SamplesAreThoseOfTheOversampledOneBitPage) {
  for (int k = GreyCanvas::MINK; k <= GreyCanvas::MAXK; ++k) {
    const int16_t W = 23, R = 5;
    tt::TestDriver t;
    Driver& d = t.d;
    tt::test_page(d, static_cast<int16_t>(W * k), static_cast<int16_t>(R * k));
    font_entry& f = tt::add_font(d, "speckled");
    d.fonts.cur_font = &f;
    const int16_t widths[] = {5, 33, 70};
    for (const int16_t wp : widths) tt::speckled_glyph(f.chars[static_cast<size_t>(wp)], wp, 7, 2, 4);
    GreyCanvas g(W, R, k);
    int n = 0;
    for (const int16_t wp : widths) {
      for (int ycp = -5; ycp < R * k + 5; ycp += 3) {
        for (int xcp = -wp - 2; xcp < W * k + 3; xcp += 5 + wp / 8) {
          setxycp(d, static_cast<int16_t>(xcp), static_cast<int16_t>(ycp));
          dispchar(d, static_cast<uint32_t>(wp));
          g.glyph(f.chars[static_cast<size_t>(wp)], xcp, ycp);
          if (++n % 7 == 0) {
            paintrule(d, static_cast<int16_t>(xcp), static_cast<int16_t>(ycp), 3, 2);
            g.rule(xcp, ycp, 3, 2);
          }
        }
      }
      // Count the one-bit page's bits block by block.
      const Art big = tt::page_art(d);
      const std::vector<uint8_t> grey = g.grey();
      for (int y = 0; y < R; ++y) {
        for (int x = 0; x < W; ++x) {
          int want = 0;
          for (int i = 0; i < k; ++i) {
            for (int j = 0; j < k; ++j)
              want += big[static_cast<size_t>((R - 1 - y) * k + i)][static_cast<size_t>(x * k + j)] == '#';
          }
          ASSERT_EQ(g.samples(x, y), want) << "k " << k << " at " << x << "," << y;
          const auto tone = static_cast<uint8_t>((255 * (256 - g.level(want)) + 128) >> 8);
          ASSERT_EQ(grey[static_cast<size_t>((R - 1 - y) * W + x)], tone) << "k " << k << " at " << x << "," << y;
        }
      }
    }
  }
}

TEST(GreyCanvas, LevelsGammaAndColour) {
  GreyCanvas a(4, 1, 2);
  EXPECT_EQ(a.k(), 2);
  for (int n = 0; n <= 4; ++n) EXPECT_EQ(a.level(n), 64 * n);
  GreyCanvas b(4, 1, 2, 2.0);  // s^(1/2): 0, 128, 181, 222, 256
  const int want[] = {0, 128, 181, 222, 256};
  for (int n = 0; n <= 4; ++n) EXPECT_EQ(b.level(n), want[n]);
  EXPECT_EQ(GreyCanvas(4, 1, 9).k(), GreyCanvas::MAXK);
  EXPECT_EQ(GreyCanvas(4, 1, 1).k(), GreyCanvas::MINK);
  for (double bad : {0.0, -1.0, 0.5, std::nan("")}) EXPECT_EQ(GreyCanvas(4, 1, 2, bad).level(2), 128) << bad;

  // A red rule covering a pixel wholly, half of the next one, and a black
  // one a quarter of the third, on yellow paper.
  GreyCanvas c(4, 1, 2);
  c.background(YELLOW);
  c.colour(RED);
  c.rule(0, 0, 3, 2);
  c.colour(INK_BLACK);
  c.rule(4, 0, 1, 1);
  const std::vector<uint8_t> rgb = c.rgb();
  EXPECT_EQ(std::vector<uint8_t>(rgb.begin(), rgb.begin() + 12),
            (std::vector<uint8_t>{255, 0, 0, 255, 128, 0, 191, 191, 0, 255, 255, 0}));
  const std::vector<uint8_t> grey = c.grey();
  // BT.601 luminance of those colours.
  EXPECT_EQ(grey, (std::vector<uint8_t>{76, 151, 169, 226}));
  // Images are averaged over their samples.
  GreyCanvas m(2, 1, 2);
  RgbaImage img;
  img.width = 2;
  img.height = 2;
  img.pixels = {255, 0, 0, 255, 255, 0, 0, 255, 0, 0, 255, 255, 0, 0, 255, 0};
  m.image(0, 1, img);
  const std::vector<uint8_t> mrgb = m.rgb();
  // Two red samples and one blue of four, over white: half red, a quarter
  // blue, a quarter white.
  EXPECT_EQ(mrgb, (std::vector<uint8_t>{191, 64, 128, 255, 255, 255}));
  m.clear();
  EXPECT_EQ(m.rgb(), (std::vector<uint8_t>(6, 255)));
}

// A page as dense as the densest of a long document (2847 characters of
// cmtt10 at 110 dpi) on a letter page at 110 dpi: a few milliseconds.
TEST(Canvases, DensePageIsFast) {
  tt::TestDriver t;
  Driver& d = t.d;
  auto font = tt::TestFont::fixture(d, "fonts/110/cmtt10.pk");
  ASSERT_EQ(font->read(), 0);
  for (int code = 33; code < 127; ++code) font->glyph(code);
  constexpr int32_t W = 935, R = 1540;
  ColourCanvas c(W, R);
  auto t0 = std::chrono::steady_clock::now();
  c.colour(RED);
  for (int n = 0; n < 2847; ++n) {
    const int code = 33 + n % 94;
    if (!font->ch(code).raster) continue;
    c.glyph(font->ch(code), 80 + (n % 80) * 10, R - 100 - (n / 80) * 38);
  }
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  std::printf("colour canvas: 2847 glyphs in %.2f ms\n", ms);
  EXPECT_LT(ms, 100.0);

  const int k = 3;
  auto big = tt::TestFont::fixture(d, "fonts/300/cmr10.pk");
  ASSERT_EQ(big->read(), 0);
  for (int code = 33; code < 127; ++code) big->glyph(code);
  GreyCanvas g(W, R, k);
  t0 = std::chrono::steady_clock::now();
  for (int n = 0; n < 2847; ++n) {
    const int code = 33 + n % 94;
    if (!big->ch(code).raster) continue;
    g.glyph(big->ch(code), k * (80 + (n % 80) * 10), k * (R - 100 - (n / 80) * 38));
  }
  const std::vector<uint8_t> grey = g.grey();
  const double gms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  std::printf("grey canvas (k = %d): 2847 glyphs and the shrink in %.2f ms\n", k, gms);
  EXPECT_LT(gms, 300.0);
  EXPECT_LT(*std::min_element(grey.begin(), grey.end()), 64);
}

}  // namespace
