// The silent checks of a DVI file (is it one; is it complete) and the set-up
// from a copy in memory, which a file rewritten underneath cannot change.
#include "dvi/dvicheck.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "dvi/dviinit.h"
#include "dvi/interp.h"
#include "raster/page.h"
#include "support/dvidocs.h"
#include "support/support.h"

namespace {

using tt::Bytes;
using tt::DviBuilder;

struct DviCheck : ::testing::Test {
  void SetUp() override { dir.cd(); }
  tt::TempDir dir;
  tt::TestDriver t;
  Driver& d = t.d;
};

// The check gives the words dviinit would end the run with, and writes
// nothing anywhere.
TEST_F(DviCheck, TellsWhatIsNoDviFile) {
  std::filesystem::create_directory(dir.path() / "folder.dvi");
  const struct {
    std::string name;
    Bytes bytes;  // written to name unless empty
    std::string message;
  } cases[] = {
      {"doc.dvi", tt::numbered_pages(2), ""},
      {"doc", tt::numbered_pages(2), ""},
      {"nosuch", {}, "dviinit(): tavrin: can't open [nosuch.dvi]"},
      {"folder", {}, "dviinit(): tavrin: can't open [folder.dvi]"},
      {"story.tex", {'\\', 'b', 'y', 'e'}, "dviinit(): PRE doesn't occur first--are you sure this is a DVI file?"},
      {"empty.dvi", {}, "dviinit(): tavrin: can't open [empty.dvi]"},
      {"three.dvi", {247, 3}, "dviinit(): DVI format = 3, can only process DVI format 2 files."},
      {"short.dvi", {247}, "dviinit(): DVI format = -1, can only process DVI format 2 files."},
  };
  dir.write("zero.dvi", Bytes{});
  for (const auto& c : cases) {
    if (!c.bytes.empty()) dir.write(c.name.find('.') == std::string::npos ? c.name + ".dvi" : c.name, c.bytes);
    EXPECT_EQ(dvicheck(d, c.name), c.message) << c.name;
    // Where the check refuses, the set-up refuses in the same words.
    if (!c.message.empty() && c.name != "empty.dvi") {
      tt::TestDriver other;
      other.d.params.logflag = false;
      EXPECT_EQ(tt::fatal_message([&] { dviinit(other.d, c.name); }), c.message) << c.name;
    }
  }
  EXPECT_EQ(dvicheck(d, "zero.dvi"), "dviinit(): PRE doesn't occur first--are you sure this is a DVI file?");
  EXPECT_TRUE(t.errtext().empty());
  EXPECT_EQ(d.diag.errflag, 0);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "doc.err"));
}

Bytes with_fonts() {
  tt::DviBuilder page;
  page.fnt_num(0).set_char('A');
  return tt::dvi_document({page.b, page.b, page.b},
                          {{0, "cmr10", 655360, 655360, 0, ""}, {62, "cmbx10", 655360, 655360, 0, ""}});
}

// A complete file passes; no proper prefix of it does (TeX writes the file
// from its start, so a file being written is such a prefix); and a file that
// passes sets up without a fatal error.
TEST_F(DviCheck, CompleteOnlyWhenWhole) {
  for (const Bytes& doc : {with_fonts(), tt::numbered_pages(5), tt::dvi_document({})}) {
    EXPECT_TRUE(dvicomplete(doc));
    for (size_t n = 0; n < doc.size(); ++n) {
      EXPECT_FALSE(dvicomplete(Bytes(doc.begin(), doc.begin() + static_cast<std::ptrdiff_t>(n)))) << n;
    }
    tt::open_document(d, dir, doc);
    dviterm(d);
  }
  Bytes more = with_fonts();
  more.push_back(223);  // any number of fillers past four
  EXPECT_TRUE(dvicomplete(more));
}

