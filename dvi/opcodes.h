// The opcodes of DVI files (format 2), as the page interpreter, the set-up
// and the tests' DVI builder use them. A command with 1 to 4 bytes of
// parameter has four consecutive opcodes; the constant names the first.
#pragma once

inline constexpr int DVI_SET_CHAR_0 = 0;  // set_char_0 .. set_char_127
inline constexpr int DVI_SET1 = 128;      // set1 .. set4
inline constexpr int DVI_SET_RULE = 132;
inline constexpr int DVI_PUT1 = 133;  // put1 .. put4
inline constexpr int DVI_PUT_RULE = 137;
inline constexpr int DVI_NOP = 138;
inline constexpr int DVI_BOP = 139;
inline constexpr int DVI_EOP = 140;
inline constexpr int DVI_PUSH = 141;
inline constexpr int DVI_POP = 142;
inline constexpr int DVI_RIGHT1 = 143;     // right1 .. right4
inline constexpr int DVI_W0 = 147;         // then w1 .. w4
inline constexpr int DVI_X0 = 152;         // then x1 .. x4
inline constexpr int DVI_DOWN1 = 157;      // down1 .. down4
inline constexpr int DVI_Y0 = 161;         // then y1 .. y4
inline constexpr int DVI_Z0 = 166;         // then z1 .. z4
inline constexpr int DVI_FNT_NUM_0 = 171;  // fnt_num_0 .. fnt_num_63
inline constexpr int DVI_FNT_NUM_63 = 234;
inline constexpr int DVI_FNT1 = 235;      // fnt1 .. fnt4
inline constexpr int DVI_XXX1 = 239;      // xxx1 .. xxx4
inline constexpr int DVI_FNT_DEF1 = 243;  // fnt_def1 .. fnt_def4
inline constexpr int DVI_FNT_DEF4 = 246;
inline constexpr int DVI_PRE = 247;
inline constexpr int DVI_POST = 248;
inline constexpr int DVI_POST_POST = 249;
// 250 .. 255 are undefined.

// The format number in the preamble and after post_post, and the filler
// bytes that end the file.
inline constexpr int DVI_ID = 2;
inline constexpr int DVI_FILLER = 223;
