#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>

#include "driver/run.h"
#include "fonts/fonts.h"
#include "support/fontsupport.h"
#include "support/support.h"

namespace {

// Fixture fonts with distinct files, enough for a full table and more.
const std::vector<std::string> kFonts = {"cmbx10", "cmbx12", "cmex10", "cmmi10", "cmmi7", "cmr10", "cmr12",
                                         "cmr17",  "cmr5",   "cmr6",   "cmr7",   "cmr8",  "cmr9",  "cmsl10"};

std::string nearest(const std::string& n, int32_t m0, const std::string& file, int32_t m) {
  return "\r\nFont file [" + n + " [mag " + std::to_string(m0) +
         "]] could not be opened.\n---using nearest neighbor [" + file + " [mag " + std::to_string(m) +
         "]] instead.\r\n";
}

std::string missing(const std::string& n, int32_t m0, int open) {
  return "\r\nFont file [" + n + " [mag " + std::to_string(m0) + "]] could not be opened; " + std::to_string(open) +
         " font files are open\nProceeding with zero size characters for this font\r\n";
}

std::string substituting(const std::string& n, int32_t m0, const std::string& file, int32_t m) {
  return "\r\nSubstituting font file [" + n + " [mag " + std::to_string(m0) + "]] by [" + file + " [mag " +
         std::to_string(m) + "]]\r\n";
}

// First two bytes of the stream: the format's identification.
std::pair<int, int> head(ByteStream* s) {
  s->seek(0);
  const int a = s->getc();
  return {a, s->getc()};
}

// Every stream of the table lies in slots 1..filecount, and each one holds
// exactly one descriptor.
void expect_table_sound(const Driver& d, int base_fds) {
  for (int i = 1; i <= MAXFILES; ++i) {
    EXPECT_EQ(d.fonts.open_files[static_cast<size_t>(i)].stream != nullptr, i <= d.fonts.filecount) << "slot " << i;
  }
  EXPECT_EQ(tt::open_fds() - base_fds, d.fonts.filecount);
}

struct WalkCase {
  std::vector<std::string> dirs;  // where cmr10.pk exists
  int32_t font_mag;
  std::string want_dir;  // "" = none found
  int32_t want_mag;      // magnification number of the file taken
};

TEST(OpenFont, WalksOutwardLowerSideFirst) {
  const std::vector<WalkCase> cases = {
      {{"121", "101"}, 550, "101", 502},  // 603 and 502: equal distance, lower first
      {{"121"}, 550, "121", 603},
      {{"110", "101"}, 550, "110", 550},  // at the font's own magnification: no warning
      {{"132", "92"}, 550, "92", 459},
      {{"1178"}, 550, "1178", 5888},  // the far end of the table
      {{"56"}, 1500, "56", 279},      // and the near end
      {{"300"}, 1520, "300", 1500},   // font_mag snaps to the nearest legal one first
      {{}, 550, "", 0},
  };
  for (const WalkCase& c : cases) {
    tt::FontTree tree;
    for (const std::string& dir : c.dirs) tree.add("110/cmr10.pk", dir + "/cmr10.pk");
    tt::TestDriver t;
    tt::use_tree(t, tree);
    font_entry& f = tt::add_font(t.d, "cmr10", c.font_mag);
    tt::open_font(t.d, f);
    const int32_t m0 = magnumber(nearestmag(t.d, c.font_mag));
    if (c.want_dir.empty()) {
      EXPECT_EQ(f.font_file, nullptr);
      EXPECT_EQ(t.d.fonts.font_fp, nullptr);
      EXPECT_EQ(t.d.fonts.filecount, 0);
      EXPECT_EQ(t.errtext(), missing("cmr10", m0, 0));
      continue;
    }
    const std::string file = tree.root() + c.want_dir + "/cmr10.pk";
    EXPECT_EQ(f.file_name, file);
    ASSERT_NE(f.font_file, nullptr);
    EXPECT_EQ(t.d.fonts.font_fp, f.font_file);
    EXPECT_EQ(t.d.fonts.last_opened, &f);
    EXPECT_EQ(head(f.font_file), std::make_pair(247, 89));
    EXPECT_EQ(t.errtext(), c.want_mag == m0 ? "" : nearest("cmr10", m0, file, c.want_mag)) << c.want_dir;
  }
}

TEST(OpenFont, TriesEveryCandidateInOrderAtEachMagnification) {
  tt::FontTree tree;
  tt::TestDriver t;
  tt::use_tree(t, tree);
  t.d.params.dbgflags = DBG_OPENFAIL;
  font_entry& f = tt::add_font(t.d, "cmxx", 550);
  tt::open_font(t.d, f);
  const std::string r = tree.root();
  // The failed opens of the substitution file come with the first query.
  const std::string subs = "%Open [" + r + "none.sub] mode [r]--[FAILED]\r\n" +
                           "%Open [no-such-substitution-file.sub] mode [r]--[FAILED]\r\n" + "%Open [" + r +
                           "no-such-substitution-file.sub] mode [r]--[FAILED]\r\n";
  auto tries = [&](int dpi, int m) {
    return "%Open [" + r + std::to_string(dpi) + "/cmxx.pk] mode [rb]--[FAILED]\r\n" + "%Open [" + r +
           std::to_string(dpi) + "/cmxx.gf] mode [rb]--[FAILED]\r\n" + "%Open [" + r + std::to_string(m) +
           "/cmxx.pxl] mode [rb]--[FAILED]\r\n";
  };
  const std::string want_start =
      tries(110, 550) + subs + tries(101, 502) + tries(121, 603) + tries(92, 459) + tries(132, 660);
  const std::string err = t.errtext();
  EXPECT_EQ(err.substr(0, want_start.size()), want_start);
  // 40 magnifications of three names each, then the warning.
  EXPECT_EQ(err.substr(err.size() - missing("cmxx", 550, 0).size()), missing("cmxx", 550, 0));
  const std::string last = tries(1178, 5888) + missing("cmxx", 550, 0);
  EXPECT_EQ(err.substr(err.size() - last.size()), last);
}

TEST(OpenFont, SubstitutesAtTheMagnificationBeingTried) {
  struct Case {
    std::string line;
    std::vector<std::string> files;  // of the substitute cmr10
    std::string want_dir;
    int32_t want_mag;  // m(k) of the warning
  };
  const std::vector<Case> cases = {
      {"cmfoo -> cmr10", {"110"}, "110", 550},
      {"cmfoo 550 -> cmr10 1000", {"110", "200"}, "200", 550},
      {"cmfoo -> cmr10", {"101"}, "101", 502},  // cmfoo at 550, cmr10 at 550, cmfoo at 502, cmr10 at 502
  };
  for (const Case& c : cases) {
    tt::FontTree tree;
    for (const std::string& dir : c.files) tree.add("110/cmr10.pk", dir + "/cmr10.pk");
    tt::TestDriver t;
    tt::use_tree(t, tree);
    t.d.params.subfile = tree.dir.write("t.sub", c.line + "\n");
    font_entry& f = tt::add_font(t.d, "cmfoo", 550);
    tt::open_font(t.d, f);
    const std::string file = tree.root() + c.want_dir + "/cmr10.pk";
    EXPECT_EQ(f.file_name, file) << c.line;
    EXPECT_NE(f.font_file, nullptr);
    EXPECT_EQ(t.errtext(), substituting("cmfoo", 550, file, c.want_mag)) << c.line;
  }
}

TEST(OpenFont, AreaFontsAreRelativeToTheCurrentDirectory) {
  tt::FontTree tree;
  tree.add("110/cmr10.pk", "work/110/fonts/cmr10.pk");
  tree.add("110/cmr12.pk", "110/cmr12.pk");
  tt::TestDriver t;
  tt::use_tree(t, tree);
  // A relative font directory means the directory the program started in.
  t.d.params.startdir = tree.root();
  t.d.params.texfonts = "";
  std::filesystem::create_directories(tree.dir.path() / "work");
  const auto old = std::filesystem::current_path();
  std::filesystem::current_path(tree.dir.path() / "work");
  font_entry& area = tt::add_font(t.d, "fonts/cmr10", 550, 6);
  tt::open_font(t.d, area);
  font_entry& plain = tt::add_font(t.d, "cmr12", 550);
  tt::open_font(t.d, plain);
  std::filesystem::current_path(old);
  EXPECT_EQ(area.file_name, "110/fonts/cmr10.pk");
  EXPECT_NE(area.font_file, nullptr);
  EXPECT_EQ(plain.file_name, tree.root() + "110/cmr12.pk");
  EXPECT_NE(plain.font_file, nullptr);
  EXPECT_EQ(t.errtext(), "");
}

TEST(OpenFont, LongNamesAreNeverCut) {
  tt::FontTree tree;
  const std::string area = std::string(150, 'a') + "/";
  const std::string name = std::string(200, 'n');
  tree.add("110/cmr10.pk", "deep/" + std::string(100, 'p') + "/110/" + area + name + ".pk");
  tt::TestDriver t;
  tt::use_tree(t, tree);
  std::filesystem::create_directories(tree.dir.path() / "deep" / std::string(100, 'p'));
  const auto old = std::filesystem::current_path();
  std::filesystem::current_path(tree.dir.path() / "deep" / std::string(100, 'p'));
  font_entry& f = tt::add_font(t.d, area + name, 550, static_cast<uint8_t>(area.size()));
  tt::open_font(t.d, f);
  std::filesystem::current_path(old);
  ASSERT_NE(f.font_file, nullptr);
  EXPECT_EQ(f.file_name, "110/" + area + name + ".pk");
}

TEST(OpenFont, SecondCallForTheSameFontTouchesNoFile) {
  tt::FontTree tree;
  tree.add("110/cmr10.pk", "110/cmr10.pk");
  tt::TestDriver t;
  tt::use_tree(t, tree);
  t.d.params.dbgflags = DBG_OPENOK | DBG_OPENFAIL;
  font_entry& f = tt::add_font(t.d, "cmr10", 550);
  tt::open_font(t.d, f);
  EXPECT_EQ(t.errtext(), "%Open [" + tree.root() + "110/cmr10.pk] mode [rb]--[OK]\r\n");
  t.err.str("");
  tt::open_font(t.d, f);
  EXPECT_EQ(t.errtext(), "");
  EXPECT_EQ(t.d.fonts.open_files[1].uses, 1);
}

struct Step {
  std::string font;     // opened (made current) in this step
  int want_slot;        // 0 = no file
  std::string evicted;  // font whose file was closed to make room, "" = none
  bool warns = false;   // the missing-font warning is given
};

// Opens the steps' fonts in turn and checks the table after each.
void run_steps(const std::vector<Step>& steps, bool fullbuf) {
  tt::FontTree tree;
  for (const std::string& n : kFonts) tree.add("110/" + n + ".pk", "110/" + n + ".pk");
  tt::TestDriver t;
  tt::use_tree(t, tree);
  t.d.params.fullbuf = fullbuf;
  const int base = tt::open_fds();
  std::map<std::string, font_entry*> fonts;
  for (const std::string& n : kFonts) fonts[n] = &tt::add_font(t.d, n, 550);
  fonts["cmnone"] = &tt::add_font(t.d, "cmnone", 550);
  std::map<int, std::string> holder;  // slot -> font whose file it holds
  for (size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    SCOPED_TRACE("step " + std::to_string(i) + ": " + s.font);
    t.err.str("");
    font_entry& f = *fonts.at(s.font);
    tt::open_font(t.d, f);
    EXPECT_EQ(tt::slot_of(t.d, f), s.want_slot);
    if (!s.evicted.empty()) {
      EXPECT_EQ(fonts.at(s.evicted)->font_file, nullptr);
      EXPECT_EQ(tt::slot_of(t.d, *fonts.at(s.evicted)), 0);
    }
    if (s.want_slot != 0) {
      EXPECT_EQ(f.file_name, tree.root() + "110/" + s.font + ".pk");
      EXPECT_EQ(head(f.font_file), std::make_pair(247, 89));
      EXPECT_EQ(f.font_file->whole(), fullbuf);
      EXPECT_EQ(t.errtext(), "");
    } else {
      EXPECT_EQ(t.d.fonts.font_fp, nullptr);
      EXPECT_EQ(t.errtext(), s.warns ? missing(s.font, 550, t.d.fonts.filecount) : "");
    }
    expect_table_sound(t.d, base);
  }
  closeall(t.d);
  EXPECT_EQ(tt::open_fds(), base);
  EXPECT_EQ(t.d.fonts.filecount, 0);
  EXPECT_EQ(t.d.fonts.font_fp, nullptr);
  EXPECT_EQ(t.d.fonts.last_opened, nullptr);
  for (const auto& [n, f] : fonts) EXPECT_EQ(f->font_file, nullptr) << n;
}

// Twelve files fill the table; two fonts are made current a second time, so
// the least used, lowest-numbered slot is the second one.
std::vector<Step> full_table() {
  std::vector<Step> steps;
  for (int i = 0; i < 12; ++i) steps.push_back({kFonts[static_cast<size_t>(i)], i + 1, ""});
  steps.push_back({kFonts[0], 1, ""});
  steps.push_back({kFonts[2], 3, ""});
  return steps;
}

TEST(OpenFont, LeastUsedFileIsClosedAndFoundAgain) {
  std::vector<Step> steps = full_table();
  // Uses now: slots 1 and 3 twice, the others once.
  steps.push_back({"cmr9", 2, "cmbx12"});
  steps.push_back({"cmbx12", 2, "cmr9"});  // slot 2 again: once used, lowest of the least used
  steps.push_back({"cmr9", 2, "cmbx12"});
  steps.push_back({kFonts[4], 5, ""});  // still open: found in its slot
  for (bool fullbuf : {false, true}) run_steps(steps, fullbuf);
}

TEST(OpenFont, MissingFontInAFullTableHidesNoOtherFont) {
  std::vector<Step> steps = full_table();
  // The missing font empties slot 2; the stream of slot 12 moves there.
  steps.push_back({"cmnone", 0, "cmbx12", true});
  steps.push_back({"cmr9", 12, ""});         // the 14th font: looked for and found
  steps.push_back({"cmr8", 2, ""});          // the moved stream is found in its new slot
  steps.push_back({"cmbx12", 4, "cmmi10"});  // the evicted one: found again
  steps.push_back({"cmnone", 0, ""});        // not looked for again, no second warning
  steps.push_back({"cmsl10", 4, "cmbx12"});  // slot 4: used once, lowest of the least used
  for (bool fullbuf : {false, true}) run_steps(steps, fullbuf);
}

TEST(OpenFont, MissingFontWarnsOnceUntilLookedForAgain) {
  tt::FontTree tree;
  for (int i = 0; i < 5; ++i)
    tree.add("110/" + kFonts[static_cast<size_t>(i)] + ".pk", "110/" + kFonts[static_cast<size_t>(i)] + ".pk");
  tt::TestDriver t;
  tt::use_tree(t, tree);
  for (int i = 0; i < 5; ++i) tt::open_font(t.d, tt::add_font(t.d, kFonts[static_cast<size_t>(i)], 550));
  font_entry& none = tt::add_font(t.d, "cmnone", 550);
  font_entry& other = *t.d.fonts.font_list->next;
  t.err.str("");
  tt::open_font(t.d, none);
  EXPECT_EQ(t.errtext(), missing("cmnone", 550, 5));
  EXPECT_EQ(t.d.fonts.filecount, 5);
  // Drawn again: no search, no warning.
  t.err.str("");
  tt::open_font(t.d, other);
  tt::open_font(t.d, none);
  EXPECT_EQ(t.errtext(), "");
  EXPECT_EQ(t.d.fonts.font_fp, nullptr);
  // After the files were closed for a new magnification it is looked for again.
  closefonts(t.d);
  EXPECT_EQ(t.d.fonts.filecount, 0);
  tt::open_font(t.d, none);
  EXPECT_EQ(t.errtext(), missing("cmnone", 550, 0));
}

TEST(OpenFont, WholeFileReadOnceThenServedFromMemory) {
  for (size_t size : {size_t{2400}, size_t{70000}}) {
    tt::FontTree tree;
    tt::Bytes bytes = tt::read_file(tt::fixture("fonts/110/cmr10.pk"));
    bytes.resize(size, 0xAB);  // beyond 64 KiB the tail is filler
    const std::string path = tree.dir.write("110/cmr10.pk", bytes);
    tt::TestDriver t;
    tt::use_tree(t, tree);
    t.d.params.fullbuf = true;
    t.d.params.dbgflags = DBG_OPENFONT;
    font_entry& f = tt::add_font(t.d, "cmr10", 550);
    tt::open_font(t.d, f);
    ByteStream* s = f.font_file;
    ASSERT_NE(s, nullptr);
    const std::regex line("\nopenfont\\(\\): Font file ([0-9]+) \\[" + path +
                          "\\] buffer length 0x([0-9a-f]+)\told buffer at 0x0\tnew buffer at 0x([0-9a-f]+)\n");
    std::smatch m;
    const std::string err = t.errtext();
    ASSERT_TRUE(std::regex_match(err, m, line)) << err;
    EXPECT_EQ(std::stoi(m[1]), s->fd());
    EXPECT_EQ(std::stoull(m[2].str(), nullptr, 16), size);
    EXPECT_EQ(std::stoull(m[3].str(), nullptr, 16), reinterpret_cast<uintptr_t>(s->whole_block()));
    EXPECT_TRUE(s->whole());
    EXPECT_EQ(s->size(), static_cast<int64_t>(size));
    const uint64_t reads = s->file_reads();
    // Change the file on disk: reads still see the block.
    tree.dir.write("110/cmr10.pk", tt::Bytes(size, 0));
    tt::Bytes seen;
    s->seek(0);
    for (int c; (c = s->getc()) != -1;) seen.push_back(static_cast<uint8_t>(c));
    EXPECT_EQ(seen, bytes);
    s->seek_end(-1);
    EXPECT_EQ(s->getc(), static_cast<int>(bytes.back()));
    EXPECT_EQ(s->file_reads(), reads);
  }
}

// Only a file that starts as a font and is no longer than 64 MB is read
// whole; the others are read through the stream, as the trace says. The large
// files are sparse: nothing of them is read.
TEST(OpenFont, WholeFileReadingOnlyForFontsWithinTheBound) {
  constexpr int64_t limit = int64_t{64} << 20;
  const std::string stream = "--read through the stream\n";
  const std::string not_font = "is not a GF, PK, or PXL file" + stream;
  const std::string over = "is over the whole-file limit 0x4000000" + stream;
  struct Case {
    const char* name;
    tt::Bytes head;
    int64_t size;
    std::string says;  // after "] "; empty: the block was read
  } cases[] = {
      {"empty file", {}, 0, not_font},
      {"text", {'h', 'e', 'l', 'l', 'o'}, 5, not_font},
      {"1.5 GB of zeros", {}, int64_t{1536} << 20, not_font},
      {"PK one byte over", {247, 89}, limit + 1, "length 0x4000001 " + over},
      {"GF of 1.5 GB", {247, 131}, int64_t{1536} << 20, "length 0x60000000 " + over},
      {"PXL of exactly 64 MB", {0, 0, 3, 0xE9}, limit, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tt::FontTree tree;
    const std::string path = tree.dir.write("110/cmr10.pk", c.head);
    std::filesystem::resize_file(path, static_cast<uintmax_t>(c.size));
    tt::TestDriver t;
    tt::use_tree(t, tree);
    t.d.params.fullbuf = true;
    t.d.params.dbgflags = DBG_OPENFONT;
    font_entry& f = tt::add_font(t.d, "cmr10", 550);
    tt::open_font(t.d, f);
    ByteStream* s = f.font_file;
    ASSERT_NE(s, nullptr);
    const std::string start = "\nopenfont(): Font file " + std::to_string(s->fd()) + " [" + path + "] ";
    if (c.says.empty()) {
      EXPECT_TRUE(s->whole());
      const std::string read = start + "buffer length 0x4000000\t";
      EXPECT_EQ(t.errtext().substr(0, read.size()), read);
    } else {
      EXPECT_FALSE(s->whole());
      EXPECT_EQ(t.errtext(), start + c.says);
    }
    EXPECT_EQ(s->size(), c.size);
    // The stream reads the file from its start either way.
    auto byte = [&](size_t i) { return i < c.head.size() ? int{c.head[i]} : i < static_cast<size_t>(c.size) ? 0 : -1; };
    EXPECT_EQ(head(s), std::make_pair(byte(0), byte(1)));
  }
}

TEST(OpenFont, WholeFileBufferingSkipsAMissingFont) {
  tt::FontTree tree;
  tt::TestDriver t;
  tt::use_tree(t, tree);
  t.d.params.fullbuf = true;
  t.d.params.dbgflags = DBG_OPENFONT;
  const int base = tt::open_fds();
  font_entry& f = tt::add_font(t.d, "cmnone", 550);
  tt::open_font(t.d, f);
  EXPECT_EQ(t.errtext(), missing("cmnone", 550, 0));
  EXPECT_EQ(t.d.fonts.font_fp, nullptr);
  EXPECT_EQ(tt::open_fds(), base);
}

TEST(OpenFont, CloseAllLeavesNothingBehindAndMayRunTwice) {
  tt::FontTree tree;
  tree.add("110/cmr10.pk", "110/cmr10.pk");
  tt::TestDriver t;
  tt::use_tree(t, tree);
  t.d.params.fullbuf = true;
  const int base = tt::open_fds();
  font_entry& f = tt::add_font(t.d, "cmr10", 550);
  tt::open_font(t.d, f);
  EXPECT_EQ(tt::open_fds(), base + 1);
  for (int i = 0; i < 2; ++i) {
    closeall(t.d);
    release_fonts(t.d);
    EXPECT_EQ(tt::open_fds(), base);
    EXPECT_EQ(t.d.fonts.filecount, 0);
    EXPECT_EQ(t.d.fonts.font_list, nullptr);
    EXPECT_EQ(t.d.fonts.cur_font, nullptr);
    EXPECT_EQ(t.d.fonts.last_opened, nullptr);
    EXPECT_EQ(t.d.fonts.font_fp, nullptr);
  }
  closefonts(t.d);
  EXPECT_EQ(t.d.fonts.filecount, 0);
}

}  // namespace
