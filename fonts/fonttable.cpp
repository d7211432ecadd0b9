// The font table: one entry per font definition of the postamble, newest
// first, and the magnification number each font is shown at.
#include <cmath>
#include <new>

#include "core/driver.h"
#include "fonts/fonts.h"

void readfont(Driver& d, uint32_t k) {
  ByteStream& s = *d.dvi.dvifp;
  const uint32_t checksum = getuint(s, 4);
  const uint32_t scaled = getuint(s, 4);
  const uint32_t design = getuint(s, 4);
  // a and l are one byte each; at the end of the file a byte reads as all
  // ones, which is 255 here.
  const uint8_t a = static_cast<uint8_t>(getuint(s, 1) & 0xFFu);
  const uint8_t l = static_cast<uint8_t>(getuint(s, 1) & 0xFFu);
  // Area and name together may reach 510 bytes; all of them are kept, since
  // a shortened name would name another file.
  std::string name(static_cast<size_t>(a) + l, '\0');
  if (!name.empty()) getblock(s, reinterpret_cast<uint8_t*>(name.data()), static_cast<unsigned>(name.size()));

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

  f.font_number = static_cast<int32_t>(k);
  f.checksum = checksum;
  f.scaled_size = static_cast<int32_t>(scaled);
  f.design_size = static_cast<int32_t>(design);
  f.area_len = a;
  f.name_len = l;
  f.font_name = std::move(name);
  f.thinspace = static_cast<int32_t>(scaled / 6u);

  reldfont(d, f);
}

font_entry* findfont(Driver& d, int32_t k) {
  for (font_entry* f = d.fonts.font_list.get(); f != nullptr; f = f->next.get()) {
    if (f->font_number == k) return f;
  }
  return nullptr;
}

int32_t compute_font_mag(Driver& d, const font_entry& e) {
  return fontmag(d, d.params.viewmag, static_cast<uint32_t>(e.scaled_size), static_cast<uint32_t>(e.design_size));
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
  t.glyph.rasterused = 0;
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
  t.font_list.reset();
}
