/*
 * Turns a DVI file into things the figure tests can compare, by running the TeX programs and
 * Ghostscript and reading what they print. read_page follows dvitype's listing to place the
 * specials of the first page, and rawps_page adds the colour in force at each. reference has dvips
 * and Ghostscript paint the same page as an ink map; composite stamps drawn images on another such
 * map, and near_ink measures how far two maps agree. A program that fails gives an empty result
 * and no exception, so callers have to check for one.
 */
#include "figures/figsupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "core/process.h"
#include "figures/ghostscript.h"

namespace ft {

bool on_path(const std::string& prog) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::stringstream dirs(path);
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    // An empty entry in PATH stands for the current directory.
    const std::string p = (dir.empty() ? "." : dir) + "/" + prog;
    struct stat st {};
    // A directory can pass the X_OK test too, so the entry must also be a regular file.
    if (::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0) return true;
  }
  return false;
}

std::string output(const std::vector<std::string>& argv) {
  ProcessJob job;
  job.argv = argv;
  job.time_limit = std::chrono::seconds(60);
  job.keep.out = size_t{256} << 20;
  ProcessResult r = run_process(job);
  // A failed run and a run that printed nothing look the same to the caller.
  return r.ok() ? r.out : std::string();
}

std::string kpsewhich(const std::string& name) {
  // The path is printed with a line end, which has to go before the result can serve as a file
  // name.
  std::string p = output({"kpsewhich", name});
  while (!p.empty() && (p.back() == '\n' || p.back() == '\r')) p.pop_back();
  return p;
}

