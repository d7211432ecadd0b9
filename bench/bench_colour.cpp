// The colour pieces: the pre-scan of a long document, the colour and grey
// canvases on a page as dense as the densest of a long document (2847
// glyphs), and the colour page as PNG. Run: build/bench/bench_colour.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dvi/opcodes.h"
#include "dvi/prescan.h"
#include "fonts/fontrec.h"
#include "raster/colourcanvas.h"
#include "raster/greycanvas.h"
#include "render/colourpng.h"

namespace {

// Glyphs of wp x hp pixels with a fixed pseudo-random pattern, about half
// of their pixels ink, reference point at the bottom left.
std::vector<char_record> glyphs(int16_t wp, int16_t hp) {
  std::vector<char_record> g(94);
  uint32_t seed = 12345;
  for (char_record& c : g) {
    c.wp = wp, c.hp = hp, c.xoffp = 0, c.yoffp = static_cast<int16_t>(hp - 1);
    const int n = (wp + 31) / 32;
    c.raster_words = n * hp;
    c.raster.reset(new uint32_t[static_cast<size_t>(c.raster_words)]());
    for (int y = 0; y < hp; ++y) {
      for (int x = 0; x < wp; ++x) {
        seed = seed * 1103515245u + 12345u;
        if ((seed >> 16) & 1) c.raster[static_cast<size_t>(y * n + x / 32)] |= 0x80000000u >> (x % 32);
      }
    }
  }
  return g;
}

// A letter page of 14 inches at 110 dpi, as the one-bit page is.
constexpr int32_t W = 935, R = 1540;

template <typename C>
void dense(C& c, const std::vector<char_record>& g, int k) {
  c.colour(Rgb{200, 0, 0});
  for (int n = 0; n < 2847; ++n) {
    c.glyph(g[static_cast<size_t>(n % 94)], k * (80 + (n % 80) * 10), k * (R - 100 - (n / 80) * 38));
  }
}

void BM_colour_canvas_dense_page(benchmark::State& state) {
  const auto g = glyphs(7, 11);
  ColourCanvas c(W, R);
  for (auto _ : state) {
    c.clear();
    dense(c, g, 1);
    benchmark::DoNotOptimize(c.toprow(0));
  }
}
BENCHMARK(BM_colour_canvas_dense_page)->Unit(benchmark::kMillisecond);

void BM_grey_canvas_dense_page(benchmark::State& state) {
  const int k = static_cast<int>(state.range(0));
  const auto g = glyphs(static_cast<int16_t>(7 * k), static_cast<int16_t>(11 * k));
  GreyCanvas c(W, R, k);
  for (auto _ : state) {
    c.clear();
    dense(c, g, k);
    benchmark::DoNotOptimize(c.grey().data());
  }
}
BENCHMARK(BM_grey_canvas_dense_page)->Arg(2)->Arg(3)->Arg(4)->Unit(benchmark::kMillisecond);

void BM_colour_png_dense_page(benchmark::State& state) {
  const auto g = glyphs(7, 11);
  ColourCanvas c(W, R);
  dense(c, g, 1);
  std::vector<uint8_t> out;
  for (auto _ : state) {
    colour_png(c, 11 * 110, out, static_cast<int>(state.range(0)));
    benchmark::DoNotOptimize(out.data());
  }
}
// -1: the renderer's own coder; 1 and 6: libpng at those zlib levels.
BENCHMARK(BM_colour_png_dense_page)->Arg(-1)->Arg(1)->Arg(6)->Unit(benchmark::kMillisecond);

// 1200 pages of 40 lines of 60 characters with a coloured word every ten
// lines.
void BM_prescan_1200_pages(benchmark::State& state) {
  std::vector<uint8_t> b = {DVI_PRE, DVI_ID, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  std::vector<int32_t> pagetab;
  auto xxx = [&](const std::string& s) {
    b.push_back(DVI_XXX1);
    b.push_back(static_cast<uint8_t>(s.size()));
    b.insert(b.end(), s.begin(), s.end());
  };
  for (int p = 0; p < 1200; ++p) {
    pagetab.push_back(static_cast<int32_t>(b.size()));
    b.push_back(DVI_BOP);
    b.insert(b.end(), 44, 0);
    for (int line = 0; line < 40; ++line) {
      b.insert(b.end(), {DVI_PUSH, DVI_DOWN1 + 2, 0x0C, 0, 0});
      for (int c = 0; c < 60; ++c) b.push_back(static_cast<uint8_t>('a' + c % 26));
      b.push_back(DVI_POP);
      if (line % 10 == 0) {
        xxx("color push  Red");
        b.push_back('x');
        xxx("color pop");
      }
    }
    b.push_back(DVI_EOP);
  }
  for (auto _ : state) {
    Prescan s = prescan(b, pagetab);
    benchmark::DoNotOptimize(s.pages());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(b.size()));
}
BENCHMARK(BM_prescan_1200_pages)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
