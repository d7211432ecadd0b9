// Running a program of the TeX installation from a test (kpsewhich, tftopl)
// and taking its output.
#pragma once

#include <string>
#include <vector>

namespace tt {

// Runs argv (argv[0] looked for on PATH) with standard input from /dev/null
// (and standard error too when quiet) and returns what it wrote on standard
// output; false when it cannot be run or does not exit with status 0 within
// a minute.
bool command_output(const std::vector<std::string>& argv, std::string& out, bool quiet = false);

// The file kpsewhich finds for name, empty when none (or no kpsewhich).
std::string kpsewhich(const std::string& name);

}  // namespace tt
