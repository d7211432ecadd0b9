// Every prefix of real DVI and font files, and every bit of a real font
// flipped: the program ends with success or with a fatal message of its own,
// never with another exception, a crash or a sanitizer report, and it leaves
// no file open.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "hostile/hostile.h"

namespace {

using hostile::Outcome;

// Empty when the outcome is acceptable; else a line saying what happened.
std::string judge(const Outcome& o, bool must_succeed) {
  switch (o.kind) {
    case Outcome::Ok:
    case Outcome::End:
      return "";
    case Outcome::Fatal:
      if (must_succeed) return "fatal error on the undamaged file: " + o.message;
      return hostile::program_style(o.message) ? "" : "fatal message not in the program's style: " + o.message;
    case Outcome::Other:
      return "exception other than a fatal error: " + o.message;
  }
  return "?";
}

// Collects the first few failures so that one broken reader does not flood
// the log with thousands of lines.
struct Failures {
  std::vector<std::string> lines;
  size_t count = 0;
  void add(const std::string& where, const std::string& what) {
    if (what.empty()) return;
    if (++count <= 10) lines.push_back(where + ": " + what);
  }
  std::string text() const {
    std::string s = std::to_string(count) + " failures";
    for (const auto& l : lines) s += "\n  " + l;
    return s;
  }
};

struct DviCase {
  const char* file;
  const char* fonts;  // font tree the document is shown with
  size_t stride;      // cuts of the pages: every stride-th position
};

constexpr DviCase kDocs[] = {
    {"docs/text.dvi", "fonts/", 1},
    {"docs/rules.dvi", "fonts/", 1},
    {"docs/multifont.dvi", "fonts/", 1},
    // Loads ten fonts for each cut: a sample keeps the sanitizer build quick.
    {"../../examples/story.dvi", "../../data/fonts/", 7},
};

void PrintTo(const DviCase& c, std::ostream* os) { *os << c.file; }

class Docs : public testing::TestWithParam<DviCase> {};

std::string case_name(const char* file) {
  std::string n = std::filesystem::path(file).filename().string();
  for (char& ch : n) {
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return n;
}

TEST_P(Docs, EveryPrefixEndsInSuccessOrAFatalMessage) {
  const DviCase& c = GetParam();
  const tt::Bytes whole = tt::read_file(tt::fixture(c.file));
  tt::TempDir dir;
  const int fds = tt::open_fds();
  Failures f;
  for (size_t len = 0; len <= whole.size(); ++len) {
    const std::string path = dir.write("cut.dvi", tt::Bytes(whole.begin(), whole.begin() + static_cast<long>(len)));
    const Outcome o = hostile::render_dvi(path, tt::fixture(c.fonts));
    const std::string where = std::string(c.file) + " cut to " + std::to_string(len);
    f.add(where, judge(o, len == whole.size()));
    if (tt::open_fds() != fds) f.add(where, "a file was left open");
  }
  EXPECT_EQ(f.count, 0u) << f.text();
}

// Position of the postamble, from the trailer: post_post, its pointer, the
// identification byte and the 223 bytes.
size_t postamble(const tt::Bytes& b) {
  size_t i = b.size();
  while (i > 0 && b[i - 1] == 223) --i;
  const size_t q = i - 5;
  return (size_t{b[q]} << 24) | (size_t{b[q + 1]} << 16) | (size_t{b[q + 2]} << 8) | b[q + 3];
}

void put32(tt::Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// The pages cut off at len, followed by the file's own postamble, whose
// pointers are mended to the bop last begun before len and to the new place
// of the postamble: the last page runs into the postamble wherever it was cut.
tt::Bytes cut_pages(const tt::Bytes& whole, const std::vector<size_t>& bops, size_t len) {
  const size_t post = postamble(whole);
  tt::Bytes b(whole.begin(), whole.begin() + static_cast<long>(len));
  b.insert(b.end(), whole.begin() + static_cast<long>(post), whole.end());
  uint32_t last = 0xFFFFFFFFu;
  for (size_t p : bops) {
    if (p < len) last = static_cast<uint32_t>(p);
  }
  put32(b, len + 1, last);
  size_t i = b.size();
  while (b[i - 1] == 223) --i;
  put32(b, i - 5, static_cast<uint32_t>(len));
  return b;
}

// The bop positions of a well-formed file, from its back chain.
std::vector<size_t> bop_chain(const tt::Bytes& b) {
  std::vector<size_t> bops;
  auto get32 = [&](size_t at) {
    return static_cast<int32_t>((uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) |
                                b[at + 3]);
  };
  for (int32_t p = get32(postamble(b) + 1); p >= 0; p = get32(static_cast<size_t>(p) + 41)) {
    bops.insert(bops.begin(), static_cast<size_t>(p));
  }
  return bops;
}

TEST_P(Docs, EveryCutOfThePagesEndsInSuccessOrAFatalMessage) {
  const DviCase& c = GetParam();
  const tt::Bytes whole = tt::read_file(tt::fixture(c.file));
  const std::vector<size_t> bops = bop_chain(whole);
  ASSERT_FALSE(bops.empty()) << c.file;
  tt::TempDir dir;
  const int fds = tt::open_fds();
  Failures f;
  const size_t post = postamble(whole);
  std::vector<size_t> cuts;
  for (size_t len = bops.front(); len < post; len += c.stride) cuts.push_back(len);
  cuts.push_back(post);  // nothing cut: must succeed
  for (size_t len : cuts) {
    const std::string path = dir.write("cut.dvi", cut_pages(whole, bops, len));
    const Outcome o = hostile::render_dvi(path, tt::fixture(c.fonts));
    const std::string where = std::string(c.file) + " pages cut at " + std::to_string(len);
    f.add(where, judge(o, len == post));
    if (tt::open_fds() != fds) f.add(where, "a file was left open");
  }
  EXPECT_EQ(f.count, 0u) << f.text();
}

struct FontCase {
  const char* file;
  const char* rel;  // where the font is looked for
  const char* fontlist;
};

constexpr FontCase kFonts[] = {
    {"fonts/110/cmr10.pk", "110/fz.pk", "PK"},
    {"fonts/110/cmr10.gf", "110/fz.gf", "GF"},
    {"fonts/550/cmr10.pxl", "550/fz.pxl", "PXL"},
};

void PrintTo(const FontCase& c, std::ostream* os) { *os << c.file; }

class Fonts : public testing::TestWithParam<FontCase> {};

TEST_P(Fonts, EveryPrefixEndsInSuccessOrAFatalMessage) {
  const FontCase& c = GetParam();
  const tt::Bytes whole = tt::read_file(tt::fixture(c.file));
  tt::TempDir dir;
  const int fds = tt::open_fds();
  Failures f;
  for (size_t len = 0; len <= whole.size(); ++len) {
    const tt::Bytes cut(whole.begin(), whole.begin() + static_cast<long>(len));
    const Outcome o = hostile::render_font(dir, cut, c.rel, c.fontlist);
    const std::string where = std::string(c.file) + " cut to " + std::to_string(len);
    f.add(where, judge(o, len == whole.size()));
    if (tt::open_fds() != fds) f.add(where, "a file was left open");
  }
  EXPECT_EQ(f.count, 0u) << f.text();
}

// Every bit of the file's first bytes (preamble and the first packets, where
// a flip changes the structure most), then every 13th bit, so that each
// bit position of a byte is met all over the file.
TEST_P(Fonts, EveryBitFlipEndsInSuccessOrAFatalMessage) {
  const FontCase& c = GetParam();
  const tt::Bytes whole = tt::read_file(tt::fixture(c.file));
  tt::TempDir dir;
  const int fds = tt::open_fds();
  Failures f;
  const size_t bits = whole.size() * 8;
  for (size_t bit = 0; bit < bits; bit += (bit < 8 * 256 ? 1 : 13)) {
    tt::Bytes flipped = whole;
    flipped[bit / 8] = static_cast<uint8_t>(flipped[bit / 8] ^ (0x80u >> (bit % 8)));
    const Outcome o = hostile::render_font(dir, flipped, c.rel, c.fontlist);
    const std::string where = std::string(c.file) + " bit " + std::to_string(bit) + " flipped";
    f.add(where, judge(o, false));
    if (tt::open_fds() != fds) f.add(where, "a file was left open");
  }
  EXPECT_EQ(f.count, 0u) << f.text();
}

INSTANTIATE_TEST_SUITE_P(Hostile, Docs, testing::ValuesIn(kDocs),
                         [](const testing::TestParamInfo<DviCase>& i) { return case_name(i.param.file); });
INSTANTIATE_TEST_SUITE_P(Hostile, Fonts, testing::ValuesIn(kFonts),
                         [](const testing::TestParamInfo<FontCase>& i) { return case_name(i.param.file); });

}  // namespace
