#include "render/render.h"

#include <png.h>
#include <zlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <csetjmp>
#include <cstdio>
#include <exception>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "core/driver.h"
#include "driver/run.h"
#include "dvi/dviinit.h"
#include "dvi/interp.h"
#include "raster/page.h"

namespace {

constexpr const char* VERSION_TEXT = "tavrin-render 1.0";

void write_help(std::ostream& os, const std::string& progname) {
  os << "Usage: " << progname << " [viewer switches] [options] FILE[.dvi]\n"
     << "Renders the pages of a DVI file to PNG or PBM images.\n"
     << "\n"
     << "Options:\n"
     << "  --pages=LIST        pages to render, counted from 1 in file order: 1,3-5,9- (default: all)\n"
     << "  --output=PATTERN    file names, %d standing for the page number (default: BASENAME-%d.png\n"
     << "                      in the current directory); --output=- writes a PBM stream of all pages\n"
     << "                      to standard output\n"
     << "  --format=png|pbm    image format (default: png, or pbm when PATTERN ends in .pbm)\n"
     << "  --paper=WxH         paper size in the units of -x, e.g. 210mmx297mm (default: 8.5inx11in)\n"
     << "  --jobs=N            pages rendered in parallel (default: one per core)\n"
     << "  --help, --version\n"
     << "\n"
     << "Viewer switches: -d# -eNAME=value -ffontsubfile -l -m# -q -x#units -y#units ...; the resolution\n"
     << "is the magnification number / 5 dots per inch (550: 110 dpi). -x and -y shift the page.\n";
}

bool parse_int(const std::string& s, int32_t& v) {
  if (s.empty() || s.size() > 9) return false;
  int32_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  v = n;
  return true;
}

// One length with its unit, as the -x switch reads it; false when the unit is
// not one of the switch's.
bool parse_length(const std::string& s, double& inches) {
  if (s.empty()) return false;
  Driver scratch;
  std::ostringstream sink;
  scratch.diag.err = &sink;
  scratch.diag.out = &sink;
  scratch.params.logflag = false;
  try {
    inches = inch(scratch, s);
  } catch (const Fatal&) {
    return false;
  }
  return inches > 0.0 && inches < 1000.0;
}

bool parse_paper(const std::string& s, double& w, double& h) {
  const size_t x = s.find_first_of("xX");
  if (x == std::string::npos) return false;
  return parse_length(s.substr(0, x), w) && parse_length(s.substr(x + 1), h);
}

bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::string page_name(const std::string& pattern, int page) {
  std::string out;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == 'd') {
      out += std::to_string(page);
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

bool selected(const RenderOptions& opts, int32_t page) {
  if (opts.pages.empty()) return true;
  for (const auto& r : opts.pages) {
    if (page >= r.first && page <= r.second) return true;
  }
  return false;
}

// What one page came to: its encoded image, or the event that ended the run.
struct PageResult {
  bool done = false;
  std::vector<uint8_t> image;
  std::string errtext;  // the page's diagnostics
  std::string outtext;  // the page's output-stream traces
  bool fatal = false;
  std::string message;
  std::array<int32_t, 10> texcount{};
  bool end_of_run = false;
  std::exception_ptr other;
};

class Renderer {
 public:
  Renderer(Driver& d, const RenderOptions& opts, bool progress) : d_(d), opts_(opts), progress_(progress) {}

  void document(const std::string& name) {
    if (name.empty()) return;
    dviinit(d_, name);
    readpost(d_);
    render_setup(d_, opts_);
    for (int32_t i = 0; i < d_.dvi.npages; ++i) {
      if (selected(opts_, i + 1)) pages_.push_back(i);
    }
    to_stream_ = opts_.output == "-";
    format_ = to_stream_ ? ImageFormat::pbm : opts_.format;
    pattern_ = opts_.output;
    if (pattern_.empty()) pattern_ = d_.dvi.basename + (format_ == ImageFormat::png ? "-%d.png" : "-%d.pbm");
    results_.assign(pages_.size(), PageResult{});
    start_ = std::chrono::steady_clock::now();
    int jobs = opts_.jobs > 0 ? opts_.jobs : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    jobs = std::min<int>(jobs, static_cast<int>(pages_.size()));
    if (jobs <= 1) {
      sequential();
    } else {
      parallel(name, jobs);
    }
    if (progress_ && !pages_.empty()) crlf(*d_.diag.err);
  }

 private:
  // Renders on the run's own Driver: diagnostics go straight to its streams
  // and its log, exactly as in the viewer.
  void sequential() {
    for (size_t i = 0; i < pages_.size(); ++i) {
      prtpage(d_, d_.dvi.pagetab[static_cast<size_t>(pages_[i])]);
      emit(i, encode(d_));
    }
  }

  std::vector<uint8_t> encode(Driver& d) {
    const std::vector<uint8_t> rows = page_rows(d);
    if (format_ == ImageFormat::png) return encode_png(d, rows, d.page.bmwidth, d.page.imgrows);
    return encode_pbm(rows, d.page.bmwidth, d.page.imgrows);
  }

  void emit(size_t i, const std::vector<uint8_t>& image) {
    const int page = pages_[i] + 1;
    std::ostream& out = *d_.diag.out;
    if (to_stream_) {
      out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    } else {
      const std::string fname = page_name(pattern_, page);
      std::FILE* fp = std::fopen(fname.c_str(), "wb");
      opentrace(d_, fp != nullptr, fname, "wb");
      if (fp == nullptr) fatal(d_, fmt("render():  can't write [%s]", fname.c_str()));
      const bool ok = std::fwrite(image.data(), 1, image.size(), fp) == image.size();
      if (std::fclose(fp) != 0 || !ok) fatal(d_, fmt("render():  Output error on [%s]", fname.c_str()));
      out << fname << '\n';
    }
    if (progress_) {
      const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
      const double rate = secs > 0 ? static_cast<double>(i + 1) / secs : 0.0;
      *d_.diag.err << fmt("\r[%zu/%zu pages, %.1f pages/s]", i + 1, pages_.size(), rate) << std::flush;
    }
  }

  // Each worker has a Driver of its own that sets the document up again; the
  // pages are handed out one at a time, and this thread writes them in file
  // order, so that the output is the same as from one job.
  void parallel(const std::string& name, int jobs) {
    std::vector<std::thread> threads;
    struct Joiner {
      Renderer& r;
      std::vector<std::thread>& t;
      ~Joiner() {
        {
          std::lock_guard<std::mutex> lock(r.mu_);
          r.stop_ = true;
        }
        r.cv_.notify_all();
        for (std::thread& th : t) th.join();
      }
    } joiner{*this, threads};
    window_ = static_cast<size_t>(jobs) * 2;  // pages rendered ahead of the writer at most
    for (int j = 0; j < jobs; ++j) threads.emplace_back([this, name] { worker(name); });
    for (size_t i = 0; i < pages_.size(); ++i) {
      PageResult res;
      {
        std::unique_lock<std::mutex> lock(mu_);
        cv_.wait(lock, [&] { return results_[i].done; });
        res = std::move(results_[i]);
        results_[i] = PageResult{};
        written_ = i + 1;
      }
      cv_.notify_all();
      *d_.diag.err << res.errtext;
      *d_.diag.out << res.outtext;
      if (res.fatal) {
        d_.diag.texcount = res.texcount;
        fatal(d_, res.message);
      }
      if (res.end_of_run) {
        dviterm(d_);
        throw EndOfRun();
      }
      if (res.other) std::rethrow_exception(res.other);
      emit(i, res.image);
    }
  }

  void worker(const std::string& name) {
    Driver dd;
    std::ostringstream err, out;
    dd.diag.err = &err;
    dd.diag.out = &out;
    dd.params = d_.params;
    dd.params.logflag = false;
    bool ready = false;
    for (;;) {
      size_t i;
      {
        std::unique_lock<std::mutex> lock(mu_);
        cv_.wait(lock, [&] { return stop_ || next_ < written_ + window_; });
        if (stop_ || next_ >= pages_.size()) return;
        i = next_++;
      }
      PageResult res;
      try {
        if (!ready) {
          dviinit(dd, name);
          readpost(dd);
          render_setup(dd, opts_);
          ready = true;
          err.str("");
          out.str("");
        }
        prtpage(dd, dd.dvi.pagetab[static_cast<size_t>(pages_[i])]);
        res.image = encode(dd);
      } catch (const Fatal& e) {
        res.fatal = true;
        res.message = e.what();
        res.texcount = dd.diag.texcount;
        // The report itself is written again by the run's Driver.
        std::string text = err.str();
        const size_t at = text.rfind("\r\n" + dd.params.progname + ": FATAL--");
        if (at != std::string::npos) text.resize(at);
        err.str(text);
      } catch (const EndOfRun&) {
        res.end_of_run = true;
      } catch (...) {
        res.other = std::current_exception();
      }
      res.errtext = err.str();
      res.outtext = out.str();
      err.str("");
      out.str("");
      const bool last = res.fatal || res.end_of_run || res.other;
      {
        std::lock_guard<std::mutex> lock(mu_);
        res.done = true;
        results_[i] = std::move(res);
      }
      cv_.notify_all();
      if (last) return;
    }
  }

  Driver& d_;
  const RenderOptions& opts_;
  bool progress_;
  std::vector<int32_t> pages_;  // indexes into pagetab
  bool to_stream_ = false;
  ImageFormat format_ = ImageFormat::png;
  std::string pattern_;
  std::chrono::steady_clock::time_point start_;

  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<PageResult> results_;
  size_t next_ = 0;
  size_t written_ = 0;
  size_t window_ = 0;
  bool stop_ = false;
};

struct PngWriter {
  std::vector<uint8_t>* out;
};

void png_append(png_structp png, png_bytep data, png_size_t len) {
  auto* w = static_cast<PngWriter*>(png_get_io_ptr(png));
  w->out->insert(w->out->end(), data, data + len);
}

void png_noflush(png_structp) {}

}  // namespace

bool parse_page_list(const std::string& list, std::vector<std::pair<int32_t, int32_t>>& ranges) {
  ranges.clear();
  if (list.empty()) return false;
  size_t start = 0;
  while (start <= list.size()) {
    size_t comma = list.find(',', start);
    if (comma == std::string::npos) comma = list.size();
    const std::string item = list.substr(start, comma - start);
    const size_t dash = item.find('-');
    int32_t lo = 0, hi = 0;
    if (dash == std::string::npos) {
      if (!parse_int(item, lo)) return false;
      hi = lo;
    } else {
      if (!parse_int(item.substr(0, dash), lo)) return false;
      const std::string rest = item.substr(dash + 1);
      if (rest.empty()) {
        hi = INT32_MAX;
      } else if (!parse_int(rest, hi)) {
        return false;
      }
    }
    if (lo < 1 || hi < lo) return false;
    ranges.emplace_back(lo, hi);
    start = comma + 1;
  }
  return true;
}

bool parse_render_options(std::vector<std::string>& args, RenderOptions& opts, std::string& error) {
  std::vector<std::string> rest;
  bool format_png = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (i == 0 || a.rfind("--", 0) != 0) {
      rest.push_back(a);
      continue;
    }
    const size_t eq = a.find('=');
    const std::string key = a.substr(0, eq);
    const bool has_value = eq != std::string::npos;
    const std::string value = has_value ? a.substr(eq + 1) : std::string();
    auto bad = [&](const std::string& why) {
      error = key + ": " + why;
      return false;
    };
    if (key == "--help" || key == "--version") {
      if (has_value) return bad("takes no value");
      (key == "--help" ? opts.help : opts.version) = true;
      continue;
    }
    if (!has_value) {
      if (key == "--pages" || key == "--output" || key == "--format" || key == "--paper" || key == "--jobs") {
        return bad("needs a value, as in " + key + "=...");
      }
      return bad("unknown option");
    }
    if (key == "--pages") {
      if (!parse_page_list(value, opts.pages)) return bad("bad page list [" + value + "]");
    } else if (key == "--output") {
      if (value.empty()) return bad("empty file name pattern");
      opts.output = value;
    } else if (key == "--format") {
      if (value == "png") {
        opts.format = ImageFormat::png;
      } else if (value == "pbm") {
        opts.format = ImageFormat::pbm;
      } else {
        return bad("format must be png or pbm, not [" + value + "]");
      }
      opts.format_given = true;
      format_png = value == "png";
    } else if (key == "--paper") {
      if (!parse_paper(value, opts.paper_width, opts.paper_height)) {
        return bad("bad paper size [" + value + "]; expected WIDTHxHEIGHT with units, as 8.5inx11in");
      }
    } else if (key == "--jobs") {
      int32_t n = 0;
      if (!parse_int(value, n) || n < 1 || n > 1024) return bad("bad number of jobs [" + value + "]");
      opts.jobs = n;
    } else {
      return bad("unknown option");
    }
  }
  if (opts.output == "-" && format_png) {
    error = "--format=png: --output=- writes a PBM stream";
    return false;
  }
  if (!opts.format_given && ends_with(opts.output, ".pbm")) opts.format = ImageFormat::pbm;
  const bool single = opts.pages.size() == 1 && opts.pages[0].first == opts.pages[0].second;
  if (!opts.output.empty() && opts.output != "-" && opts.output.find("%d") == std::string::npos && !single) {
    error = "--output: the pattern needs %d unless --pages names one page";
    return false;
  }
  args.swap(rest);
  return true;
}

