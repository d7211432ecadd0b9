// The font table: one entry per font definition of the postamble, newest
// first, and the magnification number each font is shown at.
#include <cmath>
#include <new>

#include "core/driver.h"
#include "dvi/fntdef.h"
#include "fonts/fonts.h"

void readfont(Driver& d, uint32_t k) { addfont(d, readfntdef(*d.dvi.dvifp, k)); }

void addfont(Driver& d, FontDef def) {
  std::unique_ptr<font_entry> e;
  try {
    e = std::make_unique<font_entry>();
  } catch (const std::bad_alloc&) {
    fatal(d, "readfont():  No allocable memory space left for font_entry");
  }
  FontTable& t = d.fonts;
  e->next = std::move(t.font_list);
  t.font_list = std::move(e);
  font_entry& f = *t.font_list;
  t.cur_font = &f;

  f.font_number = static_cast<int32_t>(def.k);
  if (f.font_number >= 0 && f.font_number < FONT_INDEX_MAX) {
    const size_t k = static_cast<size_t>(f.font_number);
    if (t.bynumber.size() <= k) t.bynumber.resize(k + 1, nullptr);
    t.bynumber[k] = &f;
  }
  f.checksum = def.checksum;
  f.scaled_size = static_cast<int32_t>(def.scaled);
  f.design_size = static_cast<int32_t>(def.design);
  f.area_len = def.area_len;
  f.name_len = static_cast<uint8_t>(def.name.size() - def.area_len);
  f.font_name = std::move(def.name);
  f.thinspace = static_cast<int32_t>(def.scaled / 6u);

  reldfont(d, f);
}

font_entry* findfont(Driver& d, int32_t k) {
  const std::vector<font_entry*>& index = d.fonts.bynumber;
  if (k >= 0 && static_cast<size_t>(k) < index.size() && index[static_cast<size_t>(k)] != nullptr) {
    return index[static_cast<size_t>(k)];
  }
  for (font_entry* f = d.fonts.font_list.get(); f != nullptr; f = f->next.get()) {
    if (f->font_number == k && !f->local) return f;
  }
  return nullptr;
}

int32_t compute_font_mag(Driver& d, const font_entry& e) {
  return fontmag(d, drawmag(d.params), static_cast<uint32_t>(e.scaled_size), static_cast<uint32_t>(e.design_size));
}

int32_t fontmag(Driver& d, int32_t viewmag, uint32_t s, uint32_t ds) {
  const double a = static_cast<double>(static_cast<uint32_t>(viewmag)) * PER_NATURAL_MAG;
  const double b = nearestmag(d, static_cast<int32_t>(d.dvi.dvimag)) * a;
  // A design size of 0 leaves s/d undefined; such a font is shown at its
  // design size (q = 1000) rather than at an arbitrary extreme.
  uint32_t q = 1000;
  if (ds != 0) {
    const double r = static_cast<double>(s) / static_cast<double>(ds) * 1000.0 + 0.5;
    q = r >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(r);
  }
  // nearestmag reads its argument as an unsigned magnification number.
  const double mq = nearestmag(d, static_cast<int32_t>(q));
  return sat32(mq * b * static_cast<double>(NATURAL_MAG) + 0.5);
}

void resetfonts(Driver& d) {
  closeall(d);
  release_fonts(d);
  FontTable& t = d.fonts;
  t.rasterused = 0;
  t.missing.clear();
}

void reloadfonts(Driver& d) {
  FontTable& t = d.fonts;
  closefonts(d);
  for (font_entry* e = t.font_list.get(); e != nullptr; e = e->next.get()) {
    t.cur_font = e;
    t.last_opened = nullptr;
    reldfont(d, *e);
  }
  t.cur_font = nullptr;
}

void release_fonts(Driver& d) {
  FontTable& t = d.fonts;
  t.cur_font = nullptr;
  t.last_opened = nullptr;
  t.font_fp = nullptr;
  // Each entry owns its rasters; font_entry's destructor unlinks the rest of
  // the list iteratively.
  t.bynumber.clear();
  t.font_list.reset();
  t.localfonts = 0;
  t.localfonts_warned = false;
}
