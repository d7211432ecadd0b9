// Writes the program's icon (the resource icon, 32 x 32 pels) as an RGBA PNG
// file of SIZE x SIZE pixels, SIZE a multiple of 32: each pel becomes a square
// of SIZE/32 pixels, ink black, paper white, the rest transparent. The build
// uses it for the icons of the desktop theme.
//
//   tavrin-mkicon SIZE OUT.png
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "resources/resources.h"

namespace {

// The icon as RGBA rows, scale pixels per pel.
std::vector<unsigned char> icon_rgba(int scale) {
  const Icon& ic = appicon();
  const size_t side = static_cast<size_t>(ICON_SIZE * scale);
  std::vector<unsigned char> px(side * side * 4, 0);
  for (size_t y = 0; y < side; ++y) {
    const size_t r = y / static_cast<size_t>(scale);
    for (size_t x = 0; x < side; ++x) {
      const uint32_t bit = uint32_t{0x80000000u} >> (x / static_cast<size_t>(scale));
      if (!(ic.mask[r] & bit)) continue;
      const unsigned char v = (ic.image[r] & bit) ? 0 : 255;
      unsigned char* p = &px[(y * side + x) * 4];
      p[0] = p[1] = p[2] = v;
      p[3] = 255;
    }
  }
  return px;
}

bool write_png(const char* name, int side, const std::vector<unsigned char>& px) {
  std::FILE* fp = std::fopen(name, "wb");
  if (!fp) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    std::fclose(fp);
    return false;
  }
  std::vector<png_bytep> rows(static_cast<size_t>(side));
  for (size_t j = 0; j < rows.size(); ++j) {
    rows[j] = const_cast<png_bytep>(px.data() + j * static_cast<size_t>(side) * 4);
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(fp);
    return false;
  }
  png_init_io(png, fp);
  png_set_IHDR(png, info, static_cast<png_uint_32>(side), static_cast<png_uint_32>(side), 8, PNG_COLOR_TYPE_RGBA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_rows(png, info, rows.data());
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::fclose(fp) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int side = argc == 3 ? std::atoi(argv[1]) : 0;
  if (side < ICON_SIZE || side > 16 * ICON_SIZE || side % ICON_SIZE != 0) {
    std::fprintf(stderr, "usage: tavrin-mkicon SIZE OUT.png   (SIZE a multiple of %d up to %d)\n", ICON_SIZE,
                 16 * ICON_SIZE);
    return 2;
  }
  if (!write_png(argv[2], side, icon_rgba(side / ICON_SIZE))) {
    std::fprintf(stderr, "tavrin-mkicon: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
