// Glyph rasters: allocation on first use, the row buffer and its store, and
// the PK and PXL decoders.
#include <algorithm>
#include <cstring>
#include <new>

#include "core/driver.h"
#include "fonts/fonts.h"
#include "raster/masks.h"

namespace {

ByteStream& fp(Driver& d) { return *d.fonts.font_fp; }

// Next byte of the PK packet being decoded. At the end of the packet or of
// the file it gives 0 and notes the end, so that no decoding loop can run on
// past the character's data.
int pkbyte(Driver& d) {
  GlyphState& g = d.fonts.glyph;
  ByteStream& s = fp(d);
  if (g.packet_end >= 0 && s.tell() >= g.packet_end) {
    g.pk_ended = true;
    return 0;
  }
  const int c = s.getc();
  if (c < 0) {
    g.pk_ended = true;
    return 0;
  }
  return c;
}

// Common start of the PK and PXL decoders: 1 to go on decoding, else the
// result to return.
int common_start(Driver& d, const char_record& e, const char* notfound, const char* seekfail, int16_t& result) {
  result = 0;
  if (e.wp <= 0 || e.hp <= 0) return 0;
  if (e.file_pos < 0) {
    warning(d, notfound);
    result = -1;
    return 0;
  }
  if (!fp(d).seek(e.file_pos)) {
    warning(d, seekfail);
    result = -1;
    return 0;
  }
  return 1;
}

// Pixels first .. first + count - 1 of a word counted from the left: with k
// free bits left in the word, bits k - 1 down to k - count.
inline uint32_t runmask(int k, int count) {
  return lowbits[static_cast<size_t>(k)] & ~lowbits[static_cast<size_t>(k - count)];
}

// Raster memory of all glyphs in memory at once, in words (256 MB). Glyph
// boxes come from the font file: a damaged one can declare 1024 x 32767 words
// for each code of each font, which no machine has; real fonts use a few
// thousand words each.
constexpr int64_t RASTER_LIMIT_WORDS = int64_t{64} << 20;
constexpr int32_t RASTER_CHECK_WORDS = 1 << 16;

int64_t raster_in_memory(const Driver& d) {
  int64_t sum = 0;
  for (const font_entry* f = d.fonts.font_list.get(); f != nullptr; f = f->next.get()) {
    for (const char_record& c : f->chars) {
      if (c.raster) sum += c.raster_words;
    }
  }
  return sum;
}

}  // namespace

void loadchar(Driver& d, uint32_t code) {
  FontTable& t = d.fonts;
  font_entry* f = t.cur_font;
  if (f == nullptr) return;
  const int ch = static_cast<int>(code & 0xFFu);
  char_record& e = f->chars[static_cast<size_t>(ch)];
  if (e.wp <= 0 || e.hp <= 0) return;
  // At most 1024 words a row and 32767 rows: within 32 bits.
  const int32_t words = ((e.wp + 31) / 32) * e.hp;
  // A box the file declares far beyond any real glyph counts as memory that
  // cannot be had once all rasters together would pass RASTER_LIMIT_WORDS;
  // only large requests pay for the count.
  const bool too_much = words >= RASTER_CHECK_WORDS && raster_in_memory(d) + words > RASTER_LIMIT_WORDS;
  e.raster.reset(too_much ? nullptr : new (std::nothrow) uint32_t[static_cast<size_t>(words)]());
  if (!e.raster) {
    fatal(d, fmt("loadchar():  Could not allocate %ld words of raster space--used %ld words so far",
                 static_cast<long>(words), static_cast<long>(t.glyph.rasterused)));
  }
  e.raster_words = words;
  t.glyph.rasterused = t.glyph.rasterused > INT32_MAX - words ? INT32_MAX : t.glyph.rasterused + words;

  if (t.last_opened != f) openfont(d, f->font_name);
  if (t.font_fp != nullptr && f->charproc != nullptr) f->charproc(d, ch, putrow);
}

void putrow(Driver& d, int code, int r) {
  char_record& e = d.fonts.cur_font->chars[static_cast<size_t>(code & 0xFF)];
  if (!e.raster || r < 0 || r >= e.hp) return;
  const int n = (e.wp + 31) / 32;
  if (static_cast<int64_t>(r + 1) * n > e.raster_words) return;
  const int m = std::min(n, ROWBUF_WORDS);
  std::memcpy(&e.raster[static_cast<size_t>(r) * static_cast<size_t>(n)], d.fonts.glyph.rowbuf.data(),
              static_cast<size_t>(m) * sizeof(uint32_t));
}