// Real documents: a prefix is complete only once it holds four of the filler
// bytes (TeX writes four to seven, the rest only pad); and every bit flipped in the
// postamble and trailer gives a file that is either not complete or sets up
// without a fatal error.
TEST_F(DviCheck, RealDocumentsCutAndFlipped) {
  for (const char* name : {"docs/text.dvi", "docs/multifont.dvi"}) {
    const Bytes whole = tt::read_file(tt::fixture(name));
    size_t id = whole.size();
    while (whole[id - 1] == 223) --id;
    for (size_t n = 0; n <= whole.size(); ++n) {
      EXPECT_EQ(dvicomplete(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n))), n >= id + 4)
          << name << " cut to " << n;
    }
    const size_t post =
        (size_t{whole[id - 5]} << 24) | (size_t{whole[id - 4]} << 16) | (size_t{whole[id - 3]} << 8) | whole[id - 2];
    int complete = 0;
    for (size_t at = post; at < whole.size(); ++at) {
      for (int bit = 0; bit < 8; ++bit) {
        Bytes b = whole;
        b[at] ^= static_cast<uint8_t>(1u << bit);
        if (!dvicomplete(b)) continue;
        ++complete;
        tt::TestDriver fresh;
        fresh.d.params.texfonts = tt::fixture("fonts/");
        fresh.d.params.logflag = false;
        try {
          tt::open_document(fresh.d, dir, b);
        } catch (const Fatal& e) {
          ADD_FAILURE() << name << " byte " << at << " bit " << bit << ": " << e.what();
        }
        dviterm(fresh.d);
      }
    }
    EXPECT_GT(complete, 0) << name;  // flips of sizes and names stay complete
  }
}

// Whole files that set-up would refuse are not complete either.
TEST_F(DviCheck, DamagedWholeFilesAreNotComplete) {
  auto doc = [](auto&& edit) {
    DviBuilder b;
    b.pre();
    b.bop({1}).eop();
    b.bop({2}).eop();
    edit(b);
    return b.b;
  };
  const struct {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"three fillers", doc([](DviBuilder& b) { b.post().post_post(3); })},
      {"stack of 100", doc([](DviBuilder& b) { b.post(25400000, 473628672, 1000, 100).post_post(); })},
      {"num of zero", doc([](DviBuilder& b) { b.post(0).post_post(); })},
      {"nop among the font definitions", doc([](DviBuilder& b) {
         b.post();
         b.nop();
         b.post_post();
       })},
      {"font definition past post_post", doc([](DviBuilder& b) {
         b.post();
         b.u(243, 1).u(0, 1).u(0, 4).u(655360, 4).u(655360, 4).u(0, 1).u(200, 1);
         b.post_post();
       })},
      {"post pointer to a bop", doc([](DviBuilder& b) {
         b.post();
         b.b[static_cast<size_t>(b.postpos)] = 139;
         b.post_post();
       })},
      {"back chain to a non-bop", doc([](DviBuilder& b) {
         b.b[static_cast<size_t>(b.bops[1]) + 41 + 3] = 5;
         b.post().post_post();
       })},
      {"back chain in a loop", doc([](DviBuilder& b) {
         const int64_t self = b.bops[1];
         for (int i = 0; i < 4; ++i)
           b.b[static_cast<size_t>(self) + 41 + i] = static_cast<uint8_t>(self >> (24 - 8 * i));
         b.post().post_post();
       })},
  };
  for (const auto& c : cases) EXPECT_FALSE(dvicomplete(c.bytes)) << c.name;
}

// The pages come from the copy read at set-up: the file rewritten with
// another document or removed changes nothing that is drawn.
TEST_F(DviCheck, PagesComeFromTheCopyInMemory) {
  auto marked = [](int k) {
    tt::DviBuilder b;
    b.push().down(2000000 * k).right(3000000).put_rule(400000, 500000).pop();
    return b.b;
  };
  page_setup_dpi(d, 320, 200, 110, 110);
  const std::string path = tt::open_document(d, dir, tt::dvi_document({marked(1), marked(2), marked(3)}));
  ASSERT_EQ(d.dvi.npages, 3);
  EXPECT_EQ(d.dvi.dvifp->fd(), -1);
  auto draw = [&] {
    std::vector<std::vector<uint32_t>> pages;
    for (int k = 0; k < d.dvi.npages; ++k) {
      prtpage(d, d.dvi.pagetab[static_cast<size_t>(k)]);
      pages.push_back(d.page.pagebits);
    }
    return pages;
  };
  const auto before = draw();
  ASSERT_NE(before[0], before[1]);
  dir.write("doc.dvi", with_fonts());
  EXPECT_EQ(draw(), before);
  std::filesystem::remove(path);
  EXPECT_EQ(draw(), before);
}

}  // namespace
