// The page loop: the selected pages of one document rendered, by one thread or
// by several, and put in place in file order.
//
// With several jobs, each worker thread has a Driver of its own that sets the
// document up again, takes the next page, draws and encodes it into its own
// buffers (kept from page to page) and, for file output, puts the whole image
// in place (see write_temp). The run's thread commits the pages in file order:
// it passes on each page's diagnostics, renames a file left under a temporary
// name into place (or writes the image to the output stream), names it, and
// shows the progress; pages in place that a failure leaves uncommitted are
// removed again, so that the files are those one job leaves. A worker
// runs ahead of the commit as long as the finished pages not yet committed
// come to less than LOOKAHEAD_BYTES; one page is always allowed, so that the
// page the commit waits for is never held back. Each side waits on its own
// condition and wakes only the thread that waits.
#include "render/pageloop.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <ostream>
#include <sstream>
#include <system_error>
#include <thread>

#include "core/driver.h"
#include "dvi/dviinit.h"
#include "dvi/interp.h"
#include "dvi/stream.h"
#include "fonts/fonts.h"
#include "fonts/glyphshare.h"
#include "render/encode.h"
#include "render/names.h"
#include "render/options.h"
#include "render/render.h"
#include "text/pagetext.h"

namespace {

// Bytes of finished pages that may wait for their commit. Large enough that
// workers seldom wait on files of ordinary pages, small enough to keep the
// memory of the PBM stream, whose images are held until their turn, low.
constexpr size_t LOOKAHEAD_BYTES = 8u << 20;
// Pages a worker takes at once, at most.
constexpr size_t RUN_PAGES = 8;

enum class Outcome { ok, fatal, end_of_run, other };

// What one page came to, as its thread leaves it for the commit.
struct PageResult {
  bool done = false;
  bool from_worker = false;  // texcount holds the worker's page counters
  Outcome outcome = Outcome::ok;
  PageImage image;      // the encoded page, when it goes to the output stream
  size_t bytes = 0;     // its size, counted against the look-ahead
  std::string tmpname;  // file output: the image under its temporary name
  std::string placed;   // file output: the final name, when the image is already there
  int write_errno = 0;  // file output: why the image could not be written
  bool open_failed = false;
  std::string errtext;  // the page's diagnostics and traces (workers only)
  std::string outtext;
  std::string message;  // the fatal error's message
  std::array<int32_t, 10> texcount{};
  std::exception_ptr other;
};

// The state a thread keeps across the pages it renders.
struct Worker {
  Worker(ImageFormat format, int compress) : encoder(format, compress) {}
  std::unique_ptr<Driver> own;              // workers' Driver; the sequential loop uses the run's
  std::unique_ptr<PageTextCollector> text;  // --format=txt: on the Driver the worker draws with
  PageEncoder encoder;
  PageImage image;
  std::ostringstream err, out;
  long pid = static_cast<long>(::getpid());
  unsigned id = 0;
  uint64_t serial = 0;  // for temporary names
};

// Writes the whole buffer; false with errno set when the file system refuses.
bool write_all(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// A name in directory dir that no other thread or process of ours uses.
std::string temp_name(Worker& w, const std::string& dir, const std::string& base) {
  return fmt("%s.%s.%ld-%u-%llu.part", dir.c_str(), base.c_str(), w.pid, w.id,
             static_cast<unsigned long long>(w.serial++));
}

// The image under a fresh name in the directory of fname, made only for this
// write (O_EXCL), so that no file of anyone else is touched; on an error
// nothing is left behind.
void write_named_temp(Worker& w, const std::string& dir, const std::string& base, const PageImage& image,
                      PageResult& res) {
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    res.tmpname = temp_name(w, dir, base);
    fd = ::open(res.tmpname.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    res.open_failed = true;
    res.write_errno = errno;
    res.tmpname.clear();
    return;
  }
  bool ok = write_all(fd, image.buf.data(), image.size);
  int why = ok ? 0 : errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    why = errno;
  }
  if (!ok) {
    ::unlink(res.tmpname.c_str());
    res.tmpname.clear();
    res.write_errno = why;
  }
}

// Writes the image of page file fname so that no reader ever sees it in
// part. Where the file system allows, the image is written into a file
// without a name (O_TMPFILE) that is then linked under fname when fname does
// not exist yet: one change of the directory per page, not two, which is
// what several threads writing into one directory wait for. A name that
// exists already is replaced by rename from a temporary name, as on file
// systems without unnamed files.
void write_temp(Worker& w, const std::string& fname, const PageImage& image, PageResult& res) {
  const size_t slash = fname.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string() : fname.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? fname : fname.substr(slash + 1);
  const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd < 0) {
    write_named_temp(w, dir, base, image, res);
    return;
  }
  bool ok = write_all(fd, image.buf.data(), image.size);
  if (!ok) {
    res.write_errno = errno;
    ::close(fd);  // the unnamed file goes with its last descriptor
    return;
  }
  const std::string self = fmt("/proc/self/fd/%d", fd);
  if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, fname.c_str(), AT_SYMLINK_FOLLOW) == 0) {
    res.placed = fname;
  } else if (errno == EEXIST) {
    for (int attempt = 0; attempt < 100; ++attempt) {
      res.tmpname = temp_name(w, dir, base);
      if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, res.tmpname.c_str(), AT_SYMLINK_FOLLOW) == 0) break;
      res.tmpname.clear();
      if (errno != EEXIST) break;
    }
    if (res.tmpname.empty()) ok = false;
  } else {
    ::close(fd);
    write_named_temp(w, dir, base, image, res);
    return;
  }
  int why = ok ? 0 : errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    why = errno;
  }
  if (!ok) {
    if (!res.placed.empty()) ::unlink(res.placed.c_str());
    if (!res.tmpname.empty()) ::unlink(res.tmpname.c_str());
    res.placed.clear();
    res.tmpname.clear();
    res.write_errno = why;
  }
}

