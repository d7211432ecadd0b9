#include <gtest/gtest.h>

#include "fonts/fonts.h"
#include "support/fontsupport.h"
#include "support/support.h"

namespace {

// The bytes of a fnt_def after its opcode and font number.
tt::Bytes fntdef(const std::string& area, const std::string& name, uint32_t s = 655360, uint32_t ds = 655360,
                 uint32_t checksum = 0) {
  tt::DviBuilder b;
  b.u(checksum, 4).u(s, 4).u(ds, 4).u(static_cast<uint32_t>(area.size()), 1).u(static_cast<uint32_t>(name.size()), 1);
  b.str(area).str(name);
  return b.b;
}

void define(Driver& d, uint32_t k, const tt::Bytes& def) {
  d.dvi.dvifp = ByteStream::from_bytes(def);
  readfont(d, k);
}

struct Fixture {
  tt::FontTree tree;
  tt::TestDriver t;
  Fixture() {
    tt::use_tree(t, tree);
    t.d.dvi.dvimag = 1000;
  }
};

bool has_ink(const char_record& c) {
  if (!c.raster) return false;
  const int words = (c.wp + 31) / 32 * c.hp;
  for (int i = 0; i < words; ++i) {
    if (c.raster[static_cast<size_t>(i)] != 0) return true;
  }
  return false;
}

TEST(FontTable, DefinitionsGoInFrontAndAreFoundByNumber) {
  Fixture f;
  f.tree.add("110/cmr10.pk", "110/cmr10.pk");
  f.tree.add("132/cmr10.pk", "132/cmr10.pk");
  f.tree.add("110/cmr12.pk", "110/cmr12.pk");
  Driver& d = f.t.d;
  define(d, 3, fntdef("", "cmr10", 655360, 655360, 0));
  define(d, 7, fntdef("", "cmr10", 786432, 655360, 0));
  define(d, 3, fntdef("", "cmr12", 786432, 786432, 0));
  struct Want {
    int32_t number;
    int32_t scaled;
    int32_t thinspace;
    int32_t font_mag;
    std::string name, file;
  };
  const std::vector<Want> want = {
      {3, 786432, 131072, 550, "cmr12", "110/cmr12.pk"},
      {7, 786432, 131072, 660, "cmr10", "132/cmr10.pk"},
      {3, 655360, 109226, 550, "cmr10", "110/cmr10.pk"},
  };
  const font_entry* e = d.fonts.font_list.get();
  EXPECT_EQ(d.fonts.cur_font, e);
  for (const Want& w : want) {
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->font_number, w.number);
    EXPECT_EQ(e->scaled_size, w.scaled);
    EXPECT_EQ(e->thinspace, w.thinspace);
    EXPECT_EQ(e->font_mag, w.font_mag);
    EXPECT_EQ(e->font_name, w.name);
    EXPECT_EQ(e->name_len, w.name.size());
    EXPECT_EQ(e->area_len, 0);
    EXPECT_EQ(e->file_name, f.tree.root() + w.file);
    EXPECT_NE(e->chars['A'].file_pos, -1);  // the directory was read
    e = e->next.get();
  }
  EXPECT_EQ(e, nullptr);
  EXPECT_EQ(findfont(d, 3), d.fonts.font_list.get());  // the one read last
  EXPECT_EQ(findfont(d, 7), d.fonts.font_list->next.get());
  EXPECT_EQ(findfont(d, 4), nullptr);
  EXPECT_EQ(f.t.errtext(), "");
}

TEST(FontTable, FontMagnification) {
  struct Case {
    uint32_t s, ds, dvimag;
    int32_t viewmag;
    int32_t want;
  };
  const std::vector<Case> cases = {
      {655360, 655360, 1000, 550, 550},
      {1310720, 655360, 1000, 550, 1140},  // 2.0 is not legal: 2.0736
      {717619, 655360, 1000, 550, 602},    // 1.095
      {786432, 655360, 1000, 550, 660},
      {655360, 655360, 1000, 660, 660},
      {655360, 655360, 2000, 550, 1140},
      {0, 655360, 1000, 550, 153},        // the smallest legal ratio
      {0xFFFFFFFFu, 1, 1000, 550, 3238},  // the ratio beyond 32 bits: the largest legal one
      {655360, 0, 1000, 550, 550},        // design size 0: shown at the design size
      {0, 0, 1000, 550, 550},
      {655360, 655360, 1000, -1, 2147483647},  // viewmag read as unsigned; the result saturates
  };
  for (const Case& c : cases) {
    tt::TestDriver t;
    t.d.dvi.dvimag = c.dvimag;
    t.d.params.viewmag = c.viewmag;
    font_entry& e = tt::add_font(t.d, "cmr10");
    e.scaled_size = static_cast<int32_t>(c.s);
    e.design_size = static_cast<int32_t>(c.ds);
    EXPECT_EQ(compute_font_mag(t.d, e), c.want) << c.s << "/" << c.ds << " at " << c.dvimag << ", " << c.viewmag;
  }
}

