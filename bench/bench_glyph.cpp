// Glyph decoding and character setting: prtpage on a dense page once its
// glyphs are decoded, loadchar per glyph for each font format, and dispchar
// per glyph.
#include <benchmark/benchmark.h>

#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

#include "core/driver.h"
#include "driver/run.h"
#include "dvi/dviinit.h"
#include "dvi/interp.h"
#include "fonts/fonts.h"
#include "raster/page.h"
#include "raster/setchar.h"

namespace {

const char* no_env(const char*) { return nullptr; }

struct Quiet {
  std::ostringstream err, out;
  Driver d;
  Quiet() {
    d.diag.err = &err;
    d.diag.out = &out;
    d.params.progname = "tavrin";
    setdefs(d, no_env);
    d.params.logflag = false;
  }
};

// A font file read into a stand-alone entry that is the current font.
struct Font {
  std::unique_ptr<font_entry> e = std::make_unique<font_entry>();
  std::unique_ptr<ByteStream> s;
  Font(Driver& d, const std::string& path) {
    s = ByteStream::open(path);
    if (!s) throw std::runtime_error("no font " + path);
    e->scaled_size = 10 << 16;
    e->file_name = path;
    select(d);
    s->seek(0);
    const int b0 = s->getc(), b1 = s->getc();
    int r;
    if (b0 == 247 && b1 == 89) {
      e->charproc = charpk;
      r = readpk(d);
    } else if (b0 == 247 && b1 == 131) {
      e->charproc = chargf;
      r = readgf(d);
    } else {
      e->charproc = charpxl;
      r = readpxl(d);
    }
    if (r != 0) throw std::runtime_error("bad font " + path);
  }
  void select(Driver& d) {
    d.fonts.cur_font = e.get();
    d.fonts.font_fp = s.get();
    d.fonts.last_opened = e.get();
    e->font_file = s.get();
  }
};

const std::string src = TAVRIN_SOURCE_DIR;

void BM_prtpage_dense_text(benchmark::State& state) {
  Quiet q;
  Driver& d = q.d;
  d.params.texfonts = src + "tests/fixtures/fonts/";
  fontorder(d);
  page_setup_dpi(d, 935, 1210, 110, 110);
  dviinit(d, src + "tests/fixtures/docs/text.dvi");
  readpost(d);
  const int32_t page = d.dvi.pagetab[0];
  prtpage(d, page);  // decodes every glyph of the page once
  for (auto _ : state) {
    prtpage(d, page);
    benchmark::DoNotOptimize(d.page.pagebits.data());
  }
  dviterm(d);
}
BENCHMARK(BM_prtpage_dense_text)->Unit(benchmark::kMicrosecond);

// Every character of cmr10 at 110 dpi decoded afresh, per glyph.
void BM_loadchar(benchmark::State& state, const std::string& rel) {
  Quiet q;
  Driver& d = q.d;
  d.dvi.conv = 2.3225e-5;
  Font f(d, src + "tests/fixtures/fonts/" + rel);
  int64_t glyphs = 0;
  for (auto _ : state) {
    for (uint32_t c = 0; c < 128; ++c) {
      char_record& r = f.e->chars[c];
      r.raster.reset();
      loadchar(d, c);
      benchmark::DoNotOptimize(r.raster.get());
      ++glyphs;
    }
  }
  state.SetItemsProcessed(glyphs);
}
BENCHMARK_CAPTURE(BM_loadchar, pk, std::string("110/cmr10.pk"));
BENCHMARK_CAPTURE(BM_loadchar, gf, std::string("110/cmr10.gf"));
BENCHMARK_CAPTURE(BM_loadchar, pxl, std::string("550/cmr10.pxl"));

// The glyphs of cmr10 at 110 dpi ORed into the page at every bit offset.
void BM_dispchar(benchmark::State& state) {
  Quiet q;
  Driver& d = q.d;
  page_setup_dpi(d, 935, 1210, 110, 110);
  Font f(d, src + "tests/fixtures/fonts/110/cmr10.pk");
  for (uint32_t c = 0; c < 128; ++c) loadchar(d, c);
  int64_t glyphs = 0;
  int16_t x = 40;
  for (auto _ : state) {
    for (uint32_t c = 33; c < 127; ++c) {
      setxycp(d, x, 600);
      dispchar(d, c);
      x = static_cast<int16_t>(x >= 800 ? 40 : x + 7);
      ++glyphs;
    }
    benchmark::DoNotOptimize(d.page.pagebits.data());
  }
  state.SetItemsProcessed(glyphs);
}
BENCHMARK(BM_dispchar);

}  // namespace

BENCHMARK_MAIN();
