// Glyph rasters decoded once for several Drivers that draw the same document
// on threads of their own, and the font table those Drivers start from.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "core/params.h"
#include "dvi/stream.h"

struct Driver;
struct font_entry;

// The bitmap fonts of one Driver's table (the origin), whose glyphs are
// decoded at most once, by whichever thread asks first, into the origin's
// entries and handed out as shared, read-only rasters. While the share is in
// use the origin's font table must not be used otherwise.
class GlyphShare {
 public:
  explicit GlyphShare(Driver& origin);
  ~GlyphShare();
  GlyphShare(const GlyphShare&) = delete;
  GlyphShare& operator=(const GlyphShare&) = delete;

  // The raster of character ch of the font with share_index i, decoded on
  // its first request; empty when the glyph is not shared: it has no pixels,
  // its font has no file, or decoding it gives a diagnostic or fails. The
  // caller then decodes it itself, so that the diagnostic comes where a
  // single Driver gives it. (loadchar asks only for rasters too small to be
  // counted against the raster limit.)
  std::shared_ptr<uint32_t[]> get(int32_t i, int ch);

 private:
  enum class State : uint8_t { unknown, shared, refused };
  struct Font {
    font_entry* entry = nullptr;
    std::mutex mu;  // held while a glyph of the font is looked up or decoded
    std::unique_ptr<ByteStream> stream;
    bool unopenable = false;
    std::array<State, 256> state{};
  };
  // A Driver for the diagnostics of one decode, never the origin's, whose
  // streams another thread writes: as many as decodes run at once.
  std::unique_ptr<Driver> takescratch();
  void givescratch(std::unique_ptr<Driver> d);
  std::vector<std::unique_ptr<Font>> fonts_;
  Params params_;  // the origin's, for the scratch Drivers
  std::mutex scratch_mu_;
  std::vector<std::unique_ptr<Driver>> scratch_;
  // Font files kept open between decodes, at most MAXFILES as in a font
  // table: the others are opened for each glyph.
  std::atomic<int> open_{0};
};

// Makes the font table of to a copy of the table of from as readpost leaves
// it, every entry in the same order with the same directory, the current
// font the same, no file open and no raster decoded: share (over from)
// gives the rasters. False, with the table of to left empty, when from holds
// a font that is not a bitmap font (a virtual or outline font, a local font):
// to then has to read its fonts itself.
bool clonefonts(Driver& to, const Driver& from, GlyphShare* share);
