// Glyphs decoded once for Drivers on threads of their own: the clones of a
// font table draw what a Driver that decodes alone draws, bit for bit, and a
// glyph that warns is decoded by each Driver with its warning.
#include "fonts/glyphshare.h"

#include <gtest/gtest.h>

#include <thread>

#include "dvi/dviinit.h"
#include "fonts/fonts.h"
#include "support/fontbuild.h"
#include "support/fontsupport.h"
#include "support/support.h"

namespace {

using tt::Art;
using tt::PkBuilder;

// The bytes of a fnt_def after its opcode and font number.
tt::Bytes fntdef(const std::string& name) {
  tt::DviBuilder b;
  b.u(0, 4).u(655360, 4).u(655360, 4).u(0, 1).u(static_cast<uint32_t>(name.size()), 1);
  b.str(name);
  return b.b;
}

// A PK font whose 'B' ends before its rows do: decoding it warns.
tt::Bytes damaged_font() {
  tt::PkChar bad = tt::pk_char('B', {"##", "##"}, 0, 1, 8);
  bad.raster = tt::Nybbles(8).num(2).bytes();
  return PkBuilder().pre().glyph(tt::pk_char('A', {"#.", ".#"}, 0, 1, 8)).glyph(bad).post().b;
}

struct Doc {
  tt::FontTree tree;
  Doc() {
    tree.add("110/cmr10.pk", "110/cmr10.pk");
    tree.add("110/cmtt10.pk", "110/cmtt10.pk");
    tree.dir.write("110/damaged.pk", damaged_font());
  }
  // Defines the fonts of the document in d, as readpost does.
  void setup(tt::TestDriver& t) const {
    tt::use_tree(t, tree);
    t.d.dvi.dvimag = 1000;
    uint32_t k = 0;
    for (const char* name : {"cmr10", "cmtt10", "damaged"}) {
      t.d.dvi.dvifp = ByteStream::from_bytes(fntdef(name));
      readfont(t.d, k++);
    }
  }
};

// The rows of every glyph of font number k, decoded through loadchar, and
// the raster blocks they are in.
struct Glyphs {
  std::vector<std::vector<uint32_t>> rows;
  std::vector<const uint32_t*> blocks;
};
Glyphs loadall(Driver& d, int32_t k) {
  d.fonts.cur_font = findfont(d, k);
  Glyphs g;
  for (uint32_t c = 0; c < 256; ++c) {
    loadchar(d, c);
    const char_record& e = d.fonts.cur_font->chars[c];
    g.blocks.push_back(e.raster.get());
    const size_t n = e.raster ? static_cast<size_t>(e.raster_words) : 0;
    g.rows.emplace_back(e.raster.get(), e.raster.get() + n);
  }
  return g;
}

TEST(GlyphShare, ClonesOnManyThreadsDrawTheGlyphsOfALoneDriver) {
  Doc doc;
  tt::TestDriver lone, origin;
  doc.setup(lone);
  doc.setup(origin);
  const std::vector<int32_t> fonts = {0, 1};
  std::vector<Glyphs> want;
  for (int32_t k : fonts) want.push_back(loadall(lone.d, k));

  GlyphShare share(origin.d);
  constexpr int THREADS = 4;
  std::vector<std::unique_ptr<tt::TestDriver>> clones;
  std::vector<std::vector<Glyphs>> got(THREADS);
  std::vector<std::thread> threads;
  for (int i = 0; i < THREADS; ++i) {
    clones.push_back(std::make_unique<tt::TestDriver>());
    tt::TestDriver& c = *clones.back();
    c.d.params = origin.d.params;
    ASSERT_TRUE(clonefonts(c.d, origin.d, &share));
    EXPECT_EQ(c.d.fonts.cur_font->font_name, "damaged");  // the last defined, as readpost leaves it
    // The clone's index by font number holds its own entries, not the origin's.
    ASSERT_EQ(c.d.fonts.bynumber.size(), origin.d.fonts.bynumber.size());
    for (int32_t k = 0; k < 3; ++k) {
      const font_entry* e = c.d.fonts.bynumber[static_cast<size_t>(k)];
      ASSERT_NE(e, nullptr);
      EXPECT_NE(e, origin.d.fonts.bynumber[static_cast<size_t>(k)]);
      EXPECT_EQ(e->font_name, origin.d.fonts.bynumber[static_cast<size_t>(k)]->font_name);
    }
    threads.emplace_back([&c, &fonts, &out = got[static_cast<size_t>(i)]] {
      for (int32_t k : fonts) out.push_back(loadall(c.d, k));
    });
  }
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < THREADS; ++i) {
    SCOPED_TRACE(i);
    const tt::TestDriver& c = *clones[static_cast<size_t>(i)];
    EXPECT_EQ(c.errtext(), "");
    // Every glyph came from the share: the clone opened no font file.
    EXPECT_EQ(c.d.fonts.filecount, 0);
    for (size_t f = 0; f < fonts.size(); ++f) {
      EXPECT_TRUE(got[static_cast<size_t>(i)][f].rows == want[f].rows);
      // One decoded copy for all.
      EXPECT_TRUE(got[static_cast<size_t>(i)][f].blocks == got[0][f].blocks);
    }
  }
}

