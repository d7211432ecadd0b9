// String helpers: comparisons that ignore the case of ASCII letters.
#pragma once

#include <string>

// ASCII letter to upper case; any other character unchanged.
inline char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Compares a and b ignoring case: <0, 0 or >0 like strcmp.
int ustrcmp(const std::string& a, const std::string& b);
// Position of the first occurrence of pattern in text ignoring case; -1 when absent.
int ustrpos(const std::string& text, const std::string& pattern);
