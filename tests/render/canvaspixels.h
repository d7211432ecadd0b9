// The pixels of colour pages: those a page's image file must hold, and
// those libpng reads from a file.
#pragma once

#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <vector>

#include "raster/colourcanvas.h"

namespace tt {

// The top height rows of the canvas as r, g, b bytes, rows past the page
// in the paper's colour.
inline std::vector<uint8_t> canvas_pixels(const ColourCanvas& c, int32_t height) {
  std::vector<uint8_t> v;
  for (int32_t t = 0; t < height; ++t) {
    if (t < c.rows()) {
      v.insert(v.end(), c.toprow(t), c.toprow(t) + 3 * c.width());
    } else {
      for (int32_t x = 0; x < c.width(); ++x) v.insert(v.end(), {c.paper().r, c.paper().g, c.paper().b});
    }
  }
  return v;
}

// The pixels of a PNG file in memory as r, g, b bytes, as libpng reads
// them; a failure is a test failure.
inline std::vector<uint8_t> png_pixels(const std::vector<uint8_t>& file) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  std::vector<uint8_t> rgb;
  EXPECT_NE(png_image_begin_read_from_memory(&img, file.data(), file.size()), 0) << img.message;
  img.format = PNG_FORMAT_RGB;
  rgb.resize(PNG_IMAGE_SIZE(img));
  EXPECT_NE(png_image_finish_read(&img, nullptr, rgb.data(), 0, nullptr), 0) << img.message;
  return rgb;
}

}  // namespace tt
