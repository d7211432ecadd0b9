// Ghostscript as a program: its arguments, a page drawn and decoded, its
// errors, its time limit, and what PostScript may not do.
#include "figures/ghostscript.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "figures/figsupport.h"
#include "support/support.h"

namespace {

using namespace std::chrono_literals;

// At 72 dpi a PostScript unit is one pixel, so coordinates in these tests are pixel counts on a
// page 8 wide and 6 high.
const GsPage SMALL{8, 6, 72, 72};

// The resolutions and sizes differ between x and y, so a swapped pair would show. The image goes
// to standard output, which is why what PostScript prints is sent to standard error.
TEST(Ghostscript, Arguments) {
  const std::vector<std::string> want = {"gs",
                                         "-q",
                                         "-dSAFER",
                                         "-dBATCH",
                                         "-dNOPAUSE",
                                         "-dNOPROMPT",
                                         "-dFIXEDMEDIA",
                                         "-sDEVICE=pngalpha",
                                         "-dGraphicsAlphaBits=1",
                                         "-dTextAlphaBits=1",
                                         "-r110x220",
                                         "-g935x1210",
                                         "-sstdout=%stderr",
                                         "-sOutputFile=-",
                                         "-"};
  EXPECT_EQ(gs_argv("gs", GsPage{935, 1210, 110, 220}), want);
}

TEST(Ghostscript, ProgramFromTheEnvironment) {
  {
    // A null value unsets the variable, and the next block sets it to an empty string; both must
    // fall back to `gs`. Each block ends before the next Env is made, so every one restores what
    // it found.
    ft::Env e("TAVRIN_GS", nullptr);
    EXPECT_EQ(gs_program(), "gs");
  }
  {
    ft::Env e("TAVRIN_GS", "");
    EXPECT_EQ(gs_program(), "gs");
  }
  ft::Env e("TAVRIN_GS", "/opt/gs/bin/gs10");
  EXPECT_EQ(gs_program(), "/opt/gs/bin/gs10");
}

TEST(Ghostscript, DrawsThePageTopRowFirst) {
  NEED_GS();
  // Device space has its origin at the top left, y downward; PostScript's
  // default space at the bottom left, y upward.
  RgbaImage img;
  // The rectangle covers x from 1 to 4 and y from 1 to 3, counted from the bottom. On 6 rows that
  // is rows 3 and 4 from the top.
  const std::string why = gs_render("1 0 0 setrgbcolor 1 1 3 2 rectfill showpage\n", SMALL, GsOptions(), img);
  ASSERT_EQ(why, "");
  EXPECT_EQ(ft::alpha(img),
            "........\n"
            "........\n"
            "........\n"
            ".###....\n"
            ".###....\n"
            "........\n");
  // Row 3, column 1 is pixel 25, at byte 100. Its four bytes are red, green, blue and alpha.
  const uint8_t* p = &img.pixels[(3 * 8 + 1) * 4];
  EXPECT_EQ(std::vector<uint8_t>(p, p + 4), (std::vector<uint8_t>{255, 0, 0, 255}));
}

TEST(Ghostscript, WithoutTheProgramAnErrorAndNoImage) {
  RgbaImage img;
  {
    ft::Env e("TAVRIN_GS", "/nonexistent");
    EXPECT_EQ(gs_render("showpage\n", SMALL, GsOptions(), img),
              "/nonexistent could not be run: No such file or directory");
    EXPECT_EQ(img.width, 0);
    EXPECT_TRUE(img.pixels.empty());
  }
  // With PATH pointing nowhere and no program set, the plain name `gs` cannot be found. The
  // message names the program as it was asked for.
  ft::Env path("PATH", "/nonexistent-directory");
  ft::Env gs("TAVRIN_GS", nullptr);
  EXPECT_EQ(gs_render("showpage\n", SMALL, GsOptions(), img), "gs could not be run: No such file or directory");
}

TEST(Ghostscript, ErrorsOfThePostScript) {
  NEED_GS();
  struct Case {
    const char* ps;
    const char* error;
  } cases[] = {
      {"nosuchoperator showpage\n", "Ghostscript: Error: /undefined in nosuchoperator"},
      {"1 0 div showpage\n", "Ghostscript: Error: /undefinedresult in --div--"},
      {"newpath 0 0 moveto\n", "Ghostscript drew no page"},
      {"(/etc/passwd) (r) file showpage\n", "Ghostscript: Error: /invalidfileaccess in --file--"},
  };
  // The case that only moves the current point ends without an error but also without showpage, so
  // it gets its own message. In no case may pixels be left in the image.
  for (const Case& c : cases) {
    RgbaImage img;
    EXPECT_EQ(gs_render(c.ps, SMALL, GsOptions(), img), c.error) << c.ps;
    EXPECT_TRUE(img.pixels.empty());
  }
}

TEST(Ghostscript, AnEndlessLoopIsStoppedAtTheTimeLimit) {
  NEED_GS();
  GsOptions opt;
  opt.time_limit = 700ms;
  RgbaImage img;
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(gs_render("{} loop\n", SMALL, opt, img), "Ghostscript stopped after 700 ms");
  // The bound is far above the limit to allow for a slow machine, yet still shows that the loop
  // was ended.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
  // A whole number of seconds is written in seconds, while 700 stays in milliseconds.
  opt.time_limit = 1000ms;
  EXPECT_EQ(gs_render("{} loop\n", SMALL, opt, img), "Ghostscript stopped after 1 s");
}

TEST(Ghostscript, ACancelStopsIt) {
  NEED_GS();
  GsOptions opt;
  const auto t0 = std::chrono::steady_clock::now();
  // The time of the start is captured by reference and outlives the call. The loop never ends by
  // itself, so the cancel text shows that this function was asked while Ghostscript ran.
  opt.cancel = [&] { return std::chrono::steady_clock::now() - t0 > 300ms; };
  RgbaImage img;
  EXPECT_EQ(gs_render("{} loop\n", SMALL, opt, img), "Ghostscript was cancelled");
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 4s);
  EXPECT_TRUE(img.pixels.empty());
}

