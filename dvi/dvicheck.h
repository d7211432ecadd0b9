// Checks of a DVI file that report nothing and change nothing: whether a file
// chosen to be shown is a DVI file at all, and whether a file that is being
// written is complete.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Driver;

// The text of the fatal error dviinit would meet on the file the argument
// names (cannot be opened, first byte not pre, format byte not 2), or "" when
// the file opens and its preamble starts as a DVI file's does.
std::string dvicheck(const Driver& d, const std::string& name);

// Whether the bytes are a whole DVI file as TeX leaves it: pre and format
// byte; at the end post_post, its pointer, the format byte and at least four
// filler bytes; post where the pointer says, its font definitions running
// exactly up to post_post; and a back chain of bops from the postamble's
// pointer down to -1, each before the one that points to it. A file that
// passes sets up without a fatal error.
bool dvicomplete(const std::vector<uint8_t>& b);
