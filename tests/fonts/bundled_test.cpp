#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "driver/run.h"
#include "fonts/fonts.h"
#include "support/fontsupport.h"
#include "support/support.h"

namespace {

// The magnification numbers of the Fontsize menu.
constexpr std::array<int32_t, 10> kFontsizes = {459, 502, 550, 603, 660, 723, 868, 1042, 1250, 1500};

int32_t sp(double pt) { return static_cast<int32_t>(pt * 65536.0 + 0.5); }

struct Use {
  std::string name;
  double design_pt;  // the font's design size
  double at_pt;      // the size the document asks for
};

// The bundled tree holds the fonts of plain TeX and of LaTeX's standard
// classes at exactly the size they are asked for, at every Fontsize
// resolution: the file is found in the tree at the font's own magnification,
// with no nearest-neighbour warning. A tree made with a different rule for
// the directory of a scaled font fails here.
TEST(BundledFonts, HoldPlainAndLatexFontsAtTheirExactSize) {
  const std::vector<Use> uses = {
      {"cmr9", 9, 9},              // plain TeX in 9 point
      {"cmmi9", 9, 9},             //
      {"cmsy6", 6, 6},             //
      {"cmtt9", 9, 9},             //
      {"cminch", 72.27, 72.27},    //
      {"cmr10", 10, 10.95},        // 11pt body text
      {"cmti10", 10, 10.95},       //
      {"cmr12", 12, 12},           // author
      {"cmr17", 17.28, 17.28},     // title
      {"cmr17", 17.28, 20.74},     // \huge
      {"cmr17", 17.28, 24.88},     // \Huge
      {"cmbx12", 12, 14.4},        // section heading
      {"cmbx12", 12, 24.88},       // chapter heading
      {"cmmi12", 12, 14.4},        // mathematics in a section heading
      {"cmsy10", 10, 14.4},        //
      {"cmss8", 8, 5},             // \tiny\sffamily, shrunk
      {"lasy10", 10, 12},          // latexsym at 12pt
      {"tcrm1000", 10, 10},        // text companion symbols
      {"tcrm1095", 10.95, 10.95},  //
      {"tctt0800", 8, 6},          // \textdollar in \tiny\ttfamily
      {"cmbx10", 10, 14.4},        // the sample's title
  };
  const std::string root = std::string(TAVRIN_SOURCE_DIR) + "data/fonts/";
  for (const int32_t viewmag : kFontsizes) {
    for (const Use& u : uses) {
      tt::TestDriver t;
      Params& p = t.d.params;
      p.quiet = false;
      p.texfonts = root;
      p.subbase = "no-such-substitution-file";
      p.subfile = root + "no-such.sub";
      p.viewmag = viewmag;
      fontorder(t.d);
      t.d.dvi.dvimag = 1000;
      font_entry& f = tt::add_font(t.d, u.name, 0);
      f.design_size = sp(u.design_pt);
      f.scaled_size = sp(u.at_pt);
      f.font_mag = compute_font_mag(t.d, f);
      tt::open_font(t.d, f);
      const std::string what = u.name + " at " + std::to_string(u.at_pt) + "pt, viewmag " + std::to_string(viewmag);
      EXPECT_NE(f.font_file, nullptr) << what;
      EXPECT_EQ(f.file_name.rfind(root, 0), 0u) << what << ": " << f.file_name;
      EXPECT_TRUE(f.file_name.ends_with("/" + u.name + ".pk")) << what << ": " << f.file_name;
      EXPECT_EQ(t.errtext(), "") << what;
    }
  }
}

}  // namespace
