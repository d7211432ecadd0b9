// Inputs the fuzzers found, and inputs made to show the same faults at their
// worst, each with what the program must make of it. The files and how they
// came about are under tests/fixtures/hostile/.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "hostile/hostile.h"

namespace {

using hostile::Outcome;

struct Finding {
  const char* file;      // under tests/fixtures/hostile/
  const char* rel;       // font: where it is looked for; empty for a DVI file
  const char* fontlist;  // font: FONTLIST
  Outcome::Kind kind;
  const char* message;                // the fatal message, when kind is Fatal
  std::vector<std::string> warnings;  // lines the error stream must hold
};

void PrintTo(const Finding& f, std::ostream* os) { *os << f.file; }

class Findings : public testing::TestWithParam<Finding> {};

TEST_P(Findings, EndsAsExpected) {
  const Finding& f = GetParam();
  const std::string path = tt::fixture(std::string("hostile/") + f.file);
  tt::TempDir dir;
  const Outcome o = std::string(f.rel).empty()
                        ? hostile::render_dvi(dir.write("in.dvi", tt::read_file(path)), tt::fixture("fonts/"))
                        : hostile::render_font(dir, tt::read_file(path), f.rel, f.fontlist);
  EXPECT_EQ(o.kind, f.kind) << o.message;
  if (f.kind == Outcome::Fatal) {
    EXPECT_EQ(o.message, f.message);
  }
  for (const std::string& w : f.warnings) EXPECT_NE(o.err.find(w), std::string::npos) << w << "\n" << o.err;
}

const Finding kFindings[] = {
    // Directory entries of some 40 glyphs up to 3584 x 4095 pixels, their
    // rasters all past the end of the file: they read as all ones.
    {"huge-glyphs-past-end.pxl", "550/fz.pxl", "PXL", Outcome::Ok, "", {}},
    // 256 glyphs of 2016 x 32767 pixels in 4 KB: 2 GB of rasters. The 33rd
    // would pass the limit of raster memory.
    {"tall-glyphs.pk",
     "110/fz.pk",
     "PK",
     Outcome::Fatal,
     "loadchar():  Could not allocate 2064321 words of raster space--used 66058272 words so far",
     {}},
    // 256 glyphs of 32767 x 32767 pixels, too wide for the decoder, which
    // refuses each after its raster was allocated: 34 GB.
    {"wide-glyphs.pk",
     "110/fz.pk",
     "PK",
     Outcome::Fatal,
     "loadchar():  Could not allocate 33553408 words of raster space--used 67106816 words so far",
     {"charpk():  PK font file character too wide for me"}},
};

INSTANTIATE_TEST_SUITE_P(Hostile, Findings, testing::ValuesIn(kFindings), [](const testing::TestParamInfo<Finding>& i) {
  std::string n = i.param.file;
  for (char& c : n) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return n;
});

}  // namespace
