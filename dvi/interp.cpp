// The page interpreter: executes the commands of one page, from its bop to
// its eop, into the page bitmap.
#include "dvi/interp.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <ostream>

#include "core/driver.h"
#include "dvi/dviinit.h"
#include "dvi/fntdef.h"
#include "dvi/opcodes.h"
#include "dvi/setchar.h"
#include "dvi/specials.h"
#include "fonts/fonts.h"
#include "fonts/kinds.h"
#include "fonts/tfm.h"
#include "raster/canvas.h"
#include "raster/colourcanvas.h"
#include "raster/page.h"
#include "raster/pixel.h"

namespace {

// DVI positions are 32-bit and wrap, as the format's arithmetic does.
int32_t add32(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

int16_t add16(int32_t a, int32_t b) { return wrap16(add32(a, b)); }

// A command that a virtual character's packet may not hold, or one that
// fails there: the font is named once, and the rest of the packet is skipped.
[[noreturn]] void packetfault(Driver& d, const std::string& what) {
  font_entry* f = d.dvi.vffont;
  if (f != nullptr && !f->vfwarned) {
    f->vfwarned = true;
    warning(d, fmt("setchar():  Virtual font [%s]: %s--the rest of that character is not drawn", f->font_name.c_str(),
                   what.c_str()));
  }
  throw PacketEnd{};
}

bool inpacket(const Driver& d) { return d.dvi.vffont != nullptr; }

void dopush(Driver& d) {
  DviDoc& doc = d.dvi;
  if (inpacket(d)) {
    if (doc.stackdepth >= STACKSIZE + VF_STACK) packetfault(d, "stack overflow");
  } else if (doc.stackdepth >= STACKSIZE) {
    fatal(d, "prtpage():  stack overflow");
  }
  doc.dvistack[static_cast<size_t>(doc.stackdepth)] = doc.r;
  ++doc.stackdepth;
}

void dopop(Driver& d) {
  DviDoc& doc = d.dvi;
  if (inpacket(d) && doc.stackdepth <= doc.stackbase) packetfault(d, "pop without push");
  --doc.stackdepth;
  if (doc.stackdepth < 0) fatal(d, "prtpage():  stack underflow");
  doc.r = doc.dvistack[static_cast<size_t>(doc.stackdepth)];
}

// A dimension read from the commands: DVI units on a page; in a packet,
// fractions (2^-20) of its font's scaled size.
inline int32_t dim(const Driver& d, int32_t b) { return inpacket(d) ? scaledwidth(b, d.dvi.vfscale) : b; }

void dobop(Driver& d) {
  DviDoc& doc = d.dvi;
  ByteStream& s = *doc.dvifp;
  for (size_t i = 0; i < 10; ++i) d.diag.texcount[i] = getsint(s, 4);
  if (!doc.glyphs_only) d.canvas->clear();
  doc.psplace.clear();
  // The colours pushed on earlier pages and the page's paper, from the
  // pre-scan, so that any page can be drawn first.
  const int32_t i = doc.pageindex;
  if (i >= 0 && static_cast<size_t>(i) < doc.scan.pages()) {
    doc.colours = doc.scan.colour_stack(static_cast<size_t>(i));
    if (!doc.glyphs_only) d.canvas->background(doc.scan.background(static_cast<size_t>(i)));
  } else {
    doc.colours = ColourStack();
  }
  d.canvas->colour(doc.colours.current());

  if (!d.params.quiet) *d.diag.err << "{" << countstr(d) << "}";
  getuint(s, 4);
  doc.r = DviRegs{};
  doc.r.hh = doc.xoffpix;
  doc.r.vv = doc.yoffpix;
  doc.stackdepth = 0;
  d.fonts.cur_font = nullptr;
}

// The string is read byte by byte up to its declared length, but no further
// than the end of the file. Specials that are carried out may be long (the
// PostScript of a picture, a link's pdfmark): they are kept whole up to
// SPECIAL_MAX bytes.
void dospecial(Driver& d, ByteStream& s, unsigned n) {
  const uint32_t k = getuint(s, n);
  std::string sp;
  sp.reserve(k < SPECIAL_MAX ? k : SPECIAL_MAX);
  for (uint32_t i = 0; i < k; ++i) {
    const int c = s.getc();
    if (c < 0)
      fatal(d,
            fmt("prtpage():  \\special{} string of %u characters runs past end of DVI file", static_cast<unsigned>(k)));
    if (i < SPECIAL_MAX) sp.push_back(static_cast<char>(c));
  }
  special(d, sp, k);
}

// Parameter bytes of the command op of a family that begins at first with
// one byte: 1 .. 4.
constexpr unsigned nbytes(int op, int first) { return static_cast<unsigned>(op - first + 1); }

}  // namespace

void prtpage(Driver& d, int32_t pos) {
  DviDoc& doc = d.dvi;
  const std::vector<int32_t>& tab = doc.pagetab;
  const auto at = std::lower_bound(tab.begin(), tab.end(), pos);
  doc.pageindex = at != tab.end() && *at == pos ? static_cast<int32_t>(at - tab.begin()) : -1;
  const bool colour = d.colourpages && doc.pageindex >= 0 && static_cast<size_t>(doc.pageindex) < doc.scan.pages() &&
                      doc.scan.uses_colour(static_cast<size_t>(doc.pageindex));
  d.canvas = &d.bitcanvas;
  doc.packetbytes = 0;
  if (const int k = d.params.oversample; k > 1) {
    const PageBitmap& pg = d.page;
    const int32_t w = pg.bmwidth / k, rows = pg.bmrows / k;
    GreyCanvas* g = d.greycanvas.get();
    if (g == nullptr || g->width() != w || g->rows() != rows || g->k() != k) {
      d.greycanvas.reset();
      try {
        d.greycanvas = std::make_unique<GreyCanvas>(w, rows, k, TEXT_GAMMA);
      } catch (const std::bad_alloc&) {
        fatal(d, fmt("prtpage():  Can't allocate the smooth page of %d x %d pels", static_cast<int>(w),
                     static_cast<int>(rows)));
      }
    }
    d.canvas = d.greycanvas.get();
  } else if (colour) {
    const PageBitmap& pg = d.page;
    if (!d.colourcanvas || d.colourcanvas->width() != pg.bmwidth || d.colourcanvas->rows() != pg.bmrows) {
      d.colourcanvas = std::make_unique<ColourCanvas>(pg.bmwidth, pg.bmrows);
    }
    d.canvas = d.colourcanvas.get();
  }
  ByteStream& s = *doc.dvifp;
  s.seek(pos);
  runcmds(d, s, false);
}

void runcmds(Driver& d, ByteStream& s, bool packet) {
  DviDoc& doc = d.dvi;
  bool bopseen = false;
  for (;;) {
    const int c = s.getc();
    if (packet && c < 0) return;
    // Most commands of a page set a character: they are tested first.
    if (c >= DVI_SET_CHAR_0 && c < DVI_SET1) {
      setchars(d, s, c);
      continue;
    }
    // At the end of the file a byte reads as all ones: opcode 255, undefined.
    const int op = c < 0 ? 255 : c;
    if (packet && (op == DVI_BOP || op == DVI_EOP || op >= DVI_FNT_DEF1)) {
      packetfault(d, fmt("command %d in a character packet", op));
    }
    switch (op) {
      case DVI_SET1:
      case DVI_SET1 + 1:
      case DVI_SET1 + 2:
      case DVI_SET1 + 3:
        setchar(d, getuint(s, nbytes(op, DVI_SET1)) & 0xFFFFu, true);
        break;
      case DVI_SET_RULE:
      case DVI_PUT_RULE: {
        const int32_t a = dim(d, static_cast<int32_t>(getuint(s, 4)));
        const int32_t b = dim(d, static_cast<int32_t>(getuint(s, 4)));
        dorule(d, a, b, op == DVI_SET_RULE);
        break;
      }
      case DVI_PUT1:
      case DVI_PUT1 + 1:
      case DVI_PUT1 + 2:
      case DVI_PUT1 + 3:
        setchar(d, getuint(s, nbytes(op, DVI_PUT1)) & 0xFFFFu, false);
        break;
      case DVI_NOP:
        break;
      case DVI_BOP:
        if (bopseen) {
          // A page without eop ends at the next page's bop, which stays unread.
          s.ungetc(DVI_BOP);
          return;
        }
        bopseen = true;
        dobop(d);
        break;
      case DVI_EOP:
        return;
      case DVI_PUSH:
        dopush(d);
        break;
      case DVI_POP:
        dopop(d);
        break;
      case DVI_RIGHT1:
      case DVI_RIGHT1 + 1:
      case DVI_RIGHT1 + 2:
      case DVI_RIGHT1 + 3:
        hmove(d, dim(d, getsint(s, nbytes(op, DVI_RIGHT1))));
        break;
      case DVI_W0:
        hmove(d, doc.r.w);
        break;
      case DVI_W0 + 1:
      case DVI_W0 + 2:
      case DVI_W0 + 3:
      case DVI_W0 + 4:
        doc.r.w = dim(d, getsint(s, nbytes(op, DVI_W0 + 1)));
        hmove(d, doc.r.w);
        break;
      case DVI_X0:
        hmove(d, doc.r.x);
        break;
      case DVI_X0 + 1:
      case DVI_X0 + 2:
      case DVI_X0 + 3:
      case DVI_X0 + 4:
        doc.r.x = dim(d, getsint(s, nbytes(op, DVI_X0 + 1)));
        hmove(d, doc.r.x);
        break;
      case DVI_DOWN1:
      case DVI_DOWN1 + 1:
      case DVI_DOWN1 + 2:
      case DVI_DOWN1 + 3:
        vmove(d, dim(d, getsint(s, nbytes(op, DVI_DOWN1))));
        break;
      case DVI_Y0:
        vmove(d, doc.r.y);
        break;
      case DVI_Y0 + 1:
      case DVI_Y0 + 2:
      case DVI_Y0 + 3:
      case DVI_Y0 + 4:
        doc.r.y = dim(d, getsint(s, nbytes(op, DVI_Y0 + 1)));
        vmove(d, doc.r.y);
        break;
      case DVI_Z0:
        vmove(d, doc.r.z);
        break;
      case DVI_Z0 + 1:
      case DVI_Z0 + 2:
      case DVI_Z0 + 3:
      case DVI_Z0 + 4:
        doc.r.z = dim(d, getsint(s, nbytes(op, DVI_Z0 + 1)));
        vmove(d, doc.r.z);
        break;
      case DVI_FNT1:
      case DVI_FNT1 + 1:
      case DVI_FNT1 + 2:
      case DVI_FNT1 + 3:
        setfntnm(d, static_cast<int32_t>(getuint(s, nbytes(op, DVI_FNT1))));
        break;
      case DVI_XXX1:
      case DVI_XXX1 + 1:
      case DVI_XXX1 + 2:
      case DVI_XXX1 + 3:
        dospecial(d, s, nbytes(op, DVI_XXX1));
        break;
      case DVI_FNT_DEF1:
      case DVI_FNT_DEF1 + 1:
      case DVI_FNT_DEF1 + 2:
      case DVI_FNT_DEF4: {
        const uint32_t k = getuint(s, nbytes(op, DVI_FNT_DEF1));
        if (d.params.preload) {
          skipfntdf(d);
        } else {
          readfont(d, k);
        }
        break;
      }
      case DVI_PRE:
        fatal(d, "prtpage():  PRE occurs within file");
      case DVI_POST:
        dviterm(d);
        throw EndOfRun();
      case DVI_POST_POST:
        fatal(d, "prtpage():  POST_POST with no preceding POST");
      default:
        // fnt_num_0 .. fnt_num_63, or one of the undefined opcodes 250 .. 255.
        if (op >= DVI_FNT_NUM_0 && op <= DVI_FNT_NUM_63) {
          setfntnm(d, op - DVI_FNT_NUM_0);
          break;
        }
        fatal(d, fmt("prtpage():  %d is an undefined command", op));
    }
  }
}

namespace {

// What a packet changes and its runner puts back, whatever way it ends.
class PacketScope {
 public:
  PacketScope(Driver& d, font_entry& f, ByteStream& s, const VfPacket& p)
      : d_(d),
        s_(s),
        r_(d.dvi.r),
        font_(d.fonts.cur_font),
        vffont_(d.dvi.vffont),
        base_(d.dvi.stackbase),
        depth_(d.dvi.stackdepth),
        scale_(d.dvi.vfscale),
        at_(s.tell()),
        limit_(s.set_limit(p.off + p.len)) {
    DviDoc& doc = d.dvi;
    doc.r.w = doc.r.x = doc.r.y = doc.r.z = 0;
    doc.vffont = &f;
    doc.stackbase = doc.stackdepth;
    doc.vfscale = f.scaled_size;
    ++doc.vfdepth;
    // Until the packet selects one, its font is the VF's first.
    d.fonts.cur_font = f.vf->fonts.empty() ? nullptr : vflocal(d, f, 0);
    s.seek(p.off);
  }
  ~PacketScope() {
    DviDoc& doc = d_.dvi;
    s_.set_limit(limit_);
    s_.seek(at_);
    doc.r = r_;
    doc.stackdepth = depth_;
    doc.stackbase = base_;
    doc.vffont = vffont_;
    doc.vfscale = scale_;
    --doc.vfdepth;
    d_.fonts.cur_font = font_;
  }
  PacketScope(const PacketScope&) = delete;
  PacketScope& operator=(const PacketScope&) = delete;

