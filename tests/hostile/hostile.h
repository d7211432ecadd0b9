// Running damaged files through the whole program: DVI set-up and every page
// rendered, or a font file read and every glyph of it decoded and drawn.
#pragma once

#include <string>

#include "support/support.h"

namespace hostile {

struct Outcome {
  enum Kind { Ok, Fatal, End, Other } kind = Ok;
  std::string message;  // the fatal message, or what the other exception said
  std::string err;      // everything written to the error stream
};

// Whether a fatal message reads like the program's own: a routine name,
// "():" and text.
bool program_style(const std::string& message);

// Sets up the DVI file at path with the fonts under texfonts (ending in "/")
// and renders every page on a 110 dpi display. The substitution file and the
// input directory are looked for in the directory of path.
Outcome render_dvi(const std::string& path, const std::string& texfonts);

// A document that puts and sets every character of font "fz" at its design
// size, at 110 dpi.
tt::Bytes font_document();

// Writes font as <dir>/<rel> ("110/fz.pk"), renders font_document() with it,
// with FONTLIST fontlist, then draws every glyph with its reference point at
// the top left and at the bottom right corner of the page bitmap.
Outcome render_font(const tt::TempDir& dir, const tt::Bytes& font, const std::string& rel, const std::string& fontlist);

}  // namespace hostile
