// The page bitmap: set-up, clearing, rules, and the band copied to the image.
#include "raster/page.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "support/support.h"

namespace {

TEST(PageSetup, DimensionsFromTheDisplay) {
  struct Case {
    int32_t w, h, xppm, yppm;
    int16_t bmwords, xdpi, ydpi, bmrows, imgrows, maxscroll;
  };
  const Case cases[] = {
      {640, 480, 3780, 3780, 20, 96, 96, 1344, 481, 863},
      {641, 350, 3780, 2835, 21, 96, 72, 1008, 351, 657},
      {32, 10, 4331, 4331, 1, 110, 110, 1540, 11, 1529},
  };
  for (const Case& c : cases) {
    tt::TestDriver t;
    page_setup(t.d, c.w, c.h, c.xppm, c.yppm);
    const PageBitmap& pg = t.d.page;
    EXPECT_EQ((std::vector<int>{pg.bmwidth, pg.bmwords, pg.xdpi, pg.ydpi, pg.bmrows, pg.imgrows, pg.maxscroll}),
              (std::vector<int>{c.w, c.bmwords, c.xdpi, c.ydpi, c.bmrows, c.imgrows, c.maxscroll}))
        << c.w;
    ASSERT_EQ(pg.pagebits.size(), static_cast<size_t>(pg.bmrows + 2) * static_cast<size_t>(pg.bmwords));
    ASSERT_EQ(pg.rowptr.size(), static_cast<size_t>(pg.bmrows) + 1);
    ASSERT_EQ(pg.imgbits.size(), static_cast<size_t>(pg.imgrows) * 4u * static_cast<size_t>(pg.bmwords));
    for (int r = 0; r <= pg.bmrows; ++r) {
      ASSERT_EQ(pg.rowptr[static_cast<size_t>(r)], pg.pagebits.data() + r * pg.bmwords);
    }
    // Cleared when allocated: scrolling before the first page shows paper.
    for (uint32_t w : pg.pagebits) ASSERT_EQ(w, 0u);
  }
}

TEST(PageSetup, RefusesDimensionsBeyondTheBitmap) {
  struct Case {
    int32_t w, h, xdpi, ydpi;
  };
  const Case cases[] = {{0, 100, 110, 110},    {-5, 100, 110, 110}, {40000, 100, 110, 110}, {100, 0, 110, 110},
                        {100, 100, 110, 2341}, {100, 100, 0, 110},  {100, 100, 110, -1}};
  for (const Case& c : cases) {
    tt::TestDriver t;
    t.d.params.logflag = false;
    EXPECT_EQ(tt::fatal_message([&] { page_setup_dpi(t.d, c.w, c.h, c.xdpi, c.ydpi); }),
              fmt("page_setup():  Page of %d x %d pels at %d x %d dpi cannot be set up", c.w, c.h, c.xdpi, c.ydpi));
  }
  tt::TestDriver t;
  t.d.params.logflag = false;
  EXPECT_EQ(tt::fatal_message([&] { page_setup(t.d, 100, 32767, 3780, 3780); }),
            "page_setup():  Page of 100 x 32768 pels at 96 x 96 dpi cannot be set up");
}

// A bitmap of 100 pels (4 words a row); 2 dpi vertically gives 28 rows, and
// an image of 11 rows.
class Page : public ::testing::Test {
 protected:
  void SetUp() override { page_setup_dpi(d, 100, 11, 1, 2); }
  // Every nonzero word of rows 0 .. bmrows (the scratch row included), by (row, word).
  std::map<std::pair<int, int>, uint32_t> words() const {
    std::map<std::pair<int, int>, uint32_t> m;
    for (int r = 0; r <= d.page.bmrows + 1; ++r) {
      for (int j = 0; j < d.page.bmwords; ++j) {
        const uint32_t w = d.page.pagebits[static_cast<size_t>(r * d.page.bmwords + j)];
        if (w != 0) m[{r, j}] = w;
      }
    }
    return m;
  }
  tt::TestDriver t;
  Driver& d = t.d;
};

TEST_F(Page, RuleFilling) {
  using W = std::map<std::pair<int, int>, uint32_t>;
  struct Case {
    const char* what;
    int16_t x, y, w, h;
    W expect;
  };
  const Case cases[] = {
      {"columns 0 to 63 fill words 0 and 1", 0, 0, 64, 1, {{{0, 0}, 0xFFFFFFFFu}, {{0, 1}, 0xFFFFFFFFu}}},
      {"1 pel at column 33 is bit 30 of word 1", 33, 5, 1, 1, {{{5, 1}, 0x40000000u}}},
      {"right end on a word boundary", 8, 2, 24, 1, {{{2, 0}, 0x00FFFFFFu}}},
      {"within one word", 10, 3, 5, 2, {{{3, 0}, 0x003E0000u}, {{4, 0}, 0x003E0000u}}},
      {"three words", 30, 0, 40, 1, {{{0, 0}, 0x3u}, {{0, 1}, 0xFFFFFFFFu}, {{0, 2}, 0xFC000000u}}},
      {"x = -1 draws nothing", -1, 0, 10, 1, {}},
      {"x + w <= 0", -20, 0, 10, 1, {}},
      {"x at the width", 100, 0, 10, 1, {}},
      {"cut at the last word", 90, 1, 200, 1, {{{1, 2}, 0x3Fu}, {{1, 3}, 0xFFFFFFFFu}}},
      {"cut below the scratch row", 0, 26, 1, 5, {{{26, 0}, 0x80000000u}, {{27, 0}, 0x80000000u}}},
      {"y negative", 0, -1, 1, 5, {}},
      {"y at bmrows", 0, 28, 1, 1, {}},
      {"zero height", 0, 0, 5, 0, {}},
      {"widest rule", 0, 0, 32767, 1, {{{0, 0}, ~0u}, {{0, 1}, ~0u}, {{0, 2}, ~0u}, {{0, 3}, ~0u}}},
      {"wide rule from the middle", 99, 0, 32767, 1, {{{0, 3}, 0x1FFFFFFFu}}},
  };
  for (const Case& c : cases) {
    clearpage(d);
    paintrule(d, c.x, c.y, c.w, c.h);
    EXPECT_EQ(words(), c.expect) << c.what;
  }
}

TEST_F(Page, ClearLeavesTheScratchRowAlone) {
  for (uint32_t& w : d.page.pagebits) w = 0xA5A5A5A5u;
  clearpage(d);
  std::map<std::pair<int, int>, uint32_t> expect;
  for (int r : {28, 29}) {
    for (int j = 0; j < 4; ++j) expect[{r, j}] = 0xA5A5A5A5u;
  }
  EXPECT_EQ(words(), expect);
}

// Row r of the page gets word 0 = r + 1 and word 3 = 0x12345678 + r; the image
// shows which page row lands in which image row, and the byte order.
TEST_F(Page, CopyBand) {
  for (int r = 0; r < d.page.bmrows; ++r) {
    d.page.rowptr[static_cast<size_t>(r)][0] = static_cast<uint32_t>(r + 1);
    d.page.rowptr[static_cast<size_t>(r)][3] = 0x12345678u + static_cast<uint32_t>(r);
  }
  d.page.rowptr[28][0] = 0xDEADu;  // the scratch row is never shown
  // Image row k (bottom row first) -> page row, or -1 for paper.
  auto shown = [&](int k) -> int {
    const uint8_t* row = d.page.imgbits.data() + static_cast<size_t>(k) * 16u;
    const uint32_t w0 = (uint32_t{row[0]} << 24) | (uint32_t{row[1]} << 16) | (uint32_t{row[2]} << 8) | row[3];
    return static_cast<int>(w0) - 1;
  };
  struct Case {
    int16_t scroll;
    std::vector<int> rows;  // page row shown in image rows 0 .. 10
  };
  // bmrows 28, imgrows 11: maxscroll 17.
  const Case cases[] = {
      {0, {17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27}},  {17, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {5, {12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22}},  {20, {-1, -1, -1, 0, 1, 2, 3, 4, 5, 6, 7}},
      {-3, {20, 21, 22, 23, 24, 25, 26, 27, -1, -1, -1}},
  };
  for (const Case& c : cases) {
    std::memset(d.page.imgbits.data(), 0x77, d.page.imgbits.size());
    copyband(d, c.scroll);
    EXPECT_EQ(d.page.maxscroll, 17);
    std::vector<int> rows;
    for (int k = 0; k < 11; ++k) rows.push_back(shown(k));
    EXPECT_EQ(rows, c.rows) << c.scroll;
  }
  // Most significant byte first, on any host.
  copyband(d, 0);
  const uint8_t* top = d.page.imgbits.data() + 10u * 16u;
  EXPECT_EQ((std::vector<int>(top + 12, top + 16)), (std::vector<int>{0x12, 0x34, 0x56, 0x78 + 27}));
}

// A display taller than the page: negative maxscroll, and the rows of the
// image below the page are paper, not old memory.
TEST(PageBand, DisplayTallerThanThePage) {
  tt::TestDriver t;
  Driver& d = t.d;
  page_setup_dpi(d, 32, 20, 1, 1);  // 14 page rows, 20 image rows
  for (int r = 0; r < 14; ++r) d.page.rowptr[static_cast<size_t>(r)][0] = 0x80000000u >> r;
  for (int16_t scroll : {int16_t{0}, int16_t{-6}, int16_t{3}}) {
    std::memset(d.page.imgbits.data(), 0xFF, d.page.imgbits.size());
    copyband(d, scroll);
    EXPECT_EQ(d.page.maxscroll, -6);
    for (int k = 0; k < 20; ++k) {
      const int r = -6 - scroll + k;
      const uint8_t* row = d.page.imgbits.data() + static_cast<size_t>(k) * 4u;
      const uint32_t w = (uint32_t{row[0]} << 24) | (uint32_t{row[1]} << 16) | (uint32_t{row[2]} << 8) | row[3];
      EXPECT_EQ(w, r >= 0 && r < 14 ? 0x80000000u >> r : 0u) << "scroll " << scroll << " row " << k;
    }
  }
}

}  // namespace
