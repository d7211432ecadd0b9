#include "pm/missing.h"

std::string missingcount(size_t n) { return std::to_string(n) + (n == 1 ? " font missing" : " fonts missing"); }

std::string missingsuffix(size_t n) { return n == 0 ? std::string() : " \u2014 " + missingcount(n); }
