// GF character boxes whose sides differ by more than 32 bits hold, drawn by
// the renderer as a user runs it: the box is refused, the other glyphs of the
// font are drawn, and nothing is written outside the row buffer (which the
// sanitizer build would report).
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <sstream>
#include <string>

#include "hostile/hostile.h"
#include "render/render.h"
#include "support/fontbuild.h"

namespace {

struct Box {
  const char* name;
  int32_t min_m, max_m, min_n, max_n;
};

// A font "fz" whose character 65 has the box and is painted far past any
// real width; character 66 is a plain 2 x 2 square.
tt::Bytes font_with(const Box& box) {
  tt::GfBuilder g;
  g.pre();
  const int64_t p = g.pos();
  g.boc(65, -1, box.min_m, box.max_m, box.min_n, box.max_n).op(0).op(66).u(65000, 3).skip(0).paint(40000).eoc();
  g.locator(65, 3 << 16, 1u << 19, static_cast<int32_t>(p));
  g.glyph(66, {"##", "##"}, 0, 1, 3);
  return g.post().b;
}

TEST(GfBoxes, OverflowingSidesAreRefusedAndTheRestIsDrawn) {
  const Box boxes[] = {
      {"width wraps to 65544", 2147483647, -2147418106, 0, 0},
      {"width wraps to 2147483297", 1000, -2147483000, 0, 0},
      {"height wraps to 65544", 0, 3, 2147483647, -2147418106},
      {"height wraps to 2147483297", 0, 3, 1000, -2147483000},
  };
  for (const Box& box : boxes) {
    SCOPED_TRACE(box.name);
    tt::TempDir dir;
    dir.write("fonts/110/fz.gf", font_with(box));
    const std::string doc = dir.write("fz.dvi", hostile::font_document());
    for (const char* whole : {"", "-a"}) {
      std::vector<std::string> args = {
          "tavrin-render", "-l",       "-eTEXFONTS=" + dir.str() + "/fonts/", "-eFONTLIST=GF",
          "--format=pbm",  "--jobs=1", "--output=" + dir.str() + "/p-%d.pbm", doc};
      if (*whole) args.insert(args.begin() + 1, whole);
      std::ostringstream out, err;
      ASSERT_EQ(render_main(args, out, err, false), 0) << err.str();
      EXPECT_EQ(out.str(), dir.str() + "/p-1.pbm\n");
      // Character 66 put once at three inches and set once at the left edge:
      // two squares of four pels; character 65 leaves no ink.
      const tt::Bytes image = tt::read_file(dir.str() + "/p-1.pbm");
      const size_t header = std::string(image.begin(), image.begin() + 20).find('\n', 3) + 1;
      int ink = 0;
      for (size_t i = header; i < image.size(); ++i) ink += std::popcount(image[i]);
      EXPECT_EQ(ink, 8);
    }
  }
}

}  // namespace
