// Directory readers of PK, GF and PXL font files: the box, escapement, width
// and file position of every character, read when a font is (re)loaded.
// Rasters are decoded later, on first use (fonts/glyph.cpp, fonts/chargf.cpp).
#include <cstdint>

#include "core/driver.h"
#include "fonts/fonts.h"
#include "fonts/glyphmath.h"

namespace {

// PK opcodes.
constexpr uint32_t PK_XXX1 = 240;
constexpr uint32_t PK_YYY = 244;
constexpr uint32_t PK_POST = 245;
constexpr uint32_t PK_NO_OP = 246;
constexpr uint32_t PK_PRE = 247;
constexpr uint32_t PK_ID = 89;

// GF opcodes.
constexpr uint32_t GF_XXX1 = 239;
constexpr uint32_t GF_YYY = 243;
constexpr uint32_t GF_NO_OP = 244;
constexpr uint32_t GF_CHAR_LOC = 245;
constexpr uint32_t GF_CHAR_LOC0 = 246;
constexpr uint32_t GF_PRE = 247;
constexpr uint32_t GF_POST = 248;
constexpr uint32_t GF_POST_POST = 249;
constexpr uint32_t GF_ID = 131;
constexpr int GF_TRAILER = 223;

constexpr uint32_t PXL_ID = 1001;

ByteStream& fp(Driver& d) { return *d.fonts.font_fp; }
font_entry& cur(Driver& d) { return *d.fonts.cur_font; }

// The checksum of the file against the one of the DVI file; a zero on either
// side means "unknown" and is not compared.
void checksum_test(Driver& d, const char* who, uint32_t cs) {
  const font_entry& e = cur(d);
  if (e.checksum == 0 || cs == 0 || e.checksum == cs) return;
  const unsigned f = cs;
  const unsigned v = e.checksum;
  warning(d, fmt("%s():  font [%s] has checksum = 10#%010u [16#%08x] [8#%011o] different from DVI checksum = "
                 "10#%010u [16#%08x] [8#%011o].  TeX preloaded .fmt file is probably out-of-date with respect to new "
                 "fonts.",
                 who, e.file_name.c_str(), f, f, f, v, v, v));
}

// Resolution number of a PK or GF file: five times its dots per inch.
int32_t resolution_mag(int32_t hppp) { return sat32(static_cast<double>(hppp) * 72.27 * 5.0 / 65536.0 + 0.5); }

}  // namespace

void reldfont(Driver& d, font_entry& e) {
  FontTable& t = d.fonts;
  // The readers fill cur_font.
  t.cur_font = &e;
  e.font_mag = compute_font_mag(d, e);
  // A new magnification: the file is looked for again.
  e.file_missing = false;

  e.file_design_size = 0;
  e.hppp = 0;
  e.vppp = 0;
  e.min_m = e.max_m = e.min_n = e.max_n = 0;
  for (char_record& c : e.chars) c = char_record{};

  if (t.last_opened != &e) openfont(d, e.font_name);
  if (t.font_fp == nullptr) return;

  ByteStream& s = *t.font_fp;
  int status = -1;
  bool known = false;
  s.seek(0);
  uint32_t b0 = getuint(s, 1);
  uint32_t b1 = getuint(s, 1);
  if (b0 == PK_PRE && b1 == PK_ID) {
    known = true;
    e.font_format = FMT_PK;
    e.charproc = charpk;
    status = readpk(d);
  } else if (b0 == GF_PRE && b1 == GF_ID) {
    known = true;
    e.font_format = FMT_GF;
    e.charproc = chargf;
    status = readgf(d);
  } else {
    s.seek(0);
    if (getuint(s, 4) == PXL_ID) {
      known = true;
      e.font_format = FMT_PXL;
      e.charproc = charpxl;
      status = readpxl(d);
    }
  }
  if (!known || status != 0) {
    fatal(d, fmt("reldfont():  Font file [%s] is not a valid GF, PK, or PXL file", e.file_name.c_str()));
  }
}

