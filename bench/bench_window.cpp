// Latency of the window: the work of one paint after a key, driven through
// clientproc without a window system, and the first page after start.
//   PageDown on a dense page (interpret + band copy + display bitmap), once
//   the page's glyphs are decoded;
//   the densest page drawn again, one-bit and with smooth text;
//   a magnification change, all fonts reloaded, one-bit and smooth;
//   both again with the Qt window offscreen, from the key to the new image;
//   start to first page shown, headless and with a Qt window offscreen;
//   a reload of a 300-page document: the set-up and the page drawn again, and
//   with the Qt window, from the moment the rewritten file is complete to the
//   new page shown (the file watcher and its settling time included).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <vector>

#include "core/driver.h"
#include "driver/run.h"
#include "dvi/dviinit.h"
#include "pm/qt/mainwindow.h"
#include "pm/qt/monoimage.h"
#include "pm/window.h"

namespace {

const std::string SAMPLE = std::string(TAVRIN_SOURCE_DIR) + "examples/story.dvi";
const std::string DENSE = std::string(TAVRIN_SOURCE_DIR) + "tests/fixtures/docs/dense.dvi";
const std::string FONTS = std::string(TAVRIN_SOURCE_DIR) + "data/fonts/";

// What the Qt layer does with the image, without a window.
struct ImagePlatform : Platform {
  QImage image;
  DisplayCaps query_display() override { return {1024, 768, 4331, 4331}; }  // 110 dpi
  void set_check(uint16_t, bool) override {}
  void invalidate() override {}
  void message_box(const std::string&, const std::string&) override {}
  bool open_dialog(std::string&, const OpenCheck&) override { return false; }
  void about_dialog() override {}
  void erase() override {}
  void create_bitmap(const BitmapHeader& h, const uint8_t* bits, const BitmapInfo&) override {
    image = monoimage(h, bits, 1.0);
  }
  void create_pixmap(const PixelBand& b) override { image = pixelimage(b, 1.0); }
  void delete_bitmap() override { image = QImage(); }
  void draw_bitmap(int32_t) override {}
  int32_t client_rows() override { return 700; }
  int32_t client_cols() override { return 1000; }
  void set_scroll(bool, int32_t, int32_t, int32_t) override {}
  void show_resolution(const std::string&) override {}
  void show_text(const std::string&, const std::string&) override {}
  void set_title(const std::string&) override {}
  void watch_file(const std::string&) override {}
  void draw_mark(int32_t, int32_t, int32_t, int32_t) override {}
  void mark_timer(int32_t) override {}
  void show_link(const std::string&) override {}
  void raise_window() override {}
  void run_background(std::function<void()> job, std::function<void()> done) override {
    job();
    done();
  }
};

// The driver as the viewer sets it up, with the bundled fonts and its
// streams captured.
void bench_driver(Driver& d, std::ostringstream& err, std::ostringstream& out) {
  d.diag.err = &err;
  d.diag.out = &out;
  d.params.progname = "bench_window";
  setdefs(d);
  d.params.texfonts = FONTS;
  fontorder(d);
}

struct OpenWindow {
  Driver d;
  std::ostringstream err, out;
  ImagePlatform plat;
  Window w{d, plat};
  explicit OpenWindow(const std::string& doc, bool smooth = false) {
    bench_driver(d, err, out);
    w.smooth = smooth;
    clientproc(w, WM_CREATE, 0, 0);
    startview(w, doc);
    clientproc(w, WM_PAINT, 0, 0);
  }
  ~OpenWindow() {
    clientproc(w, WM_DESTROY, 0, 0);
    dviterm(d);
  }
  void key(uint16_t flags, MPARAM mp2) { clientproc(w, WM_CHAR, mp2short(flags, 1), mp2); }
  void paint() { clientproc(w, WM_PAINT, 0, 0); }
  int fonts() const {
    int n = 0;
    for (const font_entry* e = d.fonts.font_list.get(); e; e = e->next.get()) ++n;
    return n;
  }
};

// A document of `pages` pages of running text in cmr10 and cmbx10: 45 lines
// of 70 characters each, about as dense as a page of a book. `variant`
// changes the text, so that two versions draw differently.
std::vector<uint8_t> long_document(int pages, int variant) {
  std::vector<uint8_t> b;
  auto u = [&b](uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  auto fntdefs = [&] {
    const char* names[] = {"cmr10", "cmbx10"};
    for (uint32_t k = 0; k < 2; ++k) {
      u(243, 1);
      u(k, 1);
      u(0, 4);
      u(655360, 4);
      u(655360, 4);
      u(0, 1);
      u(static_cast<uint32_t>(std::string(names[k]).size()), 1);
      for (const char* c = names[k]; *c; ++c) b.push_back(static_cast<uint8_t>(*c));
    }
  };
  u(247, 1);
  u(2, 1);
  u(25400000, 4);
  u(473628672, 4);
  u(1000, 4);
  u(0, 1);
  int64_t prev = -1;
  for (int p = 0; p < pages; ++p) {
    const int64_t bop = static_cast<int64_t>(b.size());
    u(139, 1);
    u(static_cast<uint32_t>(p + 1), 4);
    for (int i = 0; i < 9; ++i) u(0, 4);
    u(static_cast<uint32_t>(static_cast<int32_t>(prev)), 4);
    prev = bop;
    if (p == 0) fntdefs();
    for (int line = 0; line < 45; ++line) {
      u(141, 1);                                         // push
      u(160, 1);                                         // down4
      u(static_cast<uint32_t>((line + 2) * 786432), 4);  // 12 pt leading
      u(171 + static_cast<uint32_t>(line % 7 == 0), 1);  // fnt_num_0 or _1
      for (int c = 0; c < 70; ++c) {
        const int ch = (c + line + p + variant) % 9 == 0 ? -1 : 'a' + (c * 7 + line + p + variant) % 26;
        if (ch < 0) {
          u(146, 1);  // right3: a word space
          u(218453, 3);
        } else {
          u(static_cast<uint32_t>(ch), 1);
        }
      }
      u(142, 1);  // pop
    }
    u(140, 1);
  }
  const int64_t post = static_cast<int64_t>(b.size());
  u(248, 1);
  u(static_cast<uint32_t>(static_cast<int32_t>(prev)), 4);
  u(25400000, 4);
  u(473628672, 4);
  u(1000, 4);
  u(0, 4);
  u(0, 4);
  u(2, 2);
  u(static_cast<uint32_t>(pages), 2);
  fntdefs();
  u(249, 1);
  u(static_cast<uint32_t>(post), 4);
  u(2, 1);
  for (int i = 0; i < 4; ++i) u(223, 1);
  return b;
}

std::string write_document(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return path;
}

std::string scratch(const std::string& name) {
  return (std::filesystem::temp_directory_path() / ("tavrin-bench-" + std::to_string(::getpid()) + "-" + name))
      .string();
}

// PageDown from page 1 to the dense page 2 (PageUp between rounds, untimed).
void BM_PageDown(benchmark::State& state) {
  OpenWindow s(SAMPLE);
  s.key(KC_VIRTUALKEY, mp2short(0, VK_PAGEDOWN));  // decodes page 2's glyphs
  s.paint();
  for (auto _ : state) {
    state.PauseTiming();
    s.key(KC_VIRTUALKEY, mp2short(0, VK_PAGEUP));
    s.paint();
    state.ResumeTiming();
    s.key(KC_VIRTUALKEY, mp2short(0, VK_PAGEDOWN));
    s.paint();
  }
  state.counters["pages"] = s.d.dvi.npages;
}
BENCHMARK(BM_PageDown)->Unit(benchmark::kMillisecond);

// The densest page drawn again as Page Down draws a page (1 and Enter on
// the one page of the document), once its glyphs are decoded: interpreted,
// for smooth text shrunk to grey levels, its band copied and made an image.
// Argument: 1 smooth text, 0 the one-bit page.
void BM_PageDownDense(benchmark::State& state) {
  OpenWindow s(DENSE, state.range(0) != 0);
  for (auto _ : state) {
    s.key(KC_CHAR, mp2short('1', 0));
    s.key(KC_VIRTUALKEY, mp2short(0, VK_ENTER));
    s.paint();
  }
  state.counters["oversample"] = s.d.params.oversample;
  if (s.plat.image.isNull()) state.SkipWithError("no image");
}
BENCHMARK(BM_PageDownDense)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// B and S in turn: 550 -> 660 -> 550, each reloading every font, interpreting
// the page and decoding its glyphs at the new size; with argument 1 in smooth
// text, the fonts at three and four times the size.
void BM_Magnify(benchmark::State& state) {
  OpenWindow s(SAMPLE, state.range(0) != 0);
  s.key(KC_VIRTUALKEY, mp2short(0, VK_PAGEDOWN));
  s.paint();
  bool up = true;
  for (auto _ : state) {
    s.key(KC_CHAR, mp2short(up ? 'B' : 'S', 0));
    s.paint();
    up = !up;
  }
  state.counters["fonts"] = s.fonts();
}
BENCHMARK(BM_Magnify)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The Qt window offscreen, from the key's message to the new image made by
// the paint it asks for (the event loop, the scroll bars, the status bar and
// the title included). The key goes in as the message the client would send.
struct WindowBench {
  Driver d;
  std::ostringstream err, out;
  MainWindow mw{d};
  QEventLoop loop;
  explicit WindowBench(const std::string& doc, bool smooth = false) {
    bench_driver(d, err, out);
    mw.state().smooth = smooth;
    mw.dispatch(WM_CREATE);
    startview(mw.state(), doc);
    mw.resize(900, 700);
    mw.show();
    wait_until([&] { return !mw.image().isNull(); });
  }
  ~WindowBench() {
    clientproc(mw.state(), WM_DESTROY, 0, 0);
    dviterm(d);
  }
  void wait_until(const std::function<bool()>& done) {
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
      if (done() || mw.failed()) loop.quit();
    });
    poll.start(0);
    loop.exec();
  }
  // Sends the key and returns the seconds until its image is there.
  double key(uint16_t flags, MPARAM mp2) {
    const qint64 before = mw.image().cacheKey();
    QElapsedTimer t;
    t.start();
    mw.dispatch(WM_CHAR, mp2short(flags, 1), mp2);
    wait_until([&] { return mw.image().cacheKey() != before && !mw.state().newpage && !mw.state().newmag; });
    return static_cast<double>(t.nsecsElapsed()) * 1e-9;
  }
};

