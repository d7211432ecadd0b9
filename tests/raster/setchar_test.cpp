// Setting characters into the page bitmap: the on-page test, the advance and
// the word-wise placement of rasters, with their traces.
#include "dvi/setchar.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "dvi/stream.h"
#include "fonts/fonts.h"
#include "support/fontbuild.h"
#include "support/fontsupport.h"

namespace {

using tt::Art;

// A row of art: the pels of ink, then n blank pels. Built by appending:
// "#" + std::string(...) inserts at the front, where GCC 12 at -O3 reports a
// false -Wrestrict inside the library.
std::string lead(const char* ink, int n) {
  std::string row(ink);
  row.append(static_cast<size_t>(n), '.');
  return row;
}

// A font of a few characters, all 2 rows high with the reference point at
// the left end of the bottom row, each advancing by its own pixel width.
struct Sheet {
  tt::TestDriver t;
  std::unique_ptr<tt::TestFont> font;
  explicit Sheet(int16_t width = 96, int16_t rows = 4) {
    tt::PkBuilder pk;
    pk.pre();
    pk.glyph(tt::pk_char('a', {"##", "#."}, 0, 1, 8, 1u << 19, 2));
    pk.glyph(tt::pk_char('w', {std::string(40, '#'), lead("#", 38) + "#"}, 0, 1, 8, 1u << 19, 40));
    pk.glyph(tt::pk_char('o', {"#..#", ".##."}, 0, 1, 8, 1u << 19, 4));
    pk.glyph(tt::pk_char(10, {"#", "#"}, 0, 1, 8, 1u << 19, 1));
    pk.post();
    font = std::make_unique<tt::TestFont>(t.d, pk.b, 0, 4 << 16);  // widths of 2 points
    EXPECT_EQ(font->read(), 0);
    tt::test_page(t.d, width, rows);
    t.d.dvi.conv = 1.0 / 65536;  // one pixel per point
  }
  Driver& d() { return t.d; }
  void at(int hh, int vv) {
    d().dvi.r.hh = static_cast<int16_t>(hh);
    d().dvi.r.vv = static_cast<int16_t>(vv);
    d().dvi.r.h = hh * 65536;
  }
};

std::string dots(int n) { return std::string(static_cast<size_t>(n), '.'); }

TEST(Dispchar, PlacesRastersAtAnyBitOffset) {
  struct Case {
    int xcp;
    std::vector<int> words;  // page words of the top row holding ink
  } cases[] = {{0, {0, 1}}, {32, {1, 2}}, {37, {1, 2}}, {60, {1, 2, 3}}};
  for (const Case& c : cases) {
    Sheet s(128, 3);
    setxycp(s.d(), static_cast<int16_t>(c.xcp), 1);
    dispchar(s.d(), 'w');
    const Art page = tt::page_art(s.d());
    // Row 1 is the reference row (the glyph's bottom row), row 2 its top row.
    EXPECT_EQ(page[0], dots(c.xcp) + std::string(40, '#') + dots(128 - 40 - c.xcp)) << c.xcp;
    EXPECT_EQ(page[1], dots(c.xcp) + "#" + dots(38) + "#" + dots(128 - 40 - c.xcp)) << c.xcp;
    EXPECT_EQ(page[2], dots(128));
    std::vector<int> inked;
    for (int w = 0; w < 4; ++w) {
      if (s.d().page.rowptr[2][w] != 0) inked.push_back(w);
    }
    EXPECT_EQ(inked, c.words) << c.xcp;
  }
  // xcorner 37: the first pel is bit 26 of page word 1.
  Sheet s(128, 3);
  setxycp(s.d(), 37, 1);
  dispchar(s.d(), 'w');
  EXPECT_EQ(s.d().page.rowptr[2][1], 0x07FFFFFFu);
  EXPECT_EQ(s.d().page.rowptr[2][2], 0xFFFFFFFFu << 19);
}

TEST(Dispchar, RastersPastTheEdgesDrawTheirVisiblePartOnly) {
  struct Case {
    int16_t xcp, ycp;
    Art page;
  } cases[] = {
      // Left of column 0: the right part shows, nothing wraps into the row
      // before.
      {-1, 1, {lead("#", 35), dots(36), dots(36)}},
      {-38, 1, {lead("##", 34), lead(".#", 34), dots(36)}},
      // Right of the last column: 36 columns are 2 words; what lies beyond
      // the second word is dropped, and does not reach the next row.
      {35, 1, {dots(35) + "#", dots(35) + "#", dots(36)}},
      {63, 0, {dots(36), dots(36), dots(36)}},
      // Above the top row and below the bottom row: the scratch row.
      {0, 2, {lead("#.", 34), dots(36), dots(36)}},
      {0, 4, {dots(36), dots(36), dots(36)}},
      {0, -1, {dots(36), dots(36), lead("##", 34)}},
  };
  for (const Case& c : cases) {
    Sheet s(36, 3);
    std::vector<uint32_t> before = s.d().page.pagebits;
    setxycp(s.d(), c.xcp, c.ycp);
    dispchar(s.d(), c.xcp == -38 ? 'w' : 'a');
    EXPECT_EQ(tt::page_art(s.d()), c.page) << c.xcp << "," << c.ycp;
    // The spare row after the scratch row is never touched.
    const size_t spare = 4 * static_cast<size_t>(s.d().page.bmwords);
    EXPECT_EQ(s.d().page.pagebits[spare], 0u);
    EXPECT_EQ(s.d().page.pagebits[spare + 1], 0u);
  }
}

// Glyphs one to three words wide, at every bit offset, from wholly left of
// the page to wholly right of it and across the top and bottom rows: the
// pixels that land on the page and no others, whichever way the row is
// drawn.
TEST(Dispchar, EveryOffsetAcrossEveryEdgeDrawsExactlyTheVisiblePixels) {
  constexpr int16_t W = 100, R = 9;
  tt::TestDriver t;
  Driver& d = t.d;
  tt::test_page(d, W, R);
  font_entry& f = tt::add_font(d, "speckled");
  d.fonts.cur_font = &f;
  const int16_t widths[] = {1, 7, 31, 32, 33, 64, 65, 96};
  for (const int16_t wp : widths) tt::speckled_glyph(f.chars[static_cast<size_t>(wp)], wp, 4, 0, 3);
  const size_t spare = static_cast<size_t>(R + 1) * static_cast<size_t>(d.page.bmwords);
  for (const int16_t wp : widths) {
    const char_record& c = f.chars[static_cast<size_t>(wp)];
    for (int ycp : {-4, -1, 0, 2, 5, 8, 9, 12}) {
      for (int xcp = -wp - 33; xcp <= W + 1; ++xcp) {
        std::fill(d.page.pagebits.begin(), d.page.pagebits.end(), 0u);
        setxycp(d, static_cast<int16_t>(xcp), static_cast<int16_t>(ycp));
        dispchar(d, static_cast<uint32_t>(wp));
        ASSERT_EQ(tt::page_art(d), tt::drawn_page(c, W, R, xcp, ycp)) << "wp " << wp << " at " << xcp << "," << ycp;
        ASSERT_EQ(std::count(d.page.pagebits.begin() + static_cast<ptrdiff_t>(spare), d.page.pagebits.end(), 0u),
                  d.page.bmwords);
      }
    }
  }
}

TEST(Dispchar, OverlappingGlyphsLeaveTheUnionOfTheirPixels) {
  Sheet s(32, 2);
  setxycp(s.d(), 0, 0);
  dispchar(s.d(), 'a');
  dispchar(s.d(), 'o');
  EXPECT_EQ(tt::page_art(s.d()), (Art{lead("##.#", 28), lead("###.", 28)}));
}

TEST(Dispchar, TraceDumpsBoxAndRasterOnTheOutputStream) {
  Sheet s(32, 4);
  s.d().params.dbgflags = DBG_DISPCHAR;
  setxycp(s.d(), 3, 2);
  dispchar(s.d(), 'o');
  EXPECT_EQ(s.t.outtext(),
            "\r\ndispchar(): (xcp,ycp) = (3,2) (xcorner,ycorner) = (3,2)\r\n"
            "            (wp,hp) = (4,2)  (xoffp,yoffp) = (0,1)\r\n"
            " 90000000\r\n 60000000\r\n");
}

TEST(Setchar, OnPageTestAndAdvance) {
  struct Case {
    int hh, vv;
    bool drawn;
  } cases[] = {
      {0, 1, true},   {94, 1, true},  // hh - xoffp + pixel_width = bmwidth
      {95, 1, false},                 // one more
      {-1, 1, false},                 // negative hh, although part of it would show
      {0, 4, true},                   // vv = bmrows: baseline on row 0
      {0, 5, false},                  // vv = bmrows + 1
      {0, -1, false},
  };
  for (const Case& c : cases) {
    Sheet s(96, 4);
    s.at(c.hh, c.vv);
    setchar(s.d(), 'a', true);
    bool any = false;
    for (size_t i = 0; i < 4 * 3; ++i) any |= s.d().page.pagebits[i] != 0;
    EXPECT_EQ(any, c.drawn) << c.hh << "," << c.vv;
    // Drawn or not, set advances h by the width and hh by the pixel width.
    EXPECT_EQ(s.d().dvi.r.h, c.hh * 65536 + (2 << 16)) << c.hh;
    EXPECT_EQ(s.d().dvi.r.hh, c.hh + 2) << c.hh;
    EXPECT_EQ(s.d().dvi.r.vv, c.vv);
  }
  Sheet s(96, 4);
  s.at(0, 4);
  setchar(s.d(), 'a', true);
  EXPECT_EQ(tt::page_art(s.d())[3], lead("#.", 94));
}

TEST(Setchar, PutDrawsWithoutMovingAndDriftIsCorrected) {
  Sheet s;
  s.at(10, 2);
  setchar(s.d(), 'a', false);
  EXPECT_EQ(std::make_tuple(s.d().dvi.r.h, s.d().dvi.r.hh), std::make_tuple(10 * 65536, int16_t{10}));
  EXPECT_EQ(tt::page_art(s.d())[1].substr(10, 2), "#.");
  // hh more than two pixels away from the rounded h is pulled back to two.
  s.at(10, 2);
  s.d().dvi.r.h = 5 * 65536;
  setchar(s.d(), 'a', true);  // h = 7 pixels, hh = 12 -> 9
  EXPECT_EQ(s.d().dvi.r.hh, 9);
  s.d().dvi.r.h = 8 * 65536;
  setchar(s.d(), 'a', true);  // h = 10, hh = 11: within two, kept
  EXPECT_EQ(s.d().dvi.r.hh, 11);
}

TEST(Setchar, Traces) {
  Sheet s;
  s.d().params.dbgflags = DBG_SETCHAR | DBG_OFFPAGE;
  s.d().params.quiet = false;
  s.at(3, 2);
  setchar(s.d(), 'a', true);
  s.at(-4, 2);
  setchar(s.d(), 10, true);
  EXPECT_EQ(s.t.errtext(),
            "setchar('a'<97>) (hh,vv) = (3,2) font name <testfont>\r\n"
            "setchar('\\012'<10>) (hh,vv) = (-4,2) font name <testfont>\r\n"
            "setchar(): Char ? [10# 10 8#012 16#0a] off page.\r\n");
}

TEST(Setchar, NoCurrentFontDrawsNothingAndWarns) {
  Sheet s;
  s.d().params.quiet = false;
  s.d().fonts.cur_font = nullptr;
  s.at(5, 2);
  setchar(s.d(), 'a', true);
  setchar(s.d(), 'a', false);
  EXPECT_EQ(std::make_tuple(s.d().dvi.r.h, s.d().dvi.r.hh), std::make_tuple(5 * 65536, int16_t{5}));
  EXPECT_EQ(tt::page_art(s.d()), Art(4, dots(96)));
  EXPECT_EQ(s.t.errtext(),
            "\r\nsetchar():  Character 97 set with no font selected\r\n"
            "\r\nsetchar():  Character 97 set with no font selected\r\n");
}

// A run of set_char commands read from a stream draws and moves exactly as
// setchar does for each of its bytes in turn, and leaves the first byte that
// is not a set_char unread: on and off every edge, with the drift corrected,
// glyphs loaded within the run or before it, with a conv that pixround must
// saturate for, and over a file whose buffer ends within the run.
TEST(Setchars, ARunDrawsAndMovesAsSetcharDoesByteByByte) {
  struct Case {
    const char* what;
    std::string run;  // set_char bytes, then what follows them
    int hh, vv;
    int32_t h;  // DVI units
    double conv;
    bool preload;  // glyphs decoded before the run
  } cases[] = {
      {"along a row", "aowa\x8f", 3, 2, 3 << 16, 1.0 / 65536, false},
      {"loaded before", "aowa\x8f", 3, 2, 3 << 16, 1.0 / 65536, true},
      {"past the right edge", "wwwa\n", 0, 2, 0, 1.0 / 65536, false},
      {"from left of the page", "aaaaoa", -5, 2, -5 << 16, 1.0 / 65536, false},
      {"rows off the page", "aoa", 4, 7, 4 << 16, 1.0 / 65536, false},
      {"drift pulled back", "aaaaaaaa", 10, 2, 1 << 16, 1.0 / 65536, false},
      {"drift within two", "aaoa", 10, 2, (8 << 16) + 1000, 1.0 / 60000, true},
      {"saturating conv", "aoa", 1, 2, 1, 0.75, false},
  };
  for (const Case& c : cases) {
    auto start = [&](Sheet& s) {
      s.at(c.hh, c.vv);
      s.d().dvi.r.h = c.h;
      s.d().dvi.conv = c.conv;
      if (c.preload) {
        for (uint32_t code : {97u, 111u, 119u, 10u}) loadchar(s.d(), code);
      }
    };
    Sheet one(96, 4), run(96, 4);
    start(one);
    start(run);
    size_t k = 0;
    while (k < c.run.size() && static_cast<uint8_t>(c.run[k]) < 128) {
      setchar(one.d(), static_cast<uint8_t>(c.run[k]), true);
      ++k;
    }
    auto s = ByteStream::from_bytes(std::vector<uint8_t>(c.run.begin(), c.run.end()));
    setchars(run.d(), *s, s->getc());
    EXPECT_EQ(tt::page_art(run.d()), tt::page_art(one.d())) << c.what;
    const DviRegs& a = run.d().dvi.r;
    const DviRegs& b = one.d().dvi.r;
    EXPECT_EQ(std::make_tuple(a.h, a.hh, a.vv), std::make_tuple(b.h, b.hh, b.vv)) << c.what;
    EXPECT_EQ(std::make_pair(run.d().page.xcp, run.d().page.ycp), std::make_pair(one.d().page.xcp, one.d().page.ycp))
        << c.what;
    EXPECT_EQ(s->tell(), static_cast<int64_t>(k)) << c.what;
    EXPECT_EQ(run.t.errtext(), one.t.errtext()) << c.what;
  }

  // A file read through its buffer: the run goes on across the buffer's end.
  tt::TempDir dir;
  std::string bytes(16384 - 3, '\x8f');
  bytes += std::string(40, 'a') + "\x8f";
  const std::string path = dir.write("run.bin", bytes);
  Sheet one(96, 4), run(96, 4);
  one.at(0, 2);
  run.at(0, 2);
  for (int i = 0; i < 40; ++i) setchar(one.d(), 'a', true);
  auto s = ByteStream::open(path);
  ASSERT_NE(s, nullptr);
  ASSERT_TRUE(s->seek(16384 - 3));
  setchars(run.d(), *s, s->getc());
  EXPECT_EQ(tt::page_art(run.d()), tt::page_art(one.d()));
  EXPECT_EQ(std::make_pair(run.d().dvi.r.h, run.d().dvi.r.hh), std::make_pair(one.d().dvi.r.h, one.d().dvi.r.hh));
  EXPECT_EQ(s->getc(), 0x8f);
}

}  // namespace
