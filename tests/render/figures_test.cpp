// Pages with figures as the renderer draws them: EPS figures and the
// PostScript of the page through Ghostscript, where dvips and Ghostscript
// put them; without Ghostscript the page is still drawn, the figure's place
// outlined and the figure named; a figure name that would run a command
// runs nothing.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>

#include "render/render.h"
#include "rendered.h"
#include "support/ink.h"
#include "support/support.h"
#include "support/texinst.h"

namespace {

using tt::Rendered;

// The renderer without the log file.
tt::Rendered render(const std::vector<std::string>& args) {
  std::vector<std::string> a = {"-l"};
  a.insert(a.end(), args.begin(), args.end());
  return tt::render(a);
}

class GsScope {
 public:
  explicit GsScope(const char* value) {
    if (const char* old = std::getenv("TAVRIN_GS")) old_ = old;
    ::setenv("TAVRIN_GS", value, 1);
  }
  ~GsScope() {
    if (old_) {
      ::setenv("TAVRIN_GS", old_->c_str(), 1);
    } else {
      ::unsetenv("TAVRIN_GS");
    }
  }
  GsScope(const GsScope&) = delete;
  GsScope& operator=(const GsScope&) = delete;

 private:
  std::optional<std::string> old_;
};

bool tool(const std::vector<std::string>& argv) {
  bool ok = false;
  tt::tooloutput(argv, ok);
  return ok;
}

// The pels of a PNG file near each of the colours, within 40 in each of r,
// g and b; empty when the file cannot be read.
std::vector<long> colour_counts(const std::string& path, const std::vector<std::array<int, 3>>& colours) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, path.c_str())) return {};
  img.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> px(PNG_IMAGE_SIZE(img));
  if (!png_image_finish_read(&img, nullptr, px.data(), 0, nullptr)) return {};
  std::vector<long> n(colours.size());
  for (size_t i = 0; i + 2 < px.size(); i += 3) {
    for (size_t k = 0; k < colours.size(); ++k) {
      const auto& c = colours[k];
      if (std::abs(px[i] - c[0]) <= 40 && std::abs(px[i + 1] - c[1]) <= 40 && std::abs(px[i + 2] - c[2]) <= 40) ++n[k];
    }
  }
  return n;
}

// The graphicx document (an EPS figure plain, rotated and scaled), a TikZ
// picture and a pgfplots plot (their labels placed by the pictures'
// PostScript), and a beamer frame: the page's ink within two pixels of
// dvips + Ghostscript's.
TEST(Figures, PagesAsDvipsAndGhostscriptDrawThem) {
  if (!tool({"gs", "--version"}) || !tool({"dvips", "--version"})) GTEST_SKIP() << "no gs or dvips";
  tt::TempDir cwd;
  const std::string dir = tt::fixture("figures/");
  for (const auto& f : std::filesystem::directory_iterator(dir)) {
    std::filesystem::copy(f.path(), cwd.path() / f.path().filename());
  }
  cwd.cd();
  const struct {
    const char* doc;
    double share;
  } cases[] = {{"graphicx", 99.5}, {"tikz", 99.0}, {"pgfplots", 98.0}, {"beamer", 98.0}};
  for (const auto& c : cases) {
    const std::string doc = c.doc;
    const Rendered r = render({"--pages=1", "--output=" + doc + "-mine.png", doc + ".dvi"});
    ASSERT_EQ(r.status, 0) << doc;
    EXPECT_EQ(r.err, "") << doc;
    ASSERT_TRUE(tool({"dvips", "-q", "-o", doc + ".ps", doc + ".dvi"})) << doc;
    ASSERT_TRUE(tool({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=png16m", "-r110", "-dLastPage=1",
                      "-sOutputFile=" + doc + "-ref.png", doc + ".ps"}))
        << doc;
    ink::Grey mine, ref;
    ASSERT_TRUE(ink::readimage(doc + "-mine.png", mine) && ink::readimage(doc + "-ref.png", ref)) << doc;
    long n = 0;
    EXPECT_GE(ink::matched(ref, mine, 0, 0, 2, 128, n), c.share) << doc << ": the reference's ink found in ours";
    EXPECT_GE(ink::matched(mine, ref, 0, 0, 2, 128, n), c.share) << doc << ": our ink found in the reference";
  }
  // The EPS figure's dark red disc and blue line come out in their colours on
  // a page that has no colour special of its own.
  const std::vector<std::array<int, 3>> colours = {{127, 0, 0}, {0, 0, 255}};
  const std::vector<long> mine = colour_counts("graphicx-mine.png", colours);
  const std::vector<long> ref = colour_counts("graphicx-ref.png", colours);
  ASSERT_EQ(mine.size(), 2u);
  ASSERT_EQ(ref.size(), 2u);
  for (size_t k = 0; k < colours.size(); ++k) {
    EXPECT_GT(ref[k], 1000) << k;
    EXPECT_GE(mine[k], ref[k] * 9 / 10) << k;
    EXPECT_LE(mine[k], ref[k] * 11 / 10) << k;
  }
}

// Without Ghostscript: the page is drawn, the figure's place outlined, each
// figure named once, and the run succeeds.
TEST(Figures, WithoutGhostscriptThePageIsDrawnAndTheFigureNamed) {
  tt::TempDir cwd;
  for (const char* f : {"graphicx.dvi", "shapes.eps"}) {
    std::filesystem::copy(tt::fixture(std::string("figures/") + f), cwd.path() / f);
  }
  cwd.cd();
  const GsScope gs("/nonexistent/gs");
  const Rendered r = render({"--pages=1", "--format=pbm", "--output=p.pbm", "graphicx.dvi"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("figures:  Figure [shapes.eps] not drawn: "), std::string::npos) << r.err;
  // Once for the document, however often the figure is placed.
  const size_t first = r.err.find("[shapes.eps]");
  EXPECT_EQ(r.err.find("[shapes.eps]", first + 1), std::string::npos) << r.err;
  ink::Grey g;
  ASSERT_TRUE(ink::readimage("p.pbm", g));
  EXPECT_GT(std::count_if(g.px.begin(), g.px.end(), [](uint8_t v) { return v < 128; }), 1000) << "text and outlines";
}

// A PSfile name starting with a backtick asks for a command's output: it is
// refused and runs nothing.
TEST(Figures, ABacktickNameRunsNothing) {
  tt::TempDir cwd;
  cwd.cd();
  tt::DviBuilder page;
  page.down(6553600)
      .right(6553600)
      .xxx("psfile=\"`touch x\" llx=0 lly=0 urx=10 ury=10 rwi=100", 1)
      .set_rule(65536, 65536);
  cwd.write("bt.dvi", tt::dvi_document({page.b}));
  const Rendered r = render({"--format=pbm", "--output=p-%d.pbm", "bt.dvi"});
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(std::filesystem::exists(cwd.path() / "x"));
  EXPECT_NE(r.err.find("`touch x"), std::string::npos) << r.err;
}

}  // namespace
