// Page encoding: the renderer's own one-bit PNG coder against zlib at level 1
// (run-length matching, the fastest zlib setting) and at level 9, and PBM, on
// real pages at 110 dpi; whole pages in colour against the same pages on the
// one-bit page. Reports the bytes of each image.
#include <benchmark/benchmark.h>

#include <sstream>
#include <string>

#include "core/driver.h"
#include "driver/run.h"
#include "dvi/dviinit.h"
#include "dvi/interp.h"
#include "raster/page.h"
#include "render/encode.h"

namespace {

const char* no_env(const char*) { return nullptr; }
const std::string src = TAVRIN_SOURCE_DIR;

// A renderer's Driver over the fixture fonts, its page 935 x 1210 at 110 dpi
// (letter paper).
void setup_driver(Driver& d, std::ostream& err, std::ostream& out) {
  d.diag.err = &err;
  d.diag.out = &out;
  d.params.progname = "tavrin-render";
  setdefs(d, no_env);
  d.params.logflag = false;
  d.params.texfonts = src + "tests/fixtures/fonts/";
  fontorder(d);
  page_setup_dpi(d, 935, 1210, 110, 110);
}

// The first page of a fixture document drawn at 110 dpi on letter paper, or
// a blank page for "".
void encode_bench(benchmark::State& state, const std::string& dvi, ImageFormat format, int compress) {
  std::ostringstream err, out;
  Driver d;
  setup_driver(d, err, out);
  if (!dvi.empty()) {
    dviinit(d, src + "tests/fixtures/docs/" + dvi);
    readpost(d);
    prtpage(d, d.dvi.pagetab[0]);
  }
  PageEncoder enc(format, compress);
  PageImage img;
  for (auto _ : state) {
    enc.encode(d, img);
    benchmark::DoNotOptimize(img.buf.data());
  }
  state.counters["bytes"] = static_cast<double>(img.size);
  if (!dvi.empty()) dviterm(d);
}

void BM_encode(benchmark::State& state, const std::string& dvi, int how) {
  if (how == -2) {
    encode_bench(state, dvi, ImageFormat::pbm, -1);
  } else {
    encode_bench(state, dvi, ImageFormat::png, how);
  }
}

// Every page of a fixture document, whole (interpreted, drawn and encoded
// with the renderer's coders): on the colour page where the page uses
// colour, or all on the one-bit page; the time is that of one page.
void BM_pages(benchmark::State& state, const std::string& dvi, bool colour) {
  std::ostringstream err, out;
  Driver d;
  setup_driver(d, err, out);
  d.colourpages = colour;
  dviinit(d, src + "tests/fixtures/docs/" + dvi);
  readpost(d);
  PageEncoder enc(ImageFormat::png, -1);
  PageImage img;
  size_t bytes = 0;
  for (auto _ : state) {
    bytes = 0;
    for (const int32_t at : d.dvi.pagetab) {
      prtpage(d, at);
      enc.encode(d, img);
      bytes += img.size;
    }
    benchmark::DoNotOptimize(img.buf.data());
  }
  const auto pages = static_cast<int64_t>(d.dvi.pagetab.size());
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * pages);
  state.counters["page"] = benchmark::Counter(static_cast<double>(state.iterations() * pages),
                                              benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["bytes"] = static_cast<double>(bytes);
  dviterm(d);
}
BENCHMARK_CAPTURE(BM_pages, xcolour_colour, std::string("xcolour.dvi"), true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_pages, xcolour_onebit, std::string("xcolour.dvi"), false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_pages, hyperlinks_colour, std::string("hyperlinks.dvi"), true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_pages, hyperlinks_onebit, std::string("hyperlinks.dvi"), false)->Unit(benchmark::kMicrosecond);

// how: -1 the renderer's coder, 1 and 9 zlib at that level, -2 PBM.
BENCHMARK_CAPTURE(BM_encode, text_own, std::string("text.dvi"), -1)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_encode, text_zlib1, std::string("text.dvi"), 1)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_encode, text_zlib9, std::string("text.dvi"), 9)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_encode, text_pbm, std::string("text.dvi"), -2)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_encode, dense_own, std::string("dense.dvi"), -1)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_encode, dense_zlib1, std::string("dense.dvi"), 1)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_encode, blank_own, std::string(), -1)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_encode, blank_zlib1, std::string(), 1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