TEST(FontTable, NamesAreKeptWhole) {
  const std::string area(255, 'a');
  const std::string name(255, 'n');
  struct Case {
    tt::Bytes def;
    std::string want_name;
    uint8_t area_len, name_len;
  };
  const std::vector<Case> cases = {
      {fntdef(area, name), area + name, 255, 255},
      // The file ends inside the definition: the missing bytes read as all ones.
      {tt::Bytes{0, 0, 0, 0}, std::string(510, '\xFF'), 255, 255},
  };
  for (const Case& c : cases) {
    Fixture f;
    define(f.t.d, 1, c.def);
    const font_entry& e = *f.t.d.fonts.font_list;
    EXPECT_EQ(e.font_name, c.want_name);
    EXPECT_EQ(e.area_len, c.area_len);
    EXPECT_EQ(e.name_len, c.name_len);
    EXPECT_EQ(e.font_file, nullptr);
    EXPECT_EQ(f.t.errtext(), "\r\nFont file [" + c.want_name +
                                 " [mag 550]] could not be opened; 0 font files are open\nProceeding with zero size "
                                 "characters for this font\r\n");
  }
}

// Every font number a fnt_def can carry is found, the newest definition of
// a number first, on both sides of the bound of the number index; a released
// table finds none, and a document defined afresh finds its own.
TEST(FontTable, EveryNumberFindsItsNewestDefinition) {
  Fixture f;
  f.tree.add("110/cmr10.pk", "110/cmr10.pk");
  Driver& d = f.t.d;
  const uint32_t numbers[] = {0u,       1u,          255u,        256u,       FONT_INDEX_MAX - 1u, FONT_INDEX_MAX,
                              1u << 20, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu};
  for (int round = 0; round < 2; ++round) {
    std::vector<font_entry*> newest;
    for (int times = 0; times < 2; ++times) {
      newest.clear();
      for (uint32_t k : numbers) {
        define(d, k, fntdef("", "cmr10"));
        newest.push_back(d.fonts.cur_font);
      }
    }
    for (size_t i = 0; i < std::size(numbers); ++i) {
      EXPECT_EQ(findfont(d, static_cast<int32_t>(numbers[i])), newest[i]) << numbers[i];
    }
    EXPECT_EQ(findfont(d, 2), nullptr);
    EXPECT_EQ(findfont(d, FONT_INDEX_MAX + 1), nullptr);
    closeall(d);
    release_fonts(d);
    for (uint32_t k : numbers) EXPECT_EQ(findfont(d, static_cast<int32_t>(k)), nullptr) << k;
  }
}

TEST(FontTable, ReleaseLeavesAnEmptyTable) {
  Fixture f;
  f.tree.add("110/cmr10.pk", "110/cmr10.pk");
  Driver& d = f.t.d;
  const int base = tt::open_fds();
  // More definitions than the table has slots, each with a raster loaded.
  for (uint32_t k = 0; k < 300; ++k) {
    define(d, k, fntdef("", "cmr10"));
    loadchar(d, 'A');
    ASSERT_TRUE(has_ink(d.fonts.cur_font->chars['A'])) << k;
  }
  EXPECT_EQ(findfont(d, 0)->next, nullptr);
  EXPECT_EQ(d.fonts.filecount, MAXFILES);
  for (int i = 0; i < 2; ++i) {  // a second release finds nothing
    closeall(d);
    release_fonts(d);
    EXPECT_EQ(d.fonts.font_list, nullptr);
    EXPECT_EQ(d.fonts.cur_font, nullptr);
    EXPECT_EQ(d.fonts.last_opened, nullptr);
    EXPECT_EQ(d.fonts.font_fp, nullptr);
    EXPECT_EQ(d.fonts.filecount, 0);
    EXPECT_EQ(tt::open_fds(), base);
  }
}

// Twelve fonts fill the table, a missing one empties a slot, then a
// thirteenth font, the font whose file was closed and the font whose file
// sat in the top slot are drawn.
TEST(FontTable, FontsAfterAMissingOneInAFullTableAreDrawn) {
  const std::vector<std::string> names = {"cmbx10", "cmbx12", "cmex10", "cmmi10", "cmmi7", "cmr10", "cmr12",
                                          "cmr17",  "cmr5",   "cmr6",   "cmr7",   "cmr8",  "cmr9"};
  for (bool fullbuf : {false, true}) {
    Fixture f;
    for (const std::string& n : names) f.tree.add("110/" + n + ".pk", "110/" + n + ".pk");
    Driver& d = f.t.d;
    d.params.fullbuf = fullbuf;
    const int base = tt::open_fds();
    for (uint32_t k = 0; k < 12; ++k) define(d, k, fntdef("", names[k]));
    f.t.err.str("");
    define(d, 12, fntdef("", "cmnone"));
    EXPECT_EQ(f.t.errtext(),
              "\r\nFont file [cmnone [mag 550]] could not be opened; 11 font files are open\nProceeding with zero "
              "size characters for this font\r\n");
    f.t.err.str("");
    define(d, 13, fntdef("", names[12]));
    for (uint32_t k : {13u, 0u, 12u, 11u}) {
      d.fonts.cur_font = findfont(d, static_cast<int32_t>(k));
      loadchar(d, 'g');
    }
    EXPECT_EQ(f.t.errtext(), "");  // the missing font is not looked for again
    EXPECT_TRUE(has_ink(findfont(d, 13)->chars['g']));
    EXPECT_TRUE(has_ink(findfont(d, 0)->chars['g']));
    EXPECT_TRUE(has_ink(findfont(d, 11)->chars['g']));  // its file moved to another slot
    EXPECT_EQ(findfont(d, 12)->chars['g'].raster, nullptr);
    EXPECT_EQ(tt::open_fds() - base, d.fonts.filecount);
    closeall(d);
    EXPECT_EQ(tt::open_fds(), base);
  }
}

}  // namespace