TEST(GlyphShare, AGlyphThatWarnsIsDecodedByEachDriverWithItsWarning) {
  Doc doc;
  tt::TestDriver lone, origin;
  doc.setup(lone);
  doc.setup(origin);
  lone.err.str("");
  const Glyphs want = loadall(lone.d, 2);
  ASSERT_EQ(lone.errtext(), "\r\ncharpk():  Bad PK font file--fewer bits than required\r\n");

  origin.err.str("");
  GlyphShare share(origin.d);
  tt::TestDriver a, b;
  for (tt::TestDriver* c : {&a, &b}) {
    c->d.params = origin.d.params;
    ASSERT_TRUE(clonefonts(c->d, origin.d, &share));
    const Glyphs got = loadall(c->d, 2);
    EXPECT_TRUE(got.rows == want.rows);
    EXPECT_EQ(c->errtext(), lone.errtext());
  }
  const auto block = [](Driver& d, int ch) { return findfont(d, 2)->chars[static_cast<size_t>(ch)].raster.get(); };
  EXPECT_EQ(block(a.d, 'A'), block(b.d, 'A'));
  EXPECT_NE(block(a.d, 'B'), block(b.d, 'B'));
  // The share's own decode of it warned on no stream of a Driver.
  EXPECT_EQ(origin.errtext(), "");
}

// A document with more fonts than a font table keeps files open: the share
// keeps as many open as a table does, and opens the others for each glyph.
TEST(GlyphShare, FontFilesOpenAreBoundedAsInAFontTable) {
  const std::vector<std::string> names = {"cmbx10", "cmbx12", "cmex10", "cmmi10", "cmmi7", "cmr10", "cmr12",
                                          "cmr17",  "cmr5",   "cmr6",   "cmr7",   "cmr8",  "cmr9"};
  tt::FontTree tree;
  for (const std::string& n : names) tree.add("110/" + n + ".pk", "110/" + n + ".pk");
  tt::TestDriver lone, origin;
  for (tt::TestDriver* t : {&lone, &origin}) {
    tt::use_tree(*t, tree);
    t->d.dvi.dvimag = 1000;
    for (uint32_t k = 0; k < names.size(); ++k) {
      t->d.dvi.dvifp = ByteStream::from_bytes(fntdef(names[k]));
      readfont(t->d, k);
    }
  }
  closeall(origin.d);
  const int base = tt::open_fds();
  GlyphShare share(origin.d);
  tt::TestDriver clone;
  clone.d.params = origin.d.params;
  ASSERT_TRUE(clonefonts(clone.d, origin.d, &share));
  for (int round = 0; round < 2; ++round) {
    for (int32_t k = 0; k < static_cast<int32_t>(names.size()); ++k) {
      SCOPED_TRACE(names[static_cast<size_t>(k)]);
      EXPECT_TRUE(loadall(clone.d, k).rows == loadall(lone.d, k).rows);
      EXPECT_LE(tt::open_fds() - base, MAXFILES);
    }
  }
  EXPECT_EQ(tt::open_fds() - base, MAXFILES);
  EXPECT_EQ(clone.errtext(), "");
}

}  // namespace
