// The PostScript that specials put on a page (`ps:`, `ps::`, `"` and the
// document's `!` and header= code), drawn by one Ghostscript run per page as
// a PostScript printer driver would place it, into an image of the whole
// page that goes under the page's characters and rules.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "figures/ghostscript.h"
#include "raster/canvas.h"

enum class PsKind {
  ps,      // ps:CODE   at the special's position, in the page's pixels (y downward)
  psraw,   // ps::CODE  as it stands; ps::[begin]CODE at the special's position, ps::[end]CODE as it stands
  quoted,  // "CODE     in a space of its own: big points, y upward, origin at the special's position
};

// One special of the page, in page order, with the code after its prefix
// ("ps:", "ps::", "\""), its position in page pixels (column from the left
// edge, row from the top edge) and the colour in force there.
struct PsSpecial {
  PsKind kind = PsKind::ps;
  std::string code;
  int32_t hh = 0;
  int32_t vv = 0;
  Rgb colour = INK_BLACK;
};

// Which raw PostScript a special's text is: "ps::" (psraw), "ps:" (ps) or
// "\"" (quoted), after any leading spaces; code is the rest. False for any
// other special (`!` and header= code, which belong to the document, are
// not page code either).
bool ps_special(std::string_view text, PsKind& kind, std::string_view& code);

// Whether the code of a special is hypertext bookkeeping that draws nothing
// on a page image: `SDict begin ... end` around the link and destination
// procedures (H.S, H.R, H.A, H.L) or a pdfmark call, which a PostScript
// interpreter drawing a page image takes off the stack unseen, and the
// package's per-page fix for one other interpreter. The test is
// by token: literal names, numbers, strings, arrays, dictionaries, `{Name}`
// object references and a few known executable names; any other name or
// procedure counts as drawing. Pages whose raw PostScript is all of this
// kind need no Ghostscript run.
bool ps_draws_nothing(PsKind kind, std::string_view code);

struct RawPsPage {
  std::vector<PsSpecial> specials;
  int32_t width = 0;  // the page image, pixels
  int32_t height = 0;
  int32_t xdpi = 0;
  int32_t ydpi = 0;
  uint32_t dvimag = 1000;  // the DVI file's magnification
  // Where the DVI origin lies on the page image, pixels; -1: one inch from
  // the left and the top edge, where printers put it.
  int32_t xorigin = -1;
  int32_t yorigin = -1;
  // The code of the document's `!` specials, in document order: definitions
  // made before any page.
  std::vector<std::string> literals;
};

// The files read before the page, as paths: the printer driver's prologues
// (tex.pro, special.pro, color.pro) and every header= file of the document
// in document order.
struct PsPrologue {
  std::string texpro;
  std::string specialpro;
  std::string colorpro;
  std::vector<std::string> headers;
};

// The prologue files' contents in the order they are sent: tex.pro, the
// header= files, special.pro, color.pro (the order a printer driver gives
// them when the header= specials come first, as LaTeX writes them). Returns
// an empty string, or why one cannot be read.
std::string read_prologue(const PsPrologue& files, std::vector<std::string>& texts);

// The PostScript program for page from the prologue texts.
std::string rawps_program(const RawPsPage& page, const std::vector<std::string>& prologue);

// Draws the page's PostScript: an image of width x height pixels,
// transparent where nothing is drawn. Returns an empty string and sets out,
// or returns why there is no image (a file that cannot be read, a
// PostScript error, the time limit): the caller reports it once for the
// document. opt.time_limit is the run's: PAGE_TIME is the one meant for a
// page.
std::string render_rawps(const RawPsPage& page, const PsPrologue& files, const GsOptions& opt, RgbaImage& out);
// The same with the prologue already read.
std::string render_rawps(const RawPsPage& page, const std::vector<std::string>& prologue, const GsOptions& opt,
                         RgbaImage& out);
