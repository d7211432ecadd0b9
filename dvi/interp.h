// The page interpreter.
#pragma once

#include <cstdint>
#include <string>

struct Driver;

void prtpage(Driver& d, int32_t pos);
void hmove(Driver& d, int32_t b);
void vmove(Driver& d, int32_t b);
void dorule(Driver& d, int32_t a, int32_t b, bool set);
void setfntnm(Driver& d, int32_t k);
void special(Driver& d, const std::string& s);
void skipfntdf(Driver& d);
