// Operations on the page bitmap.
#pragma once

#include <cstdint>

struct Driver;

// Set-up for a display of W x H pels with the given resolutions in pels per
// metre: dimensions, row table, page bitmap (cleared) and display image.
// Fatal when the memory cannot be had.
void page_setup(Driver& d, int32_t width, int32_t height, int32_t xres_ppm, int32_t yres_ppm);
// Set-up from dots per inch directly (the renderer).
void page_setup_dpi(Driver& d, int32_t width, int32_t height, int32_t xdpi, int32_t ydpi);
void initrows(Driver& d);
void clearpage(Driver& d);
void paintrule(Driver& d, int16_t x, int16_t y, int16_t w, int16_t h);
void copyband(Driver& d, int16_t scroll);
