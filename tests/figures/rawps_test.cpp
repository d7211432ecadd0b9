// Raw PostScript of a page: where each kind of special draws, the colour in
// force, the document's definitions, and its failures.
#include "figures/rawps.h"

#include <gtest/gtest.h>

#include <array>

#include "dvi/dviinit.h"
#include "figures/figsupport.h"
#include "figures/pagefigures.h"
#include "support/support.h"

namespace {

using namespace std::chrono_literals;

TEST(PsSpecial, Kinds) {
  struct Case {
    const char* text;
    bool raw;
    PsKind kind;
    const char* code;
  } cases[] = {
      {"ps: gsave", true, PsKind::ps, " gsave"},
      {"ps::[begin] 1 2", true, PsKind::psraw, "[begin] 1 2"},
      {"ps::", true, PsKind::psraw, ""},
      {"  \" newpath", true, PsKind::quoted, " newpath"},
      {"ps:", true, PsKind::ps, ""},
      {"PS: gsave", false, PsKind::ps, ""},
      {"! /x 1 def", false, PsKind::ps, ""},
      {"header=pstricks.pro", false, PsKind::ps, ""},
      {"PSfile=a.eps", false, PsKind::ps, ""},
      {"color push rgb 1 0 0", false, PsKind::ps, ""},
  };
  for (const Case& c : cases) {
    PsKind kind = PsKind::ps;
    std::string_view code;
    EXPECT_EQ(ps_special(c.text, kind, code), c.raw) << c.text;
    if (!c.raw) continue;
    EXPECT_EQ(kind, c.kind) << c.text;
    EXPECT_EQ(code, c.code) << c.text;
  }
}

TEST(PsSpecial, HypertextBookkeepingDrawsNothing) {
  const struct {
    PsKind kind;
    const char* code;
    bool nothing;
  } cases[] = {
      {PsKind::ps, "SDict begin H.S end", true},
      {PsKind::ps, "SDict begin end", true},
      {PsKind::ps, "SDict begin 12 H.A end", true},
      {PsKind::ps, " SDict  begin\n12 H.L end ", true},
      {PsKind::ps, "SDict begin [/View [/XYZ H.V]/Dest (page.1) cvn /DEST pdfmark end", true},
      {PsKind::ps,
       "SDict begin [/Subtype /Link/Dest (section.1) cvn/H /I/Border [0 0 0]BorderArrayPatch/Color [1 0 0] H.B /ANN "
       "pdfmark end",
       true},
      {PsKind::ps, "SDict begin [/Count -0/Dest (section.1) cvn/Title (\\376\\377\\000F) /OUT pdfmark end", true},
      {PsKind::ps, "SDict begin [ {Catalog}<<>> /PUT pdfmark end", true},
      {PsKind::ps, "SDict begin [/Title (a \\) end) (b (c) stroke) <48656c6c6f> /OUT pdfmark end", true},
      // Drawing, or not known to draw nothing.
      {PsKind::psraw, "SDict begin H.S end", false},
      {PsKind::quoted, "SDict begin H.S end", false},
      {PsKind::ps, "SDict begin 0 0 moveto 9 9 lineto stroke end", false},
      {PsKind::ps, "SDict begin H.S end stroke", false},
      {PsKind::ps, "SDict begin [ {0 0 moveto} /ANN pdfmark end", false},
      {PsKind::ps, "SDict begin [ //showpage /ANN pdfmark end", false},
      {PsKind::ps, "SDict begin [/Title (open /OUT pdfmark end", false},
      {PsKind::ps, "SDict begin [/Title <4865 /OUT pdfmark end", false},
      {PsKind::ps, "SDict begin e H.S end", false},
      {PsKind::ps, "[/Dest (x) cvn /DEST pdfmark", false},
      {PsKind::ps, "SDict begin /product where{pop product(Distiller)search{pop pop pop}if}if end", false},
      {PsKind::ps,
       " SDict begin /product where{pop product(Distiller)search{pop pop pop version(.)search{exch pop exch "
       "pop(3011)eq{gsave newpath 0 0 moveto closepath clip/Courier findfont 10 scalefont setfont 72 72 "
       "moveto(.)show grestore}if}{pop}ifelse}{pop}ifelse}if end",
       true},
      {PsKind::ps, "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ps_draws_nothing(c.kind, c.code), c.nothing) << c.code;
}

// A hyperref page's thirty raw specials draw nothing: the page needs no
// PostScript run.
TEST(PsSpecial, AHyperrefPageHasNoCodeToDraw) {
  tt::TestDriver t;
  Driver& d = t.d;
  dviinit(d, tt::fixture("docs/hyperlinks.dvi"));
  readpost(d);
  PageFigureState st;
  st.document(d);
  const FigureWork w = collectfigures(d, 0, st);
  EXPECT_TRUE(w.ps.specials.empty());
}

class RawPs : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ft::on_path("gs")) GTEST_SKIP() << "gs is not on PATH";
    if (!ft::on_path("kpsewhich")) GTEST_SKIP() << "kpsewhich is not on PATH";
    files = PsPrologue{ft::kpsewhich("tex.pro"), ft::kpsewhich("special.pro"), ft::kpsewhich("color.pro"), {}};
    if (files.texpro.empty() || files.specialpro.empty() || files.colorpro.empty()) {
      GTEST_SKIP() << "the printer driver's prologues are not installed";
    }
  }
  RawPsPage page(std::vector<PsSpecial> specials) const {
    RawPsPage p;
    p.specials = std::move(specials);
    p.width = 200;
    p.height = 150;
    p.xdpi = p.ydpi = 72;
    return p;
  }
  // The painted pixels' bounding box, x0 y0 x1 y1 (x1 and y1 exclusive).
  static std::array<int32_t, 4> painted(const RgbaImage& img) {
    std::array<int32_t, 4> r{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (int32_t y = 0; y < img.height; ++y) {
      for (int32_t x = 0; x < img.width; ++x) {
        if (img.pixels[(static_cast<size_t>(y) * img.width + x) * 4 + 3] == 0) continue;
        r = {std::min(r[0], x), std::min(r[1], y), std::max(r[2], x + 1), std::max(r[3], y + 1)};
      }
    }
    return r;
  }
  static std::array<uint8_t, 4> pixel(const RgbaImage& img, int32_t x, int32_t y) {
    const uint8_t* p = &img.pixels[(static_cast<size_t>(y) * img.width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
  }
  PsPrologue files;
};

// A 10 x 5 box at the current point in the space each kind of special has.
constexpr const char* PIXEL_BOX = " currentpoint newpath moveto 10 0 rlineto 0 5 rlineto -10 0 rlineto closepath fill";
constexpr const char* POINT_BOX = " newpath 0 0 moveto 10 0 rlineto 0 5 rlineto -10 0 rlineto closepath fill";

TEST_F(RawPs, WhereEachKindDraws) {
  struct Case {
    PsKind kind;
    std::string code;
    std::array<int32_t, 4> rect;
  } cases[] = {
      // ps: page pixels, y downward, from the position.
      {PsKind::ps, PIXEL_BOX, {100, 80, 110, 85}},
      // ps::[begin] the same; ps:: alone draws where the point was left:
      // at the start of the page, the DVI origin one inch in.
      {PsKind::psraw, std::string("[begin]") + PIXEL_BOX, {100, 80, 110, 85}},
      {PsKind::psraw, PIXEL_BOX, {72, 72, 82, 77}},
      {PsKind::psraw, std::string("[end]") + PIXEL_BOX, {72, 72, 82, 77}},
      // " : big points, y upward, from the position.
      {PsKind::quoted, POINT_BOX, {100, 75, 110, 80}},
  };
  for (const Case& c : cases) {
    RgbaImage img;
    ASSERT_EQ(render_rawps(page({PsSpecial{c.kind, c.code, 100, 80, INK_BLACK}}), files, GsOptions(), img), "")
        << c.code;
    ASSERT_EQ(img.width, 200);
    ASSERT_EQ(img.height, 150);
    EXPECT_EQ(painted(img), c.rect) << c.code;
  }
}

TEST_F(RawPs, TheOriginAndTheResolution) {
  RawPsPage p = page({PsSpecial{PsKind::psraw, PIXEL_BOX, 0, 0, INK_BLACK},
                      PsSpecial{PsKind::quoted, POINT_BOX, 150, 100, INK_BLACK}});
  p.xorigin = 20;
  p.yorigin = 30;
  p.xdpi = 144;
  RgbaImage img;
  ASSERT_EQ(render_rawps(p, files, GsOptions(), img), "");
  // The first box at the origin, in pixels; the second twice as wide, as a
  // big point is two columns at 144 dpi.
  EXPECT_EQ(painted(img), (std::array<int32_t, 4>{20, 30, 170, 100}));
  EXPECT_EQ(pixel(img, 29, 34)[3], 255);
  EXPECT_EQ(pixel(img, 30, 34)[3], 0);
  EXPECT_EQ(pixel(img, 169, 95)[3], 255);
  EXPECT_EQ(pixel(img, 150, 95)[3], 255);
  EXPECT_EQ(pixel(img, 149, 95)[3], 0);
}

TEST_F(RawPs, TheColourInForceAndTheDocumentsDefinitions) {
  RawPsPage p = page({PsSpecial{PsKind::ps, PIXEL_BOX, 10, 10, Rgb{255, 0, 0}},
                      PsSpecial{PsKind::ps, PIXEL_BOX, 30, 10, Rgb{255, 0, 0}},
                      PsSpecial{PsKind::quoted, " tavrinbox", 50, 14, Rgb{0, 0, 255}},
                      PsSpecial{PsKind::psraw, std::string("[begin]") + PIXEL_BOX, 70, 20, Rgb{0, 128, 0}}});
  // `!` code defines in the dictionary of the specials' own space, where
  // `"` specials (and code after @beginspecial) find it.
  p.literals = {"/tavrinbox { newpath 0 0 moveto 4 0 rlineto 0 4 rlineto -4 0 rlineto closepath fill } def"};
  RgbaImage img;
  ASSERT_EQ(render_rawps(p, files, GsOptions(), img), "");
  EXPECT_EQ(pixel(img, 12, 12), (std::array<uint8_t, 4>{255, 0, 0, 255}));
  EXPECT_EQ(pixel(img, 32, 12), (std::array<uint8_t, 4>{255, 0, 0, 255}));
  // The prologue starts `"` code in black, whatever the colour around it.
  EXPECT_EQ(pixel(img, 52, 12), (std::array<uint8_t, 4>{0, 0, 0, 255}));
  EXPECT_EQ(pixel(img, 54, 12)[3], 0);
  EXPECT_EQ(pixel(img, 72, 22), (std::array<uint8_t, 4>{0, 128, 0, 255}));
  EXPECT_EQ(pixel(img, 100, 100)[3], 0);
}

TEST_F(RawPs, FailuresGiveAnErrorAndNoImage) {
  RgbaImage img;
  EXPECT_EQ(render_rawps(page({PsSpecial{PsKind::ps, " nosuchoperator", 10, 10, INK_BLACK}}), files, GsOptions(), img),
            "Ghostscript: Error: /undefined in nosuchoperator");
  EXPECT_TRUE(img.pixels.empty());
  GsOptions opt;
  opt.time_limit = 1s;
  EXPECT_EQ(render_rawps(page({PsSpecial{PsKind::psraw, " {} loop", 10, 10, INK_BLACK}}), files, opt, img),
            "Ghostscript stopped after 1 s");
  EXPECT_TRUE(img.pixels.empty());
  {
    ft::Env gs("TAVRIN_GS", "/nonexistent");
    EXPECT_EQ(render_rawps(page({PsSpecial{PsKind::ps, PIXEL_BOX, 10, 10, INK_BLACK}}), files, GsOptions(), img),
              "/nonexistent could not be run: No such file or directory");
    EXPECT_TRUE(img.pixels.empty());
  }
  tt::TempDir dir;
  PsPrologue missing = files;
  missing.headers = {dir.str() + "/none.pro"};
  EXPECT_EQ(render_rawps(page({}), missing, GsOptions(), img), dir.str() + "/none.pro: No such file or directory");
  // A header's definitions are there for the page.
  PsPrologue with = files;
  with.headers = {dir.write("box.pro", "/tavrinbox2 { 0 0 moveto 3 0 rlineto 0 3 rlineto -3 0 rlineto fill } def\n")};
  ASSERT_EQ(render_rawps(page({PsSpecial{PsKind::quoted, " tavrinbox2", 10, 10, INK_BLACK}}), with, GsOptions(), img),
            "");
  EXPECT_EQ(painted(img), (std::array<int32_t, 4>{10, 7, 13, 10}));
}

}  // namespace