TEST(Ghostscript, TooMuchMemoryIsAnError) {
  NEED_GS();
  GsOptions opt;
  opt.memory_limit = uint64_t{256} << 20;
  RgbaImage img;
  // The loop leaves 100 strings of 10000000 bytes on the stack, where they stay in use. That is
  // 1000000000 bytes against a limit of 268435456. Just the first 13 characters of the error are
  // compared, since the rest may vary.
  const std::string why = gs_render("[ 1 1 100 { pop 10000000 string } for ] pop showpage\n", SMALL, opt, img);
  EXPECT_EQ(why.substr(0, 13), "Ghostscript: ");
  EXPECT_TRUE(img.pixels.empty());
}

TEST(Ghostscript, PostScriptCannotReadWriteOrRunAnything) {
  NEED_GS();
  tt::TempDir dir;
  dir.cd();
  const std::string made = dir.str() + "/made";
  // Each attempt runs under `stopped`: what succeeded would paint the page.
  // The test's directory is below the system's directory for temporary
  // files, which Ghostscript's -dSAFER alone leaves open.
  const std::string attempts[] = {
      "(/etc/passwd) (r) file 100 string readstring pop pop",
      "(" + made + ") (w) file (x) writestring",
      "(made) (w) file closefile",
      "(%pipe%touch " + made + ") (w) file closefile",
      "(%pipe%touch made) (r) file closefile",
      "(" + made + ") deletefile",
      "/seen false def (/etc/*) { pop /seen true def } 100 string filenameforall seen not { stop } if",
  };
  for (const std::string& a : attempts) {
    RgbaImage img;
    // A failing attempt skips the fill, and `stopped` catches the error, so gs_render succeeds
    // with a blank page. An attempt that worked would fill all 8 by 6 pixels.
    const std::string ps = "{ " + a + " 0 0 8 6 rectfill } stopped pop showpage\n";
    ASSERT_EQ(gs_render(ps, SMALL, GsOptions(), img), "") << a;
    EXPECT_EQ(ft::alpha(img),
              std::string(6, ' ').replace(0, 6, "") + "........\n........\n........\n........\n........\n........\n")
        << a;
    EXPECT_FALSE(std::filesystem::exists(made)) << a;
  }
  // Also covers the attempts that use the relative name `made`, since the test runs inside this
  // directory.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// Bytes of another kind and no bytes at all give different messages, and neither changes the
// image's size from 0.
TEST(Ghostscript, DecodePng) {
  RgbaImage img;
  EXPECT_EQ(decode_png("not a png", img), "Not a PNG file");
  EXPECT_EQ(decode_png("", img), "png_image_begin_read_from_memory: invalid argument");
  EXPECT_EQ(img.width, 0);
}

}  // namespace
