// Set-up of a DVI file: names, preamble, trailer, postamble, page table, end.
#include "dvi/dviinit.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "driver/run.h"
#include "support/dvidocs.h"
#include "support/support.h"

namespace {

using tt::Bytes;
using tt::DviBuilder;

// Every test runs in a fresh directory, so that log files land there.
class DviInit : public ::testing::Test {
 protected:
  void SetUp() override { dir.cd(); }
  tt::TempDir dir;
  tt::TestDriver t;
  Driver& d = t.d;
};

struct NameCase {
  std::string arg, dirprefix, basename, dviext, dvifname, subfile;
};

TEST_F(DviInit, SplitsTheArgumentIntoNames) {
  const NameCase cases[] = {
      {"story", "", "story", "", "story.dvi", "story.sub"},
      {"story.xyz", "", "story", ".xyz", "story.xyz", "story.sub"},
      {"d:\\tex\\story", "d:\\tex\\", "story", "", "d:\\tex\\story.dvi", "d:\\tex\\story.sub"},
      {"docs/old\\story", "docs/", "old\\story", "", "docs/old\\story.dvi", "docs/old\\story.sub"},
      {"d:\\tex.old\\story", "d:\\tex.old\\", "story", "", "d:\\tex.old\\story.dvi", "d:\\tex.old\\story.sub"},
      {"a.b/c.d.e", "a.b/", "c.d", ".e", "a.b/c.d.e", "a.b/c.d.sub"},
  };
  for (const NameCase& c : cases) {
    tt::TestDriver fresh;
    fresh.d.params.logflag = false;
    const std::string msg = tt::fatal_message([&] { dviinit(fresh.d, c.arg); });
    EXPECT_EQ(msg, "dviinit(): tavrin: can't open [" + c.dvifname + "]") << c.arg;
    EXPECT_EQ(fresh.d.dvi.dirprefix, c.dirprefix) << c.arg;
    EXPECT_EQ(fresh.d.dvi.basename, c.basename) << c.arg;
    EXPECT_EQ(fresh.d.dvi.dviext, c.dviext) << c.arg;
    EXPECT_EQ(fresh.d.params.subfile, c.subfile) << c.arg;
  }
}

TEST_F(DviInit, SubstitutionFileOfTheFirstDocumentStaysInForce) {
  const Bytes doc = tt::numbered_pages(1);
  tt::open_document(d, dir, doc, "one/first.dvi");
  dviterm(d);
  tt::open_document(d, dir, doc, "two/second.dvi");
  EXPECT_EQ(d.params.subfile, dir.str() + "/one/first.sub");
  EXPECT_EQ(d.diag.logname, "second.err");
}

TEST_F(DviInit, LongPathIsUsedWhole) {
  std::string rel;
  for (int i = 0; i < 6; ++i) rel += std::string(45, static_cast<char>('a' + i)) + "/";
  rel += std::string(40, 'z') + ".dvi";
  const std::string path = tt::open_document(d, dir, tt::numbered_pages(2), rel);
  ASSERT_GT(path.size(), 300u);
  EXPECT_EQ(d.dvi.dvifname, path);
  EXPECT_EQ(d.dvi.npages, 2);
  EXPECT_EQ(d.diag.logname, std::string(40, 'z') + ".err");
}

TEST_F(DviInit, InformsWhenNotQuiet) {
  d.params.quiet = false;
  tt::open_document(d, dir, tt::numbered_pages(3), "doc.dvi");
  EXPECT_EQ(t.errtext(), "[Input from DVI file " + dir.str() +
                             "/doc.dvi]\r\n[Output on file stdout]\r\n[3 pages]\r\n[550 magnification]\r\n");
  dviterm(d);
  EXPECT_EQ(t.errtext().substr(t.errtext().size() - 7), " [OK]\r\n");
}

// Fatal errors of the set-up, each from a small damaged file.
struct BadFile {
  const char* what;
  Bytes bytes;
  std::string message;
};

Bytes with_trailer(int fill) {
  DviBuilder b;
  b.pre().bop().eop().post().post_post(fill);
  return b.b;
}

Bytes post_with(uint16_t maxstack, uint32_t num = 25400000, uint32_t den = 473628672) {
  DviBuilder b;
  b.pre().bop().eop().post(num, den, 1000, maxstack).post_post();
  return b.b;
}

TEST_F(DviInit, RefusesDamagedFiles) {
  DviBuilder nop_first;
  nop_first.pre().post().nop().fnt_def(1, "cmr10").post_post();
  DviBuilder no_post_post;
  no_post_post.pre().post().raw({250}).post_post();
  DviBuilder bad_chain;
  bad_chain.pre().bop().eop().bop({}, 16).eop().post().post_post();
  DviBuilder chain_before_start;
  chain_before_start.pre().bop({}, -5).eop().post().post_post();
  DviBuilder post_missing;
  post_missing.pre().bop().eop().post();
  post_missing.postpos = 15;  // points into the preamble
  post_missing.post_post();
  Bytes all223(40, 223);
  all223[0] = 247;
  all223[1] = 2;
  Bytes filler_before_id = with_trailer(4);
  filler_before_id.insert(filler_before_id.end() - 4, 7);  // a stray byte among the fillers
  const BadFile cases[] = {
      {"not pre", {0, 2, 0, 0, 0, 0}, "dviinit(): PRE doesn't occur first--are you sure this is a DVI file?"},
      {"empty file", {}, "dviinit(): PRE doesn't occur first--are you sure this is a DVI file?"},
      {"format 3", {247, 3, 0, 0, 0}, "dviinit(): DVI format = 3, can only process DVI format 2 files."},
      {"two bytes", {247, 2}, "findpost():  Bad end of DVI file"},
      {"five bytes", {247, 2, 223, 223, 223}, "findpost():  Bad end of DVI file"},
      {"all filler after pre", all223, "findpost():  Bad end of DVI file"},
      {"three fillers", with_trailer(3), "findpost():  Bad end of DVI file"},
      {"stray trailer byte", filler_before_id, "findpost():  Bad end of DVI file"},
      {"post missing", post_missing.b, "readpost():  POST missing at head of postamble"},
      {"stack 100", post_with(100), "readpost():  Stack size is too small"},
      {"stack 32767", post_with(32767), "readpost():  Stack size is too small"},
      {"num 0", post_with(10, 0), "readpost():  DVI unit num/den of zero in postamble"},
      {"den 0", post_with(10, 25400000, 0), "readpost():  DVI unit num/den of zero in postamble"},
      {"nop before font def", nop_first.b, "getfntdf():  POST_POST missing after fontdefs"},
      {"other command", no_post_post.b, "getfntdf():  POST_POST missing after fontdefs"},
      {"chain to non-bop", bad_chain.b, "getpgtab():  Invalid BOP (beginning-of-page) back chain"},
      {"chain before start", chain_before_start.b, "getpgtab():  Invalid BOP (beginning-of-page) back chain"},
  };
  for (const BadFile& c : cases) {
    tt::TestDriver fresh;
    fresh.d.params.logflag = false;
    const std::string path = dir.write("bad.dvi", c.bytes);
    EXPECT_EQ(tt::fatal_message([&] {
                dviinit(fresh.d, path);
                readpost(fresh.d);
              }),
              c.message)
        << c.what;
  }
}

TEST_F(DviInit, AcceptsTrailersOfFourToSevenFillersAndStackOf99) {
  for (int fill : {4, 5, 6, 7, 12}) {
    tt::TestDriver fresh;
    tt::open_document(fresh.d, dir, with_trailer(fill), "t.dvi");
    EXPECT_EQ(fresh.d.dvi.npages, 1) << fill;
  }
  // Taken as a signed 16-bit number, 0xFFFF is -1 and passes the test.
  for (uint16_t s : {uint16_t{99}, uint16_t{0}, uint16_t{0xFFFF}}) {
    tt::TestDriver fresh;
    tt::open_document(fresh.d, dir, post_with(s), "s.dvi");
    EXPECT_EQ(fresh.d.dvi.npages, 1) << s;
  }
}

TEST_F(DviInit, ConversionFactor) {
  struct Case {
    uint32_t num, den, mag;
    int32_t viewmag;
    double conv;
  };
  // 254000 units of 1e-7 m per DVI unit make one inch per unit.
  const Case cases[] = {
      {254000, 1, 1000, 550, 110.0},          {254000, 1, 1000, 1100, 220.0},
      {254000, 1, 2000, 550, 110.0 * 2.0736},  // the legal ratio nearest 2.0
      {254000, 1, 1200, 550, 132.0},          {25400000, 473628672, 1000, 550, 110.0 / 72.27 / 65536.0},
  };
  for (const Case& c : cases) {
    tt::TestDriver fresh;
    fresh.d.params.viewmag = c.viewmag;
    DviBuilder b;
    b.pre().bop().eop().post(c.num, c.den, c.mag).post_post();
    tt::open_document(fresh.d, dir, b.b, "c.dvi");
    EXPECT_EQ(fresh.d.dvi.dvinum, c.num);
    EXPECT_EQ(fresh.d.dvi.dviden, c.den);
    EXPECT_EQ(fresh.d.dvi.dvimag, c.mag);
    EXPECT_NEAR(fresh.d.dvi.conv, c.conv, c.conv * 1e-14) << c.mag << " " << c.viewmag;
    EXPECT_EQ(compute_conv(fresh.d), fresh.d.dvi.conv);
  }
  // The stated order of operations, to the last bit.
  tt::TestDriver fresh;
  tt::open_document(fresh.d, dir, post_with(10), "o.dvi");
  const double expect = 1.0 * ((25400000.0 / 473628672.0) * (550.0 * 0.0018181818181818182)) * 0.0004330708661417323;
  EXPECT_EQ(fresh.d.dvi.conv, expect);
}

TEST_F(DviInit, PageTables) {
  struct Case {
    int pages;
    int npages;
    int first_count;  // \count0 of the page at index 0
    bool full;
  };
  const Case cases[] = {
      {0, 0, 0, false}, {1, 1, 1, false}, {3, 3, 1, false}, {999, 999, 1, false}, {1200, 1200, 1, false}};
  for (const Case& c : cases) {
    tt::TestDriver fresh;
    fresh.d.params.quiet = false;
    fresh.d.params.logflag = false;
    DviBuilder b;
    b.pre();
    for (int i = 1; i <= c.pages; ++i) b.bop({i}).eop();
    b.post().post_post();
    tt::open_document(fresh.d, dir, b.b, "p.dvi");
    ASSERT_EQ(fresh.d.dvi.npages, c.npages) << c.pages;
    for (int i = 0; i < c.npages; ++i) {
      ASSERT_EQ(fresh.d.dvi.pagetab[static_cast<size_t>(i)], b.bops[static_cast<size_t>(c.first_count - 1 + i)])
          << c.pages << " index " << i;
    }
    const bool warned = fresh.errtext().find(
                            "\r\ngetpgtab():  Page table full...rebuild driver with larger MAXPAGE\r\n"
                            "Current TeX page counters: [0]\r\n") != std::string::npos;
    EXPECT_EQ(warned, c.full) << c.pages;
  }
}

// A chain longer than the file can hold pages of 45 bytes runs in a loop: it
// is followed that far, with the warning, and the table holds the last pages
// recorded in file order.
TEST_F(DviInit, PointerLoopEndsAtWhatTheFileCanHold) {
  for (const bool self : {true, false}) {
    SCOPED_TRACE(self ? "last page points at itself" : "first of three points at the last");
    tt::TestDriver fresh;
    fresh.d.params.quiet = false;
    fresh.d.params.logflag = false;
    DviBuilder b;
    b.pre();
    std::vector<int32_t> cycle;  // the positions the chain visits, from the last page on
    if (self) {
      b.bop({1}).eop();
      const int32_t last = static_cast<int32_t>(b.pos());
      b.bop({2}, last).eop();
      cycle = {last};
    } else {
      for (int i = 1; i <= 3; ++i) b.bop({i}).eop();
      // The first page's back pointer (its last four bytes) to the third.
      const size_t at = static_cast<size_t>(b.bops[0]) + 41;
      for (int k = 0; k < 4; ++k) b.b[at + static_cast<size_t>(k)] = static_cast<uint8_t>(b.bops[2] >> (24 - 8 * k));
      cycle = {static_cast<int32_t>(b.bops[2]), static_cast<int32_t>(b.bops[1]), static_cast<int32_t>(b.bops[0])};
    }
    b.post().post_post();
    tt::open_document(fresh.d, dir, b.b, "loop.dvi");
    const size_t most = b.b.size() / 45;
    std::vector<int32_t> expect;
    for (size_t i = 0; i < most; ++i) expect.insert(expect.begin(), cycle[i % cycle.size()]);
    EXPECT_EQ(fresh.d.dvi.npages, static_cast<int32_t>(most));
    EXPECT_EQ(fresh.d.dvi.pagetab, expect);
    EXPECT_NE(fresh.errtext().find("\r\ngetpgtab():  Page table full...rebuild driver with larger MAXPAGE\r\n"),
              std::string::npos);
  }
}

TEST_F(DviInit, ReadsThePreambleComment) {
  DviBuilder b;
  b.pre(25400000, 473628672, 1000, "a comment").bop().eop().post().post_post();
  tt::open_document(d, dir, b.b);
  EXPECT_EQ(readcomment(d), "a comment");
}

TEST_F(DviInit, EndLeavesNothingBehindAndCanBeRepeated) {
  const int fds = tt::open_fds();
  tt::open_document(d, dir, tt::numbered_pages(4));
  EXPECT_EQ(d.dvi.outfp, &t.out);
  dviterm(d);
  EXPECT_EQ(d.dvi.dvifp, nullptr);
  EXPECT_EQ(d.dvi.outfp, nullptr);
  EXPECT_EQ(d.dvi.npages, 0);
  EXPECT_EQ(d.fonts.font_list, nullptr);
  EXPECT_EQ(d.fonts.cur_font, nullptr);
  EXPECT_EQ(d.fonts.filecount, 0);
  EXPECT_EQ(tt::open_fds(), fds);
  dviterm(d);  // nothing left to close
  // The output stream was let go, not closed: a second document ends cleanly.
  tt::open_document(d, dir, tt::numbered_pages(2), "second.dvi");
  t.out << "still writable";
  dviterm(d);
  EXPECT_EQ(t.outtext(), "still writable");
}

// The window opens a document while another is open, without ending it: the
// fonts of the first go, their files closed, before the second is read.
TEST_F(DviInit, SecondDocumentLeavesNoFontFileOfTheFirstOpen) {
  d.params.texfonts = tt::fixture("fonts/");
  fontorder(d);
  const int fds = tt::open_fds();
  dviinit(d, tt::fixture("docs/multifont.dvi"));
  readpost(d);
  ASSERT_GT(d.fonts.filecount, 1);
  ASSERT_EQ(tt::open_fds() - fds, d.fonts.filecount);
  d.fonts.missing.push_back(MissingFont{});
  dviinit(d, tt::fixture("docs/rules.dvi"));
  EXPECT_EQ(tt::open_fds(), fds);
  EXPECT_EQ(d.fonts.filecount, 0);
  EXPECT_EQ(d.fonts.font_list, nullptr);
  EXPECT_EQ(d.fonts.cur_font, nullptr);
  EXPECT_EQ(d.fonts.last_opened, nullptr);
  EXPECT_EQ(d.fonts.font_fp, nullptr);
  EXPECT_TRUE(d.fonts.missing.empty());
  for (const FileSlot& slot : d.fonts.open_files) EXPECT_EQ(slot.stream, nullptr);
  readpost(d);
  dviterm(d);
  EXPECT_EQ(tt::open_fds(), fds);
}

TEST_F(DviInit, OutputErrorAtEnd) {
  tt::open_document(d, dir, tt::numbered_pages(1));
  d.params.logflag = false;
  t.out.setstate(std::ios::badbit);
  EXPECT_EQ(tt::fatal_message([&] { dviterm(d); }), "dviterm(): Output error -- disk storage probably full");
}

// The documents TeX made, against what dvitype reports of them.
TEST_F(DviInit, RealDocumentsAsDvitypeReportsThem) {
  for (const char* name : {"rules", "text", "multifont"}) {
    tt::TestDriver fresh;
    fresh.d.params.texfonts = tt::fixture("fonts/");
    const std::string report = tt::read_text(tt::fixture(std::string("docs/") + name + ".dvitype.txt"));
    std::smatch m;
    ASSERT_TRUE(std::regex_search(report, m, std::regex("totalpages=(\\d+)"))) << name;
    const int total = std::stoi(m[1]);
    std::vector<int32_t> bops;
    const std::regex bop_re("\\n(\\d+): beginning of page");
    for (auto it = std::sregex_iterator(report.begin(), report.end(), bop_re); it != std::sregex_iterator(); ++it) {
      bops.push_back(std::stoi((*it)[1]));
    }
    ASSERT_TRUE(std::regex_search(report, m, std::regex("magnification=\\d+; +([0-9.]+) pixels per DVI unit")));
    const double conv = std::stod(m[1]);

    dviinit(fresh.d, tt::fixture(std::string("docs/") + name + ".dvi"));
    readpost(fresh.d);
    ASSERT_EQ(fresh.d.dvi.npages, total) << name;
    ASSERT_EQ(bops.size(), static_cast<size_t>(total)) << name;
    for (size_t i = 0; i < bops.size(); ++i) EXPECT_EQ(fresh.d.dvi.pagetab[i], bops[i]) << name << " page " << i + 1;
    EXPECT_NEAR(fresh.d.dvi.conv, conv, 0.5e-8) << name;
    EXPECT_EQ(readcomment(fresh.d), " TeX output 2000.01.01:0000") << name;
    dviterm(fresh.d);
  }
}

}  // namespace