 private:
  Driver& d_;
  ByteStream& s_;
  DviRegs r_;
  font_entry* font_;
  font_entry* vffont_;
  int base_, depth_;
  int32_t scale_;
  int64_t at_, limit_;
};

}  // namespace

void setvchar(Driver& d, font_entry& f, int ch, bool set) {
  const VfPacket& p = f.vf->packets[static_cast<size_t>(ch)];
  const char_record& e = f.chars[static_cast<size_t>(ch)];
  if (!p.present) {
    if (!f.vfwarned) {
      f.vfwarned = true;
      warning(d, fmt("setchar():  Virtual font [%s] has no character %d", f.font_name.c_str(), ch));
    }
  } else if (d.dvi.vfdepth >= VF_DEPTH) {
    if (!d.dvi.vfdeep_warned) {
      d.dvi.vfdeep_warned = true;
      warning(d, fmt("setchar():  Virtual fonts nested more than %d deep (in [%s])--characters left out", VF_DEPTH,
                     f.font_name.c_str()));
    }
  } else if ((d.dvi.packetbytes += int64_t{p.len} + 1) > d.params.packetlimit) {
    if (!d.dvi.packetlimit_warned) {
      d.dvi.packetlimit_warned = true;
      warning(d, fmt("setchar():  Virtual characters of one page run more than %lld bytes of packets (at [%s])--the "
                     "rest of the page's virtual characters is left out",
                     static_cast<long long>(d.params.packetlimit), f.font_name.c_str()));
    }
  } else {
    PacketScope scope(d, f, *f.vf->stream, p);
    try {
      runcmds(d, *f.vf->stream, true);
    } catch (const PacketEnd&) {
    }
  }
  if (set) {
    DviRegs& r = d.dvi.r;
    r.h = add32(r.h, static_cast<int32_t>(e.tfm_width));
    const int16_t x = d.dvi.xoffpix;
    r.hh = add16(x, fixdrift(d.dvi.conv, add16(add16(r.hh, e.pixel_width), -x), r.h));
  }
}

void hmove(Driver& d, int32_t b) {
  DviRegs& r = d.dvi.r;
  const int16_t off = d.dvi.xoffpix;
  const double conv = d.dvi.conv;
  r.h = add32(r.h, b);
  const font_entry* f = d.fonts.cur_font;
  const bool near = unsaturated(conv);
  if (f != nullptr && std::llabs(static_cast<long long>(b)) < static_cast<long long>(f->thinspace)) {
    r.hh = add16(r.hh, near ? pixround_near(conv, b) : pixround(conv, b));
    r.hh = add16(off, drift(add16(r.hh, -off), near ? pixround_near(conv, r.h) : pixround(conv, r.h)));
  } else {
    r.hh = add16(off, near ? pixround_near(conv, r.h) : pixround(conv, r.h));
  }
}

void vmove(Driver& d, int32_t b) {
  DviRegs& r = d.dvi.r;
  const int16_t off = d.dvi.yoffpix;
  const double conv = d.dvi.conv;
  r.v = add32(r.v, b);
  const font_entry* f = d.fonts.cur_font;
  const bool near = unsaturated(conv);
  if (f != nullptr && std::llabs(static_cast<long long>(b)) < 5LL * static_cast<long long>(f->thinspace)) {
    r.vv = add16(r.vv, near ? pixround_near(conv, b) : pixround(conv, b));
    r.vv = add16(off, drift(add16(r.vv, -off), near ? pixround_near(conv, r.v) : pixround(conv, r.v)));
  } else {
    r.vv = add16(off, near ? pixround_near(conv, r.v) : pixround(conv, r.v));
  }
}

void dorule(Driver& d, int32_t a, int32_t b, bool set) {
  DviRegs& r = d.dvi.r;
  const double conv = d.dvi.conv;
  if (a > 0 && b > 0 && !d.dvi.glyphs_only) {
    d.canvas->rule(r.hh, add16(d.page.bmrows, -r.vv), rulepix(conv, b), rulepix(conv, a));
  }
  if (set) {
    const int16_t off = d.dvi.xoffpix;
    r.h = add32(r.h, b);
    r.hh = add16(r.hh, rulepix(conv, b));
    r.hh = add16(off, fixdrift(conv, add16(r.hh, -off), r.h));
  }
}

void setfntnm(Driver& d, int32_t k) {
  if (inpacket(d)) {
    font_entry& vf = *d.dvi.vffont;
    for (size_t i = 0; i < vf.vf->fonts.size(); ++i) {
      if (vf.vf->fonts[i].number == k) {
        d.fonts.cur_font = vflocal(d, vf, i);
        return;
      }
    }
    packetfault(d, fmt("font %ld undefined", static_cast<long>(k)));
  }
  font_entry* f = findfont(d, k);
  if (f == nullptr) fatal(d, fmt("setfntnm():  font %ld undefined", static_cast<long>(k)));
  d.fonts.cur_font = f;
}

namespace {

// Follows the operators of a picture's raw PostScript that move what is
// drawn after them: its start and end, save and restore, and concat of a
// literal matrix. Bounded: pictures nest a few deep and save a few deep.
void psplacement(Driver& d, const std::string& code) {
  std::vector<DviDoc::PsLevel>& levels = d.dvi.psplace;
  constexpr size_t LEVELS_MAX = 64, SAVES_MAX = 1024;
  std::vector<double> nums;
  bool inarray = false;
  size_t i = 0;
  auto blank = [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; };
  while (i < code.size()) {
    while (i < code.size() && blank(code[i])) ++i;
    size_t j = i;
    if (j < code.size() && (code[j] == '[' || code[j] == ']')) {
      ++j;
    } else {
      while (j < code.size() && !blank(code[j]) && code[j] != '[' && code[j] != ']') ++j;
    }
    if (j == i) break;
    const std::string tok = code.substr(i, j - i);
    i = j;
    if (tok == "[") {
      inarray = true;
      nums.clear();
    } else if (tok == "]") {
      inarray = false;
    } else if (inarray) {
      char* end = nullptr;
      const double v = std::strtod(tok.c_str(), &end);
      if (end != nullptr && *end == '\0' && std::isfinite(v) && std::fabs(v) < 1e9) {
        nums.push_back(v);
      } else {
        nums.clear();
        inarray = false;
      }
    } else if (tok == "pgfo") {
      if (levels.size() < LEVELS_MAX) levels.push_back(DviDoc::PsLevel{d.dvi.r.hh, d.dvi.r.vv, {}, {}});
    } else if (tok == "pgfc") {
      if (!levels.empty()) levels.pop_back();
    } else if (levels.empty()) {
      continue;
    } else if (tok == "save" || tok == "gsave") {
      if (levels.back().saved.size() < SAVES_MAX) levels.back().saved.push_back(levels.back().m);
    } else if (tok == "restore" || tok == "grestore") {
      DviDoc::PsLevel& l = levels.back();
      if (!l.saved.empty()) {
        l.m = l.saved.back();
        l.saved.pop_back();
      }
    } else if (tok == "concat" && nums.size() == 6) {
      // PostScript's concat puts the matrix before the one in force.
      const DviDoc::PsLevel::Matrix n{nums[0], nums[1], nums[2], nums[3], nums[4], nums[5]};
      const DviDoc::PsLevel::Matrix o = levels.back().m;
      levels.back().m = {n.a * o.a + n.b * o.c, n.a * o.b + n.b * o.d,       n.c * o.a + n.d * o.c,
                         n.c * o.b + n.d * o.d, n.e * o.a + n.f * o.c + o.e, n.e * o.b + n.f * o.d + o.f};
      nums.clear();
    }
  }
}

}  // namespace

void psplace(const Driver& d, int32_t& hh, int32_t& vv) {
  const double xk = 72.0 / (d.page.xdpi > 0 ? d.page.xdpi : 1), yk = 72.0 / (d.page.ydpi > 0 ? d.page.ydpi : 1);
  double px = hh, py = vv;
  const std::vector<DviDoc::PsLevel>& levels = d.dvi.psplace;
  // The innermost picture first: from page pels to its big points (y
  // upward), through its matrix, and back; then the picture around it.
  for (auto l = levels.rbegin(); l != levels.rend(); ++l) {
    if (l->m == DviDoc::PsLevel::Matrix{}) continue;
    const double x = (px - l->ox) * xk, y = -(py - l->oy) * yk;
    const auto& m = l->m;
    const double u = m.a * x + m.c * y + m.e, v = m.b * x + m.d * y + m.f;
    px = l->ox + u / xk;
    py = l->oy - v / yk;
  }
  hh = sat32(std::floor(px + 0.5));
  vv = sat32(std::floor(py + 0.5));
}

void special(Driver& d, const std::string& s, uint32_t length) {
  const Special sp = parse_special(s);
  if (const auto* c = std::get_if<PsCode>(&sp); c != nullptr && c->kind == PsCode::PS_LITERAL) psplacement(d, c->code);
  if (const auto* c = std::get_if<ColourSpecial>(&sp)) {
    const std::string w = d.dvi.colours.apply(*c);
    if (!w.empty()) warning(d, w);
    d.canvas->colour(d.dvi.colours.current());
    return;
  }
  if (const auto* b = std::get_if<BackgroundSpecial>(&sp)) {
    if (!d.dvi.glyphs_only) d.canvas->background(b->rgb);
    return;
  }
  if (const auto* bad = std::get_if<BadSpecial>(&sp)) {
    warning(d, bad->warning);
    return;
  }
  if (!std::holds_alternative<std::monostate>(sp)) {
    if (d.dvi.onspecial) d.dvi.onspecial(d, sp, s);
    return;
  }
  if (length > SPECIAL_LIMIT) {
    warning(d, fmt("prtpage():  \\special{} string of %u characters longer than DVI driver limit of %d -- truncated.",
                   static_cast<unsigned>(length), SPECIAL_LIMIT));
  }
  const std::string shown = s.size() > SPECIAL_LIMIT ? s.substr(0, SPECIAL_LIMIT) : s;
  warning(d, fmt("special():  TeX \\special{%s} not implemented in this driver", shown.c_str()));
}

void skipfntdf(Driver& d) { readfntdef(*d.dvi.dvifp, 0); }
