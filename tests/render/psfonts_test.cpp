// Documents in PostScript fonts, as a user with an empty TEXMFVAR opens them:
// virtual fonts over Type 1 outlines drawn with FreeType, nothing made with
// mktexpk; and virtual fonts crafted to break the interpreter, which still
// end in a drawn page.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>

#include "core/driver.h"
#include "driver/run.h"
#include "dvi/dviinit.h"
#include "dvi/interp.h"
#include "dvi/opcodes.h"
#include "fonts/fonts.h"
#include "fonts/kpse.h"
#include "raster/page.h"
#include "render/render.h"
#include "rendered.h"
#include "support/fakemaker.h"
#include "support/ink.h"
#include "support/metricbuild.h"
#include "support/support.h"
#include "support/texinst.h"

namespace {

// Sets the environment variables for as long as it lives (nullopt removes
// one), and lets kpathsea read them afresh at both ends.
class EnvScope {
 public:
  explicit EnvScope(const std::map<std::string, std::optional<std::string>>& vars) {
    for (const auto& [k, v] : vars) {
      const char* old = std::getenv(k.c_str());
      old_[k] = old ? std::optional<std::string>(old) : std::nullopt;
      set(k, v);
    }
    tex_reset();
  }
  ~EnvScope() {
    for (const auto& [k, v] : old_) set(k, v);
    tex_reset();
  }
  EnvScope(const EnvScope&) = delete;
  EnvScope& operator=(const EnvScope&) = delete;

