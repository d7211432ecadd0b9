// The PK, GF and PXL forms of the same Metafont output decode to the same
// glyphs: three independent decoders checking each other on every character
// of every fixture font.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "fonts/fonts.h"
#include "support/fontbuild.h"

namespace {

struct FontForms {
  std::string pk, gf, pxl;
};

// Every fonts/<dpi>/<name>.pk with its GF file and fonts/<5 dpi>/<name>.pxl.
std::vector<FontForms> fixture_fonts() {
  std::vector<FontForms> out;
  const std::filesystem::path root = tt::fixture("fonts");
  for (const auto& dir : std::filesystem::directory_iterator(root)) {
    for (const auto& f : std::filesystem::directory_iterator(dir.path())) {
      if (f.path().extension() != ".pk") continue;
      const std::string dpi = dir.path().filename().string();
      const std::string name = f.path().stem().string();
      const std::string m = std::to_string(5 * std::stoi(dpi));
      // The fonts of latexfonts.tex are kept in PK and GF form only.
      if (!std::filesystem::exists(root / m / (name + ".pxl"))) continue;
      out.push_back({"fonts/" + dpi + "/" + name + ".pk", "fonts/" + dpi + "/" + name + ".gf",
                     "fonts/" + m + "/" + name + ".pxl"});
    }
  }
  std::sort(out.begin(), out.end(), [](const FontForms& a, const FontForms& b) { return a.pk < b.pk; });
  return out;
}

// A glyph as it lands on the page: the art cropped to its ink, and the
// position of the crop's top left corner relative to the reference point.
// Metafont's GF boxes (kept by the PXL files) may be wider than the ink;
// gftopk's PK boxes are tight.
struct Placed {
  int left = 0, top = 0;
  tt::Art art;
  bool operator==(const Placed&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Placed& p) {
  os << "at (" << p.left << "," << p.top << ")\n";
  for (const std::string& r : p.art) os << r << "\n";
  return os;
}

Placed placed(const char_record& c) {
  const tt::Art art = tt::raster_art(c);
  int x0 = INT32_MAX, x1 = -1, y0 = INT32_MAX, y1 = -1;
  for (int y = 0; y < static_cast<int>(art.size()); ++y) {
    for (int x = 0; x < static_cast<int>(art[static_cast<size_t>(y)].size()); ++x) {
      if (art[static_cast<size_t>(y)][static_cast<size_t>(x)] != '#') continue;
      x0 = std::min(x0, x);
      x1 = std::max(x1, x);
      y0 = std::min(y0, y);
      y1 = std::max(y1, y);
    }
  }
  Placed p;
  if (x1 < 0) return p;
  p.left = x0 - c.xoffp;
  p.top = y0 - c.yoffp;
  for (int y = y0; y <= y1; ++y)
    p.art.push_back(art[static_cast<size_t>(y)].substr(static_cast<size_t>(x0), static_cast<size_t>(x1 - x0 + 1)));
  return p;
}

TEST(Decoders, PkGfAndPxlFormsOfEveryFixtureFontDecodeAlike) {
  const std::vector<FontForms> fonts = fixture_fonts();
  ASSERT_GE(fonts.size(), 10u);
  for (const FontForms& ff : fonts) {
    SCOPED_TRACE(ff.pk);
    tt::TestDriver t;
    t.d.params.quiet = false;
    t.d.dvi.conv = 1.0;
    auto pk = tt::TestFont::fixture(t.d, ff.pk);
    auto gf = tt::TestFont::fixture(t.d, ff.gf);
    auto pxl = tt::TestFont::fixture(t.d, ff.pxl);
    ASSERT_EQ(pk->read(), 0);
    ASSERT_EQ(gf->read(), 0);
    ASSERT_EQ(pxl->read(), 0);
    EXPECT_EQ(pk->e().file_mag, gf->e().file_mag);
    EXPECT_EQ(pk->e().file_mag, pxl->e().file_mag);
    // Metafont made 'A' and 'a' (or in the symbol fonts some glyph at those
    // codes) in every one of these fonts.
    EXPECT_GT(pk->ch('A').wp, 0);

    for (int code = 0; code < 256; ++code) {
      SCOPED_TRACE(code);
      const char_record& p = pk->ch(code);
      const char_record& g = gf->ch(code);
      const char_record& x = pxl->ch(code);
      ASSERT_EQ(p.file_pos >= 0, g.file_pos >= 0);
      if (p.file_pos < 0) continue;
      EXPECT_EQ(p.tfm_width, g.tfm_width);
      EXPECT_EQ(p.dx, g.dx);
      EXPECT_EQ(p.pixel_width, g.pixel_width);
      // The GF box holds the PK box.
      EXPECT_LE(g.xoffp - g.wp, p.xoffp - p.wp);
      EXPECT_GE(g.xoffp, p.xoffp);
      EXPECT_GE(g.yoffp, p.yoffp);
      EXPECT_LE(g.yoffp - g.hp, p.yoffp - p.hp);
      if (code < 128) {
        EXPECT_EQ(p.tfm_width, x.tfm_width);
        ASSERT_EQ(std::make_tuple(g.wp, g.hp, g.xoffp, g.yoffp), std::make_tuple(x.wp, x.hp, x.xoffp, x.yoffp));
      }
      pk->glyph(code);
      gf->glyph(code);
      ASSERT_EQ(placed(p), placed(g));
      if (code < 128) {
        // The PXL files keep the GF boxes: the same words, bit for bit.
        pxl->glyph(code);
        ASSERT_EQ(tt::raster_words(g), tt::raster_words(x));
      }
    }
    EXPECT_EQ(t.errtext(), "");
  }
}

}  // namespace

namespace {

// Ink of a glyph as GF (column, row) pairs relative to the reference point.
using InkSet = std::set<std::pair<int, int>>;

InkSet ink_of(const char_record& c) {
  InkSet s;
  const tt::Art art = tt::raster_art(c);
  for (size_t r = 0; r < art.size(); ++r) {
    for (size_t x = 0; x < art[r].size(); ++x) {
      if (art[r][x] == '#') s.insert({static_cast<int>(x) - c.xoffp, c.yoffp - static_cast<int>(r)});
    }
  }
  return s;
}

// The images of a `gftype -images` listing, by character code. gftype labels
// pixel edges: the top row of an image, whose lower left corner it puts at
// (x0, ytop), is GF row ytop - 1.
std::map<int, InkSet> gftype_images(const std::string& path) {
  std::istringstream in(tt::read_text(path));
  std::map<int, InkSet> out;
  std::string line;
  int code = -1;
  while (std::getline(in, line)) {
    const size_t b = line.find(": beginning of char ");
    if (b != std::string::npos) {
      code = std::stoi(line.substr(b + 20));
      out[code];
      continue;
    }
    int x0, ytop;
    if (code >= 0 && std::sscanf(line.c_str(), ".<--This pixel's lower left corner is at (%d,%d)", &x0, &ytop) == 2) {
      for (int row = 0; std::getline(in, line) && line.rfind(".<--", 0) != 0; ++row) {
        for (size_t x = 0; x < line.size(); ++x) {
          if (line[x] == '*') out[code].insert({x0 + static_cast<int>(x), ytop - 1 - row});
        }
      }
      code = -1;
    }
  }
  return out;
}

struct GftypeCase {
  const char* font;
  const char* listing;
  // gftype's image of cmr10's dot accent (code 95 at 110 dpi) leaves out
  // its lower pixel, which the mnemonic listing of the same character paints
  // ("newrow 0 (n=9) paint 1" just before eoc) and gftopk keeps.
  std::set<int> image_differs = {};
};

class GftypeImages : public ::testing::TestWithParam<GftypeCase> {};

TEST_P(GftypeImages, AllThreeDecodersDrawWhatGftypeShows) {
  const GftypeCase& c = GetParam();
  const std::map<int, InkSet> images = gftype_images(TAVRIN_SOURCE_DIR "tests/fonts/data/" + std::string(c.listing));
  ASSERT_EQ(images.size(), 128u);
  const std::string dpi = std::string(c.font).substr(0, std::string(c.font).find('/'));
  const std::string name = std::string(c.font).substr(dpi.size() + 1);
  tt::TestDriver t;
  auto pk = tt::TestFont::fixture(t.d, "fonts/" + dpi + "/" + name + ".pk");
  auto gf = tt::TestFont::fixture(t.d, "fonts/" + dpi + "/" + name + ".gf");
  auto pxl = tt::TestFont::fixture(t.d, "fonts/" + std::to_string(5 * std::stoi(dpi)) + "/" + name + ".pxl");
  ASSERT_EQ(pk->read(), 0);
  ASSERT_EQ(gf->read(), 0);
  ASSERT_EQ(pxl->read(), 0);
  for (const auto& [code, ink] : images) {
    SCOPED_TRACE(code);
    ASSERT_FALSE(ink.empty());
    pk->glyph(code);
    gf->glyph(code);
    pxl->glyph(code);
    EXPECT_EQ(ink_of(gf->ch(code)), ink_of(pk->ch(code)));
    EXPECT_EQ(ink_of(pxl->ch(code)), ink_of(pk->ch(code)));
    if (c.image_differs.count(code)) {
      EXPECT_NE(ink_of(pk->ch(code)), ink);
      continue;
    }
    EXPECT_EQ(ink_of(pk->ch(code)), ink);
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, GftypeImages,
                         ::testing::Values(GftypeCase{"110/cmr10", "cmr10.110gf.gftype.txt", {95}}));

}  // namespace