void render_setup(Driver& d, const RenderOptions& opts) {
  const int32_t dpi = d.params.viewmag / 5;
  const int32_t w = sat32(opts.paper_width * dpi + 0.5);
  const int32_t h = sat32(opts.paper_height * dpi + 0.5);
  page_setup_dpi(d, w, h, dpi, dpi);
  d.dvi.xoffpix = wrap16(sat32(d.page.xdpi * d.params.xoffset));
  d.dvi.yoffpix = wrap16(sat32(d.page.ydpi * d.params.yoffset));
}

std::vector<uint8_t> page_rows(Driver& d) {
  copyband(d, 0);
  const PageBitmap& pg = d.page;
  const size_t rowbytes = (static_cast<size_t>(pg.bmwidth) + 7u) / 8u;
  const size_t imgrow = 4u * static_cast<size_t>(pg.bmwords);
  // Pels past the paper's right edge may be set in the last word of a row.
  const unsigned spare = static_cast<unsigned>(rowbytes * 8u - static_cast<size_t>(pg.bmwidth));
  const uint8_t lastmask = static_cast<uint8_t>(0xFFu << spare);
  if (rowbytes == 0 || pg.imgrows <= 0) return {};
  std::vector<uint8_t> rows(rowbytes * static_cast<size_t>(pg.imgrows));
  for (int32_t j = 0; j < pg.imgrows; ++j) {
    // The image is stored bottom row first.
    const uint8_t* src = pg.imgbits.data() + static_cast<size_t>(pg.imgrows - 1 - j) * imgrow;
    uint8_t* dst = rows.data() + static_cast<size_t>(j) * rowbytes;
    std::copy(src, src + rowbytes, dst);
    dst[rowbytes - 1] &= lastmask;
  }
  return rows;
}

