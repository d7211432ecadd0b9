// Setting characters into the page bitmap.
#pragma once

#include <cstdint>

struct Driver;
class ByteStream;

void setchar(Driver& d, uint32_t code, bool set);
// A run of set_char_0 .. set_char_127 commands: sets c, then each following
// byte of s below 128, as setchar(d, code, true) does; the first other byte
// is left unread.
void setchars(Driver& d, ByteStream& s, int c);
void dispchar(Driver& d, uint32_t code);
void setxycp(Driver& d, int16_t x, int16_t y);