 private:
  static void set(const std::string& k, const std::optional<std::string>& v) {
    if (v) {
      ::setenv(k.c_str(), v->c_str(), 1);
    } else {
      ::unsetenv(k.c_str());
    }
  }
  std::map<std::string, std::optional<std::string>> old_;
};

using tt::render;
using tt::Rendered;

bool have_postscript_fonts(std::string& why) {
  if (!tex_built()) {
    why = "built without kpathsea";
  } else if (tt::texfile("ptmr7t.vf").empty() || tt::texfile("utmr8a.pfb").empty() ||
             tt::texfile("lmr10.pfb").empty()) {
    why = "no PostScript fonts in the TeX installation (texlive-fonts-recommended, lmodern)";
  } else {
    return true;
  }
  return false;
}

// Times with dingbats and math, Palatino with Helvetica and Fraktur, and
// Latin Modern in T1: every character is found with the defaults, no font is
// made, and the page's ink lies within two pixels of what dvips and
// Ghostscript draw at the same resolution.
TEST(PostScriptFonts, DocumentsDrawEveryCharacterAsDvipsDoes) {
  std::string why;
  if (!have_postscript_fonts(why)) GTEST_SKIP() << why;
  tt::TempDir home, cwd;
  const std::string w = home.str() + "/";
  tt::FakeMaker fake("echo \"$*\" >> '" + w + "made'\nexit 1\n");
  const EnvScope env({{"TEXFONTS", std::nullopt},
                      {"MKTEXPK", std::nullopt},
                      {"TEXMFVAR", w + "texmf-var"},
                      {"VARTEXFONTS", w + "varfonts"}});
  cwd.cd();
  bool ok = false;
  tt::tooloutput({"gs", "--version"}, ok);
  const bool reference = ok && !tt::tooloutput({"dvips", "--version"}, ok).empty() && ok;
  for (const char* doc : {"times", "palatino", "lmodern"}) {
    const std::string dvi = tt::fixture(std::string("docs/") + doc + ".dvi");
    const Rendered r = render({"-l", "--format=pbm", "--output=" + std::string(doc) + "-%d.pbm", dvi});
    EXPECT_EQ(r.status, 0) << doc;
    EXPECT_EQ(r.err.find("missing"), std::string::npos) << doc << ": " << r.err;
    EXPECT_EQ(r.err.find("Warning"), std::string::npos) << doc << ": " << r.err;
    if (!reference) continue;
    // The same page as dvips and Ghostscript draw it, in grey at 110 dpi.
    tt::tooloutput({"dvips", "-q", "-o", std::string(doc) + ".ps", dvi}, ok);
    ASSERT_TRUE(ok) << doc;
    tt::tooloutput({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pnggray", "-r110",
                    "-sOutputFile=" + std::string(doc) + "-ref.png", std::string(doc) + ".ps"},
                   ok);
    ASSERT_TRUE(ok) << doc;
    ink::Grey mine, ref;
    ASSERT_TRUE(ink::readimage(cwd.str() + "/" + doc + "-1.pbm", mine)) << doc;
    ASSERT_TRUE(ink::readimage(cwd.str() + "/" + doc + "-ref.png", ref)) << doc;
    int mx = 0, my = 0, rx = 0, ry = 0;
    ASSERT_TRUE(ink::bbox(mine, 128, mx, my) && ink::bbox(ref, 128, rx, ry)) << doc;
    long n = 0;
    EXPECT_GE(ink::matched(ref, mine, rx - mx, ry - my, 2, 128, n), 98.0) << doc << ": dvips's ink found in ours";
    EXPECT_GE(ink::matched(mine, ref, mx - rx, my - ry, 2, 128, n), 98.0) << doc << ": our ink found in dvips's";
  }
  EXPECT_FALSE(std::filesystem::exists(w + "made")) << "nothing is made with mktexpk";
}

// The text of a page in a virtual font over Type 1 outlines (Times in T1):
// accented letters, the ones the virtual font builds from an accent and a
// letter too, and ligatures as letters.
TEST(PostScriptFonts, TheTextOfATimesPage) {
  std::string why;
  if (!have_postscript_fonts(why)) GTEST_SKIP() << why;
  tt::TempDir cwd;
  cwd.cd();
  const Rendered r = render({"-l", "--format=txt", "--output=t-%d.txt", tt::fixture("docs/timest1.dvi")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(tt::read_text(cwd.str() + "/t-1.txt"),
            "D\u00e9j\u00e0 vu in a fa\u00e7ade: sm\u00f8rrebr\u00f8d from \u0141\u00f3d\u017a. Office affluence, fine "
            "flowers.\n");
}

// A packet's DVI commands.
tt::Bytes cmds(const tt::DviBuilder& b) { return b.b; }

// Virtual fonts that a damaged or crafted file could hold, each set in a
// document with cmr10 after it: every run ends in a drawn page with at most
// a warning, and cmr10's A is drawn.
TEST(VirtualFonts, CraftedFilesEndInADrawnPage) {
  if (!tex_built()) GTEST_SKIP() << "built without kpathsea";
  tt::TempDir home, cwd, vfdir;
  const std::string w = home.str() + "/";
  const uint32_t one = 1u << 20;  // a fix_word of 1: the local font at the virtual font's size
  tt::DviBuilder setA;
  setA.set_char('A');
  // A character that sets itself.
  vfdir.write("zzself.vf",
              tt::VfBuilder().pre().fnt_def(0, "", "zzself", 0, one).chr('A', one / 2, cmds(setA)).post().b);
  // Fifty virtual fonts, each setting its A with the next; the last sets cmr10's.
  for (int i = 0; i < 50; ++i) {
    const std::string next = i == 49 ? "cmr10" : "zzchain" + std::to_string(i + 1);
    vfdir.write("zzchain" + std::to_string(i) + ".vf",
                tt::VfBuilder().pre().fnt_def(0, "", next, 0, one).chr('A', one / 2, cmds(setA)).post().b);
  }
  // Packets holding what only a page may hold.
  tt::DviBuilder withbop, witheop, withdef;
  withbop.set_char('A').u(DVI_BOP, 1).set_char('B');
  witheop.set_char('A').eop();
  withdef.u(DVI_FNT_DEF1, 1).u(1, 1).u(0, 4).u(one, 4).u(10u << 20, 4).u(0, 1).u(5, 1).str("cmr10");
  vfdir.write("zzpage.vf", tt::VfBuilder()
                               .pre()
                               .fnt_def(0, "", "cmr10", 0, one)
                               .chr('A', one / 2, cmds(withbop))
                               .chr('B', one / 2, cmds(witheop))
                               .chr('C', one / 2, cmds(withdef))
                               .post()
                               .b);
  // Sizes and moves at the ends of their ranges.
  tt::DviBuilder wild;
  wild.right(INT32_MAX).down(INT32_MIN).set_rule(INT32_MAX, INT32_MAX).push().push().pop().pop().pop().set_char('A');
  vfdir.write("zzhuge.vf", tt::VfBuilder()
                               .pre(0, 0x7FFFFFFF)
                               .fnt_def(0, "", "cmr10", 0, 0x7FFFFFFF, 0x7FFFFFFF)
                               .chr('A', 0x7FFFFF, cmds(wild))
                               .post()
                               .b);
  // A file cut short, and one whose second font does not exist.
  const tt::Bytes whole = tt::VfBuilder().pre().fnt_def(0, "", "cmr10", 0, one).chr('A', one / 2, cmds(setA)).post().b;
  vfdir.write("zzcut.vf", tt::Bytes(whole.begin(), whole.begin() + static_cast<long>(whole.size() / 2)));
  tt::DviBuilder useB;
  useB.fnt_num(1).set_char('B');
  vfdir.write("zzhalf.vf", tt::VfBuilder()
                               .pre()
                               .fnt_def(0, "", "cmr10", 0, one)
                               .fnt_def(1, "", "zznowhere", 0, one)
                               .chr('A', one / 2, cmds(setA))
                               .chr('B', one / 2, cmds(useB))
                               .post()
                               .b);
  const EnvScope env(
      {{"TEXFONTS", std::nullopt}, {"MKTEXPK", "0"}, {"TEXMFVAR", w + "texmf-var"}, {"VFFONTS", vfdir.str() + ":"}});
  const struct {
    const char* font;
    std::string chars;
    std::string warning;  // what the run says
  } cases[] = {
      {"zzself", "A", "setchar():  Virtual fonts nested more than 10 deep (in [zzself])--characters left out"},
      {"zzchain0", "A", "setchar():  Virtual fonts nested more than 10 deep (in [zzchain10])--characters left out"},
      {"zzpage", "ABC",
       "setchar():  Virtual font [zzpage]: command 139 in a character packet--the rest of that character is not drawn"},
      {"zzhuge", "A", "setchar():  Virtual font [zzhuge]: pop without push--the rest of that character is not drawn"},
      {"zzcut", "A", "reldfont():  Virtual font file [" + vfdir.str() + "/zzcut.vf] is not a valid VF file"},
      {"zzhalf", "AB", "Font [zznowhere] at 110 dpi [mag 550] is missing"},
  };
  for (const auto& c : cases) {
    tt::DviBuilder page;
    page.down(6553600).right(6553600).fnt_num(0);
    for (char ch : c.chars) page.set_char(ch);
    page.fnt_num(1).set_char('A');
    const std::string dvi =
        cwd.write(std::string(c.font) + ".dvi", tt::dvi_document({page.b}, {{0, c.font}, {1, "cmr10"}}));
    tt::TestDriver t;
    Driver& d = t.d;
    d.params.quiet = false;
    d.params.logflag = false;
    d.params.texfonts = d.params.texfonts_builtin = tt::fixture("fonts/");
    fontorder(d);
    page_setup_dpi(d, 935, 1210, 110, 110);
    dviinit(d, dvi);
    readpost(d);
    prtpage(d, d.dvi.pagetab[0]);
    std::string said = t.errtext();
    for (const MissingFont& m : d.fonts.missing) said += missingline(m) + "\n";
    EXPECT_NE(said.find(c.warning), std::string::npos) << c.font << ": " << said;
    EXPECT_NE(std::count_if(d.page.pagebits.begin(), d.page.pagebits.end(), [](uint32_t v) { return v != 0; }), 0)
        << c.font << ": cmr10's A is drawn";
  }
}

}  // namespace