void zerorow(Driver& d) {
  GlyphState& g = d.fonts.glyph;
  const size_t n = std::min<size_t>(g.rowwords, ROWBUF_WORDS);
  std::fill_n(g.rowbuf.begin(), n, 0u);
}

bool getbit(Driver& d) {
  GlyphState& g = d.fonts.glyph;
  g.pk_mask = static_cast<uint8_t>(g.pk_mask >> 1);
  if (g.pk_mask == 0) {
    g.pk_byte = static_cast<uint8_t>(pkbyte(d));
    g.pk_mask = 128;
  }
  return (g.pk_byte & g.pk_mask) != 0;
}

int getnyb(Driver& d) {
  GlyphState& g = d.fonts.glyph;
  if (g.pk_mask == 0) {
    g.pk_byte = static_cast<uint8_t>(pkbyte(d));
    g.pk_mask = 1;
    return g.pk_byte >> 4;
  }
  g.pk_mask = 0;
  return g.pk_byte & 0x0F;
}

// A packed number of the PK run-length code. Repeat counts (nybbles 14 and
// 15) are taken in a loop, not by recursion: a damaged packet may hold any
// number of them. A 14 awaits the next number as its repeat count; the value
// returned is the first number that no 14 is waiting for.
int32_t packednum(Driver& d) {
  GlyphState& g = d.fonts.glyph;
  const int32_t dyn_f = g.dyn_f;
  int32_t waiting = 0;  // 14s still waiting for their repeat count
  for (;;) {
    int32_t value;
    int i = getnyb(d);
    if (g.pk_ended) return 0;
    if (i == 0) {
      // The leading zeros say how many more nybbles follow the first
      // non-zero one; beyond 7 the number would not fit in 32 bits.
      int zeros = 0;
      int j;
      do {
        ++zeros;
        j = getnyb(d);
        if (g.pk_ended) return 0;
      } while (j == 0 && zeros <= 7);
      if (zeros > 7) {
        g.pk_toolong = true;
        return 0;
      }
      uint64_t v = static_cast<uint64_t>(j);
      for (int k = 0; k < zeros; ++k) v = 16 * v + static_cast<uint64_t>(getnyb(d));
      if (g.pk_ended) return 0;
      const int64_t r = static_cast<int64_t>(v) - 15 * int64_t{dyn_f} + 193;
      value = r > INT32_MAX ? INT32_MAX : static_cast<int32_t>(r);
    } else if (i <= dyn_f) {
      value = i;
    } else if (i < 14) {
      value = 16 * i + getnyb(d) - 15 * (dyn_f + 1);
      if (g.pk_ended) return 0;
    } else {
      if (i == 14) {
        ++waiting;
      } else {
        g.repeat_count = 1;
      }
      continue;
    }
    if (waiting == 0) return value;
    g.repeat_count = value;
    --waiting;
  }
}

int16_t charpxl(Driver& d, int code, RowFn rowfn) {
  const char_record& e = d.fonts.cur_font->chars[static_cast<size_t>(code & 0xFF)];
  int16_t result;
  if (!common_start(d, e, "charpxl():  Requested character not found in PXL font file",
                    "charpxl():  FSEEK() failure for PXL font file character raster", result)) {
    return result;
  }
  if (rowfn == nullptr) return 0;
  GlyphState& g = d.fonts.glyph;
  const int words = (e.wp + 31) / 32;
  if (words > ROWBUF_WORDS) {
    warning(d, "charpxl():  PXL font file character too wide for me");
    return -1;
  }
  g.rowwords = static_cast<uint16_t>(words);
  ByteStream& s = fp(d);
  // Past the end of the file every word reads as all ones, as getuint gives
  // it; once the end is met the rest of the raster is filled so, without a
  // read for each byte of a box the file may declare far larger than itself.
  bool ended = false;
  for (int r = 0; r < e.hp; ++r) {
    for (int j = 0; j < words; ++j) {
      uint32_t v = 0;
      for (int k = 0; k < 4 && !ended; ++k) {
        const int c = s.getc();
        ended = c < 0;
        v = (v << 8) | static_cast<uint32_t>(c & 0xFF);
      }
      g.rowbuf[static_cast<size_t>(j)] = ended ? 0xFFFFFFFFu : v;
    }
    rowfn(d, code, r);
  }
  return 0;
}

