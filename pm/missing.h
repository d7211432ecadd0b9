// How the window names the fonts of the document that have no file.
#pragma once

#include <cstddef>
#include <string>

// "3 fonts missing" ("1 font missing").
std::string missingcount(size_t n);
// " — 3 fonts missing" for the end of the window title, or empty when no
// font is missing.
std::string missingsuffix(size_t n);