void BM_PageDownWindow(benchmark::State& state) {
  WindowBench s(SAMPLE);
  s.key(KC_VIRTUALKEY, mp2short(0, VK_PAGEDOWN));
  for (auto _ : state) {
    s.key(KC_VIRTUALKEY, mp2short(0, VK_PAGEUP));
    state.SetIterationTime(s.key(KC_VIRTUALKEY, mp2short(0, VK_PAGEDOWN)));
  }
  if (s.mw.failed()) state.SkipWithError("the window failed");
}
BENCHMARK(BM_PageDownWindow)->UseManualTime()->Unit(benchmark::kMillisecond);

// The densest page drawn again in the window (1 and Enter), one-bit (0) and
// smooth (1), from the key to the new image.
void BM_PageDownDenseWindow(benchmark::State& state) {
  WindowBench s(DENSE, state.range(0) != 0);
  for (auto _ : state) {
    s.mw.dispatch(WM_CHAR, mp2short(KC_CHAR, 1), mp2short('1', 0));
    state.SetIterationTime(s.key(KC_VIRTUALKEY, mp2short(0, VK_ENTER)));
  }
  if (s.mw.failed()) state.SkipWithError("the window failed");
}
BENCHMARK(BM_PageDownDenseWindow)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// B and S in turn in the window, every font reloaded each time.
void BM_MagnifyWindow(benchmark::State& state) {
  WindowBench s(SAMPLE);
  s.key(KC_VIRTUALKEY, mp2short(0, VK_PAGEDOWN));
  bool up = true;
  for (auto _ : state) {
    state.SetIterationTime(s.key(KC_CHAR, mp2short(up ? 'B' : 'S', 0)));
    up = !up;
  }
  if (s.mw.failed()) state.SkipWithError("the window failed");
}
BENCHMARK(BM_MagnifyWindow)->UseManualTime()->Unit(benchmark::kMillisecond);

