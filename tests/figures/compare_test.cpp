// Pages with figures drawn here and by the printer driver with Ghostscript
// at the same resolution: the ink must lie where the reference has it.
#include <gtest/gtest.h>

#include <cstdio>

#include "figures/cache.h"
#include "figures/eps.h"
#include "figures/figsupport.h"
#include "figures/rawps.h"
#include "support/support.h"

namespace {

bool tools(std::string& missing) {
  for (const char* p : {"gs", "dvips", "dvitype", "kpsewhich"}) {
    if (!ft::on_path(p)) {
      missing = p;
      return false;
    }
  }
  return true;
}

#define NEED_TOOLS()                                                   \
  do {                                                                 \
    std::string missing;                                               \
    if (!tools(missing)) GTEST_SKIP() << missing << " is not on PATH"; \
  } while (0)

struct Case {
  const char* doc;
  int32_t dpi;
  double share;  // of the ink of each drawing near ink of the other
};

// Our ink and the reference's, each near the other's for at least the
// case's share, printed for the record.
void expect_near(const Case& c, const ft::Grey& mine, const ft::Grey& ref) {
  const double a = ft::near_ink(mine, ref), b = ft::near_ink(ref, mine);
  std::printf(
      "%s at %d dpi: ink %zu here, %zu in the reference; %.4f of it near the reference's, %.4f of the "
      "reference's near it\n",
      c.doc, c.dpi, ft::ink(mine), ft::ink(ref), a, b);
  EXPECT_GT(ft::ink(ref), 1000u);
  EXPECT_GE(a, c.share);
  EXPECT_GE(b, c.share);
}

void PrintTo(const Case& c, std::ostream* os) { *os << c.doc << " at " << c.dpi << " dpi"; }

// Letter paper unless the document sets its own.
constexpr double LETTER_W = 8.5, LETTER_H = 11;

class EpsPage : public ::testing::TestWithParam<Case> {};

TEST_P(EpsPage, FiguresLieWhereThePrinterDriverPutsThem) {
  NEED_TOOLS();
  const Case c = GetParam();
  tt::TempDir dir;
  for (const char* f : {"shapes.eps", "graphicx.dvi"})
    dir.write(f, tt::read_file(tt::fixture(std::string("figures/") + f)));
  const int32_t w = static_cast<int32_t>(LETTER_W * c.dpi), h = static_cast<int32_t>(LETTER_H * c.dpi);
  const ft::DviPage page = ft::read_page(dir.str() + "/" + c.doc + ".dvi", c.dpi, w, h);
  ft::Grey mine{page.width, page.height, std::vector<uint8_t>(static_cast<size_t>(page.width) * page.height, 255)};
  const ft::Grey ref = ft::reference(dir.str(), std::string(c.doc) + ".dvi", mine, c.dpi);
  ASSERT_EQ(ref.width, mine.width) << "no reference drawing";

  const PageFigures figs = page_figures(page.specials);
  EXPECT_TRUE(figs.problems.empty());
  ASSERT_EQ(figs.figures.size(), 6u);
  FigureCache cache;
  const FigureTarget target{c.dpi, c.dpi, 1000};
  for (const PlacedFigure& f : figs.figures) {
    const CachedFigure got = cache.get(dir.str() + "/" + f.params.file, f, target, GsOptions());
    ASSERT_NE(got.figure, nullptr) << got.error;
    ft::composite(mine, got.figure->image, f.hh + got.figure->dx, f.vv + got.figure->dy);
  }
  // The same figure at the same size and turn is drawn once.
  EXPECT_EQ(cache.drawn(), 6u);
  expect_near(c, mine, ref);
}

INSTANTIATE_TEST_SUITE_P(Graphicx, EpsPage,
                         ::testing::Values(Case{"graphicx", 110, 0.995}, Case{"graphicx", 300, 0.995}),
                         [](const testing::TestParamInfo<Case>& i) {
                           return std::string(i.param.doc) + std::to_string(i.param.dpi);
                         });

class RawPsCompare : public ::testing::TestWithParam<Case> {};

TEST_P(RawPsCompare, GraphicsLieWhereThePrinterDriverPutsThem) {
  NEED_TOOLS();
  const Case c = GetParam();
  tt::TempDir dir;
  const std::string dvi = std::string(c.doc) + ".dvi";
  dir.write(dvi, tt::read_file(tt::fixture("figures/" + dvi)));
  const int32_t w = static_cast<int32_t>(LETTER_W * c.dpi), h = static_cast<int32_t>(LETTER_H * c.dpi);
  const ft::DviPage page = ft::read_page(dir.str() + "/" + dvi, c.dpi, w, h);
  ft::Grey mine{page.width, page.height, std::vector<uint8_t>(static_cast<size_t>(page.width) * page.height, 255)};
  const ft::Grey ref = ft::reference(dir.str(), dvi, mine, c.dpi);
  ASSERT_EQ(ref.width, mine.width) << "no reference drawing";

  PsPrologue files{ft::kpsewhich("tex.pro"), ft::kpsewhich("special.pro"), ft::kpsewhich("color.pro"), {}};
  for (const std::string& hdr : page.headers) files.headers.push_back(ft::kpsewhich(hdr));
  const RawPsPage ps = ft::rawps_page(page, c.dpi);
  ASSERT_FALSE(ps.specials.empty());
  GsOptions opt;
  opt.time_limit = PAGE_TIME;
  RgbaImage img;
  const std::string why = render_rawps(ps, files, opt, img);
  ASSERT_EQ(why, "");
  ASSERT_EQ(img.width, page.width);
  ASSERT_EQ(img.height, page.height);
  ft::composite(mine, img, 0, 0);
  expect_near(c, mine, ref);
}

INSTANTIATE_TEST_SUITE_P(Documents, RawPsCompare,
                         ::testing::Values(Case{"tikz", 110, 0.99}, Case{"tikz", 300, 0.99},
                                           Case{"pgfplots", 110, 0.98}, Case{"pgfplots", 300, 0.98},
                                           Case{"beamer", 110, 0.98}, Case{"beamer", 300, 0.98}),
                         [](const testing::TestParamInfo<Case>& i) {
                           return std::string(i.param.doc) + std::to_string(i.param.dpi);
                         });

}  // namespace
