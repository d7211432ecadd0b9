// Glyph rasters: allocation on first use, the row buffer and its store, and
// the common start of the decoders (fonts/pk.cpp, fonts/gf.cpp, fonts/pxl.cpp).
#include <algorithm>
#include <cstring>
#include <new>

#include "core/driver.h"
#include "fonts/fonts.h"
#include "fonts/formats.h"
#include "fonts/glyphshare.h"

namespace {

// Rasters smaller than this share of the raster limit (Params::rasterlimit)
// are not counted against it: only large requests pay for the count, 64K
// words and more under the default limit.
constexpr int64_t RASTER_CHECK_SHARE = 1024;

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

// Common start of the PK and PXL decoders: 1 to go on decoding, else the
// result to return.
int common_start(FontFile& ff, const char_record& e, const char* notfound, const char* seekfail, int16_t& result) {
  result = 0;
  if (e.wp <= 0 || e.hp <= 0) return 0;
  if (e.file_pos < 0) {
    warning(ff.d, notfound);
    result = -1;
    return 0;
  }
  if (!ff.s.seek(e.file_pos)) {
    warning(ff.d, seekfail);
    result = -1;
    return 0;
  }
  return 1;
}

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
  // cannot be had once all rasters together would pass the raster limit.
  const int64_t limit = d.params.rasterlimit;
  const bool counted = words >= limit / RASTER_CHECK_SHARE;
  if (!counted && t.share != nullptr && f->share_index >= 0) {
    e.raster = t.share->get(f->share_index, ch);
    if (e.raster) {
      e.raster_words = words;
      t.rasterused = t.rasterused > INT32_MAX - words ? INT32_MAX : t.rasterused + words;
      return;
    }
  }
  const bool too_much = counted && raster_in_memory(d) + words > limit;
  uint32_t* block = too_much ? nullptr : new (std::nothrow) uint32_t[static_cast<size_t>(words)]();
  try {
    e.raster.reset(block);
  } catch (const std::bad_alloc&) {
    e.raster.reset();  // the block went with the failed control block
  }
  if (!e.raster) {
    fatal(d, fmt("loadchar():  Could not allocate %ld words of raster space--used %ld words so far",
                 static_cast<long>(words), static_cast<long>(t.rasterused)));
  }
  e.raster_words = words;
  t.rasterused = t.rasterused > INT32_MAX - words ? INT32_MAX : t.rasterused + words;

  if (t.last_opened != f) openfont(d, f->font_name);
  if (t.font_fp != nullptr && f->charproc != nullptr) {
    FontFile ff{d, *f, *t.font_fp};
    f->charproc(ff, ch, putrow);
  }
}

void putrow(FontFile& ff, int code, int r) {
  char_record& e = ff.font.chars[static_cast<size_t>(code & 0xFF)];
  if (!e.raster || r < 0 || r >= e.hp) return;
  const int n = (e.wp + 31) / 32;
  if (static_cast<int64_t>(r + 1) * n > e.raster_words) return;
  const int m = std::min(n, ROWBUF_WORDS);
  std::memcpy(&e.raster[static_cast<size_t>(r) * static_cast<size_t>(n)], ff.g.rowbuf.data(),
              static_cast<size_t>(m) * sizeof(uint32_t));
}

void zerorow(FontFile& ff) {
  GlyphState& g = ff.g;
  const size_t n = std::min<size_t>(g.rowwords, ROWBUF_WORDS);
  std::fill_n(g.rowbuf.begin(), n, 0u);
}
