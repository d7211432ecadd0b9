// The display bitmap as a Qt image.
#pragma once

#include <QImage>

#include "pm/platform.h"

// A one-bit image of hdr.cx x hdr.cy pels from rows stored bottom row first
// (4 * ((cx + 31) / 32) bytes each, most significant bit leftmost, set bit =
// ink), drawn one image pel to one device pel at the given pixel ratio. Null
// when the image cannot be had.
QImage monoimage(const BitmapHeader& hdr, const uint8_t* bits, qreal dpr);
