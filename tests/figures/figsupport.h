// What the figure tests share: finding TeX's and Ghostscript's programs,
// reading a page's specials from dvitype's listing, drawing the reference
// page with the printer driver and Ghostscript, and comparing ink.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "figures/eps.h"
#include "figures/rawps.h"
#include "raster/canvas.h"

// Skips a test when Ghostscript is not installed.
#define NEED_GS() \
  if (!ft::on_path("gs")) GTEST_SKIP() << "gs is not on PATH"

namespace ft {

// An image's alpha as rows of '#' (opaque), '.' (transparent) and '?'
// (partly covered).
std::string alpha(const RgbaImage& img);

// Sets an environment variable for as long as it lives.
class Env {
 public:
  Env(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~Env() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  Env(const Env&) = delete;
  Env& operator=(const Env&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Whether prog is an executable file in a directory of PATH.
bool on_path(const std::string& prog);
// The standard output of argv run to its end (empty when it failed).
std::string output(const std::vector<std::string>& argv);
// A file of the TeX installation found by kpsewhich ("" when it is not).
std::string kpsewhich(const std::string& name);

// Page 1 of a DVI file as dvitype lists it at dpi: its specials with the
// positions, as page pixels (the DVI origin one inch in), and what spans
// the document (header= files, `!` code, the paper size in pixels).
struct DviPage {
  std::vector<PageSpecial> specials;
  std::vector<std::string> headers;
  std::vector<std::string> literals;
  int32_t width = 0;
  int32_t height = 0;
};
DviPage read_page(const std::string& dvi, int32_t dpi, int32_t paper_w, int32_t paper_h);

// The raw PostScript specials of a page with the colour in force at each.
RawPsPage rawps_page(const DviPage& p, int32_t dpi);

// Where a page is painted: 0 painted, 255 not, width x height bytes.
struct Grey {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> px;
};

// Where the printer driver and Ghostscript paint page 1 at dpi, with the
// characters and rules left out: only the graphics. Ghostscript draws
// without anti-aliasing, as its grey and monochrome devices do by default,
// on the pngalpha device, so that everything painted counts whatever its
// colour. The DVI file is run in dir (where its figures are). Empty when a
// program failed.
Grey reference(const std::string& dir, const std::string& dvi, const Grey& size, int32_t dpi);

// Marks what img paints (alpha of at least one half) on page at (x, y).
void composite(Grey& page, const RgbaImage& img, int32_t x, int32_t y);

// The share of the pixels a paints that have one b paints within two pixels.
double near_ink(const Grey& a, const Grey& b);
size_t ink(const Grey& g);

}  // namespace ft