// From a fresh driver to the first page painted: defaults, set-up of the
// document and its fonts, the first page and its image.
void BM_FirstPageHeadless(benchmark::State& state) {
  for (auto _ : state) {
    OpenWindow s(SAMPLE);
    benchmark::DoNotOptimize(s.plat.image.constBits());
  }
}
BENCHMARK(BM_FirstPageHeadless)->Unit(benchmark::kMillisecond);

// The same with the Qt window: made, shown and painted once.
void BM_FirstPageWindow(benchmark::State& state) {
  for (auto _ : state) {
    Driver d;
    std::ostringstream err, out;
    bench_driver(d, err, out);
    MainWindow mw(d);
    mw.dispatch(WM_CREATE);
    startview(mw.state(), SAMPLE);
    mw.show();
    QEventLoop loop;
    // Ends once the first paint has made the image.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
      if (!mw.image().isNull() || mw.failed()) loop.quit();
    });
    poll.start(0);
    loop.exec();
    if (mw.failed()) state.SkipWithError("the window failed");
    clientproc(mw.state(), WM_DESTROY, 0, 0);
    dviterm(d);
  }
}
BENCHMARK(BM_FirstPageWindow)->Unit(benchmark::kMillisecond);

// The window logic alone: the 300-page file rewritten, then set up again and
// the same page drawn (reloaddoc and the paint after it).
void BM_Reload300(benchmark::State& state) {
  const std::string path = scratch("reload.dvi");
  const std::vector<uint8_t> versions[] = {long_document(300, 0), long_document(300, 1)};
  write_document(path, versions[0]);
  {
    OpenWindow s(path);
    s.w.curpage = 150;
    s.w.newpage = true;
    s.paint();
    int v = 1;
    for (auto _ : state) {
      state.PauseTiming();
      write_document(path, versions[v]);
      v = 1 - v;
      state.ResumeTiming();
      if (!reloaddoc(s.w, true)) state.SkipWithError("no reload");
      s.paint();
    }
    state.counters["pages"] = s.d.dvi.npages;
    state.counters["bytes"] = static_cast<double>(versions[0].size());
  }
  std::filesystem::remove(path);
}
BENCHMARK(BM_Reload300)->Unit(benchmark::kMillisecond);

