#include "support/fontsupport.h"

#include "driver/run.h"

namespace tt {

font_entry& add_font(Driver& d, const std::string& name, int32_t font_mag, uint8_t area_len) {
  auto e = std::make_unique<font_entry>();
  e->font_name = name;
  e->font_mag = font_mag;
  e->area_len = area_len;
  e->name_len = static_cast<uint8_t>((name.size() - area_len) & 0xFF);
  e->next = std::move(d.fonts.font_list);
  d.fonts.font_list = std::move(e);
  return *d.fonts.font_list;
}

void open_font(Driver& d, font_entry& e) {
  d.fonts.cur_font = &e;
  openfont(d, e.font_name);
}

int slot_of(const Driver& d, const font_entry& e) {
  if (e.font_file == nullptr) return 0;
  for (int i = 1; i <= MAXFILES; ++i) {
    if (d.fonts.open_files[static_cast<size_t>(i)].stream.get() == e.font_file) return i;
  }
  return 0;
}

std::string FontTree::add(const std::string& fixture_rel, const std::string& rel) const {
  return dir.write(rel, read_file(fixture("fonts/" + fixture_rel)));
}

void use_tree(TestDriver& t, const FontTree& tree) {
  Params& p = t.d.params;
  p.quiet = false;
  p.texfonts = tree.root();
  p.texinputs = tree.root();
  p.subfile = tree.root() + "none.sub";
  p.subbase = "no-such-substitution-file";
  fontorder(t.d);
}

}  // namespace tt