int16_t charpk(Driver& d, int code, RowFn rowfn) {
  const char_record& e = d.fonts.cur_font->chars[static_cast<size_t>(code & 0xFF)];
  int16_t result;
  if (!common_start(d, e, "charpk():  Requested character not found in PK font file",
                    "charpk():  FSEEK() failure for PK font file character raster", result)) {
    return result;
  }
  GlyphState& g = d.fonts.glyph;
  ByteStream& s = fp(d);
  const int32_t wp = e.wp;
  const int32_t hp = e.hp;
  const int words = (wp + 31) / 32;
  if (words > ROWBUF_WORDS) {
    warning(d, "charpk():  PK font file character too wide for me");
    return -1;
  }
  g.rowwords = static_cast<uint16_t>(words);

  const int64_t flagpos = s.tell();
  const uint32_t flag = getuint(s, 1);
  g.dyn_f = static_cast<uint8_t>((flag >> 4) & 0x0F);
  bool black = (flag & 8u) != 0;
  int64_t pl;
  int64_t skip;
  int64_t ccend;  // the packet length counts from the end of the character code
  switch (flag & 7u) {
    case 0:
    case 1:
    case 2:
    case 3:
      pl = (flag & 3u) * 256 + getuint(s, 1);
      skip = 9;
      ccend = flagpos + 3;
      break;
    case 4:
    case 5:
    case 6:
      pl = (flag & 3u) * 65536 + getuint(s, 2);
      skip = 14;
      ccend = flagpos + 4;
      break;
    default:
      pl = getuint(s, 4);
      skip = 32;
      ccend = flagpos + 9;
      break;
  }
  if (!s.seek_rel(skip)) {
    warning(d, "charpk():  FSEEK() failure for PK font file character raster");
    return -1;
  }
  g.packet_end = ccend + pl;
  g.pk_ended = false;
  g.pk_toolong = false;
  g.pk_mask = 0;
  g.pk_byte = 0;

  const char* const fewer = "charpk():  Bad PK font file--fewer bits than required";
  const char* const more = "charpk():  Bad PK font file--more bits than required";
  int16_t status = 0;

  if (g.dyn_f == 14) {
    for (int32_t r = 0; r < hp && status == 0; ++r) {
      if (rowfn) zerorow(d);
      for (int32_t x = 0; x < wp; ++x) {
        if (getbit(d)) g.rowbuf[static_cast<size_t>(x >> 5)] |= pelbit[static_cast<size_t>(x & 31)];
      }
      if (g.pk_ended) {
        warning(d, fewer);
        status = -1;
      } else if (rowfn) {
        rowfn(d, code, r);
      }
    }
    g.packet_end = -1;
    return status;
  }

  g.repeat_count = 0;
  int32_t rows_left = hp;
  int32_t cols_left = wp;
  int word = 0;
  int k = 32;  // free bits of the current word
  if (rowfn) zerorow(d);
  while (rows_left > 0) {
    int32_t count = packednum(d);
    if (g.pk_toolong) {
      warning(d, more);
      status = -1;
      break;
    }
    if (g.pk_ended) {
      warning(d, fewer);
      status = -1;
      break;
    }
    while (count > 0) {
      if (count < k && count < cols_left) {
        if (black) g.rowbuf[static_cast<size_t>(word)] |= runmask(k, count);
        k -= count;
        cols_left -= count;
        count = 0;
      } else if (k < cols_left) {
        if (black) g.rowbuf[static_cast<size_t>(word)] |= lowbits[static_cast<size_t>(k)];
        ++word;
        count -= k;
        cols_left -= k;
        k = 32;
      } else {
        if (black) g.rowbuf[static_cast<size_t>(word)] |= runmask(k, cols_left);
        // Copies beyond the last row are never stored.
        const int64_t copies = static_cast<int64_t>(g.repeat_count) + 1;
        if (rowfn) {
          const int64_t stored = std::min<int64_t>(copies, rows_left);
          for (int64_t c = 0; c < stored; ++c) {
            rowfn(d, code, hp - rows_left);
            --rows_left;
          }
        } else {
          rows_left = copies >= rows_left ? 0 : rows_left - static_cast<int32_t>(copies);
        }
        g.repeat_count = 0;
        word = 0;
        k = 32;
        if (rowfn) zerorow(d);
        count -= cols_left;
        cols_left = wp;
        if (rows_left <= 0) {
          // What is left of the run would fill whole rows below the glyph and
          // end inside a row unless it is a multiple of the width.
          if (count % wp != 0) cols_left = wp - count % wp;
          count = 0;
        }
      }
    }
    black = !black;
  }
  if (status == 0 && cols_left != wp) {
    warning(d, more);
    status = -1;
  }
  g.packet_end = -1;
  return status;
}
