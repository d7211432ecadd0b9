// The program's resources as data: the menu of the main window, its icon and
// the two dialog templates. The platform layer builds its widgets from them.
#pragma once

#include <array>
#include <cstdint>
#include <span>

// Menu, resource 1. "~" marks the mnemonic letter.
enum class MenuKind : uint8_t { Item, Separator, Submenu, Help };
struct MenuItem {
  MenuKind kind;
  const char* text;
  int16_t id;
  bool disabled;
  std::span<const MenuItem> items;  // a submenu's items
};
std::span<const MenuItem> mainmenu();

// Dialog templates. Positions and sizes are in dialog units, (x, y) the
// lower-left corner, y growing upward; an id of -1 marks a control that is
// never addressed. Controls come in tab order.
enum class CtlClass : uint8_t { Static, Icon, Button, EntryField, ListBox };
enum : uint32_t {
  CS_GROUP = 1u << 0,
  CS_TABSTOP = 1u << 1,
  CS_CENTER = 1u << 2,   // centred text
  CS_DEFAULT = 1u << 3,  // default push button
  CS_AUTOSCROLL = 1u << 4,
  CS_MARGIN = 1u << 5,
};
struct DlgControl {
  CtlClass cls;
  const char* text;
  int16_t id;
  int16_t x, y, cx, cy;
  uint32_t style;
};
struct DlgTemplate {
  int16_t id;
  const char* title;  // nullptr: no title bar
  int16_t x, y, cx, cy;
  std::span<const DlgControl> controls;
};
const DlgTemplate& dlgtemplate(int16_t id);

// Icon, resource 1: 32 x 32 pels, one bit per pel, rows top first, the most
// significant bit of each 32-bit row leftmost. A set bit of mask is part of the
// icon (opaque); a set bit of image is ink.
inline constexpr int ICON_SIZE = 32;
struct Icon {
  std::array<uint32_t, ICON_SIZE> mask;
  std::array<uint32_t, ICON_SIZE> image;
};
const Icon& appicon();

inline constexpr const char* ABOUT_DESCRIPTION = "A previewer for the DVI files of TeX";
inline constexpr const char* ABOUT_AUTHOR = "Written by the tavrin developers, 2026";
