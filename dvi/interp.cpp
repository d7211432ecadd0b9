// The page interpreter: executes the commands of one page, from its bop to
// its eop, into the page bitmap.
#include "dvi/interp.h"

#include <cstdlib>
#include <ostream>

#include "core/driver.h"
#include "dvi/dviinit.h"
#include "fonts/fonts.h"
#include "raster/page.h"
#include "raster/pixel.h"
#include "raster/setchar.h"

namespace {

// DVI positions are 32-bit and wrap, as the format's arithmetic does.
int32_t add32(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

int16_t add16(int32_t a, int32_t b) { return wrap16(add32(a, b)); }

void dopush(Driver& d) {
  DviDoc& doc = d.dvi;
  if (doc.stackdepth >= STACKSIZE) fatal(d, "prtpage():  stack overflow");
  doc.dvistack[static_cast<size_t>(doc.stackdepth)] = doc.r;
  ++doc.stackdepth;
}

void dopop(Driver& d) {
  DviDoc& doc = d.dvi;
  --doc.stackdepth;
  if (doc.stackdepth < 0) fatal(d, "prtpage():  stack underflow");
  doc.r = doc.dvistack[static_cast<size_t>(doc.stackdepth)];
}

void dobop(Driver& d) {
  DviDoc& doc = d.dvi;
  ByteStream& s = *doc.dvifp;
  for (size_t i = 0; i < 10; ++i) d.diag.texcount[i] = getsint(s, 4);
  clearpage(d);
  if (!d.params.quiet) *d.diag.err << "{" << countstr(d) << "}";
  getuint(s, 4);
  doc.r = DviRegs{};
  doc.r.hh = doc.xoffpix;
  doc.r.vv = doc.yoffpix;
  doc.stackdepth = 0;
  d.fonts.cur_font = nullptr;
}

// The string is read byte by byte up to its declared length, but no further
// than the end of the file.
void dospecial(Driver& d, unsigned n) {
  ByteStream& s = *d.dvi.dvifp;
  const uint32_t k = getuint(s, n);
  if (k > SPECIAL_LIMIT) {
    warning(d, fmt("prtpage():  \\special{} string of %u characters longer than DVI driver limit of %d -- truncated.",
                   static_cast<unsigned>(k), SPECIAL_LIMIT));
  }
  std::string sp;
  sp.reserve(k < SPECIAL_LIMIT ? k : SPECIAL_LIMIT);
  for (uint32_t i = 0; i < k; ++i) {
    const int c = s.getc();
    if (c < 0)
      fatal(d,
            fmt("prtpage():  \\special{} string of %u characters runs past end of DVI file", static_cast<unsigned>(k)));
    if (i < SPECIAL_LIMIT) sp.push_back(static_cast<char>(c));
  }
  special(d, sp);
}

}  // namespace

void prtpage(Driver& d, int32_t pos) {
  DviDoc& doc = d.dvi;
  ByteStream& s = *doc.dvifp;
  s.seek(pos);
  bool bopseen = false;
  for (;;) {
    const uint32_t op = getuint(s, 1);
    if (op <= 127) {
      setchar(d, op, true);
    } else if (op <= 131) {
      setchar(d, getuint(s, op - 127) & 0xFFFFu, true);
    } else if (op == 132 || op == 137) {
      const int32_t a = static_cast<int32_t>(getuint(s, 4));
      const int32_t b = static_cast<int32_t>(getuint(s, 4));
      dorule(d, a, b, op == 132);
    } else if (op <= 136) {
      setchar(d, getuint(s, op - 132) & 0xFFFFu, false);
    } else if (op == 138) {
      // nop
    } else if (op == 139) {
      if (bopseen) {
        // A page without eop ends at the next page's bop, which stays unread.
        s.ungetc(139);
        return;
      }
      bopseen = true;
      dobop(d);
    } else if (op == 140) {
      return;
    } else if (op == 141) {
      dopush(d);
    } else if (op == 142) {
      dopop(d);
    } else if (op <= 146) {
      hmove(d, getsint(s, op - 142));
    } else if (op == 147) {
      hmove(d, doc.r.w);
    } else if (op <= 151) {
      doc.r.w = getsint(s, op - 147);
      hmove(d, doc.r.w);
    } else if (op == 152) {
      hmove(d, doc.r.x);
    } else if (op <= 156) {
      doc.r.x = getsint(s, op - 152);
      hmove(d, doc.r.x);
    } else if (op <= 160) {
      vmove(d, getsint(s, op - 156));
    } else if (op == 161) {
      vmove(d, doc.r.y);
    } else if (op <= 165) {
      doc.r.y = getsint(s, op - 161);
      vmove(d, doc.r.y);
    } else if (op == 166) {
      vmove(d, doc.r.z);
    } else if (op <= 170) {
      doc.r.z = getsint(s, op - 166);
      vmove(d, doc.r.z);
    } else if (op <= 234) {
      setfntnm(d, static_cast<int32_t>(op - 171));
    } else if (op <= 238) {
      setfntnm(d, static_cast<int32_t>(getuint(s, op - 234)));
    } else if (op <= 242) {
      dospecial(d, op - 238);
    } else if (op <= 246) {
      const uint32_t k = getuint(s, op - 242);
      if (d.params.preload) {
        skipfntdf(d);
      } else {
        readfont(d, k);
      }
    } else if (op == 247) {
      fatal(d, "prtpage():  PRE occurs within file");
    } else if (op == 248) {
      dviterm(d);
      throw EndOfRun();
    } else if (op == 249) {
      fatal(d, "prtpage():  POST_POST with no preceding POST");
    } else {
      fatal(d, fmt("prtpage():  %d is an undefined command", static_cast<int>(op & 0xFF)));
    }
  }
}

void hmove(Driver& d, int32_t b) {
  DviRegs& r = d.dvi.r;
  const int16_t off = d.dvi.xoffpix;
  const double conv = d.dvi.conv;
  r.h = add32(r.h, b);
  const font_entry* f = d.fonts.cur_font;
  if (f != nullptr && std::llabs(static_cast<long long>(b)) < static_cast<long long>(f->thinspace)) {
    r.hh = add16(r.hh, pixround(conv, b));
    r.hh = add16(off, fixdrift(conv, add16(r.hh, -off), r.h));
  } else {
    r.hh = add16(off, pixround(conv, r.h));
  }
}

void vmove(Driver& d, int32_t b) {
  DviRegs& r = d.dvi.r;
  const int16_t off = d.dvi.yoffpix;
  const double conv = d.dvi.conv;
  r.v = add32(r.v, b);
  const font_entry* f = d.fonts.cur_font;
  if (f != nullptr && std::llabs(static_cast<long long>(b)) < 5LL * static_cast<long long>(f->thinspace)) {
    r.vv = add16(r.vv, pixround(conv, b));
    r.vv = add16(off, fixdrift(conv, add16(r.vv, -off), r.v));
  } else {
    r.vv = add16(off, pixround(conv, r.v));
  }
}

void dorule(Driver& d, int32_t a, int32_t b, bool set) {
  DviRegs& r = d.dvi.r;
  const double conv = d.dvi.conv;
  if (a > 0 && b > 0) {
    paintrule(d, r.hh, add16(d.page.bmrows, -r.vv), rulepix(conv, b), rulepix(conv, a));
  }
  if (set) {
    const int16_t off = d.dvi.xoffpix;
    r.h = add32(r.h, b);
    r.hh = add16(r.hh, rulepix(conv, b));
    r.hh = add16(off, fixdrift(conv, add16(r.hh, -off), r.h));
  }
}

void setfntnm(Driver& d, int32_t k) {
  font_entry* f = findfont(d, k);
  if (f == nullptr) fatal(d, fmt("setfntnm():  font %ld undefined", static_cast<long>(k)));
  d.fonts.cur_font = f;
}

void special(Driver& d, const std::string& s) {
  warning(d, fmt("special():  TeX \\special{%s} not implemented in this driver", s.c_str()));
}

void skipfntdf(Driver& d) {
  ByteStream& s = *d.dvi.dvifp;
  getuint(s, 4);
  getuint(s, 4);
  getuint(s, 4);
  const uint32_t a = getuint(s, 1) & 0xFF;
  const uint32_t l = getuint(s, 1) & 0xFF;
  s.seek_rel(static_cast<int64_t>(a + l));
}
