// Font records, the font table and the open-file table.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/params.h"
#include "dvi/fntdef.h"
#include "dvi/stream.h"

struct Driver;

inline constexpr int MAXFILES = 12;
inline constexpr int ROWBUF_WORDS = 63;  // 2016 pixels

struct FontFile;
// Row-store routine handed to the glyph decoders: stores the decoder's row
// buffer as row r (0 = top) of the raster of character code of its font.
using RowFn = void (*)(FontFile&, int code, int r);
// Glyph decoder of a font format.
using CharProc = int16_t (*)(FontFile&, int code, RowFn rowfn);

struct char_record {
  int16_t wp = 0;
  int16_t hp = 0;
  int16_t xoffp = 0;
  int16_t yoffp = 0;
  int32_t file_pos = -1;
  uint32_t tfm_width = 0;
  int32_t dx = 0;
  int32_t dy = 0;
  int16_t pixel_width = 0;
  // Rows of ((wp + 31) / 32) words, top row first; empty until loaded.
  // Shared: the renderer's threads draw with one decoded copy (GlyphShare).
  std::shared_ptr<uint32_t[]> raster;
  // Words allocated for raster: rows are stored only within this block.
  int32_t raster_words = 0;
  // An outline font's glyph was rendered at the font's present size (it may
  // have no pixels, and then no raster).
  bool rendered = false;
};

// What a font's characters are: glyph rasters decoded from a bitmap file (PK,
// GF, PXL) or rendered from an outline, or packets of DVI commands (VF).
enum class FontKind : uint8_t { bitmap, outline, virtual_font };

struct font_entry;

// A character's packet: bytes off .. off + len - 1 of its VF file.
struct VfPacket {
  uint32_t off = 0;
  uint32_t len = 0;
  bool present = false;
};

struct OutlineFont;  // fonts/kinds.h

// The packets of a virtual font and the fonts its numbers name.
struct VirtualFont {
  std::shared_ptr<const std::vector<uint8_t>> bytes;  // the VF file
  std::unique_ptr<ByteStream> stream;                 // over bytes: the packets are read through it
  std::array<VfPacket, 256> packets{};
  // The VF's fonts in definition order: number, definition, and the entry in
  // the font table (owned there, marked local) once a packet has selected it.
  struct Local {
    int32_t number = 0;
    FontDef def;  // scaled size already multiplied out
    font_entry* entry = nullptr;
    bool loaded = false;
  };
  std::vector<Local> fonts;
  std::array<int32_t, 256> width_fix{};  // the characters' widths, fix_words of the font's size
};

struct font_entry {
  std::unique_ptr<font_entry> next;
  CharProc charproc = nullptr;
  ByteStream* font_file = nullptr;  // owned by the open-file table
  int32_t font_number = 0;
  uint32_t checksum = 0;
  int32_t design_size = 0;
  int32_t scaled_size = 0;
  int32_t thinspace = 0;
  int32_t font_mag = 0;
  int32_t file_mag = 0;
  int32_t file_design_size = 0;
  int32_t hppp = 0;
  int32_t vppp = 0;
  int32_t min_m = 0, max_m = 0, min_n = 0, max_n = 0;
  uint8_t font_format = 0;
  FontKind kind = FontKind::bitmap;
  // A font defined by a virtual font rather than the document: never found
  // by the document's font numbers.
  bool local = false;
  // A fault of this virtual font was reported (once per font).
  bool vfwarned = false;
  std::unique_ptr<VirtualFont> vf;
  std::shared_ptr<OutlineFont> outline;
  uint8_t area_len = 0;
  uint8_t name_len = 0;
  std::string font_name;  // area followed by name
  std::string file_name;  // path of the file actually opened
  // The file was looked for at this font_mag and not found: no search until
  // reldfont looks again at a new magnification.
  bool file_missing = false;
  // The font's place in FontTable::share, -1 when its glyphs are decoded here.
  int32_t share_index = -1;
  std::array<char_record, 256> chars;

  font_entry() = default;
  font_entry(const font_entry&) = delete;
  font_entry& operator=(const font_entry&) = delete;
  // Unlinks the rest of the list one entry at a time, so that a document
  // with thousands of font definitions does not recurse that deep.
  ~font_entry() {
    while (next) {
      std::unique_ptr<font_entry> rest = std::move(next->next);
      next = std::move(rest);
    }
  }
};

struct FileSlot {
  std::unique_ptr<ByteStream> stream;
  uint16_t uses = 0;
};

