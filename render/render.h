// The headless front end: pages of a DVI file rendered to PNG or PBM files.
#pragma once

#include <string>
#include <vector>

// The renderer's whole run: its own long options, then the viewer's switches
// and the file. Returns the exit status (0, 1 after a fatal error, 2 for a bad
// option of the renderer).
int render_main(const std::vector<std::string>& args);