int readpk(Driver& d) {
  ByteStream& s = fp(d);
  font_entry& e = cur(d);
  s.seek(0);
  if (getuint(s, 1) != PK_PRE) {
    warning(d, "readpk():  PK font file does not start with PRE byte");
    return -1;
  }
  if (getuint(s, 1) != PK_ID) {
    warning(d, "readpk():  PK font file PRE byte not followed by ID byte");
    return -1;
  }
  const uint32_t k = getuint(s, 1);
  if (!s.seek_rel(static_cast<int64_t>(k))) {
    warning(d, "readpk():  PK font file has garbled comment string");
    return -1;
  }
  e.file_design_size = static_cast<int32_t>(getuint(s, 4));
  checksum_test(d, "readpk", getuint(s, 4));
  e.hppp = static_cast<int32_t>(getuint(s, 4));
  e.vppp = static_cast<int32_t>(getuint(s, 4));
  e.min_m = e.max_m = e.min_n = e.max_n = 0;
  e.file_mag = resolution_mag(e.hppp);

  skpkspec(d);
  // Every packet moves the stream forward by at least its preamble, and at
  // the end of the file the flag reads as all ones (a long-form packet with a
  // character code too big), so the loop ends on every file.
  for (;;) {
    const int64_t p = s.tell();
    const uint32_t f = getuint(s, 1);
    if (f == PK_POST) return 0;
    uint32_t pl, cc, w;
    int32_t dx, dy;
    int16_t wp, hp, xoffp, yoffp;
    int64_t after_cc;
    switch (f & 7u) {
      case 0:
      case 1:
      case 2:
      case 3:
        pl = (f & 3u) * 256u + getuint(s, 1);
        cc = getuint(s, 1);
        after_cc = s.tell();
        w = getuint(s, 3);
        dx = static_cast<int32_t>(getuint(s, 1) * 65536u);
        dy = 0;
        wp = static_cast<int16_t>(getuint(s, 1));
        hp = static_cast<int16_t>(getuint(s, 1));
        xoffp = static_cast<int16_t>(getsint(s, 1));
        yoffp = static_cast<int16_t>(getsint(s, 1));
        break;
      case 4:
      case 5:
      case 6:
        pl = (f & 3u) * 65536u + getuint(s, 2);
        cc = getuint(s, 1);
        after_cc = s.tell();
        w = getuint(s, 3);
        dx = static_cast<int32_t>(getuint(s, 2) * 65536u);
        dy = 0;
        wp = wrap16(static_cast<int32_t>(getuint(s, 2)));
        hp = wrap16(static_cast<int32_t>(getuint(s, 2)));
        xoffp = wrap16(getsint(s, 2));
        yoffp = wrap16(getsint(s, 2));
        break;
      default:
        pl = getuint(s, 4);
        cc = getuint(s, 4);
        after_cc = s.tell();
        w = getuint(s, 4);
        dx = getsint(s, 4);
        dy = getsint(s, 4);
        wp = wrap16(static_cast<int32_t>(getuint(s, 4)));
        hp = wrap16(static_cast<int32_t>(getuint(s, 4)));
        xoffp = wrap16(getsint(s, 4));
        yoffp = wrap16(getsint(s, 4));
        break;
    }
    if (cc >= 256) {
      warning(d, "readpk():  PK font file character number is too big for me");
      return -1;
    }
    char_record& c = e.chars[cc];
    c.raster.reset();
    c.raster_words = 0;
    c.wp = wp;
    c.hp = hp;
    c.xoffp = xoffp;
    c.yoffp = yoffp;
    c.dx = dx;
    c.dy = dy;
    // The 3-byte widths of the short forms cannot carry a sign; the 4-byte
    // width of the long form is a signed fix_word.
    c.tfm_width =
        (f & 7u) == 7 ? tfm_scaled(static_cast<int32_t>(w), e.scaled_size) : tfm_scaled(int64_t{w}, e.scaled_size);
    c.pixel_width = escapement(dx);
    c.file_pos = p > INT32_MAX ? INT32_MAX : static_cast<int32_t>(p);

    s.seek(after_cc + static_cast<int64_t>(pl));
    skpkspec(d);
  }
}

