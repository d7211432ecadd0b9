// The page bitmap operations on a letter page, and the interpreter on a page
// of rules. Run: build/bench/bench_page (or any Google Benchmark filter).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <vector>

#include "core/driver.h"
#include "dvi/dviinit.h"
#include "dvi/interp.h"
#include "raster/page.h"

namespace {

// A Driver with a letter page (8.5 x 11 in) at dpi on both axes.
struct Letter {
  Driver d;
  std::ostringstream sink;
  explicit Letter(int dpi) {
    d.diag.err = &sink;
    d.diag.out = &sink;
    setdefs(d, [](const char*) -> const char* { return nullptr; });
    d.params.logflag = false;
    page_setup_dpi(d, static_cast<int32_t>(8.5 * dpi + 0.5), 11 * dpi, dpi, dpi);
  }
};

// Big-endian DVI bytes.
struct Bytes {
  std::vector<uint8_t> b;
  Bytes& u(uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
  }
  Bytes& s(int32_t v, int n) { return u(static_cast<uint32_t>(v), n); }
};

void BM_clearpage(benchmark::State& state) {
  Letter l(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    clearpage(l.d);
    benchmark::DoNotOptimize(l.d.page.pagebits.data());
  }
}
BENCHMARK(BM_clearpage)->Arg(110)->Arg(300);

// Rules of a typical mix: hairlines across the page, short vertical bars and
// small blocks at offsets that do not line up with words.
void BM_paintrule(benchmark::State& state) {
  const int dpi = static_cast<int>(state.range(0));
  Letter l(dpi);
  Driver& d = l.d;
  const int16_t w = d.page.bmwidth, rows = d.page.bmrows;
  for (auto _ : state) {
    for (int i = 0; i < 100; ++i) {
      const int16_t x = static_cast<int16_t>((i * 37) % (w / 2));
      const int16_t y = static_cast<int16_t>((i * 101) % (rows - 100));
      paintrule(d, x, y, static_cast<int16_t>(w / 2), 1);
      paintrule(d, x, y, 2, static_cast<int16_t>(dpi / 2));
      paintrule(d, x, y, static_cast<int16_t>(dpi / 10), static_cast<int16_t>(dpi / 10));
    }
    benchmark::DoNotOptimize(d.page.pagebits.data());
  }
  state.SetItemsProcessed(state.iterations() * 300);
}
BENCHMARK(BM_paintrule)->Arg(110)->Arg(300);

void BM_copyband(benchmark::State& state) {
  Letter l(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    copyband(l.d, 0);
    benchmark::DoNotOptimize(l.d.page.imgbits.data());
  }
}
BENCHMARK(BM_copyband)->Arg(110)->Arg(300);

// A page of 2000 rules: a grid of lines and a field of small boxes, moved
// with push/pop and right/down as TeX's output does.
std::vector<uint8_t> rules_page() {
  Bytes b;
  b.u(247, 1).u(2, 1).u(25400000, 4).u(473628672, 4).u(1000, 4).u(0, 1);  // pre
  const uint32_t bop = static_cast<uint32_t>(b.b.size());
  b.u(139, 1);
  for (int i = 0; i < 10; ++i) b.u(0, 4);
  b.s(-1, 4);
  const int32_t pt = 65536;
  for (int row = 0; row < 40; ++row) {
    b.u(141, 1).u(160, 1).s(pt * 18 * row + pt * 20, 4);  // push, down4
    for (int col = 0; col < 25; ++col) {
      b.u(146, 1).s(pt * 3, 4);                                       // right4
      b.u(132, 1).s(pt * (1 + col % 7), 4).s(pt * (2 + row % 5), 4);  // set_rule
      b.u(141, 1).u(160, 1).s(pt * 2, 4);                             // push, down4
      b.u(137, 1).s(pt / 3, 4).s(pt * 12, 4).u(142, 1);               // put_rule, pop
    }
    b.u(142, 1);
  }
  b.u(140, 1);  // eop
  const uint32_t post = static_cast<uint32_t>(b.b.size());
  b.u(248, 1).u(bop, 4).u(25400000, 4).u(473628672, 4).u(1000, 4).u(0, 4).u(0, 4).u(3, 2).u(1, 2);
  b.u(249, 1).u(post, 4).u(2, 1).u(0xDFDFDFDFu, 4);  // post_post, trailer of four 223s
  return b.b;
}

void BM_prtpage_rules(benchmark::State& state) {
  const int dpi = static_cast<int>(state.range(0));
  Letter l(dpi);
  Driver& d = l.d;
  d.params.viewmag = dpi * 5;
  const std::string path =
      (std::filesystem::temp_directory_path() / ("tavrin-bench-" + std::to_string(::getpid()) + ".dvi")).string();
  {
    const std::vector<uint8_t> bytes = rules_page();
    std::FILE* fp = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), fp);
    std::fclose(fp);
  }
  dviinit(d, path);
  readpost(d);
  for (auto _ : state) {
    prtpage(d, d.dvi.pagetab[0]);
    benchmark::DoNotOptimize(d.page.pagebits.data());
  }
  dviterm(d);
  std::remove(path.c_str());
}
BENCHMARK(BM_prtpage_rules)->Arg(110)->Arg(300);

}  // namespace

BENCHMARK_MAIN();