// State of the glyph decoding in progress.
struct GlyphState {
  std::array<uint32_t, ROWBUF_WORDS> rowbuf{};
  uint16_t rowwords = 0;
  uint8_t dyn_f = 0;
  int32_t repeat_count = 0;
  uint8_t pk_byte = 0;
  uint8_t pk_mask = 0;      // getbit's mask, and getnyb's pending flag
  int64_t packet_end = -1;  // PK: first byte after the packet being decoded
  bool pk_ended = false;    // PK: a read met the end of the packet or file
  bool pk_toolong = false;  // PK: a packed number with more than 7 leading zeros
};

// What a directory reader or a glyph decoder works on: the font, its file,
// and a decoding state of its own (the run's context only for warnings and
// fatal errors).
struct FontFile {
  Driver& d;
  font_entry& font;
  ByteStream& s;
  GlyphState g{};
};

// A line of the substitution file that names a substitute. Names are places
// in SubstState::text.
struct SubRule {
  int32_t line = 0;
  bool anymag = false;  // "name -> name": applies at every magnification
  int32_t mfrom = 0, mto = 0;
  uint32_t from_off = 0, to_off = 0;
  uint16_t from_len = 0, to_len = 0;
};

// A line that is neither blank nor a substitution: its kept text.
struct SubBad {
  int32_t line = 0;
  uint32_t off = 0, len = 0;
};

struct SubstState {
  bool enabled = true;
  bool loaded = false;  // the file was read, on the first query
  // The file's bytes, every "." already a blank (the lines are read so).
  std::string text;
  std::string name;              // the name under which the file was opened
  std::vector<SubRule> rules;    // in file order
  std::vector<uint32_t> byname;  // rules by name without case, each name's in file order
  std::vector<SubBad> bad;       // in file order
};

// A font of the document for which no file was found at any size: reported
// once per font and document, whatever quiet says.
struct MissingFont {
  std::string name;
  int32_t mag = 0;  // the magnification number it was wanted at
  int32_t dpi = 0;
  std::string where;  // where it was looked for, and what became of making it
};

// Progress of the fonts being made, as the maker hands it to the front end.
struct MakeStatus {
  std::vector<std::string> running;  // "cmr12 at 110 dpi" for each font being made now
  int done = 0;                      // fonts finished, made or not
  int total = 0;
  bool finished = false;  // the last report: every font is done, or making was stopped
};
// The front end's progress callback; false stops making.
using MakeProgress = std::function<bool(const MakeStatus&)>;

// Font numbers below this are found through FontTable::bynumber; TeX numbers
// its fonts from 0 up, so a document's numbers stay far below it, and the
// index of a file that names a larger one still takes at most 512 KB.
inline constexpr int32_t FONT_INDEX_MAX = 65536;

class GlyphShare;  // fonts/glyphshare.h

struct FontTable {
  std::unique_ptr<font_entry> font_list;
  // The entries addfont made, by font number (below FONT_INDEX_MAX): the
  // newest of each number, as a walk of font_list finds it; nullptr where
  // none. Cleared with the list.
  std::vector<font_entry*> bynumber;
  // Virtual fonts being loaded within each other now (their local fonts are
  // loaded as they are read), and whether the bound on it was met.
  int loaddepth = 0;
  bool loaddeep_warned = false;
  // Entries loaded as local fonts of virtual fonts (Params::localfontlimit),
  // and whether the limit was met.
  int32_t localfonts = 0;
  bool localfonts_warned = false;
  font_entry* cur_font = nullptr;
  font_entry* last_opened = nullptr;
  ByteStream* font_fp = nullptr;
  // Slots 1..MAXFILES; slot 0 is unused so indices match the file table's numbering.
  std::array<FileSlot, MAXFILES + 1> open_files;
  int filecount = 0;
  SubstState subst;
  int32_t rasterused = 0;            // words of glyph rasters allocated in this document
  std::vector<MissingFont> missing;  // in the order the fonts were looked for
  MakeProgress makeprogress;         // set by the front end; none: fonts are made silently
  // Set: the fonts this Driver lacks are never made (a second Driver over a
  // document whose fonts the first has made, or has been told not to make).
  bool nomake = false;
  // Opens the font file of a path formed from the font directory; none: from
  // the file system. Lets a caller serve font files from memory (fuzzing).
  std::function<std::unique_ptr<ByteStream>(const std::string& path)> openfile;
  // Finds the VF file of a font by its name in place of the TeX installation,
  // for a caller that serves virtual fonts from memory (fuzzing): true with
  // the file's bytes in bytes when name is one of the caller's virtual fonts.
  // When set, a font it knows is that virtual font, ahead of any bitmap; the
  // installation is never asked for a virtual or an outline font. None (the
  // program): virtual fonts come from the installation only.
  std::function<bool(const std::string& name, std::vector<uint8_t>& bytes)> findvf;
  // Set: the rasters of the fonts with a share_index are asked of it before
  // they are decoded here (a table cloned by clonefonts).
  GlyphShare* share = nullptr;
};
