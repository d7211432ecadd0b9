// Image files of the colour and grey pages: PNG (indexed when a page has
// at most 256 colours, RGB otherwise; 8-bit grey for the smooth page) and
// one-bit PBM of a colour page by luminance.
#pragma once

#include <cstdint>
#include <vector>

class ColourCanvas;
class ColourDeflate;

// Each writes the top `height` rows of the page (the paper band; rows past
// the bottom of the page are paper) into out, replacing its contents.
// compress is a zlib level 0..9 (through libpng), or -1 for the renderer's
// own coder (libpng's default level where there is none). False, with out
// empty, when the image cannot be made (no memory, a page of no pixels).

// RGB pixels of a colour page, or a palette of its colours (1, 2, 4 or 8
// bits a pixel, in the order the colours first occur from the top left)
// when there are at most 256. With compress -1 the indexed file comes from
// coder (see colourdeflate.h; a coder of this call's own when nullptr).
bool colour_png(const ColourCanvas& c, int32_t height, std::vector<uint8_t>& out, int compress = -1,
                ColourDeflate* coder = nullptr);

// An 8-bit grey image: width x rows bytes (the grey canvas's grey()), top
// row first; rows past them are white.
bool grey_png(const std::vector<uint8_t>& grey, int32_t width, int32_t rows, int32_t height, std::vector<uint8_t>& out,
              int compress = -1);

// An RGB image: width x rows pixels of r, g, b bytes (the grey canvas's
// rgb()), top row first; rows past them are white.
bool rgb_png(const std::vector<uint8_t>& rgb, int32_t width, int32_t rows, int32_t height, std::vector<uint8_t>& out,
             int compress = -1);

// The colour page as PBM (P4): a pixel is black when its luminance (ITU-R
// BT.601 weights) is below half, so black text on a light box stays
// visible and dark ink stays black; rows past the page are paper.
bool colour_pbm(const ColourCanvas& c, int32_t height, std::vector<uint8_t>& out);

// The number of colours of the top height rows of c, counted up to 257.
int count_colours(const ColourCanvas& c, int32_t height);
