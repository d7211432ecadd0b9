// PSfile specials: their values, graphicx's maps around them, DOS EPS
// files, and figures drawn to the pixel where they belong.
#include "figures/eps.h"

#include <gtest/gtest.h>

#include <cmath>

#include "figures/figsupport.h"
#include "support/support.h"

namespace {

// The painted pixels of a drawn figure as page rectangles: its bounding box
// of painted pixels, as x0 y0 x1 y1 (x1, y1 exclusive) on the page.
std::array<int32_t, 4> painted(const EpsImage& e, int32_t hh, int32_t vv) {
  // The bounds start inverted, so the first painted pixel sets all four of them. An image with
  // nothing painted returns these starting values, which match no rectangle a test expects.
  std::array<int32_t, 4> r{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  for (int32_t y = 0; y < e.image.height; ++y) {
    for (int32_t x = 0; x < e.image.width; ++x) {
      // Alpha is the last of the four bytes of a pixel. Any value above zero counts as painted, so
      // a partly covered edge pixel would widen the box and fail an exact comparison.
      if (e.image.pixels[(static_cast<size_t>(y) * e.image.width + x) * 4 + 3] == 0) continue;
      r[0] = std::min(r[0], hh + e.dx + x);
      r[1] = std::min(r[1], vv + e.dy + y);
      // The added 1 makes the upper bounds exclusive: painted columns 100 to 109 give x0 = 100 and
      // x1 = 110.
      r[2] = std::max(r[2], hh + e.dx + x + 1);
      r[3] = std::max(r[3], vv + e.dy + y + 1);
    }
  }
  return r;
}

// The whole parameter set is compared, so a key that is absent must leave its default in place,
// and a word the parser does not know (`unknown=3`, `flag`) must change nothing.
TEST(ParsePsfile, Values) {
  struct Case {
    const char* special;
    PsfileParams want;
  };
  PsfileParams plain;
  plain.file = "fig.eps";
  // bbox is expected only where all four corners are given. The case with just llx and lly further
  // down keeps those two values but leaves bbox at its default.
  plain.llx = 10, plain.lly = 20, plain.urx = 154, plain.ury = 92, plain.bbox = true;
  plain.rwi = 1440, plain.rwi_seen = true;
  PsfileParams spaced = plain;
  spaced.file = "my fig.eps";
  PsfileParams sized = plain;
  // rhi has a seen flag beside its value, as rwi has, so a size that was given can be told from
  // one that was not.
  sized.rhi = 283, sized.rhi_seen = true, sized.clip = true;
  PsfileParams old;
  old.file = "old.ps";
  old.hoffset = -72, old.voffset = 36.5, old.hscale = 50, old.vscale = 75, old.angle = 90;
  // hsize and vsize turn on clip_size, which is separate from the clip that the bare word `clip`
  // turns on.
  old.hsize = 100, old.vsize = 200, old.clip_size = true;
  PsfileParams partial;
  partial.file = "p.eps";
  partial.llx = 1, partial.lly = 2;
  const Case cases[] = {
      {"PSfile=\"fig.eps\" llx=10 lly=20 urx=154 ury=92 rwi=1440 ", plain},
      {"psfile=fig.eps llx=10 lly=20 urx=154 ury=92 rwi=1440", plain},
      {"  PSFILE=\"my fig.eps\" LLX=10 lly=20 urx=154 ury=92 rwi=1440 unknown=3 flag", spaced},
      {"PSfile=fig.eps llx=10 lly=20 urx=154 ury=92 rwi=1440 rhi=283 clip", sized},
      {"psfile=old.ps hoffset=-72 voffset=36.5 hscale=50 vscale=75 angle=90 hsize=100 vsize=200", old},
      {"psfile=p.eps llx=1 lly=2", partial},
  };
  for (const Case& c : cases) {
    PsfileParams p;
    std::string why;
    EXPECT_TRUE(parse_psfile(c.special, p, why)) << c.special << ": " << why;
    EXPECT_EQ(p, c.want) << c.special;
  }
}

// The texts are compared exactly. The name in a message shows where it ended: a quoted name runs
// to the closing quote, spaces included, while an unquoted one stops at the first space, so
// "`touch x" is reported as "`touch".
TEST(ParsePsfile, Refused) {
  const std::pair<const char*, const char*> cases[] = {
      {"PSfile=\"`gunzip -c fig.eps.gz\" llx=0 lly=0 urx=10 ury=10",
       "PSfile `gunzip -c fig.eps.gz asks for a command, which is not run"},
      {"psfile=`touch x", "PSfile `touch asks for a command, which is not run"},
      {"PSfile=\"fig.eps llx=0", "PSfile name without its closing quote"},
      {"PSfile= llx=0", "PSfile special without a file name"},
      {"PSfile=fig.eps llx=ten", "PSfile fig.eps: llx=ten is not a number"},
      {"PSfile=fig.eps rwi=1e400", "PSfile fig.eps: rwi=1e400 is not a number"},
      {"PSfile=fig.eps rwi=nan", "PSfile fig.eps: rwi=nan is not a number"},
      {"ps: gsave", "not a PSfile special"},
  };
  // Numbers must be finite as well as well formed: 1e400 is beyond a double's range and nan is
  // spelled as strtod accepts it, yet both are refused with the same text as `ten`.
  for (const auto& [special, message] : cases) {
    PsfileParams p;
    std::string why;
    EXPECT_FALSE(parse_psfile(special, p, why)) << special;
    EXPECT_EQ(why, message);
  }
}

constexpr double PI = 3.14159265358979323846;

// The four linear terms are around 1 in size and the two shifts run to hundreds, so the shifts are
// allowed a wider rounding error.
void expect_map(const Affine& got, const Affine& want) {
  EXPECT_NEAR(got.a, want.a, 1e-12);
  EXPECT_NEAR(got.b, want.b, 1e-12);
  EXPECT_NEAR(got.c, want.c, 1e-12);
  EXPECT_NEAR(got.d, want.d, 1e-12);
  EXPECT_NEAR(got.e, want.e, 1e-9);
  EXPECT_NEAR(got.f, want.f, 1e-9);
}

// The specials are one page in order, and each figure must get the map in force where it stands:
// none, the turn, the turn with the scaling, then none twice. The refused PSfile adds a problem
// but no figure, so six PSfile specials give five figures.
TEST(PageFigures, GraphicxRotationsAndScalings) {
  const std::string fig = "PSfile=\"f.eps\" llx=0 lly=0 urx=10 ury=10 rwi=100 ";
  const std::vector<PageSpecial> specials = {
      {"header=l3backend-dvips.pro", 0, 0},
      {fig, 100, 200},
      {"ps: gsave currentpoint currentpoint translate 30 neg rotate neg exch neg exch translate", 300, 400},
      {fig, 310, 420},
      {"ps: currentpoint currentpoint translate 1.5 0.75 scale neg exch neg exch translate", 320, 440},
      {fig, 320, 440},
      {"ps: currentpoint currentpoint translate 1 1.5 div 1 0.75 div scale neg exch neg exch translate", 320, 440},
      {"ps: currentpoint grestore moveto", 330, 460},
      {fig, 340, 480},
      {"ps: gsave 1 0 0 setrgbcolor", 0, 0},
      {"PSfile=\"`cat /etc/passwd\"", 0, 0},
      {"ps:: currentpoint currentpoint translate 2 2 scale neg exch neg exch translate", 0, 0},
      {fig, 350, 490},
  };
  const PageFigures got = page_figures(specials);
  // This has to stop the test on a wrong count, because the lines below index figures 0 to 4.
  ASSERT_EQ(got.figures.size(), 5u);
  EXPECT_EQ(got.problems, std::vector<std::string>{"PSfile `cat /etc/passwd asks for a command, which is not run"});
  EXPECT_EQ(got.figures[0].hh, 100);
  EXPECT_EQ(got.figures[0].vv, 200);
  EXPECT_EQ(got.figures[0].params.file, "f.eps");
  EXPECT_TRUE(got.figures[0].ctm.identity());
  // 30 degrees counterclockwise on paper is -30 in a space whose y goes
  // downward, about the point (300, 400).
  const double c = std::cos(-30 * PI / 180), s = std::sin(-30 * PI / 180);
  // The two shifts keep (300, 400) fixed. With c = 0.866 and s = -0.5 they are about -159.8 and
  // 203.6, and the x of that point becomes 0.866 * 300 + 0.5 * 400 - 159.8 = 300.
  const Affine turn{c, s, -s, c, 300 - c * 300 + s * 400, 400 - s * 300 - c * 400};
  expect_map(got.figures[1].ctm, turn);
  // The scaling arrives while the turn is still in force, so it is added to the turn and does not
  // replace it. Its own shifts, 320 - 480 = -160 and 440 - 330 = 110, hold the point (320, 440)
  // still.
  const Affine scaled = turn.concat(Affine{1.5, 0, 0, 0.75, 320 - 1.5 * 320, 440 - 0.75 * 440});
  expect_map(got.figures[2].ctm, scaled);
  // The scaling undone about the same point, then the turn's gsave
  // restored; a gsave that is no graphicx pattern and a `ps::` special
  // change nothing.
  EXPECT_TRUE(got.figures[3].ctm.identity());
  EXPECT_TRUE(got.figures[4].ctm.identity());
}

TEST(EpsBody, DosEpsHeader) {
  const std::string ps = "%!PS-Adobe-3.0 EPSF-3.0\n0 0 10 10 rectfill\n";
  // Writes a 32-bit number low byte first, as the header stores it: 30 becomes the bytes 1E 00 00
  // 00.
  auto le = [](uint32_t v) {
    return std::string{static_cast<char>(v & 255), static_cast<char>(v >> 8 & 255), static_cast<char>(v >> 16 & 255),
                       static_cast<char>(v >> 24)};
  };
  const std::string magic = "\xC5\xD0\xD3\xC6";
  // The PostScript starts at byte 30: 4 bytes of magic, six numbers of 4 bytes and the two FF
  // bytes. The preview text after it must not be part of the body.
  const std::string dos = magic + le(30) + le(static_cast<uint32_t>(ps.size())) + le(0) + le(0) + le(0) + le(0) +
                          "\xFF\xFF" + ps + "TIFF preview";
  // A view owns no bytes, so the string given to eps_body must outlive each use of body. The
  // refused calls below pass temporaries, and body is not read after them.
  std::string_view body;
  std::string why;
  ASSERT_TRUE(eps_body(dos, body, why)) << why;
  EXPECT_EQ(body, ps);
  ASSERT_TRUE(eps_body(ps, body, why));
  EXPECT_EQ(body, ps);
  // This file is 16 bytes long, while the header claims 1000 bytes of PostScript from byte 30.
  EXPECT_FALSE(eps_body(magic + le(30) + le(1000) + le(0), body, why));
  EXPECT_EQ(why, "the DOS EPS header points outside the file");
  // The start and length add up to 0x100000010, which needs more than 32 bits. Summed in 32 bits,
  // the end would come out as 16.
  EXPECT_FALSE(eps_body(magic + le(0xFFFFFFF0u) + le(0x20), body, why));
  EXPECT_EQ(why, "the DOS EPS header points outside the file");
  // Five bytes hold the magic but not a whole start offset, so this is reported as a short header
  // and not as a range outside the file.
  EXPECT_FALSE(eps_body(magic + "\x1E", body, why));
  EXPECT_EQ(why, "the DOS EPS header is cut short");
}

// Gives a figure 10 bp square with its lower left corner at page pixel (100, 200), and with extra
// keys added to the special. A parse failure here is reported without ending the calling test.
PlacedFigure square(const std::string& extra = "") {
  PlacedFigure f;
  std::string why;
  EXPECT_TRUE(parse_psfile("PSfile=sq.eps llx=0 lly=0 urx=10 ury=10 " + extra, f.params, why)) << why;
  f.hh = 100;
  f.vv = 200;
  return f;
}

// The fill covers exactly the bounding box, so painted pixels show where the box landed. There is
// no showpage, so a page comes out only if render_eps ends it.
const std::string SQUARE = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\n0 0 10 10 rectfill\n";

TEST(RenderEps, TheLowerLeftCornerSitsOnThePosition) {
  NEED_GS();
  // At 72 dpi a big point is a pixel: the square fills the 10 x 10 pixels
  // right of and above the special's position, and the image reaches 6 bp
  // (and a pixel) beyond the bounding box.
  EpsImage e;
  ASSERT_EQ(render_eps(SQUARE, square(), FigureTarget{72, 72, 1000}, GsOptions(), e), "");
  // The offsets lead from the special's position to the top left of the image: 6 + 1 pixels to the
  // left, and 10 + 6 + 1 pixels up.
  EXPECT_EQ(e.dx, -7);
  EXPECT_EQ(e.dy, -17);
  std::string want;
  // The image is 7 + 10 + 7 = 24 pixels each way. Rows 7 to 16 hold the square, and row 17, at -17
  // + 17 = 0, is the first one below the position.
  for (int y = 0; y < 24; ++y) {
    want += y >= 7 && y < 17 ? ".......##########.......\n" : "........................\n";
  }
  EXPECT_EQ(ft::alpha(e.image), want);
}

// Sizes in rwi and rhi are tenths of a big point, so rwi=200 with rhi=50 gives 20 by 5 pixels at
// 72 dpi. hscale and vscale are percentages. Offsets count upward as in PostScript while page rows
// count downward, so voffset=-3 moves the rows from 190..200 to 193..203.
TEST(RenderEps, Placements) {
  NEED_GS();
  struct Case {
    const char* extra;
    FigureTarget target;
    std::array<int32_t, 4> rect;
  } cases[] = {
      {"", {72, 72, 1000}, {100, 190, 110, 200}},
      {"rwi=200", {72, 72, 1000}, {100, 180, 120, 200}},  // 20 bp wide, kept square
      {"rwi=200 rhi=50", {72, 72, 1000}, {100, 195, 120, 200}},
      {"rhi=300", {72, 72, 1000}, {100, 170, 130, 200}},
      {"", {144, 72, 1000}, {100, 190, 120, 200}},  // twice as many columns an inch
      {"", {72, 72, 2000}, {100, 180, 120, 200}},   // the DVI magnification
      {"hoffset=5 voffset=-3", {72, 72, 1000}, {105, 193, 115, 203}},
      {"hscale=50 vscale=200", {72, 72, 1000}, {100, 180, 105, 200}},
      {"angle=90", {72, 72, 1000}, {90, 190, 100, 200}},
      {"rwi=100 clip", {72, 72, 1000}, {100, 190, 110, 200}},
  };
  for (const Case& c : cases) {
    EpsImage e;
    const PlacedFigure f = square(c.extra);
    ASSERT_EQ(render_eps(SQUARE, f, c.target, GsOptions(), e), "") << c.extra;
    // The page rectangle of the ink is compared because the image also carries an empty margin
    // around the square.
    EXPECT_EQ(painted(e, f.hh, f.vv), c.rect) << c.extra << " at " << c.target.xdpi << "x" << c.target.ydpi;
  }
}

TEST(RenderEps, TurnedByGraphicx) {
  NEED_GS();
  // Runs the whole way from specials to pixels: page_figures works out each map and render_eps
  // must apply it.
  const PageFigures figs = page_figures(
      {{"ps: gsave currentpoint currentpoint translate 90 neg rotate neg exch neg exch translate", 100, 200},
       {"PSfile=sq.eps llx=0 lly=0 urx=10 ury=10 rwi=100", 100, 200},
       {"ps: currentpoint grestore moveto", 100, 200},
       {"ps: currentpoint currentpoint translate -1 1 scale neg exch neg exch translate", 50, 50},
       {"PSfile=sq.eps llx=0 lly=0 urx=10 ury=10 rwi=200", 60, 70}});
  ASSERT_EQ(figs.figures.size(), 2u);
  EpsImage e;
  ASSERT_EQ(render_eps(SQUARE, figs.figures[0], FigureTarget{72, 72, 1000}, GsOptions(), e), "");
  // A quarter turn counterclockwise about its corner: left of the position.
  EXPECT_EQ(painted(e, 100, 200), (std::array<int32_t, 4>{90, 190, 100, 200}));
  // Mirrored about x = 50: the anchor 60 lands on 40, the figure goes left.
  ASSERT_EQ(render_eps(SQUARE, figs.figures[1], FigureTarget{72, 72, 1000}, GsOptions(), e), "");
  // The mirror sends x to 100 - x, so columns 60 to 80 land on 20 to 40 and the rows stay. The
  // unmirrored position is passed in, so the shift has to be in dx.
  EXPECT_EQ(painted(e, 60, 70), (std::array<int32_t, 4>{20, 50, 40, 70}));
}

TEST(RenderEps, DosEpsDrawsItsPostScript) {
  NEED_GS();
  auto le = [](uint32_t v) {
    return std::string{static_cast<char>(v & 255), static_cast<char>(v >> 8 & 255), static_cast<char>(v >> 16 & 255),
                       static_cast<char>(v >> 24)};
  };
  // The start is 32 here: 12 bytes of magic, start and length, then 20 zero bytes. Only the
  // PostScript part may be drawn, and the result must equal the plain file's in both ink and
  // offsets.
  const std::string dos = std::string("\xC5\xD0\xD3\xC6") + le(32) + le(static_cast<uint32_t>(SQUARE.size())) +
                          std::string(20, '\0') + SQUARE + "binary preview \x04\xFF";
  EpsImage a, b;
  ASSERT_EQ(render_eps(dos, square(), FigureTarget{72, 72, 1000}, GsOptions(), a), "");
  ASSERT_EQ(render_eps(SQUARE, square(), FigureTarget{72, 72, 1000}, GsOptions(), b), "");
  EXPECT_EQ(ft::alpha(a.image), ft::alpha(b.image));
  EXPECT_EQ(a.dx, b.dx);
  EXPECT_EQ(a.dy, b.dy);
}

TEST(RenderEps, AFigureCannotUndoItsSurroundings) {
  NEED_GS();
  // showpage, erasepage, stray operands and dictionaries, an unread rest:
  // the figure is drawn once, whole, and nothing after it is lost.
  const std::string eps =
      "%!PS-Adobe-3.0 EPSF-3.0\n0 0 10 10 rectfill showpage erasepage copypage\n"
      "<< /PageSize [1 1] >> setpagedevice 1 2 3 10 dict begin 5 dict begin letter a4\n";
  EpsImage e;
  ASSERT_EQ(render_eps(eps, square(), FigureTarget{72, 72, 1000}, GsOptions(), e), "");
  EXPECT_EQ(painted(e, 100, 200), (std::array<int32_t, 4>{100, 190, 110, 200}));
}

TEST(RenderEps, HostileFigures) {
  NEED_GS();
  tt::TempDir dir;
  // The figure that writes to the relative name `x` would create it in the working directory, so
  // the test works inside the empty directory it checks at the end.
  dir.cd();
  const std::string made = dir.str() + "/x";
  GsOptions opt;
  // Bounds the figure that loops for ever; the same number appears in its expected error.
  opt.time_limit = std::chrono::milliseconds(1500);
  struct Case {
    std::string eps;
    const char* error;
  } cases[] = {
      {"%!PS\n(/etc/passwd) (r) file 0 0 10 10 rectfill\n",
       "PSfile sq.eps: Ghostscript: Error: /invalidfileaccess in --file--"},
      {"%!PS\n(%pipe%touch " + made + ") (w) file 0 0 10 10 rectfill\n",
       "PSfile sq.eps: Ghostscript: Error: /invalidfileaccess in --file--"},
      {"%!PS\n(x) (w) file 0 0 10 10 rectfill\n", "PSfile sq.eps: Ghostscript: Error: /invalidfileaccess in --file--"},
      {"%!PS\n{ 0 0 10 10 rectfill } loop\n", "PSfile sq.eps: Ghostscript stopped after 1500 ms"},
      {"%!PS\n0 0 10 10 rectfill {\n", "PSfile sq.eps: Ghostscript: Error: /syntaxerror in /----nostringval----"},
  };
  // A figure that fails after or before painting must give an error naming its file and leave no
  // pixels, even where the square was already filled, as in the loop and the unclosed brace.
  for (const Case& c : cases) {
    EpsImage e;
    EXPECT_EQ(render_eps(c.eps, square(), FigureTarget{72, 72, 1000}, opt, e), c.error) << c.eps;
    EXPECT_TRUE(e.image.pixels.empty());
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// Needs no installed Ghostscript, since the variable points at a program that does not exist.
// render_eps puts the figure's file name in front of the text that gs_render gives.
TEST(RenderEps, WithoutGhostscriptAnErrorAndNoImage) {
  ft::Env gs("TAVRIN_GS", "/nonexistent");
  EpsImage e;
  EXPECT_EQ(render_eps(SQUARE, square(), FigureTarget{72, 72, 1000}, GsOptions(), e),
            "PSfile sq.eps: /nonexistent could not be run: No such file or directory");
  EXPECT_TRUE(e.image.pixels.empty());
}

// There is no NEED_GS here, so both refusals must come before Ghostscript is needed. At 600 dpi,
// rwi=9000000 is 900000 bp, or 12500 inches, or 7500000 pixels wide.
TEST(RenderEps, SizesThatAreNoFigure) {
  EpsImage e;
  EXPECT_EQ(render_eps(SQUARE, square("rwi=9000000"), FigureTarget{600, 600, 1000}, GsOptions(), e),
            "PSfile sq.eps: the figure is too large to draw");
  EXPECT_EQ(render_eps(SQUARE, square(), FigureTarget{0, 72, 1000}, GsOptions(), e),
            "PSfile sq.eps: no resolution to draw it at");
}

}  // namespace