std::vector<uint8_t> encode_pbm(const std::vector<uint8_t>& rows, int32_t width, int32_t height) {
  const std::string head = fmt("P4\n%d %d\n", static_cast<int>(width), static_cast<int>(height));
  std::vector<uint8_t> out(head.begin(), head.end());
  out.insert(out.end(), rows.begin(), rows.end());
  return out;
}

std::vector<uint8_t> encode_png(Driver& d, const std::vector<uint8_t>& rows, int32_t width, int32_t height) {
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (png == nullptr || info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    fatal(d, "render():  Can't make a PNG writer");
  }
  PngWriter w{&out};
  const size_t rowbytes = (static_cast<size_t>(width) + 7u) / 8u;
  std::vector<png_bytep> ptrs(static_cast<size_t>(height));
  for (size_t j = 0; j < ptrs.size(); ++j) ptrs[j] = const_cast<png_bytep>(rows.data() + j * rowbytes);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    fatal(d, "render():  PNG encoding failed");
  }
  png_set_write_fn(png, &w, png_append, png_noflush);
  // A two-entry palette, white then black, lets the bitmap's rows (1 = ink)
  // be written as they are.
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 1, PNG_COLOR_TYPE_PALETTE,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color palette[2] = {{255, 255, 255}, {0, 0, 0}};
  png_set_PLTE(png, info, palette, 2);
  // One-bit pages compress well at the fastest level with run-length
  // matching, and row filters gain nothing on them: both keep encoding from
  // dominating batch rendering.
  png_set_compression_level(png, 1);
  png_set_compression_strategy(png, Z_RLE);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_set_rows(png, info, ptrs.data());
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

int render_main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool progress) {
  std::vector<std::string> rest = args;
  const std::string progname = args.empty() ? std::string("tavrin-render") : args[0];
  RenderOptions opts;
  std::string error;
  if (!parse_render_options(rest, opts, error)) {
    err << progname << ": " << error << '\n';
    return 2;
  }
  if (opts.help) {
    write_help(out, progname);
    return 0;
  }
  if (opts.version) {
    out << VERSION_TEXT << '\n';
    return 0;
  }
  bool named = false;
  for (size_t i = 1; i < rest.size(); ++i) {
    if (!rest[i].empty() && rest[i][0] != '-') named = true;
  }
  if (!named) {
    err << progname << ": no DVI file named (try --help)\n";
    return 2;
  }
  Driver d;
  d.diag.err = &err;
  d.diag.out = &out;
  return tavrin_run(d, rest, [&](Driver& dd, const std::string& name) {
    Renderer r(dd, opts, progress);
    r.document(name);
  });
}

int render_main(const std::vector<std::string>& args) {
  return render_main(args, std::cout, std::cerr, ::isatty(2) != 0);
}
