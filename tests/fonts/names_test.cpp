#include <gtest/gtest.h>

#include <filesystem>

#include "driver/run.h"
#include "fonts/fonts.h"
#include "support/fontsupport.h"
#include "support/support.h"

namespace {

struct NamesCase {
  std::string fontlist;
  std::string prefix;
  std::string name;
  int32_t m;
  std::vector<std::string> want;
};

TEST(FontNames, CandidatesInFormatOrder) {
  const std::string longname(70, 'n');
  const std::string longdir = "/" + std::string(80, 'd') + "/";
  const std::vector<NamesCase> cases = {
      {"PK-GF-PXL",
       "/tex/fonts/",
       "cmr10",
       550,
       {"/tex/fonts/110/cmr10.pk", "/tex/fonts/110/cmr10.gf", "/tex/fonts/550/cmr10.pxl"}},
      {"PK-GF-PXL", "/f/", "cmr10", 1000, {"/f/200/cmr10.pk", "/f/200/cmr10.gf", "/f/1000/cmr10.pxl"}},
      {"PK-GF-PXL", "/f/", "cmr10", 1095, {"/f/219/cmr10.pk", "/f/219/cmr10.gf", "/f/1095/cmr10.pxl"}},
      {"PK-GF-PXL", "/f/", "cmr10", 317, {"/f/64/cmr10.pk", "/f/64/cmr10.gf", "/f/317/cmr10.pxl"}},
      {"GF", "/f/", "cmr10", 550, {"/f/110/cmr10.gf"}},
      {"pxl-gf", "/f/", "cmr10", 550, {"/f/550/cmr10.pxl", "/f/110/cmr10.gf"}},
      // An area stays inside the name, after the number, with no prefix.
      {"PK-GF-PXL", "", "fonts/cmr10", 550, {"110/fonts/cmr10.pk", "110/fonts/cmr10.gf", "550/fonts/cmr10.pxl"}},
      // Long directories and names are kept whole.
      {"PK", longdir, longname, 550, {longdir + "110/" + longname + ".pk"}},
  };
  for (const NamesCase& c : cases) {
    tt::TestDriver t;
    t.d.params.fontlist = c.fontlist;
    fontorder(t.d);
    EXPECT_EQ(fontnames(t.d, c.prefix, c.name, c.m), c.want) << c.fontlist << " " << c.name << " " << c.m;
  }
}

// The substitution file of the query tests, line by line.
const char* const kSubFile =
    "% substitutions for the tests\n"    // 1
    "\n"                                 // 2
    "   \n"                              // 3
    "cmsl10 -> cmti10\n"                 // 4
    "cmsl10 -> cmbx10\n"                 // 5
    "cmr17 1440 -> cmr12 1728\n"         // 6
    "cmr17.1200 -> cmr12.1440\r\n"       // 7
    "CMBX10 -> cmr10   % upper case\n"   // 8
    "cmr10->cmr12\n"                     // 9
    "cmr7.550 -> cmr5 % no number\n"     // 10
    "cmss10 99999999999 -> cmr10 550\n"  // 11
    "cmtt10 550-> cmr10 660\n"           // 12
    "cmr17 -> cmr10\n"                   // 13
    "cmr10 -> cmr12\n";                  // 14

std::string badline(int line, const std::string& file, const std::string& text) {
  return "\r\nfontsub():  Bad font substitution at line " + std::to_string(line) + " in file [" + file + "]: [" + text +
         "]\r\n";
}

struct SubCase {
  std::string name;
  int32_t m;
  bool yes;
  std::string sub;
  int32_t mag;
  int last_line_read;  // lines up to here were read: their bad-line warnings show
};

TEST(FontSub, QueriesAgainstFile) {
  const std::vector<SubCase> cases = {
      {"cmsl10", 550, true, "cmti10", 0, 4},    // first applying line wins
      {"cmsl10", 1200, true, "cmti10", 0, 4},   // second form applies at every m
      {"cmr17", 1440, true, "cmr12", 1728, 6},  // first form
      {"cmr17", 1200, true, "cmr12", 1440, 7},  // points read as blanks
      {"CMR17", 1440, true, "cmr12", 1728, 6},  // names compared without case
      {"cmbx10", 550, true, "cmr10", 0, 8},     // upper case in the file
      {"cmtt10", 550, true, "cmr10", 660, 12},  // arrow right after the number
      {"cmtt10", 660, false, "", 0, 14},        // the first form needs the same m
      {"cmr17", 550, true, "cmr10", 0, 13},     // falls through to the second form
      {"cmr10", 550, true, "cmr12", 0, 14},     // the arrow without blanks did not apply
      {"cmr7", 550, false, "", 0, 14},          // name, number, arrow, name: bad line
      {"cmss10", 550, false, "", 0, 14},        // number beyond 32 bits: bad line
      {"nosuch", 550, false, "", 0, 14},
  };
  tt::TempDir dir;
  const std::string path = dir.write("texfonts.sub", std::string(kSubFile));
  const std::vector<std::pair<int, std::string>> bad = {
      {9, "cmr10->cmr12"}, {10, "cmr7 550 -> cmr5 "}, {11, "cmss10 99999999999 -> cmr10 550"}};
  tt::TestDriver t;
  t.d.params.quiet = false;
  t.d.params.subfile = path;
  for (const SubCase& c : cases) {
    t.err.str("");
    const SubstAnswer a = fontsub(t.d, c.name, c.m);
    EXPECT_EQ(a.yes, c.yes) << c.name << " " << c.m;
    EXPECT_EQ(a.name, c.sub) << c.name << " " << c.m;
    EXPECT_EQ(a.mag, c.mag) << c.name << " " << c.m;
    std::string want;
    for (const auto& [line, text] : bad) {
      if (line <= c.last_line_read) want += badline(line, path, text);
    }
    EXPECT_EQ(t.errtext(), want) << c.name << " " << c.m;
  }
}

TEST(FontSub, LongLinesAreReadInPiecesThatCountAsLines) {
  tt::TempDir dir;
  // 300 characters: the first 256 are a comment, the other 44 a line of their own.
  const std::string path = dir.write(
      "s.sub", "%" + std::string(299, 'x') + "\nbad\n" + std::string(70, 'L') + " -> " + std::string(90, 'S') + "\n");
  tt::TestDriver t;
  t.d.params.quiet = false;
  t.d.params.subfile = path;
  const SubstAnswer a = fontsub(t.d, std::string(70, 'l'), 550);
  EXPECT_TRUE(a.yes);
  EXPECT_EQ(a.name, std::string(90, 'S'));  // names beyond 63 characters stay whole
  EXPECT_EQ(t.errtext(), badline(2, path, std::string(44, 'x')) + badline(3, path, "bad"));
}

TEST(FontSub, FileLookedForInThreePlacesOnce) {
  struct Case {
    bool in_subfile, in_cwd, in_inputs;
    std::string want_name;  // relative to the test directory; "" = none opened
  };
  const std::vector<Case> cases = {
      {true, true, true, "given.sub"},
      {false, true, true, "cwd/texfonts.sub"},
      {false, false, true, "inputs/texfonts.sub"},
      {false, false, false, ""},
  };
  for (const Case& c : cases) {
    tt::TempDir dir;
    const std::string line = "cmr10 -> cmr12\n";
    if (c.in_subfile) dir.write("given.sub", line);
    if (c.in_cwd) dir.write("cwd/texfonts.sub", line);
    if (c.in_inputs) dir.write("inputs/texfonts.sub", line);
    std::filesystem::create_directories(dir.path() / "cwd");
    tt::TestDriver t;
    t.d.params.dbgflags = DBG_OPENOK | DBG_OPENFAIL;
    t.d.params.subfile = dir.str() + "/given.sub";
    t.d.params.startdir = dir.str() + "/";
    t.d.params.texinputs = "inputs/";  // relative: resolved against the start directory
    const auto old = std::filesystem::current_path();
    std::filesystem::current_path(dir.path() / "cwd");
    const SubstAnswer a = fontsub(t.d, "cmr10", 550);
    const std::string trace1 = t.errtext();
    t.err.str("");
    // Once found the file stays open; once not found it is not looked for again.
    std::filesystem::remove_all(dir.path() / "cwd" / "texfonts.sub");
    dir.write("cwd/texfonts.sub", line);
    const SubstAnswer b = fontsub(t.d, "cmr10", 550);
    std::filesystem::current_path(old);

    const std::vector<std::string> tried = {dir.str() + "/given.sub", "texfonts.sub",
                                            dir.str() + "/inputs/texfonts.sub"};
    std::string want;
    for (const std::string& name : tried) {
      const bool ok = !c.want_name.empty() && (name == dir.str() + "/" + c.want_name ||
                                               (name == "texfonts.sub" && c.want_name == "cwd/texfonts.sub"));
      want += "%Open [" + name + "] mode [r]--[" + (ok ? "OK" : "FAILED") + "]\r\n";
      if (ok) break;
    }
    EXPECT_EQ(trace1, want) << c.want_name;
    EXPECT_EQ(t.errtext(), "") << c.want_name;
    EXPECT_EQ(a.yes, !c.want_name.empty());
    EXPECT_EQ(b.yes, !c.want_name.empty());
    if (a.yes) {
      EXPECT_EQ(b.name, "cmr12");
    }
  }
}

}  // namespace

