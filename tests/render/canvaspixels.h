// The pixels a colour page's image file must hold: the top height rows of
// the canvas as r, g, b bytes, rows past the page in the paper's colour.
#pragma once

#include <cstdint>
#include <vector>

#include "raster/colourcanvas.h"

namespace tt {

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

}  // namespace tt
