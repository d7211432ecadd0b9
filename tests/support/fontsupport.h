// Helpers for the font table tests: entries made without reading a file, and
// font trees in the layout <root>/<r>/<name>.pk built from fixture fonts.
#pragma once

#include <cstdint>
#include <string>

#include "fonts/fonts.h"
#include "support/support.h"

namespace tt {

// A font entry put at the head of the font list, as readfont puts it, with
// the given name (area included) and magnification number.
font_entry& add_font(Driver& d, const std::string& name, int32_t font_mag = 550, uint8_t area_len = 0);

// Makes e the current font and opens its file.
void open_font(Driver& d, font_entry& e);

// Slot of the open-file table holding e's file, 0 when none does.
int slot_of(const Driver& d, const font_entry& e);

// A temporary font tree. root() ends in "/".
class FontTree {
 public:
  // Copies the fixture font file fixture_rel (under tests/fixtures/fonts/)
  // to rel in the tree; returns the full path.
  std::string add(const std::string& fixture_rel, const std::string& rel) const;
  std::string root() const { return dir.str() + "/"; }
  TempDir dir;
};

// A test driver set up for font lookup in tree: warnings shown, texfonts the
// tree, the format order of the default FONTLIST, and no substitution file
// to be found unless the test writes one.
void use_tree(TestDriver& t, const FontTree& tree);

}  // namespace tt