namespace {

// The number after the last "key" in line, if there is one.
bool after(const std::string& line, const std::string& key, int32_t& v) {
  // The last match counts when a line repeats the key. Without a match v keeps its old value,
  // which lets callers hold on to the previous position.
  const size_t at = line.rfind(key);
  if (at == std::string::npos) return false;
  v = static_cast<int32_t>(std::strtol(line.c_str() + at + key.size(), nullptr, 10));
  return true;
}

// A length of TeX's in points ("364.19536pt") as pixels at dpi.
int32_t pixels(const std::string& len, int32_t dpi) {
  // There are 72.27 TeX points to an inch, and strtod stops at the unit. At 100 dpi, 364.19536pt
  // is 503.9, rounded to 504.
  return static_cast<int32_t>(std::lround(std::strtod(len.c_str(), nullptr) / 72.27 * dpi));
}

// Reads a colour model and its components as they follow `color push `. Of the named colours just
// White is told apart; other names, and an empty text, give black.
Rgb parse_colour(const std::string& job) {
  std::istringstream in(job);
  std::string model;
  in >> model;
  // Components outside 0 to 1 are clamped before rounding, so they cannot wrap round in a byte:
  // 0.5 gives 128 and 1.7 gives 255.
  auto byte = [](double v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
  if (model == "gray") {
    double g = 0;
    in >> g;
    return Rgb{byte(g), byte(g), byte(g)};
  }
  if (model == "rgb") {
    double r = 0, g = 0, b = 0;
    in >> r >> g >> b;
    return Rgb{byte(r), byte(g), byte(b)};
  }
  if (model == "cmyk") {
    double c = 0, m = 0, y = 0, k = 0;
    in >> c >> m >> y >> k;
    // Black is added to each ink and the sum is capped at 1. For 0 1 1 0.2, red is 1 - 0.2 = 0.8,
    // or 204, while green and blue are 0.
    return Rgb{byte(1 - std::min(1.0, c + k)), byte(1 - std::min(1.0, m + k)), byte(1 - std::min(1.0, y + k))};
  }
  if (model == "White") return PAPER_WHITE;
  return INK_BLACK;
}

}  // namespace

DviPage read_page(const std::string& dvi, int32_t dpi, int32_t paper_w, int32_t paper_h) {
  DviPage page;
  page.width = paper_w;
  page.height = paper_h;
  const std::string listing = output({"dvitype", "-output-level=4", "-dpi=" + std::to_string(dpi), dvi});
  std::istringstream in(listing);
  std::string line;
  // The line of a special does not give its position, so the last one seen is carried from line to
  // line. It must be updated before the special on a line is handled.
  int32_t hh = 0, vv = 0;
  int pageno = 0;
  while (std::getline(in, line)) {
    if (line.find("beginning of page") != std::string::npos) ++pageno;
    int32_t v = 0;
    if (after(line, "hh:=", v)) hh = v;
    if (after(line, "vv:=", v)) vv = v;
    // These lines list all the registers at a push or pop, written `hh=` and not `hh:=`. Reading
    // them brings the position back after a pop.
    if (line.rfind("level ", 0) == 0) {
      if (after(line, ",hh=", v)) hh = v;
      if (after(line, ",vv=", v)) vv = v;
    }
    const size_t x = line.find(": xxx '");
    if (x == std::string::npos) continue;
    // The marker is 7 characters long, so the text starts right after its opening quote. Searching
    // for the closing quote from the end keeps apostrophes inside the special.
    const size_t from = x + 7, to = line.rfind('\'');
    const std::string text = line.substr(from, to > from ? to - from : 0);
    if (text.rfind("header=", 0) == 0) {
      page.headers.push_back(text.substr(7));
    } else if (text.rfind("!", 0) == 0) {
      page.literals.push_back(text.substr(1));
    } else if (text.rfind("papersize=", 0) == 0) {
      // The width lies between the 10 characters of `papersize=` and the comma, the height after
      // it. Both replace the paper size passed in.
      const size_t comma = text.find(',');
      page.width = pixels(text.substr(10, comma - 10), dpi);
      page.height = pixels(text.substr(comma + 1), dpi);
    } else if (pageno == 1) {
      page.specials.push_back(PageSpecial{text, hh + dpi, vv + dpi});
    }
  }
  return page;
}

RawPsPage rawps_page(const DviPage& p, int32_t dpi) {
  RawPsPage page;
  page.width = p.width;
  page.height = p.height;
  page.xdpi = page.ydpi = dpi;
  page.literals = p.literals;
  // Colours nest: a push saves the colour being left and a pop returns to it. A pop with nothing
  // saved keeps the current colour.
  std::vector<Rgb> stack;
  Rgb current = INK_BLACK;
  for (const PageSpecial& s : p.specials) {
    const std::string& t = s.text;
    if (t.rfind("color push ", 0) == 0) {
      stack.push_back(current);
      current = parse_colour(t.substr(11));
    } else if (t.rfind("color pop", 0) == 0) {
      if (!stack.empty()) {
        current = stack.back();
        stack.pop_back();
      }
    } else {
      PsKind kind = PsKind::ps;
      std::string_view code;
      // Specials that ps_special does not accept are dropped. The code is copied into a string, so
      // the page does not depend on the text it was cut from.
      if (ps_special(t, kind, code)) page.specials.push_back(PsSpecial{kind, std::string(code), s.hh, s.vv, current});
    }
  }
  return page;
}

Grey reference(const std::string& dir, const std::string& dvi, const Grey& size, int32_t dpi) {
  Grey g;
  const std::string notext = dir + "/notext.pro";
  {
    // Characters (p) and rules (v) drawn by nothing: the page's graphics alone.
    FILE* f = std::fopen(notext.c_str(), "w");
    if (f == nullptr) return g;
    std::fputs("userdict /bop-hook {TeXDict /p {pop} put TeXDict /v {pop pop} put} put\n", f);
    std::fclose(f);
  }
  const std::filesystem::path cwd = std::filesystem::current_path();
  // The working directory belongs to the whole process, so it is changed just for the dvips run,
  // which looks for notext.pro and the figures there. A relative dvi path is therefore taken from
  // dir.
  std::filesystem::current_path(dir);
  const std::string ps = output({"dvips", "-q", "-M", "-D", std::to_string(dpi), "-h", "notext.pro", "-o", "-", dvi});
  std::filesystem::current_path(cwd);
  if (ps.empty()) return g;
  ProcessJob job;
  job.argv = {"gs",
              "-q",
              "-dSAFER",
              "-dBATCH",
              "-dNOPAUSE",
              "-dFIXEDMEDIA",
              "-sDEVICE=pngalpha",
              "-dGraphicsAlphaBits=1",
              "-dTextAlphaBits=1",
              "-r" + std::to_string(dpi),
              "-g" + std::to_string(size.width) + "x" + std::to_string(size.height),
              "-sOutputFile=-",
              "-"};
  job.input = ps;
  job.time_limit = std::chrono::seconds(60);
  job.keep.out = size_t{256} << 20;
  ProcessResult r = run_process(job);
  if (!r.ok()) return g;
  RgbaImage img;
  // An empty string from decode_png means success. g has no size yet, so a failure here still
  // returns an empty map.
  if (!decode_png(r.out, img).empty()) return g;
  g.width = img.width;
  g.height = img.height;
  g.px.resize(static_cast<size_t>(img.width) * static_cast<size_t>(img.height));
  for (size_t i = 0; i < g.px.size(); ++i) g.px[i] = img.pixels[4 * i + 3] >= 128 ? 0 : 255;
  return g;
}

void composite(Grey& page, const RgbaImage& img, int32_t x, int32_t y) {
  for (int32_t r = 0; r < img.height; ++r) {
    for (int32_t c = 0; c < img.width; ++c) {
      const int32_t px = x + c, py = y + r;
      // Parts of the image beyond the page are skipped. Ink is only added, so overlapping images
      // do not erase one another.
      if (px < 0 || py < 0 || px >= page.width || py >= page.height) continue;
      if (img.pixels[(static_cast<size_t>(r) * static_cast<size_t>(img.width) + c) * 4 + 3] >= 128) {
        page.px[static_cast<size_t>(py) * static_cast<size_t>(page.width) + px] = 0;
      }
    }
  }
}

size_t ink(const Grey& g) {
  return static_cast<size_t>(std::count_if(g.px.begin(), g.px.end(), [](uint8_t v) { return v < 240; }));
}

// The measure is one-sided: ink of b that a lacks does not lower it, so a full comparison needs
// both orders.
double near_ink(const Grey& a, const Grey& b) {
  const int32_t w = b.width, h = b.height;
  // b's ink grown by two pixels each way, along the rows, then the columns.
  std::vector<uint8_t> rows(b.px.size()), grown(b.px.size());
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      bool any = false;
      for (int32_t k = std::max(0, x - 2); k <= std::min(w - 1, x + 2) && !any; ++k) {
        any = b.px[static_cast<size_t>(y) * w + k] < 240;
      }
      rows[static_cast<size_t>(y) * w + x] = any;
    }
  }
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      bool any = false;
      for (int32_t k = std::max(0, y - 2); k <= std::min(h - 1, y + 2) && !any; ++k) {
        any = rows[static_cast<size_t>(k) * w + x] != 0;
      }
      grown[static_cast<size_t>(y) * w + x] = any;
    }
  }
  size_t total = 0, near = 0;
  // Ink of a outside the size of b is not counted at all, neither as near nor as missed.
  for (int32_t y = 0; y < std::min(a.height, h); ++y) {
    for (int32_t x = 0; x < std::min(a.width, w); ++x) {
      if (a.px[static_cast<size_t>(y) * a.width + x] >= 240) continue;
      ++total;
      near += grown[static_cast<size_t>(y) * w + x];
    }
  }
  // A page without ink scores a full 1.0, so an empty a has to be ruled out separately, for
  // example with ink.
  return total == 0 ? 1.0 : static_cast<double>(near) / static_cast<double>(total);
}

std::string alpha(const RgbaImage& img) {
  std::string s;
  for (int32_t y = 0; y < img.height; ++y) {
    for (int32_t x = 0; x < img.width; ++x) {
      const uint8_t a = img.pixels[(static_cast<size_t>(y) * img.width + x) * 4 + 3];
      s += a == 255 ? '#' : a == 0 ? '.' : '?';
    }
    s += '\n';
  }
  return s;
}

}  // namespace ft