int readgf(Driver& d) {
  ByteStream& s = fp(d);
  font_entry& e = cur(d);
  if (!s.seek_end(-4)) {
    warning(d, "readgf():  FSEEK() failed--GF font file may be empty");
    return -1;
  }
  int c = s.getc();
  while (c == GF_TRAILER) {
    if (!s.seek_rel(-2)) {
      warning(d, "readgf():  FSEEK() failed to find GF font file EOF trailer bytes");
      return -1;
    }
    c = s.getc();
  }
  if (c != static_cast<int>(GF_ID)) {
    warning(d, "readgf():  GF font file ID byte not found");
    return -1;
  }
  if (!s.seek_rel(-6)) {
    warning(d, "readgf():  FSEEK() failed to find GF font file POSTPOST byte");
    return -1;
  }
  if (getuint(s, 1) != GF_POST_POST) {
    warning(d, "readgf():  GF font file POSTPOST byte not found");
    return -1;
  }
  const int32_t q = getsint(s, 4);
  if (!s.seek(q)) {
    warning(d, "readgf():  FSEEK() failed to find postamble in GF font file");
    return -1;
  }
  if (getuint(s, 1) != GF_POST) {
    warning(d, "readgf():  GF font file POST byte not found");
    return -1;
  }
  (void)getuint(s, 4);  // pointer to the last EOC
  e.file_design_size = static_cast<int32_t>(getuint(s, 4));
  checksum_test(d, "readgf", getuint(s, 4));
  e.hppp = static_cast<int32_t>(getuint(s, 4));
  e.vppp = static_cast<int32_t>(getuint(s, 4));
  e.min_m = getsint(s, 4);
  e.max_m = getsint(s, 4);
  e.min_n = getsint(s, 4);
  e.max_n = getsint(s, 4);
  e.file_mag = resolution_mag(e.hppp);

  for (;;) {
    const uint32_t op = getuint(s, 1);
    if (op == GF_NO_OP) continue;
    if (op != GF_CHAR_LOC && op != GF_CHAR_LOC0) break;
    const uint32_t cc = getuint(s, 1);
    int32_t dx, dy;
    if (op == GF_CHAR_LOC) {
      dx = getsint(s, 4);
      dy = getsint(s, 4);
    } else {
      dx = static_cast<int32_t>(getuint(s, 1) * 65536u);
      dy = 0;
    }
    const uint32_t w = getuint(s, 4);
    const int32_t p = getsint(s, 4);
    if (cc >= 256) {
      warning(d, "readgf():  GF font file character number is too big for me");
      return -1;
    }
    char_record& r = e.chars[cc];
    r.dx = dx;
    r.dy = dy;
    r.tfm_width = tfm_scaled(static_cast<int32_t>(w), e.scaled_size);
    r.pixel_width = escapement(dx);
    r.file_pos = p;
  }

  for (int code = 0; code < 256; ++code) {
    if (e.chars[static_cast<size_t>(code)].file_pos >= 0) chargf(d, code, nullptr);
  }
  return 0;
}

int readpxl(Driver& d) {
  ByteStream& s = fp(d);
  font_entry& e = cur(d);
  if (!s.seek_end(-20)) {
    warning(d, "readpxl():  FSEEK() failed--PXL font file may be empty");
    return -1;
  }
  checksum_test(d, "readpxl", getuint(s, 4));
  e.file_mag = static_cast<int32_t>(getuint(s, 4));
  e.file_design_size = static_cast<int32_t>(getuint(s, 4));
  const int64_t dir = 4 * static_cast<int64_t>(getuint(s, 4));
  if (!s.seek(dir)) {
    warning(d, "readpxl():  FSEEK() did not find PXL font file character directory");
    return -1;
  }
  for (size_t code = 0; code < 128; ++code) {
    char_record& c = e.chars[code];
    c.wp = wrap16(static_cast<int32_t>(getuint(s, 2)));
    c.hp = wrap16(static_cast<int32_t>(getuint(s, 2)));
    c.xoffp = wrap16(getsint(s, 2));
    c.yoffp = wrap16(getsint(s, 2));
    const int64_t pos = 4 * static_cast<int64_t>(getuint(s, 4));
    // Beyond the 32-bit range nothing of the file can be reached anyway; the
    // position stays at the far end, where reads give all ones.
    c.file_pos = pos > INT32_MAX ? INT32_MAX : static_cast<int32_t>(pos);
    c.tfm_width = tfm_scaled(static_cast<int32_t>(getuint(s, 4)), e.scaled_size);
    c.dx = 0;
    c.dy = 0;
    c.pixel_width = wrap16(sat32(static_cast<double>(static_cast<int32_t>(c.tfm_width)) * d.dvi.conv + 0.5));
    c.raster.reset();
    c.raster_words = 0;
  }
  return 0;
}

void skpkspec(Driver& d) {
  ByteStream& s = fp(d);
  int c = s.getc();
  // Lengths only move forward, and at the end of the file the byte is -1,
  // which ends the loop.
  while (c >= static_cast<int>(PK_XXX1) && c != static_cast<int>(PK_POST)) {
    const uint32_t op = static_cast<uint32_t>(c);
    if (op < PK_YYY) {
      s.seek_rel(static_cast<int64_t>(getuint(s, op - PK_XXX1 + 1)));
    } else if (op == PK_YYY) {
      s.seek_rel(4);
    } else if (op != PK_NO_OP) {
      fatal(d, fmt("skpkspec():  Bad PK font file [%s]", cur(d).file_name.c_str()));
    }
    c = s.getc();
  }
  s.ungetc(c);
}

void skgfspec(Driver& d) {
  ByteStream& s = fp(d);
  int c = s.getc();
  while (c >= static_cast<int>(GF_XXX1) && c != static_cast<int>(GF_POST)) {
    const uint32_t op = static_cast<uint32_t>(c);
    if (op < GF_YYY) {
      s.seek_rel(static_cast<int64_t>(getuint(s, op - GF_XXX1 + 1)));
    } else if (op == GF_YYY) {
      s.seek_rel(4);
    } else if (op != GF_NO_OP) {
      fatal(d, fmt("skgfspec():  Bad GF font file [%s]", cur(d).file_name.c_str()));
    }
    c = s.getc();
  }
  s.ungetc(c);
}
