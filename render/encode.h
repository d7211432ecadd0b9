// Page images: PBM (P4) and one-bit PNG.
#pragma once

#include <cstdint>
#include <vector>

struct Driver;

// The top band of the page bitmap as packed rows, top row first, (bmwidth + 7)
// / 8 bytes a row, most significant bit leftmost, 1 = ink (the rows of a PBM
// P4 image). Calls copyband.
std::vector<uint8_t> page_rows(Driver& d);
// The encoded image of page_rows.
std::vector<uint8_t> encode_pbm(const std::vector<uint8_t>& rows, int32_t width, int32_t height);
std::vector<uint8_t> encode_png(Driver& d, const std::vector<uint8_t>& rows, int32_t width, int32_t height);
