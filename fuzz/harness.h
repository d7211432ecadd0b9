// What the fuzz targets share: a fresh Driver per input with its streams
// captured and a small raster limit, a per-process scratch directory, font
// files served from memory, and the bytes of small DVI files.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/driver.h"
#include "driver/run.h"

namespace fz {

// The parameters setdefs gives with the environment ignored. They are the
// same for every input, and setdefs asks the file system where the program
// runs from and what the current directory is: it runs once.
inline const Params& start_params() {
  static const Params& p = *[] {
    Driver d;
    d.params.progname = "tavrin";
    setdefs(d, [](const char*) -> const char* { return nullptr; });
    return new Params(d.params);
  }();
  return p;
}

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
    d.params = start_params();
    d.params.quiet = false;
    d.params.logflag = false;
    d.params.texfonts = TAVRIN_FUZZ_FONTS;
    // The bundled tree only: fuzzed font names are never looked up in the
    // TeX installation, nor made.
    d.params.texfonts_builtin.clear();
    // 256 KB of rasters: a few KB of font directory can declare glyphs up to
    // the limit, which every execution would allocate, clear and draw.
    d.params.rasterlimit = int64_t{1} << 16;
    // 2 KB of virtual characters' packets a page and 12 local fonts (enough
    // to meet the nesting bound of ten): a few KB of virtual font can nest
    // its characters and its fonts up to the limits, which every execution
    // would run, and each local font reads a font file's directory.
    d.params.packetlimit = int64_t{1} << 11;
    d.params.localfontlimit = 12;
  }
};

// Font files by full path, served from memory; every other path is missing.
// Every stream opened reads the one block of its file, never a copy.
using Bytes = std::shared_ptr<const std::vector<uint8_t>>;
using MemoryFiles = std::unordered_map<std::string, Bytes>;
inline void serve(Driver& d, const MemoryFiles& files) {
  d.fonts.openfile = [&files](const std::string& path) -> std::unique_ptr<ByteStream> {
    const auto it = files.find(path);
    if (it == files.end()) return nullptr;
    return ByteStream::from_shared(it->second);
  };
}

inline std::vector<uint8_t> read_bytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::vector<uint8_t> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (!f.eof() && !f) std::abort();
  return b;
}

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

// cmr5 and cmbx5 at every resolution of the bundled tree, under the
// scratch directory as the font tree of a target: two small fonts for the
// documents of the fuzzers to draw with.
inline const MemoryFiles& small_tree() {
  static const MemoryFiles& files = *[] {
    auto* f = new MemoryFiles;
    for (const auto& dir : std::filesystem::directory_iterator(TAVRIN_FUZZ_FONTS)) {
      for (const char* name : {"cmr5.pk", "cmbx5.pk"}) {
        const std::filesystem::path p = dir.path() / name;
        if (std::filesystem::exists(p)) {
          (*f)[scratch() + dir.path().filename().string() + "/" + name] =
              std::make_shared<const std::vector<uint8_t>>(read_bytes(p.string()));
        }
      }
    }
    return f;
  }();
  return files;
}

inline std::string put_file(const std::string& rel, const uint8_t* data, size_t size) {
  std::filesystem::path p = scratch() + rel;
  std::filesystem::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!f) std::abort();
  return p.string();
}

// A file held in memory (a memfd) under a name in the scratch directory (a
// symbolic link to it): the program opens and reads the input with its own
// code, without a file written to disk for each input.
class MemoryFile {
 public:
  explicit MemoryFile(const std::string& rel) {
    fd_ = ::memfd_create(rel.c_str(), MFD_CLOEXEC);
    if (fd_ < 0) std::abort();
    path_ = scratch() + rel;
    std::error_code ec;
    std::filesystem::remove(path_, ec);
    std::filesystem::create_symlink("/proc/self/fd/" + std::to_string(fd_), path_);
  }
  const std::string& path() const { return path_; }
  void set(const uint8_t* data, size_t size) const {
    if (::ftruncate(fd_, 0) != 0) std::abort();
    for (size_t done = 0; done < size;) {
      const ssize_t n = ::pwrite(fd_, data + done, size - done, static_cast<off_t>(done));
      if (n <= 0) std::abort();
      done += static_cast<size_t>(n);
    }
  }

 private:
  int fd_ = -1;
  std::string path_;
};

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
