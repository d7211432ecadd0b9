// Real documents set by TeX, drawn with real fonts: page images against the
// expected PBM files, and glyph positions against dvitype's listing.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <sstream>

#include "driver/run.h"
#include "dvi/dviinit.h"
#include "dvi/interp.h"
#include "raster/page.h"
#include "support/fontbuild.h"

namespace {

// The document set up as the renderer does it: 8.5 x 11 inches at 110 dpi.
void open_doc(tt::TestDriver& t, const std::string& dvi, const std::string& texfonts) {
  Driver& d = t.d;
  d.params.texfonts = texfonts;
  d.params.logflag = false;
  fontorder(d);
  page_setup_dpi(d, 935, 1210, 110, 110);
  dviinit(d, dvi);
  readpost(d);
}

struct PageCase {
  const char* dvi;  // under the source tree
  const char* fonts;
  int page;  // from 1
  const char* expected;
};

TEST(Pages, RealDocumentsMatchTheirExpectedImages) {
  const std::string src = TAVRIN_SOURCE_DIR;
  const PageCase cases[] = {
      {"tests/fixtures/docs/text.dvi", "tests/fixtures/fonts/", 1, "text-1.pbm"},
      {"tests/fixtures/docs/text.dvi", "tests/fixtures/fonts/", 2, "text-2.pbm"},
      {"tests/fixtures/docs/multifont.dvi", "tests/fixtures/fonts/", 1, "multifont-1.pbm"},
      {"tests/fixtures/docs/multifont.dvi", "tests/fixtures/fonts/", 2, "multifont-2.pbm"},
      {"examples/story.dvi", "data/fonts/", 1, "story-1.pbm"},
      {"tests/fixtures/docs/dense.dvi", "tests/fixtures/fonts/", 1, "dense-1.pbm"},
  };
  for (const PageCase& c : cases) {
    SCOPED_TRACE(c.expected);
    tt::TestDriver t;
    t.d.params.quiet = false;
    open_doc(t, src + c.dvi, src + c.fonts);
    prtpage(t.d, t.d.dvi.pagetab[static_cast<size_t>(c.page - 1)]);

    const tt::Bytes pbm = tt::read_file(tt::fixture(std::string("expected/") + c.expected));
    std::istringstream head(std::string(pbm.begin(), pbm.begin() + 16));
    std::string magic;
    int w = 0, h = 0;
    head >> magic >> w >> h;
    ASSERT_EQ(magic, "P4");
    ASSERT_EQ(w, t.d.page.bmwidth);
    const size_t start = std::to_string(w).size() + std::to_string(h).size() + 5;
    const size_t rowbytes = static_cast<size_t>(w + 7) / 8;
    ASSERT_EQ(pbm.size(), start + rowbytes * static_cast<size_t>(h));
    int inked = 0;
    for (int j = 0; j < h; ++j) {
      const uint32_t* row = t.d.page.rowptr[static_cast<size_t>(t.d.page.bmrows - 1 - j)];
      for (int x = 0; x < w; ++x) {
        const bool want =
            (pbm[start + static_cast<size_t>(j) * rowbytes + static_cast<size_t>(x / 8)] >> (7 - x % 8)) & 1;
        const bool got = (row[x / 32] >> (31 - x % 32)) & 1;
        inked += got;
        ASSERT_EQ(got, want) << "row " << j << " column " << x;
      }
    }
    EXPECT_GT(inked, 1000);
    EXPECT_EQ(t.errtext().find("():"), std::string::npos) << t.errtext();  // no warning
    dviterm(t.d);
  }
}

// Each character of dvitype's listing of a page, with the DVI position it is
// set at and dvitype's own vv.
struct Listed {
  int code;
  int64_t h, v;
  int hh, vv;
};

std::vector<Listed> dvitype_chars(const std::string& listing, int page) {
  std::istringstream in(listing);
  std::string line;
  std::vector<Listed> out;
  int current = 0;
  int64_t h = 0, v = 0;
  int hh = 0, vv = 0;
  const std::regex bop(R"(beginning of page)");
  const std::regex level(R"(^level \d+:\(h=(-?\d+),v=(-?\d+),.*hh=(-?\d+),vv=(-?\d+)\))");
  const std::regex setc(R"(^\d+: (?:setchar(\d+)|set1 (\d+)) h:=)"), hset(R"(\bh:=[-0-9+]*=(-?\d+))"),
      vset(R"(\bv:=[-0-9+]*=(-?\d+))"), hhset(R"(hh:=(-?\d+))"), vvset(R"(vv:=(-?\d+))");
  std::smatch m;
  while (std::getline(in, line)) {
    if (std::regex_search(line, bop)) {
      ++current;
      h = v = 0;
      hh = vv = 0;
    }
    if (current != page) continue;
    if (std::regex_search(line, m, level)) {
      h = std::stoll(m[1]);
      v = std::stoll(m[2]);
      hh = std::stoi(m[3]);
      vv = std::stoi(m[4]);
      continue;
    }
    if (std::regex_search(line, m, setc)) out.push_back({std::stoi(m[1].matched ? m[1] : m[2]), h, v, hh, vv});
    if (std::regex_search(line, m, hset)) h = std::stoll(m[1]);
    if (std::regex_search(line, m, vset)) v = std::stoll(m[1]);
    if (std::regex_search(line, m, hhset)) hh = std::stoi(m[1]);
    if (std::regex_search(line, m, vvset)) vv = std::stoi(m[1]);
  }
  return out;
}

TEST(Pages, GlyphPositionsAgreeWithDvitype) {
  const std::string listing = tt::read_text(tt::fixture("docs/text.dvitype.txt"));
  std::smatch m;
  ASSERT_TRUE(std::regex_search(listing, m, std::regex(R"(numerator/denominator=(\d+)/(\d+))")));
  // The listing prints its conversion to 8 decimals only; at 110 dpi it is
  // num/den * 110 / 254000 pixels per DVI unit (magnification 1000).
  const double conv = std::stod(m[1]) / 254000.0 * (110.0 / std::stod(m[2]));
  for (int page : {1, 2}) {
    SCOPED_TRACE(page);
    int same_hh = 0;
    const std::vector<Listed> want = dvitype_chars(listing, page);
    ASSERT_FALSE(want.empty());
    tt::TestDriver t;
    open_doc(t, tt::fixture("docs/text.dvi"), tt::fixture("fonts/"));
    t.d.params.dbgflags = DBG_SETCHAR;
    prtpage(t.d, t.d.dvi.pagetab[static_cast<size_t>(page - 1)]);
    const std::string trace = t.errtext();
    const std::regex traced(R"(<(\d+)>\) \(hh,vv\) = \((-?\d+),(-?\d+)\))");
    std::vector<std::array<int, 3>> got;
    for (auto it = std::sregex_iterator(trace.begin(), trace.end(), traced); it != std::sregex_iterator(); ++it) {
      got.push_back({std::stoi((*it)[1]), std::stoi((*it)[2]), std::stoi((*it)[3])});
    }
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(got[i][0], want[i].code);
      // dvitype advances by the TFM width rounded to pixels where the
      // font's escapement is used here, and rounds negative moves to the
      // nearest pixel where they are truncated here; both keep hh and vv
      // within two pixels of the rounded DVI position.
      const double xh = conv * static_cast<double>(want[i].h);
      const double xv = conv * static_cast<double>(want[i].v);
      EXPECT_LE(std::abs(got[i][1] - std::floor(xh + 0.5)), 2) << xh;
      EXPECT_LE(std::abs(got[i][2] - std::floor(xv + 0.5)), 2) << xv;
      EXPECT_LE(std::abs(got[i][1] - want[i].hh), 4);
      EXPECT_LE(std::abs(got[i][2] - want[i].vv), 4);
      same_hh += got[i][1] == want[i].hh && got[i][2] == want[i].vv;
    }
    // The differences are the exception: most characters land on the very
    // pixel dvitype computes.
    EXPECT_GT(same_hh, static_cast<int>(got.size() * 8 / 10));
    dviterm(t.d);
  }
}

}  // namespace
