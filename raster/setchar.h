// Setting characters into the page bitmap.
#pragma once

#include <cstdint>

struct Driver;

void setchar(Driver& d, uint32_t code, bool set);
void dispchar(Driver& d, uint32_t code);
void setxycp(Driver& d, int16_t x, int16_t y);
