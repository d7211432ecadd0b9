// The font manager: font table, file names and substitution, the open-file
// table, the directory readers and the glyph decoders.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "fonts/fontrec.h"

struct Driver;

// Font table (fonts/fonttable.cpp).
void readfont(Driver& d, uint32_t k);
font_entry* findfont(Driver& d, int32_t k);
int32_t compute_font_mag(Driver& d, const font_entry& e);
// The same for scaled size s and design size ds shown at viewmag.
int32_t fontmag(Driver& d, int32_t viewmag, uint32_t s, uint32_t ds);
// Frees every raster and every entry; the table is left empty.
void release_fonts(Driver& d);
// Empties the whole font table for a new document or at the end of one:
// closes every font file, frees every entry and raster, and forgets the
// current font, the missing fonts and the raster count. The one reset that
// dviinit and dviterm use.
void resetfonts(Driver& d);
// Reads every font's directory again at the current magnification (after a
// change of viewmag): the files are closed first, the entries kept.
void reloadfonts(Driver& d);

// File names and substitution (fonts/fontnames.cpp).
// Candidate paths for prefix, font name and magnification number, in format order.
std::vector<std::string> fontnames(const Driver& d, const std::string& prefix, const std::string& name, int32_t m);
// Dots per inch of magnification number m: the resolution directory of PK and
// GF files.
inline int32_t pkdpi(int32_t m) { return static_cast<int32_t>((static_cast<int64_t>(m) + 3) / 5); }
struct SubstAnswer {
  bool yes = false;
  std::string name;
  int32_t mag = 0;
};
SubstAnswer fontsub(Driver& d, const std::string& name, int32_t m);

// Open-file table (fonts/openfont.cpp).
void openfont(Driver& d, const std::string& name);
void release_block(Driver& d, ByteStream* s);
void closefonts(Driver& d);
// Closes every stream of the table and empties it (dviterm, shutdown).
void closeall(Driver& d);
// The report of a font that has no file: one line, without its line end.
std::string missingline(const MissingFont& m);
// A directory prefix resolved against the start directory when relative.
std::string resolve_dir(const Driver& d, const std::string& dir);

// Directory readers (fonts/reldfont.cpp; each format's in fonts/pk.cpp,
// fonts/gf.cpp, fonts/pxl.cpp).
void reldfont(Driver& d, font_entry& e);
int readpk(Driver& d);
int readgf(Driver& d);
int readpxl(Driver& d);
void skpkspec(Driver& d);
void skgfspec(Driver& d);

// Glyph rasters (fonts/glyph.cpp; each format's decoder in fonts/pk.cpp,
// fonts/gf.cpp, fonts/pxl.cpp).
void loadchar(Driver& d, uint32_t code);
void putrow(Driver& d, int code, int r);
void zerorow(Driver& d);
int16_t charpk(Driver& d, int code, RowFn rowfn);
int16_t charpxl(Driver& d, int code, RowFn rowfn);
int16_t chargf(Driver& d, int code, RowFn rowfn);
bool getbit(Driver& d);
int getnyb(Driver& d);
int32_t packednum(Driver& d);
