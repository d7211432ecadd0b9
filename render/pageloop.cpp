// The page loop: the selected pages of one document rendered, by one thread or
// by several, and written in file order.
#include "render/pageloop.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <ostream>
#include <sstream>
#include <thread>

#include "core/driver.h"
#include "dvi/dviinit.h"
#include "dvi/interp.h"
#include "fonts/fonts.h"
#include "render/encode.h"
#include "render/options.h"
#include "render/render.h"

namespace {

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
    if (progress_) d_.fonts.makeprogress = [this](const MakeStatus& st) { return fontprogress(st); };
    dviinit(d_, name);
    readpost(d_);
    d_.fonts.makeprogress = nullptr;
    // Every font is looked for while the postamble is read: the fonts with no
    // file are known now, in the order of their definitions.
    for (const MissingFont& m : d_.fonts.missing) {
      *d_.diag.err << missingline(m);
      crlf(*d_.diag.err);
    }
    render_setup(d_, opts_);
    for (int32_t i = 0; i < d_.dvi.npages; ++i) {
      if (page_selected(opts_, i + 1)) pages_.push_back(i);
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
  // The progress line while fonts are made.
  bool fontprogress(const MakeStatus& st) {
    std::string line = fmt("\r[%d/%d fonts made", st.done, st.total);
    if (!st.running.empty()) line += ": " + st.running.front();
    line += "]";
    if (line != fontline_) {
      // Blanks cover what is left of a longer line before.
      const size_t width = std::max(line.size(), fontline_.size());
      *d_.diag.err << line << std::string(width - line.size(), ' ') << std::flush;
      fontline_ = line;
    }
    if (st.finished) crlf(*d_.diag.err);
    return true;
  }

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
  std::string fontline_;

  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<PageResult> results_;
  size_t next_ = 0;
  size_t written_ = 0;
  size_t window_ = 0;
  bool stop_ = false;
};

}  // namespace

void render_document(Driver& d, const RenderOptions& opts, bool progress, const std::string& name) {
  Renderer r(d, opts, progress);
  r.document(name);
}