std::string reason(int err) { return err != 0 ? fmt(" (%s)", std::strerror(err)) : std::string(); }

class PageLoop {
 public:
  PageLoop(Driver& d, const RenderOptions& opts, bool progress, RenderTally& tally)
      : d_(d), opts_(opts), progress_(progress), tally_(tally) {}
  // Threads made for a document whose set-up then failed are stopped.
  ~PageLoop() { halt(); }
  PageLoop(const PageLoop&) = delete;
  PageLoop& operator=(const PageLoop&) = delete;

  void document(const std::string& name) {
    if (progress_) d_.fonts.makeprogress = [this](const MakeStatus& st) { return fontprogress(st); };
    // The file is read once; the workers read the same bytes.
    DviDoc names;
    splitname(names, name);
    // Smooth pages: the fonts are read at the oversampled size from the start.
    d_.params.oversample = opts_.grey ? oversample_for(d_, d_.params.viewmag) : 1;
    std::vector<uint8_t> bytes;
    if (read_whole_file(names.dvifname, bytes)) {
      bytes_ = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
      dviinit(d_, name, bytes_);
    } else {
      dviinit(d_, name);
    }
    readtables(d_);
    d_.fonts.makeprogress = nullptr;
    const int64_t npages = d_.dvi.npages;
    for (int64_t i = 0; i < npages; ++i) {
      if (page_selected(opts_, static_cast<int32_t>(i + 1))) pages_.push_back(static_cast<int32_t>(i));
    }
    to_stream_ = opts_.output == "-";
    format_ = to_stream_ && opts_.format != ImageFormat::txt ? ImageFormat::pbm : opts_.format;
    pattern_ = opts_.output.empty() ? default_pattern(format_) : opts_.output;
    // More threads than cores would only cost memory: each holds a page.
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    int jobs = opts_.jobs > 0 ? std::min(opts_.jobs, cores) : cores;
    jobs = static_cast<int>(std::min<size_t>(static_cast<size_t>(jobs), pages_.size()));
    // The threads are made while the pages are pre-scanned; they wait for
    // the set-up to be done (parallel).
    if (jobs > 1) spawn(name, jobs);
    readscan(d_);
    // Every font is looked for while the postamble is read: the fonts with no
    // file are known now, in the order of their definitions.
    for (const MissingFont& m : d_.fonts.missing) {
      *d_.diag.err << missingline(m);
      crlf(*d_.diag.err);
    }
    render_setup(d_, opts_);
    tally_.figures->document(d_);
    base_ = d_.dvi.basename;
    start_ = std::chrono::steady_clock::now();
    const size_t from = jobs > 1 ? parallel() : 0;
    sequential(from);
    if (progress_ && !pages_.empty()) crlf(*d_.diag.err);
    // What could not be drawn of the figures, once a document, the same for
    // one job and many.
    for (const std::string& p : tally_.figures->problems()) {
      *d_.diag.err << p;
      crlf(*d_.diag.err);
    }
    const std::string missing = missing_pages(opts_, static_cast<int32_t>(std::min<int64_t>(npages, INT32_MAX)));
    if (!missing.empty()) {
      *d_.diag.err << d_.params.progname << ": " << missing << " not in " << d_.dvi.dvifname << " ("
                   << fmt("%lld page%s", static_cast<long long>(npages), npages == 1 ? "" : "s") << ")\n";
    } else if (npages == 0) {
      *d_.diag.err << d_.params.progname << ": " << d_.dvi.dvifname << " has no pages\n";
    }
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
  void sequential(size_t from) {
    if (from >= pages_.size()) return;
    Worker w(format_, opts_.compress);
    if (format_ == ImageFormat::txt) w.text = std::make_unique<PageTextCollector>(d_);
    for (size_t i = from; i < pages_.size(); ++i) {
      PageResult res;
      if (w.text) w.text->clear();
      drawpage(d_, static_cast<size_t>(pages_[i]), *tally_.figures);
      finish(w, d_, i, res);
      commit(i, res);
      if (to_stream_) w.image = std::move(res.image);
    }
  }

  // Encodes the page drawn in d; for file output writes it under its
  // temporary name.
  void finish(Worker& w, Driver& d, size_t i, PageResult& res) {
    if (w.text) {
      pagetext(w);
    } else {
      w.encoder.encode(d, w.image);
    }
    res.bytes = w.image.size;
    if (to_stream_) {
      res.image = std::move(w.image);
    } else {
      write_temp(w, page_name(pattern_, base_, pages_[i] + 1), w.image, res);
      // Kept for another try (see parallel).
      if (res.tmpname.empty() && res.placed.empty()) res.image = std::move(w.image);
    }
  }

  // The text of the page collected by w, as the bytes of its file; in the
  // stream of all pages each page ends in a form feed.
  void pagetext(Worker& w) {
    const PageText t = w.text->text();
    const size_t n = t.text.size() + (to_stream_ ? 1 : 0);
    if (w.image.buf.size() < n) w.image.buf.resize(n);
    std::copy(t.text.begin(), t.text.end(), w.image.buf.begin());
    if (to_stream_) w.image.buf[n - 1] = '\f';
    w.image.size = n;
  }

  void commit(size_t i, PageResult& res) {
    std::ostream& out = *d_.diag.out;
    if (res.from_worker) d_.diag.texcount = res.texcount;
    // Only text there is: writing to the error stream, even nothing, flushes
    // the output stream tied to it.
    if (!res.errtext.empty()) *d_.diag.err << res.errtext;
    if (!res.outtext.empty()) out << res.outtext;
    switch (res.outcome) {
      case Outcome::ok:
        break;
      case Outcome::fatal:
        fatal(d_, res.message);
      case Outcome::end_of_run:
        dviterm(d_);
        throw EndOfRun();
      case Outcome::other:
        std::rethrow_exception(res.other);
    }
    if (to_stream_) {
      out.write(reinterpret_cast<const char*>(res.image.buf.data()), static_cast<std::streamsize>(res.image.size));
      if (!out) fatal(d_, "render():  Output error on [stdout]");
    } else {
      const std::string fname = page_name(pattern_, base_, pages_[i] + 1);
      opentrace(d_, !res.open_failed, fname, "wb");
      if (res.open_failed)
        fatal(d_, fmt("render():  can't write [%s]%s", fname.c_str(), reason(res.write_errno).c_str()));
      if (res.tmpname.empty() && res.placed.empty()) {
        fatal(d_, fmt("render():  Output error on [%s]%s", fname.c_str(), reason(res.write_errno).c_str()));
      }
      if (!res.placed.empty()) {
        res.placed.clear();
      } else if (std::rename(res.tmpname.c_str(), fname.c_str()) != 0) {
        const int why = errno;
        ::unlink(res.tmpname.c_str());
        res.tmpname.clear();
        fatal(d_, fmt("render():  can't write [%s]%s", fname.c_str(), reason(why).c_str()));
      }
      res.tmpname.clear();
      out << fname << '\n';
    }
    ++tally_.written;
    if (progress_) {
      const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
      const double rate = secs > 0 ? static_cast<double>(i + 1) / secs : 0.0;
      *d_.diag.err << fmt("\r[%zu/%zu pages, %.1f pages/s]", i + 1, pages_.size(), rate) << std::flush;
    }
  }

  // Starts up to jobs workers, which wait for parallel to let them go.
  void spawn(const std::string& name, int jobs) {
    for (int j = 0; j < jobs; ++j) {
      workers_.push_back(std::make_unique<Worker>(format_, opts_.compress));
      Worker& w = *workers_.back();
      w.id = static_cast<unsigned>(j + 1);
      try {
        threads_.emplace_back([this, &w, name] { work(w, name); });
      } catch (const std::system_error&) {
        // No more threads to be had (a process limit): go on with those
        // started.
        workers_.pop_back();
        break;
      }
    }
  }

  // Lets the workers go and commits their pages. Returns the index of the
  // first page left for the run's thread to render alone: all of them when
  // not even one thread could be started, the pages after one that a worker
  // could not write (see below), or none.
  size_t parallel() {
    results_.assign(pages_.size(), PageResult{});
    params_ = d_.params;
    // Traced font opens and decodes are each Driver's own, as they always were.
    if (bytes_ && params_.dbgflags == 0) share_ = std::make_unique<GlyphShare>(d_);
    std::vector<std::unique_ptr<Worker>>& workers = workers_;
    // However the commit ends, the workers are stopped and joined, and the
    // temporary files of pages never committed are removed.
    struct Stop {
      PageLoop& loop;
      ~Stop() {
        loop.halt();
        loop.results_.clear();
        // What the workers hold is memory only, which the caller may keep
        // for the end of the process rather than free piece by piece; those
        // of an earlier document go now, so that a run of many documents
        // holds one document's at most.
        RenderTally& t = loop.tally_;
        if (t.kept != nullptr) {
          t.kept->clear();
          try {
            for (std::unique_ptr<Worker>& w : loop.workers_) t.kept->push_back(std::shared_ptr<Worker>(std::move(w)));
            if (loop.share_) t.kept->push_back(std::shared_ptr<GlyphShare>(std::move(loop.share_)));
          } catch (const std::bad_alloc&) {
            // What was not handed over is freed here after all.
          }
        }
        loop.workers_.clear();
      }
    } stop{*this};
    {
      std::lock_guard<std::mutex> lock(mu_);
      started_ = true;
    }
    room_.notify_all();
    if (threads_.empty()) return 0;
    for (size_t i = 0; i < pages_.size(); ++i) {
      PageResult res;
      {
        std::unique_lock<std::mutex> lock(mu_);
        while (!results_[i].done) {
          awaited_ = i;
          done_.wait(lock);
        }
        awaited_ = NONE;
        res = std::move(results_[i]);
        results_[i] = PageResult{};
      }
      if (res.outcome == Outcome::ok && !to_stream_ && res.tmpname.empty() && res.placed.empty()) {
        // A page a worker could not write: perhaps only because the pages
        // ahead of it took the room. One job would have met the file system
        // with just the pages before it written, so the workers are stopped,
        // the pages ahead removed, and the page written again; if that
        // works, the run's thread renders the rest alone.
        halt();
        Worker& w = *workers.front();
        res.open_failed = false;
        res.write_errno = 0;
        write_temp(w, page_name(pattern_, base_, pages_[i] + 1), res.image, res);
        commit(i, res);
        return i + 1;
      }
      commit(i, res);
      std::lock_guard<std::mutex> lock(mu_);
      held_ -= res.bytes;
      committed_ = i + 1;
      if (to_stream_) pool_.push_back(std::move(res.image.buf));
      if (room_waiters_ > 0) room_.notify_one();
    }
    return pages_.size();
  }

  // Stops and joins the workers and removes the temporary files of the
  // pages not committed.
  void halt() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      stop_ = true;
    }
    room_.notify_all();
    for (std::thread& t : threads_) t.join();
    threads_.clear();
    for (PageResult& r : results_) {
      if (!r.tmpname.empty()) ::unlink(r.tmpname.c_str());
      // A page already in place that the commit never reached: one job
      // would not have written it.
      if (!r.placed.empty()) ::unlink(r.placed.c_str());
      r.tmpname.clear();
      r.placed.clear();
    }
  }

  // Runs f for a worker; an exception becomes the outcome of res, with the
  // worker's text up to the fatal report (which the run's Driver writes
  // again).
  template <typename F>
  void attempt(Worker& w, PageResult& res, F&& f) {
    try {
      f();
    } catch (const Fatal& e) {
      res.outcome = Outcome::fatal;
      res.message = e.what();
      std::string text = w.err.str();
      const size_t at = text.rfind("\r\n" + params_.progname + ": FATAL--");
      if (at != std::string::npos) text.resize(at);
      w.err.str(text);
    } catch (const EndOfRun&) {
      res.outcome = Outcome::end_of_run;
    } catch (...) {
      res.outcome = Outcome::other;
      res.other = std::current_exception();
    }
  }

  void work(Worker& w, const std::string& name) {
    // Not before every thread is started: a thread setting up, allocating
    // and touching memory, slows the starting of the others several times.
    {
      std::unique_lock<std::mutex> lock(mu_);
      room_.wait(lock, [&] { return started_ || stop_; });
      if (stop_) return;
    }
    // The document is set up before the first page is taken, so that every
    // thread started costs the same; a failure is the first page's outcome.
    PageResult setup;
    attempt(w, setup, [&] {
      w.own = std::make_unique<Driver>();
      Driver& dd = *w.own;
      dd.diag.err = &w.err;
      dd.diag.out = &w.out;
      dd.params = params_;
      dd.params.logflag = false;
      if (bytes_) {
        dviinit(dd, name, bytes_);
      } else {
        dviinit(dd, name);
      }
      // The run's set-up, copied: the postamble, the pages and the fonts'
      // directories are read once, and the glyphs decoded once (share_).
      if (share_ && clonefonts(dd, d_, share_.get())) {
        copypost(dd, d_);
      } else {
        readpost(dd);
      }
      render_setup(dd, opts_);
      if (format_ == ImageFormat::txt) w.text = std::make_unique<PageTextCollector>(dd);
    });
    if (setup.outcome == Outcome::ok) {
      w.err.str("");
      w.out.str("");
    }
    for (;;) {
      // A few pages in a row at a time while many are left, so that a
      // thread reads the DVI file on from where it is.
      size_t i, end;
      {
        std::unique_lock<std::mutex> lock(mu_);
        while (!stop_ && next_ < pages_.size() && held_ >= LOOKAHEAD_BYTES && next_ != committed_) {
          ++room_waiters_;
          room_.wait(lock);
          --room_waiters_;
        }
        if (stop_ || next_ >= pages_.size()) return;
        const size_t left = pages_.size() - next_;
        i = next_;
        next_ += std::clamp<size_t>(left / (4 * threads_.size()), 1, RUN_PAGES);
        end = next_;
        if (to_stream_ && !pool_.empty() && w.image.buf.empty()) {
          w.image.buf = std::move(pool_.back());
          pool_.pop_back();
        }
      }
      for (; i < end; ++i) {
        PageResult res;
        if (setup.outcome != Outcome::ok) {
          res = std::move(setup);
        } else {
          attempt(w, res, [&] {
            Driver& dd = *w.own;
            if (w.text) w.text->clear();
            drawpage(dd, static_cast<size_t>(pages_[i]), *tally_.figures);
            finish(w, dd, i, res);
          });
        }
        // Only a page with diagnostics or traces costs a string.
        if (w.err.tellp() > 0) {
          res.errtext = w.err.str();
          w.err.str("");
        }
        if (w.out.tellp() > 0) {
          res.outtext = w.out.str();
          w.out.str("");
        }
        res.from_worker = true;
        if (w.own) res.texcount = w.own->diag.texcount;
        const bool last = res.outcome != Outcome::ok;
        std::lock_guard<std::mutex> lock(mu_);
        held_ += res.bytes;
        res.done = true;
        results_[i] = std::move(res);
        if (awaited_ == i) done_.notify_one();
        if (last || stop_) return;
        if (to_stream_ && !pool_.empty() && w.image.buf.empty()) {
          w.image.buf = std::move(pool_.back());
          pool_.pop_back();
        }
      }
    }
  }

  static constexpr size_t NONE = static_cast<size_t>(-1);

  Driver& d_;
  const RenderOptions& opts_;
  bool progress_;
  RenderTally& tally_;
  Params params_;               // the run's, copied for the workers before they start
  std::vector<int32_t> pages_;  // indexes into pagetab
  bool to_stream_ = false;
  ImageFormat format_ = ImageFormat::png;
  std::string pattern_;
  std::string base_;
  std::chrono::steady_clock::time_point start_;
  std::string fontline_;
  std::shared_ptr<const std::vector<uint8_t>> bytes_;  // the DVI file, when it could be read whole
  std::unique_ptr<GlyphShare> share_;                  // the run's fonts, decoded once for the workers

  std::mutex mu_;
  std::condition_variable done_;  // the commit waits for page awaited_
  std::condition_variable room_;  // workers wait for the look-ahead to shrink
  std::vector<std::thread> threads_;
  std::vector<std::unique_ptr<Worker>> workers_;
  std::vector<PageResult> results_;
  std::vector<std::vector<uint8_t>> pool_;  // stream output: buffers of committed pages
  size_t awaited_ = NONE;
  size_t next_ = 0;
  size_t committed_ = 0;
  size_t held_ = 0;
  int room_waiters_ = 0;
  bool stop_ = false;
  bool started_ = false;
};

}  // namespace

void render_document(Driver& d, const RenderOptions& opts, bool progress, const std::string& name, RenderTally& tally) {
  PageLoop loop(d, opts, progress, tally);
  loop.document(name);
}
