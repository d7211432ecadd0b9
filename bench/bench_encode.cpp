// Page encoding: the renderer's own one-bit PNG coder against zlib at level 1
// (run-length matching, the fastest zlib setting) and at level 9, and PBM, on
// real pages at 110 dpi. Reports the bytes of each image.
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

// The first page of a fixture document drawn at 110 dpi on letter paper, or
// a blank page for "".
void encode_bench(benchmark::State& state, const std::string& dvi, ImageFormat format, int compress) {
  std::ostringstream err, out;
  Driver d;
  d.diag.err = &err;
  d.diag.out = &out;
  d.params.progname = "tavrin-render";
  setdefs(d, no_env);
  d.params.logflag = false;
  d.params.texfonts = src + "tests/fixtures/fonts/";
  fontorder(d);
  page_setup_dpi(d, 935, 1210, 110, 110);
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
