// Fonts made ahead of the pages. The postamble names every font of the
// document, so the ones that neither the font tree nor the TeX installation
// holds at the size they are shown at are known before the first page; they
// are made with mktexpk all at once, up to one process per core, while the
// front end's callback shows the progress.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fonts/fontrec.h"

struct Driver;

// A font definition as the maker needs it.
struct FontWant {
  std::string name;  // area followed by name
  uint8_t area_len = 0;
  uint32_t scaled = 0;
  uint32_t design = 0;
};

struct MakeJob {
  std::string name;
  int32_t dpi = 0;
  bool operator==(const MakeJob&) const = default;
};

// Whether fonts are asked of the TeX installation: texfonts is still the
// built-in tree, PK files are among the formats looked for, and this program
// was built with kpathsea.
bool usekpse(const Driver& d);

// The fonts of the open document, in definition order.
std::vector<FontWant> docfonts(const Driver& d);

// The fonts among wants that must be made to show them at viewmag: plain
// names without an area, not in the font tree nor the installation at the
// exact size, not tried before in this run; each (name, dpi) once, in the
// order of wants, and at most 200 of them (the others are recorded as not
// made). Empty when making is off.
std::vector<MakeJob> makelist(Driver& d, const std::vector<FontWant>& wants, int32_t viewmag);

// Runs mktexpk for every job, at most procs at a time (0: one per core), and
// records each outcome (tex_record). progress, when set, is called whenever
// something changes and at least every 50 ms while fonts are being made; when
// it returns false the processes are stopped and the fonts not yet made are
// recorded as cancelled. Returns false when stopped.
bool makefonts(const std::vector<MakeJob>& jobs, const MakeProgress& progress, unsigned procs = 0);

// makelist and makefonts with the front end's callback of d.
void makeahead(Driver& d, const std::vector<FontWant>& wants, int32_t viewmag);
