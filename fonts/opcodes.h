// The opcodes and identification bytes of the PK, GF and PXL font formats,
// as the directory readers, the glyph decoders and the format check use them.
// A command with 1 to 4 bytes of parameter has four consecutive opcodes; the
// constant names the first.
#pragma once

#include <cstdint>

// PK: packed fonts.
inline constexpr uint32_t PK_XXX1 = 240;  // xxx1 .. xxx4
inline constexpr uint32_t PK_YYY = 244;
inline constexpr uint32_t PK_POST = 245;
inline constexpr uint32_t PK_NO_OP = 246;
inline constexpr uint32_t PK_PRE = 247;
inline constexpr uint32_t PK_ID = 89;

// GF: generic fonts.
inline constexpr int GF_PAINT1 = 64;  // paint1 .. paint3
inline constexpr int GF_PAINT3 = 66;
inline constexpr int GF_BOC = 67;
inline constexpr int GF_BOC1 = 68;
inline constexpr int GF_EOC = 69;
inline constexpr int GF_SKIP0 = 70;  // then skip1 .. skip3
inline constexpr int GF_SKIP3 = 73;
inline constexpr int GF_NEW_ROW_0 = 74;  // new_row_0 .. new_row_164
inline constexpr int GF_NEW_ROW_164 = 238;
inline constexpr uint32_t GF_XXX1 = 239;  // xxx1 .. xxx4
inline constexpr uint32_t GF_YYY = 243;
inline constexpr uint32_t GF_NO_OP = 244;
inline constexpr uint32_t GF_CHAR_LOC = 245;
inline constexpr uint32_t GF_CHAR_LOC0 = 246;
inline constexpr uint32_t GF_PRE = 247;
inline constexpr uint32_t GF_POST = 248;
inline constexpr uint32_t GF_POST_POST = 249;
inline constexpr uint32_t GF_ID = 131;
inline constexpr int GF_TRAILER = 223;

// PXL: the first and the fifth word from the end of the file.
inline constexpr uint32_t PXL_ID = 1001;
