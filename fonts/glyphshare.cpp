// Glyphs decoded once for the renderer's threads, and the font tables they
// draw with.
#include "fonts/glyphshare.h"

#include <new>
#include <sstream>

#include "core/driver.h"
#include "fonts/fonts.h"

GlyphShare::GlyphShare(Driver& origin) : params_(origin.params) {
  int32_t i = 0;
  for (font_entry* f = origin.fonts.font_list.get(); f != nullptr; f = f->next.get()) {
    if (f->kind != FontKind::bitmap) continue;
    auto font = std::make_unique<Font>();
    font->entry = f;
    fonts_.push_back(std::move(font));
    f->share_index = i++;
  }
  // Quiet off: a decode that would warn shows itself by writing.
  params_.quiet = false;
  params_.logflag = false;
  params_.dbgflags = 0;
}

GlyphShare::~GlyphShare() = default;

std::unique_ptr<Driver> GlyphShare::takescratch() {
  {
    std::lock_guard<std::mutex> lock(scratch_mu_);
    if (!scratch_.empty()) {
      std::unique_ptr<Driver> d = std::move(scratch_.back());
      scratch_.pop_back();
      return d;
    }
  }
  auto d = std::make_unique<Driver>();
  d->params = params_;
  return d;
}

void GlyphShare::givescratch(std::unique_ptr<Driver> d) {
  std::lock_guard<std::mutex> lock(scratch_mu_);
  try {
    scratch_.push_back(std::move(d));
  } catch (const std::bad_alloc&) {
    // The Driver goes; the next decode makes another.
  }
}

std::shared_ptr<uint32_t[]> GlyphShare::get(int32_t i, int ch) {
  if (i < 0 || static_cast<size_t>(i) >= fonts_.size()) return nullptr;
  Font& font = *fonts_[static_cast<size_t>(i)];
  font_entry& f = *font.entry;
  char_record& e = f.chars[static_cast<size_t>(ch & 0xFF)];
  std::lock_guard<std::mutex> lock(font.mu);
  State& st = font.state[static_cast<size_t>(ch & 0xFF)];
  if (st == State::shared) return e.raster;
  if (st == State::refused) return nullptr;
  st = State::refused;
  if (e.wp <= 0 || e.hp <= 0 || f.file_missing || f.charproc == nullptr || f.file_name.empty()) return nullptr;
  bool fresh = false;
  if (!font.stream && !font.unopenable) {
    font.stream = ByteStream::open(f.file_name);
    font.unopenable = font.stream == nullptr;
    fresh = font.stream != nullptr;
  }
  if (!font.stream) return nullptr;
  // A file opened now stays open for the font's next glyphs while fewer
  // than MAXFILES are; else it goes once this glyph is decoded.
  const bool keep = !fresh || open_.fetch_add(1) < MAXFILES;
  if (!keep) open_.fetch_sub(1);
  struct Close {
    Font& font;
    bool keep;
    ~Close() {
      if (!keep) font.stream.reset();
    }
  } close{font, keep};
  const int32_t words = ((e.wp + 31) / 32) * e.hp;
  uint32_t* block = new (std::nothrow) uint32_t[static_cast<size_t>(words)]();
  if (block == nullptr) return nullptr;
  std::unique_ptr<Driver> owned;
  try {
    e.raster.reset(block);
    owned = takescratch();
  } catch (const std::bad_alloc&) {
    e.raster.reset();
    return nullptr;
  }
  e.raster_words = words;
  Driver& scratch = *owned;
  std::ostringstream err, out;
  scratch.diag.err = &err;
  scratch.diag.out = &out;
  bool clean = true;
  try {
    FontFile ff{scratch, f, *font.stream};
    f.charproc(ff, ch & 0xFF, putrow);
  } catch (...) {
    clean = false;
  }
  clean = clean && err.tellp() <= 0 && out.tellp() <= 0;
  scratch.diag.err = nullptr;
  scratch.diag.out = nullptr;
  givescratch(std::move(owned));
  if (!clean) {
    e.raster.reset();
    e.raster_words = 0;
    return nullptr;
  }
  st = State::shared;
  return e.raster;
}

namespace {

void copyentry(font_entry& to, const font_entry& from) {
  to.charproc = from.charproc;
  to.font_number = from.font_number;
  to.checksum = from.checksum;
  to.design_size = from.design_size;
  to.scaled_size = from.scaled_size;
  to.thinspace = from.thinspace;
  to.font_mag = from.font_mag;
  to.file_mag = from.file_mag;
  to.file_design_size = from.file_design_size;
  to.hppp = from.hppp;
  to.vppp = from.vppp;
  to.min_m = from.min_m;
  to.max_m = from.max_m;
  to.min_n = from.min_n;
  to.max_n = from.max_n;
  to.font_format = from.font_format;
  to.kind = from.kind;
  to.local = from.local;
  to.vfwarned = from.vfwarned;
  to.area_len = from.area_len;
  to.name_len = from.name_len;
  to.font_name = from.font_name;
  to.file_name = from.file_name;
  to.file_missing = from.file_missing;
  to.share_index = from.share_index;
  for (size_t c = 0; c < to.chars.size(); ++c) {
    const char_record& a = from.chars[c];
    char_record& b = to.chars[c];
    b.wp = a.wp;
    b.hp = a.hp;
    b.xoffp = a.xoffp;
    b.yoffp = a.yoffp;
    b.file_pos = a.file_pos;
    b.tfm_width = a.tfm_width;
    b.dx = a.dx;
    b.dy = a.dy;
    b.pixel_width = a.pixel_width;
  }
}

}  // namespace

bool clonefonts(Driver& to, const Driver& from, GlyphShare* share) {
  resetfonts(to);
  FontTable& t = to.fonts;
  for (const font_entry* f = from.fonts.font_list.get(); f != nullptr; f = f->next.get()) {
    if (f->kind != FontKind::bitmap || f->local || f->vf || f->outline) {
      resetfonts(to);
      return false;
    }
  }
  std::unique_ptr<font_entry>* tail = &t.font_list;
  for (const font_entry* f = from.fonts.font_list.get(); f != nullptr; f = f->next.get()) {
    *tail = std::make_unique<font_entry>();
    font_entry& e = **tail;
    copyentry(e, *f);
    if (share == nullptr) e.share_index = -1;
    if (from.fonts.cur_font == f) t.cur_font = &e;
    // The list runs newest first, so the first entry of a number is the one
    // the index holds, as addfont leaves it.
    if (e.font_number >= 0 && e.font_number < FONT_INDEX_MAX) {
      const size_t k = static_cast<size_t>(e.font_number);
      if (t.bynumber.size() <= k) t.bynumber.resize(k + 1, nullptr);
      if (t.bynumber[k] == nullptr) t.bynumber[k] = &e;
    }
    tail = &e.next;
  }
  t.subst = from.fonts.subst;
  t.missing = from.fonts.missing;
  t.share = share;
  return true;
}
