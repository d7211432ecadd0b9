// What the fuzz targets share: a fresh Driver per input with its streams
// captured, a per-process scratch directory, and the bytes of small DVI files.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/driver.h"
#include "driver/run.h"

namespace fz {

// A Driver as at start-up, environment ignored, diagnostics on (so that the
// message formatting runs) and no log file (nothing is written to the current
// directory).
struct FuzzDriver {
  Driver d;
  std::ostringstream err;
  std::ostringstream out;
  FuzzDriver() {
    d.diag.err = &err;
    d.diag.out = &out;
    d.params.progname = "tavrin";
    setdefs(d, [](const char*) -> const char* { return nullptr; });
    d.params.quiet = false;
    d.params.logflag = false;
    d.params.texfonts = TAVRIN_FUZZ_FONTS;
    // The bundled tree only: fuzzed font names are never looked up in the
    // TeX installation, nor made.
    d.params.texfonts_builtin.clear();
  }
};

// A directory of this process, made on first use and removed at exit. The
// name lives on the heap for good: it is still needed by the exit handler,
// which runs after static objects are destroyed.
inline const std::string& scratch() {
  static const std::string& dir = *new std::string([] {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tavrin-fuzz-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) std::abort();
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(scratch(), ec);
    });
    return tmpl + "/";
  }());
  return dir;
}

inline std::string put_file(const std::string& rel, const uint8_t* data, size_t size) {
  std::filesystem::path p = scratch() + rel;
  std::filesystem::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!f) std::abort();
  return p.string();
}

// Runs one input through f the way the program's entry point does: a fatal
// error and the end of the run at post are expected outcomes; endrun closes
// everything. Any other exception escapes and is a finding.
template <typename F>
void run_one(Driver& d, F&& f) {
  try {
    f();
  } catch (const Fatal&) {
  } catch (const EndOfRun&) {
  }
  endrun(d);
}

// Bytes of a DVI file, big-endian.
struct Dvi {
  std::vector<uint8_t> b;
  Dvi& u(uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
  }
  Dvi& str(const std::string& s) {
    b.insert(b.end(), s.begin(), s.end());
    return *this;
  }
  uint32_t pos() const { return static_cast<uint32_t>(b.size()); }
};

}  // namespace fz