namespace {

// The file is read on the first query and kept: later changes to it are not
// seen, and later queries read no file.
TEST(FontSub, FileReadOnceForTheRun) {
  tt::TempDir dir;
  const std::string path = dir.write("s.sub", std::string("cmr10 -> cmr12\nbad\n"));
  tt::TestDriver t;
  t.d.params.quiet = false;
  t.d.params.subfile = path;
  t.d.params.dbgflags = DBG_OPENOK | DBG_OPENFAIL;
  EXPECT_EQ(fontsub(t.d, "cmr10", 550).name, "cmr12");
  EXPECT_EQ(t.errtext(), "%Open [" + path + "] mode [r]--[OK]\r\n");
  dir.write("s.sub", std::string("cmr10 -> cmr99\n"));
  t.err.str("");
  EXPECT_EQ(fontsub(t.d, "cmr10", 550).name, "cmr12");
  std::filesystem::remove(path);
  EXPECT_FALSE(fontsub(t.d, "cmr7", 550).yes);
  EXPECT_EQ(t.errtext(), badline(2, path, "bad"));  // the warning of each query that reads the line
}

// A file larger than 16 MB, or one that never ends, is refused once with a
// warning; substitution is then off for the run. 16 MB itself is read.
TEST(FontSub, FileLargerThanSixteenMegabytesIsRefused) {
  tt::TempDir dir;
  const std::string big = dir.write("big.sub", std::string(size_t{16} << 20, ' ') + "x");
  const std::string fits = dir.write("fits.sub", std::string((size_t{16} << 20) - 15, ' ') + "cmr10 -> cmr12\n");
  for (const std::string& path : {big, std::string("/dev/zero"), fits}) {
    SCOPED_TRACE(path);
    tt::TestDriver t;
    t.d.params.quiet = false;
    t.d.params.subfile = path;
    const bool refused = path != fits;
    EXPECT_EQ(fontsub(t.d, "cmr10", 550).yes, !refused);
    EXPECT_EQ(fontsub(t.d, "cmr10", 550).yes, !refused);
    EXPECT_EQ(
        t.errtext(),
        refused ? "\r\nfontsub():  Font substitution file [" + path + "] is larger than 16 MB--not used\r\n" : "");
  }
}

}  // namespace
