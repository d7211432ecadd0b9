// Latency of the window: the work of one paint after a key, driven through
// clientproc without a window system, and the first page after start.
//   PageDown on a dense page (interpret + band copy + display bitmap), once
//   the page's glyphs are decoded;
//   a magnification change, all fonts reloaded;
//   start to first page shown, headless and with a Qt window offscreen.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <cstdlib>
#include <memory>
#include <sstream>

#include "driver/driver.h"
#include "driver/run.h"
#include "dvi/dviinit.h"
#include "pm/qt/mainwindow.h"
#include "pm/qt/monoimage.h"
#include "pm/window.h"

namespace {

const std::string SAMPLE = std::string(TAVRIN_SOURCE_DIR) + "examples/story.dvi";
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
  void delete_bitmap() override { image = QImage(); }
  void draw_bitmap() override {}
  int32_t client_rows() override { return 700; }
  void set_title(const std::string&) override {}
  void watch_file(const std::string&) override {}
};

struct Session {
  Driver d;
  std::ostringstream err, out;
  ImagePlatform plat;
  Window w{d, plat};
  explicit Session(const std::string& doc) {
    d.diag.err = &err;
    d.diag.out = &out;
    d.params.progname = "bench_window";
    setdefs(d);
    d.params.texfonts = FONTS;
    fontorder(d);
    clientproc(w, WM_CREATE, 0, 0);
    startview(w, doc);
    clientproc(w, WM_PAINT, 0, 0);
  }
  ~Session() {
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

// PageDown from page 1 to the dense page 2 (PageUp between rounds, untimed).
void BM_PageDown(benchmark::State& state) {
  Session s(SAMPLE);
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

// B and S in turn: 550 -> 660 -> 550, each reloading every font, interpreting
// the page and decoding its glyphs at the new size.
void BM_Magnify(benchmark::State& state) {
  Session s(SAMPLE);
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
BENCHMARK(BM_Magnify)->Unit(benchmark::kMillisecond);

// From a fresh driver to the first page painted: defaults, set-up of the
// document and its fonts, the first page and its image.
void BM_FirstPageHeadless(benchmark::State& state) {
  for (auto _ : state) {
    Session s(SAMPLE);
    benchmark::DoNotOptimize(s.plat.image.constBits());
  }
}
BENCHMARK(BM_FirstPageHeadless)->Unit(benchmark::kMillisecond);

// The same with the Qt window: made, shown and painted once.
void BM_FirstPageWindow(benchmark::State& state) {
  for (auto _ : state) {
    Driver d;
    std::ostringstream err, out;
    d.diag.err = &err;
    d.diag.out = &out;
    d.params.progname = "bench_window";
    setdefs(d);
    d.params.texfonts = FONTS;
    fontorder(d);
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
