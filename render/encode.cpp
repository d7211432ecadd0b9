// Page images: the band of the page bitmap that is the paper, as PBM or PNG.
#include "render/encode.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>

#include "core/driver.h"
#include "raster/page.h"

namespace {

struct PngWriter {
  std::vector<uint8_t>* out;
};

void png_append(png_structp png, png_bytep data, png_size_t len) {
  auto* w = static_cast<PngWriter*>(png_get_io_ptr(png));
  w->out->insert(w->out->end(), data, data + len);
}

void png_noflush(png_structp) {}

}  // namespace

std::vector<uint8_t> page_rows(Driver& d) {
  copyband(d, 0);
  const PageBitmap& pg = d.page;
  const size_t rowbytes = (static_cast<size_t>(pg.bmwidth) + 7u) / 8u;
  const size_t imgrow = 4u * static_cast<size_t>(pg.bmwords);
  // Pels past the paper's right edge may be set in the last word of a row.
  const unsigned spare = static_cast<unsigned>(rowbytes * 8u - static_cast<size_t>(pg.bmwidth));
  const uint8_t lastmask = static_cast<uint8_t>(0xFFu << spare);
  if (rowbytes == 0 || pg.imgrows <= 0) return {};
  std::vector<uint8_t> rows(rowbytes * static_cast<size_t>(pg.imgrows));
  for (int32_t j = 0; j < pg.imgrows; ++j) {
    // The image is stored bottom row first.
    const uint8_t* src = pg.imgbits.data() + static_cast<size_t>(pg.imgrows - 1 - j) * imgrow;
    uint8_t* dst = rows.data() + static_cast<size_t>(j) * rowbytes;
    std::copy(src, src + rowbytes, dst);
    dst[rowbytes - 1] &= lastmask;
  }
  return rows;
}

std::vector<uint8_t> encode_pbm(const std::vector<uint8_t>& rows, int32_t width, int32_t height) {
  const std::string head = fmt("P4\n%d %d\n", static_cast<int>(width), static_cast<int>(height));
  std::vector<uint8_t> out(head.begin(), head.end());
  out.insert(out.end(), rows.begin(), rows.end());
  return out;
}

std::vector<uint8_t> encode_png(Driver& d, const std::vector<uint8_t>& rows, int32_t width, int32_t height) {
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (png == nullptr || info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    fatal(d, "render():  Can't make a PNG writer");
  }
  PngWriter w{&out};
  const size_t rowbytes = (static_cast<size_t>(width) + 7u) / 8u;
  std::vector<png_bytep> ptrs(static_cast<size_t>(height));
  for (size_t j = 0; j < ptrs.size(); ++j) ptrs[j] = const_cast<png_bytep>(rows.data() + j * rowbytes);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    fatal(d, "render():  PNG encoding failed");
  }
  png_set_write_fn(png, &w, png_append, png_noflush);
  // A two-entry palette, white then black, lets the bitmap's rows (1 = ink)
  // be written as they are.
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 1, PNG_COLOR_TYPE_PALETTE,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color palette[2] = {{255, 255, 255}, {0, 0, 0}};
  png_set_PLTE(png, info, palette, 2);
  // One-bit pages compress well at the fastest level with run-length
  // matching, and row filters gain nothing on them: both keep encoding from
  // dominating batch rendering.
  png_set_compression_level(png, 1);
  png_set_compression_strategy(png, Z_RLE);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_set_rows(png, info, ptrs.data());
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}
