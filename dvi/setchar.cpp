// Setting characters: which glyph a set or put command draws, where, and how
// h and hh move after it; the glyph itself is drawn by the canvas.
#include "dvi/setchar.h"

#include <ostream>

#include "core/driver.h"
#include "dvi/interp.h"
#include "dvi/opcodes.h"
#include "dvi/stream.h"
#include "fonts/fonts.h"
#include "fonts/kinds.h"
#include "raster/blit.h"
#include "raster/canvas.h"
#include "raster/pixel.h"

void setxycp(Driver& d, int16_t x, int16_t y) {
  d.page.xcp = x;
  d.page.ycp = y;
}

namespace {

bool printable(int ch) { return ch >= 32 && ch <= 126; }

void tracesetchar(Driver& d, const font_entry& f, int ch) {
  if (!(d.params.dbgflags & DBG_SETCHAR)) return;
  const DviRegs& r = d.dvi.r;
  std::ostream& err = *d.diag.err;
  err << "setchar('";
  if (printable(ch)) {
    err << static_cast<char>(ch);
  } else {
    err << fmt("\\%03o", static_cast<unsigned>(ch));
  }
  err << fmt("'<%d>) (hh,vv) = (%ld,%ld) font name <%s>", ch, static_cast<long>(r.hh), static_cast<long>(r.vv),
             f.font_name.c_str());
  crlf(err);
}

// The raster of character ch of f, decoded on first use; nullptr when the
// glyph has no pixels.
inline const char_record* glyph(Driver& d, font_entry& f, int ch) {
  char_record& e = f.chars[static_cast<size_t>(ch)];
  if (f.kind == FontKind::outline) {
    outlineglyph(d, f, ch);
    return e.raster ? &e : nullptr;
  }
  if (!e.raster) {
    loadchar(d, static_cast<uint32_t>(ch));
    if (!e.raster) return nullptr;
  }
  return &e;
}

// setchar itself.
void setone(Driver& d, uint32_t code, bool set) {
  const int ch = static_cast<int>(code & 0xFFu);
  font_entry* f = d.fonts.cur_font;
  DviRegs& r = d.dvi.r;
  // A document may set a character before it selects any font: there is no
  // glyph and no width, so nothing is drawn and h does not move.
  if (f == nullptr) {
    warning(d, fmt("setchar():  Character %d set with no font selected", ch));
    return;
  }
  if (f->kind == FontKind::virtual_font) {
    tracesetchar(d, *f, ch);
    setvchar(d, *f, ch, set);
    return;
  }
  // The page's text: every character a real font sets, those of virtual
  // characters' packets included.
  if (d.page.textsink) d.page.textsink(*f, code, d.dvi.r.hh, d.dvi.r.vv);
  const char_record& e = f->chars[static_cast<size_t>(ch)];
  const PageBitmap& p = d.page;
  // An outline glyph's box is known once it is rendered.
  if (f->kind == FontKind::outline) outlineglyph(d, *f, ch);

  tracesetchar(d, *f, ch);

  // Where it is drawn: at (hh, vv), unless a picture's PostScript moves it.
  int16_t atx = r.hh, aty = r.vv;
  if (!d.dvi.psplace.empty()) {
    int32_t x = atx, y = aty;
    psplace(d, x, y);
    atx = wrap16(x);
    aty = wrap16(y);
  }
  // The test bounds the reference point and the escapement, compared as
  // unsigned 16-bit values so that a negative sum counts as off the page.
  const bool on_page = atx >= 0 &&
                       static_cast<uint16_t>(atx - e.xoffp + e.pixel_width) <= static_cast<uint16_t>(p.bmwidth) &&
                       static_cast<uint16_t>(aty) <= static_cast<uint16_t>(p.bmrows);
  if (on_page) {
    setxycp(d, atx, wrap16(p.bmrows - aty));
    const char_record* g = glyph(d, *f, ch);
    // The one-bit page's common case inline; the canvas for the rest (and
    // for the placement trace).
    if (g != nullptr &&
        !(d.canvas == &d.bitcanvas && !(d.params.dbgflags & DBG_DISPCHAR) && blitfast(d.page, *g, p.xcp, p.ycp))) {
      d.canvas->glyph(*g, p.xcp, p.ycp);
    }
  } else if ((d.params.dbgflags & DBG_OFFPAGE) && !d.params.quiet) {
    std::ostream& err = *d.diag.err;
    err << fmt("setchar(): Char %c [10#%3d 8#%03o 16#%02x] off page.", printable(ch) ? ch : '?', ch,
               static_cast<unsigned>(ch), static_cast<unsigned>(ch));
    crlf(err);
  }

  if (set) {
    r.h = static_cast<int32_t>(static_cast<uint32_t>(r.h) + e.tfm_width);
    const int16_t hh = wrap16(r.hh + e.pixel_width);
    const int16_t x = d.dvi.xoffpix;
    r.hh = wrap16(x + fixdrift(d.dvi.conv, wrap16(hh - x), r.h));
  }
}

// The common case of a run of set_char commands: a bitmap font, the one-bit
// page, no trace, no text collected and no picture moving the text. None of
// that changes within a run but through loading a glyph, after which it is
// asked again.
bool plainrun(const Driver& d) {
  const font_entry* f = d.fonts.cur_font;
  return f != nullptr && f->kind == FontKind::bitmap && d.canvas == &d.bitcanvas && !d.page.textsink &&
         !(d.params.dbgflags & (DBG_SETCHAR | DBG_DISPCHAR | DBG_OFFPAGE)) && d.dvi.psplace.empty();
}

// What setplain gives when the run ended at a byte it left unread.
constexpr int RUN_DONE = -2;

// setone for set_char c and each following byte below 128 of s, while
// plainrun holds: the registers in locals, the bytes read where the stream
// holds them. Gives RUN_DONE, or the next byte read (-1 at the end of the
// file) when the held bytes ran out or plainrun failed after a glyph was
// loaded. Near: unsaturated(conv).
template <bool Near>
int setplain(Driver& d, ByteStream& s, int c) {
  font_entry& f = *d.fonts.cur_font;
  PageBitmap& p = d.page;
  DviRegs& r = d.dvi.r;
  const double conv = d.dvi.conv;
  const int16_t x = d.dvi.xoffpix;
  const BlitTarget target = blittarget(p);
  const uint16_t bmwidth = static_cast<uint16_t>(p.bmwidth);
  // setone's row test: vv stays as it is through the run.
  const bool onrows = static_cast<uint16_t>(r.vv) <= static_cast<uint16_t>(p.bmrows);
  const int16_t ycp = wrap16(p.bmrows - r.vv);
  int32_t h = r.h;
  int16_t hh = r.hh;
  size_t n;
  const uint8_t* at = s.avail(n);
  const uint8_t* next = at;
  const uint8_t* end = at + n;
  for (;;) {
    const char_record& e = f.chars[static_cast<size_t>(c)];
    bool loaded = false;
    if (onrows && hh >= 0 && static_cast<uint16_t>(hh - e.xoffp + e.pixel_width) <= bmwidth) {
      p.xcp = hh;
      p.ycp = ycp;
      if (e.raster) {
        if (!blitrows(target, e, hh, ycp)) d.bitcanvas.glyph(e, hh, ycp);
      } else {
        // Loading reads and may open font files, and may warn: the run's
        // state is put back first, and asked again after.
        r.h = h;
        r.hh = hh;
        s.skip(static_cast<size_t>(next - at));
        loadchar(d, static_cast<uint32_t>(c));
        if (e.raster &&
            !(d.canvas == &d.bitcanvas && !(d.params.dbgflags & DBG_DISPCHAR) && blitfast(p, e, p.xcp, p.ycp))) {
          d.canvas->glyph(e, p.xcp, p.ycp);
        }
        at = next = s.avail(n);
        end = at + n;
        loaded = true;
      }
    }
    h = static_cast<int32_t>(static_cast<uint32_t>(h) + e.tfm_width);
    const int16_t rel = wrap16(wrap16(hh + e.pixel_width) - x);
    hh = wrap16(x + (Near ? fixdrift_near(conv, rel, h) : fixdrift(conv, rel, h)));
    if (next == end || (loaded && (d.fonts.cur_font != &f || !plainrun(d)))) break;
    if (*next >= DVI_SET1) {
      r.h = h;
      r.hh = hh;
      s.skip(static_cast<size_t>(next - at));
      return RUN_DONE;
    }
    c = *next++;
  }
  r.h = h;
  r.hh = hh;
  s.skip(static_cast<size_t>(next - at));
  return s.getc();
}

}  // namespace

void setchar(Driver& d, uint32_t code, bool set) { setone(d, code, set); }

void setchars(Driver& d, ByteStream& s, int c) {
  while (c >= DVI_SET_CHAR_0 && c < DVI_SET1) {
    if (plainrun(d)) {
      c = unsaturated(d.dvi.conv) ? setplain<true>(d, s, c) : setplain<false>(d, s, c);
      if (c == RUN_DONE) return;
      continue;
    }
    setone(d, static_cast<uint32_t>(c), true);
    c = s.getc();
  }
  s.ungetc(c);
}

void dispchar(Driver& d, uint32_t code) {
  font_entry* f = d.fonts.cur_font;
  if (f == nullptr) return;
  const char_record* e = glyph(d, *f, static_cast<int>(code & 0xFFu));
  if (e != nullptr) d.canvas->glyph(*e, d.page.xcp, d.page.ycp);
}
