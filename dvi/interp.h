// The page interpreter.
#pragma once

#include <cstdint>
#include <string>

struct Driver;

// Draws the page whose bop is at file position pos into the page bitmap.
void prtpage(Driver& d, int32_t pos);
// Moves right by b DVI units; hh follows, rounded afresh after a wide move and
// kept within the allowed drift of h after a narrow one.
void hmove(Driver& d, int32_t b);
// Moves down by b DVI units; vv follows as hh does in hmove.
void vmove(Driver& d, int32_t b);
// Paints a rule a high and b wide at the current point; set: h moves past it.
void dorule(Driver& d, int32_t a, int32_t b, bool set);
// Makes font k the current font; fatal when the document never defined it.
void setfntnm(Driver& d, int32_t k);
// A \special: not carried out, only a warning.
void special(Driver& d, const std::string& s);
// Skips a font definition met inside a page (the postamble's are read).
void skipfntdf(Driver& d);