// With the Qt window: from the close of the rewritten file to the new page's
// image, through the file watcher.
void BM_Reload300Window(benchmark::State& state) {
  const std::string path = scratch("reloadwin.dvi");
  const std::vector<uint8_t> versions[] = {long_document(300, 0), long_document(300, 1)};
  write_document(path, versions[0]);
  {
    Driver d;
    std::ostringstream err, out;
    bench_driver(d, err, out);
    MainWindow mw(d);
    mw.dispatch(WM_CREATE);
    startview(mw.state(), path);
    mw.state().curpage = 150;
    mw.show();
    QEventLoop loop;
    auto wait_until = [&](const std::function<bool()>& done) {
      QTimer poll;
      QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done() || mw.failed()) loop.quit();
      });
      poll.start(0);
      loop.exec();
    };
    wait_until([&] { return !mw.image().isNull(); });
    int v = 1;
    for (auto _ : state) {
      const QImage before = mw.image();
      write_document(path, versions[v]);
      v = 1 - v;
      QElapsedTimer t;
      t.start();
      wait_until([&] { return mw.image().cacheKey() != before.cacheKey() && !mw.state().newpage; });
      state.SetIterationTime(static_cast<double>(t.nsecsElapsed()) * 1e-9);
    }
    if (mw.failed()) state.SkipWithError("the window failed");
    state.counters["pages"] = d.dvi.npages;
    state.counters["settle_ms"] = MainWindow::SETTLE_MS;
    clientproc(mw.state(), WM_DESTROY, 0, 0);
    dviterm(d);
  }
  std::filesystem::remove(path);
}
BENCHMARK(BM_Reload300Window)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  int qargc = 1;
  char* qargv[] = {argv[0], nullptr};
  QApplication app(qargc, qargv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
