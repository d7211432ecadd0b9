// PNG through libpng (or the renderer's own coder for indexed colour
// pages), PBM by luminance.
#include "render/colourpng.h"

#include <png.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "raster/colourcanvas.h"
#include "render/colourdeflate.h"
#include "render/palette.h"

namespace {

// The weights add up to 1000 and the 500 rounds to nearest, so the result always fits a byte:
// white gives 255500 / 1000 = 255, pure red (299 * 255 + 500) / 1000 = 76.
inline uint8_t luma(uint8_t r, uint8_t g, uint8_t b) {
  return static_cast<uint8_t>((299u * r + 587u * g + 114u * b + 500u) / 1000u);
}

// A row of the band: the canvas's row, or paper past the page.
struct Band {
  // Held by reference, so the canvas must outlive the band.
  const ColourCanvas& c;
  std::vector<uint8_t> paper;  // one row of the paper colour
  // The paper row is built only when height reaches past the canvas; otherwise the vector stays
  // empty, so row() may be asked only for t below this height.
  Band(const ColourCanvas& canvas, int32_t height) : c(canvas) {
    if (height > c.rows()) {
      paper.resize(static_cast<size_t>(c.width()) * 3);
      const Rgb p = c.paper();
      for (size_t x = 0; x < paper.size(); x += 3) paper[x] = p.r, paper[x + 1] = p.g, paper[x + 2] = p.b;
    }
  }
  const uint8_t* row(int32_t t) const { return t < c.rows() ? c.toprow(t) : paper.data(); }
};

// How libpng hands the file over: appended to the vector.
void append(png_structp png, png_bytep data, png_size_t n) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  // An allocation failure goes to libpng as an error instead of unwinding through its C frames;
  // quiet then jumps to the setjmp in png_write, which returns false.
  try {
    out->insert(out->end(), data, data + n);
  } catch (const std::bad_alloc&) {
    png_error(png, "out of memory");
  }
}
// Nothing to do for a vector, but it has to be given: with a null flush function libpng uses its
// default, which takes the io pointer for a FILE.
void flush(png_structp) {}
// libpng reports by longjmp; its messages are not shown, the caller says
// what failed.
void quiet(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void quietwarn(png_structp, png_const_charp) {}

// The rows of one image to write: fills row t (top first) into buf.
struct RowSource {
  // buf must hold a whole row in the layout libpng is told of: three bytes a pixel for RGB, one
  // for grey and for palette indices of every depth.
  void (*fill)(const void* ctx, int32_t t, uint8_t* buf);
  // Not owned; the callers point it at their own locals, which live until png_write returns.
  const void* ctx;
};

// Writes one PNG. Only plain values live in this frame, since libpng
// leaves it by longjmp on an error. palette: n entries (colour type
// PALETTE) or nullptr.
bool png_write(std::vector<uint8_t>* out, int32_t width, int32_t height, int colour_type, int depth,
               const png_color* palette, int npalette, int compress, RowSource src, uint8_t* rowbuf) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, quiet, quietwarn);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  // Set before the first call that writes, so a later libpng error lands here. png and info are
  // not changed after this point, so both still hold good values for the clean-up.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, out, append, flush);
  // A negative level leaves libpng's default in place; anything above 9 is taken as 9.
  if (compress >= 0) png_set_compression_level(png, std::min(compress, 9));
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), depth, colour_type,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (palette != nullptr) {
    png_set_PLTE(png, info, palette, npalette);
    // Filters seldom help palette images and cost most of the time.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  }
  png_write_info(png, info);
  // Palette indices are given a byte each; libpng packs them.
  if (colour_type == PNG_COLOR_TYPE_PALETTE && depth < 8) png_set_packing(png);
  for (int32_t t = 0; t < height; ++t) {
    // Rows are asked for once each, from the top down, the order in which a PNG without
    // interlacing stores them.
    src.fill(src.ctx, t, rowbuf);
    png_write_row(png, rowbuf);
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

// PNG's limit on dimensions is 2^31 - 1; pages are far smaller, but the
// row buffers must be had.
bool sane(int32_t width, int32_t height) { return width > 0 && height > 0; }

}  // namespace

// Palette::index both looks a colour up and adds a new one, so the palette's size is the count. A
// negative index means it is full, and the scan stops there.
int count_colours(const ColourCanvas& c, int32_t height) {
  Palette pal;
  Band band(c, height);
  for (int32_t t = 0; t < height; ++t) {
    const uint8_t* p = band.row(t);
    for (int32_t x = 0; x < c.width(); ++x) {
      if (pal.index(rgb_key(p + 3 * x)) < 0) return Palette::MAXCOLOURS + 1;
    }
  }
  return pal.size();
}

bool colour_png(const ColourCanvas& c, int32_t height, std::vector<uint8_t>& out, int compress, ColourDeflate* coder) {
  out.clear();
  if (!sane(c.width(), height)) return false;
  try {
    if (compress < 0) {
      std::unique_ptr<ColourDeflate> own;
      // own keeps a coder made here alive until the end of this block; coder is not used after it.
      if (coder == nullptr) coder = (own = std::make_unique<ColourDeflate>()).get();
      switch (coder->encode(c, height, out)) {
        case ColourDeflate::Result::ok:
          return true;
        case ColourDeflate::Result::failed:
          out.clear();
          return false;
        // Goes on to the scan below, which overflows the palette again and so picks RGB; compress
        // is still negative, so libpng's default level applies.
        case ColourDeflate::Result::too_many_colours:
          break;  // RGB through libpng
      }
    }
    Band band(c, height);
    // The palette: one pass, stopped at the 257th colour.
    Palette pal;
    bool indexed = true;
    for (int32_t t = 0; t < height && indexed; ++t) {
      const uint8_t* p = band.row(t);
      for (int32_t x = 0; x < c.width(); ++x) {
        // Indices are handed out as colours are first met, which gives the palette its order from
        // the top left.
        if (pal.index(rgb_key(p + 3 * x)) < 0) {
          indexed = false;
          break;
        }
      }
    }
    // Three bytes a pixel serve both branches; the indexed one fills only the first width bytes.
    // The buffer lives here, not in png_write, so that a longjmp skips no destructor.
    std::vector<uint8_t> rowbuf(static_cast<size_t>(c.width()) * 3);
    bool ok = false;
    if (indexed) {
      const int n = pal.size();
      std::array<png_color, 256> plte{};
      for (int i = 0; i < n; ++i) {
        // The key holds red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7: 0xFF8000
        // becomes 255, 128, 0.
        const uint32_t k = pal.colour(i);
        plte[static_cast<size_t>(i)] = {static_cast<png_byte>(k >> 16), static_cast<png_byte>(k >> 8),
                                        static_cast<png_byte>(k)};
      }
      // The smallest depth PNG allows that can number n colours: 2 colours take 1 bit, 3 take 2, 5
      // take 4 and 17 take 8.
      const int depth = n <= 2 ? 1 : n <= 4 ? 2 : n <= 16 ? 4 : 8;
      struct Ctx {
        const Band* band;
        Palette* pal;
        int32_t width;
      } ctx{&band, &pal, c.width()};
      // The pass above has entered every colour of these rows, so index only finds them here: it
      // is never negative and the palette already copied to plte does not grow.
      RowSource src{[](const void* v, int32_t t, uint8_t* buf) {
                      const Ctx& x = *static_cast<const Ctx*>(v);
                      const uint8_t* p = x.band->row(t);
                      for (int32_t i = 0; i < x.width; ++i)
                        buf[i] = static_cast<uint8_t>(x.pal->index(rgb_key(p + 3 * i)));
                    },
                    &ctx};
      ok = png_write(&out, c.width(), height, PNG_COLOR_TYPE_PALETTE, depth, plte.data(), n, compress, src,
                     rowbuf.data());
    } else {
      RowSource src{[](const void* v, int32_t t, uint8_t* buf) {
                      const Band& b = *static_cast<const Band*>(v);
                      std::memcpy(buf, b.row(t), static_cast<size_t>(b.c.width()) * 3);
                    },
                    &band};
      ok = png_write(&out, c.width(), height, PNG_COLOR_TYPE_RGB, 8, nullptr, 0, compress, src, rowbuf.data());
    }
    // A write that fails midway may already have appended part of the file.
    if (!ok) out.clear();
    return ok;
  } catch (const std::bad_alloc&) {
    out.clear();
    return false;
  }
}

bool grey_png(const std::vector<uint8_t>& grey, int32_t width, int32_t rows, int32_t height, std::vector<uint8_t>& out,
              int compress) {
  out.clear();
  // The sign checks come first, since a negative count cast to size_t would turn huge. Only the
  // rows written must be present: with rows 10 and height 12, width * 10 bytes are enough, and
  // rows 10 and 11 come out white.
  if (!sane(width, height) || rows < 0 ||
      grey.size() < static_cast<size_t>(width) * static_cast<size_t>(std::min(rows, height))) {
    return false;
  }
  try {
    std::vector<uint8_t> rowbuf(static_cast<size_t>(width));
    struct Ctx {
      const uint8_t* grey;
      int32_t width, rows;
    } ctx{grey.data(), width, rows};
    RowSource src{[](const void* v, int32_t t, uint8_t* buf) {
                    const Ctx& x = *static_cast<const Ctx*>(v);
                    if (t < x.rows) {
                      std::memcpy(buf, x.grey + static_cast<size_t>(t) * static_cast<size_t>(x.width),
                                  static_cast<size_t>(x.width));
                    } else {
                      std::memset(buf, 0xFF, static_cast<size_t>(x.width));
                    }
                  },
                  &ctx};
    const bool ok = png_write(&out, width, height, PNG_COLOR_TYPE_GRAY, 8, nullptr, 0, compress, src, rowbuf.data());
    if (!ok) out.clear();
    return ok;
  } catch (const std::bad_alloc&) {
    out.clear();
    return false;
  }
}

// Works as grey_png does, with three bytes a pixel in the size check, the row buffer and the row
// offsets.
bool rgb_png(const std::vector<uint8_t>& rgb, int32_t width, int32_t rows, int32_t height, std::vector<uint8_t>& out,
             int compress) {
  out.clear();
  if (!sane(width, height) || rows < 0 ||
      rgb.size() < static_cast<size_t>(width) * 3 * static_cast<size_t>(std::min(rows, height))) {
    return false;
  }
  try {
    std::vector<uint8_t> rowbuf(static_cast<size_t>(width) * 3);
    struct Ctx {
      // Points at the RGB bytes here; row t starts at t * width * 3.
      const uint8_t* grey;
      int32_t width, rows;
    } ctx{rgb.data(), width, rows};
    RowSource src{[](const void* v, int32_t t, uint8_t* buf) {
                    const Ctx& x = *static_cast<const Ctx*>(v);
                    if (t < x.rows) {
                      std::memcpy(buf, x.grey + static_cast<size_t>(t) * static_cast<size_t>(x.width) * 3,
                                  static_cast<size_t>(x.width) * 3);
                    } else {
                      std::memset(buf, 0xFF, static_cast<size_t>(x.width) * 3);
                    }
                  },
                  &ctx};
    const bool ok = png_write(&out, width, height, PNG_COLOR_TYPE_RGB, 8, nullptr, 0, compress, src, rowbuf.data());
    if (!ok) out.clear();
    return ok;
  } catch (const std::bad_alloc&) {
    out.clear();
    return false;
  }
}

bool colour_pbm(const ColourCanvas& c, int32_t height, std::vector<uint8_t>& out) {
  out.clear();
  if (!sane(c.width(), height)) return false;
  char head[64];
  const int hn = std::snprintf(head, sizeof head, "P4\n%d %d\n", static_cast<int>(c.width()), static_cast<int>(height));
  // Each row starts on a byte boundary: a width of 10 takes 2 bytes, the last 6 bits being
  // padding.
  const size_t rowbytes = (static_cast<size_t>(c.width()) + 7) / 8;
  try {
    // Zero bits are white in PBM, so the loops below only have to set the black ones.
    out.assign(static_cast<size_t>(hn) + rowbytes * static_cast<size_t>(height), 0);
  } catch (const std::bad_alloc&) {
    out.clear();
    return false;
  }
  std::memcpy(out.data(), head, static_cast<size_t>(hn));
  const int32_t rows = std::min(height, c.rows());
  for (int32_t t = 0; t < rows; ++t) {
    const uint8_t* p = c.toprow(t);
    uint8_t* o = out.data() + hn + rowbytes * static_cast<size_t>(t);
    for (int32_t x = 0; x < c.width(); ++x, p += 3) {
      // The leftmost pixel is the highest bit: x = 10 sets 0x80 >> 2 = 0x20 in byte 1. A luminance
      // of 127 is black, 128 white.
      if (luma(p[0], p[1], p[2]) < 128) o[x >> 3] |= static_cast<uint8_t>(0x80u >> (x & 7));
    }
  }
  // Rows past the page: paper, black when the paper itself is dark.
  const Rgb paper = c.paper();
  if (rows < height && luma(paper.r, paper.g, paper.b) < 128) {
    for (int32_t t = rows; t < height; ++t) {
      uint8_t* o = out.data() + hn + rowbytes * static_cast<size_t>(t);
      // Set pixel by pixel, not as bytes of 0xFF, so the padding bits stay zero as in the rows
      // above.
      for (int32_t x = 0; x < c.width(); ++x) o[x >> 3] |= static_cast<uint8_t>(0x80u >> (x & 7));
    }
  }
  return true;
}
