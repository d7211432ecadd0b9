// The colour page's own PNG coder: every page decodes (libpng for the
// pixels, zlib for the stream and its Adler-32) to exactly the canvas's
// pixels, at the depth its colours need, the paper first in the palette.
#include "render/colourdeflate.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "canvaspixels.h"
#include "fonts/fontrec.h"
#include "raster/colourcanvas.h"
#include "render/colourpng.h"

namespace {

uint32_t be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

struct File {
  int depth = 0, colour_type = -1;
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> plte;
  std::vector<uint8_t> rgb;    // the pixels through libpng, as 8-bit RGB
  std::vector<uint8_t> lines;  // the scan lines through zlib
};

// The chunks taken apart (each CRC checked), the zlib stream inflated whole
// (which checks its Adler-32), the pixels read by libpng.
File read(const std::vector<uint8_t>& f) {
  File r;
  static constexpr uint8_t SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  EXPECT_GE(f.size(), 8u);
  if (f.size() < 8) return r;
  EXPECT_EQ(std::memcmp(f.data(), SIGNATURE, 8), 0);
  std::vector<uint8_t> z;
  std::string order;
  for (size_t at = 8; at + 12 <= f.size();) {
    const uint32_t len = be32(f.data() + at);
    EXPECT_LE(at + 12 + len, f.size());
    if (at + 12 + len > f.size()) return r;
    const std::string type(reinterpret_cast<const char*>(f.data() + at + 4), 4);
    const uint8_t* data = f.data() + at + 8;
    EXPECT_EQ(be32(data + len), static_cast<uint32_t>(crc32(0, f.data() + at + 4, 4 + len))) << type;
    order += type + " ";
    if (type == "IHDR") {
      r.width = be32(data);
      r.height = be32(data + 4);
      r.depth = data[8];
      r.colour_type = data[9];
    } else if (type == "PLTE") {
      r.plte.assign(data, data + len);
    } else if (type == "IDAT") {
      z.insert(z.end(), data, data + len);
    }
    at += 12 + len;
  }
  EXPECT_TRUE(order == "IHDR PLTE IDAT IEND " || order == "IHDR IDAT IEND ") << order;
  const size_t rowbytes = (static_cast<size_t>(r.width) * (r.colour_type == 2 ? 24 : r.depth) + 7) / 8;
  r.lines.resize((rowbytes + 1) * r.height + 1);
  uLongf n = r.lines.size();
  EXPECT_EQ(uncompress(r.lines.data(), &n, z.data(), static_cast<uLong>(z.size())), Z_OK);
  EXPECT_EQ(n, (rowbytes + 1) * r.height);
  r.lines.resize(n);
  r.rgb = tt::png_pixels(f);
  return r;
}

// A glyph of w x h pixels, a fixed pattern from seed, reference point at
// its top left.
char_record glyph(int16_t w, int16_t h, uint32_t seed) {
  char_record g;
  g.wp = w, g.hp = h, g.xoffp = 0, g.yoffp = 0;
  const int n = (w + 31) / 32;
  g.raster_words = n * h;
  g.raster.reset(new uint32_t[static_cast<size_t>(g.raster_words)]());
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      seed = seed * 1103515245u + 12345u;
      if ((seed >> 16) % 3 == 0) g.raster[static_cast<size_t>(y * n + x / 32)] |= 0x80000000u >> (x % 32);
    }
  }
  return g;
}

Rgb nth(int i) {
  return Rgb{static_cast<uint8_t>(37 * i + 11), static_cast<uint8_t>(255 - 13 * i), static_cast<uint8_t>(91 * i)};
}

// A page of glyphs and rules in k colours on paper, drawn from seed: rows
// of one ink and of several, runs across lines, lines like the one above.
void scatter(ColourCanvas& c, int k, uint32_t seed) {
  const char_record g = glyph(23, 9, seed);
  for (int n = 0; n < 40; ++n) {
    seed = seed * 1103515245u + 12345u;
    const int x = static_cast<int>((seed >> 8) % static_cast<uint32_t>(c.width()));
    const int y = static_cast<int>((seed >> 4) % static_cast<uint32_t>(c.rows()));
    c.colour(nth(static_cast<int>((seed >> 20) % static_cast<uint32_t>(k))));
    if (n % 3 == 0) {
      c.rule(x, y, 1 + static_cast<int>(seed % 40), 1 + static_cast<int>((seed >> 12) % 6));
    } else {
      c.glyph(g, x - 5, y);
    }
  }
}

struct Case {
  const char* name;
  int32_t width, rows, height;
  std::function<void(ColourCanvas&)> draw;
  int depth;  // 24: RGB
};

TEST(ColourDeflate, DecodesToTheCanvasPixels) {
  RgbaImage photo;  // 300 colours
  photo.width = 30, photo.height = 10;
  for (int i = 0; i < 300; ++i) {
    photo.pixels.insert(photo.pixels.end(), {static_cast<uint8_t>(i), static_cast<uint8_t>(i / 2), 7, 255});
  }
  RgbaImage flat;  // two colours, one of them see-through
  flat.width = 8, flat.height = 4;
  for (int i = 0; i < 32; ++i) {
    flat.pixels.insert(flat.pixels.end(), {200, 10, 10, static_cast<uint8_t>(i % 3 == 0 ? 0 : 255)});
  }
  const Case cases[] = {
      {"blank", 50, 7, 7, [](ColourCanvas&) {}, 1},
      {"background only, band past the page", 45, 6, 9,
       [](ColourCanvas& c) {
         c.background(Rgb{10, 20, 30});
       },
       1},
      {"black text", 97, 40, 40, [](ColourCanvas& c) { scatter(c, 1, 5); }, 1},
      {"3 colours", 97, 40, 40, [](ColourCanvas& c) { scatter(c, 2, 6); }, 2},
      {"few colours on coloured paper", 130, 50, 52,
       [](ColourCanvas& c) {
         c.background(Rgb{255, 255, 200});
         scatter(c, 4, 7);
       },
       4},
      {"over 16 colours", 200, 60, 60, [](ColourCanvas& c) { scatter(c, 40, 8); }, 8},
      {"over 63 inks, under 256 colours", 300, 80, 80,
       [](ColourCanvas& c) {
         for (int i = 0; i < 100; ++i) {
           c.colour(nth(i));
           c.rule(3 * i, i % 80, 2, 3);
         }
       },
       8},
      {"over 256 colours with an image", 64, 20, 20,
       [&](ColourCanvas& c) {
         scatter(c, 3, 9);
         c.image(5, 15, photo);
       },
       24},
      {"an image of few colours over text", 64, 20, 20,
       [&](ColourCanvas& c) {
         scatter(c, 2, 10);
         c.image(20, 12, flat);
       },
       2},
      {"no paper shows", 33, 5, 5,
       [](ColourCanvas& c) {
         c.colour(Rgb{200, 0, 0});
         c.rule(0, 0, 33, 5);
         c.colour(Rgb{0, 0, 200});
         c.rule(3, 1, 4, 2);
       },
       1},
      {"ink of the paper's colour", 70, 30, 30,
       [](ColourCanvas& c) {
         scatter(c, 2, 11);
         c.colour(PAPER_WHITE);
         c.rule(0, 0, 70, 30);
         c.colour(INK_BLACK);
         c.rule(10, 10, 5, 5);
       },
       1},
      {"repeated lines", 90, 60, 60,
       [](ColourCanvas& c) {
         c.colour(Rgb{0, 128, 0});
         c.rule(5, 5, 70, 40);
         c.colour(Rgb{0, 0, 128});
         for (int x = 0; x < 90; x += 7) c.rule(x, 8, 3, 30);
       },
       2},
      // 8-bit lines copied from 20001 bytes back, a distance of 13 extra
      // bits, the most a copy has.
      {"copies of lines wider than 16384 bytes", 20000, 4, 6,
       [](ColourCanvas& c) {
         for (int i = 0; i < 40; ++i) {
           c.colour(nth(i));
           c.rule(500 * i + 7, 0, 300 + i, 4);
         }
       },
       8},
      // 8-bit rows of over 32768 bytes: no copies of the line above.
      {"a line longer than deflate's window", 33000, 3, 3, [](ColourCanvas& c) { scatter(c, 20, 12); }, 8},
  };
  ColourDeflate coder;  // one coder for every page, as a thread has
  for (const Case& k : cases) {
    ColourCanvas c(k.width, k.rows);
    k.draw(c);
    std::vector<uint8_t> file;
    const ColourDeflate::Result res = coder.encode(c, k.height, file);
    if (k.depth == 24) {
      EXPECT_EQ(res, ColourDeflate::Result::too_many_colours) << k.name;
      EXPECT_TRUE(file.empty()) << k.name;
      ASSERT_TRUE(colour_png(c, k.height, file, -1, &coder)) << k.name;
    } else {
      ASSERT_EQ(res, ColourDeflate::Result::ok) << k.name;
    }
    const File f = read(file);
    EXPECT_EQ(f.width, static_cast<uint32_t>(k.width)) << k.name;
    EXPECT_EQ(f.height, static_cast<uint32_t>(k.height)) << k.name;
    EXPECT_EQ(k.depth == 24 ? 24 : f.depth, k.depth) << k.name;
    EXPECT_EQ(f.colour_type, k.depth == 24 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_PALETTE) << k.name;
    EXPECT_TRUE(f.rgb == tt::canvas_pixels(c, k.height)) << k.name;
    if (k.depth != 24 && std::string(k.name) != "no paper shows") {
      const Rgb p = c.paper();
      ASSERT_GE(f.plte.size(), 3u) << k.name;
      EXPECT_EQ(std::vector<uint8_t>(f.plte.begin(), f.plte.begin() + 3), (std::vector<uint8_t>{p.r, p.g, p.b}))
          << k.name;
    }
  }
}

// Decoded scan lines: filter None on each, the padding bits of the last
// byte clear; the palette holds each colour once, in order of first
// occurrence after the paper.
TEST(ColourDeflate, ScanLinesAndPalette) {
  ColourCanvas c(13, 4);
  c.colour(Rgb{0, 0, 255});
  c.rule(12, 3, 1, 1);  // the top right pixel
  c.colour(Rgb{255, 0, 0});
  c.rule(0, 2, 2, 1);
  c.colour(Rgb{0, 0, 255});
  c.rule(4, 2, 1, 1);
  ColourDeflate coder;
  std::vector<uint8_t> file;
  ASSERT_EQ(coder.encode(c, 4, file), ColourDeflate::Result::ok);
  const File f = read(file);
  EXPECT_EQ(f.plte, (std::vector<uint8_t>{255, 255, 255, 0, 0, 255, 255, 0, 0}));
  // 2 bits a pixel: 4 bytes a row, the last with 1 pixel and 6 bits clear.
  const std::vector<uint8_t> want = {0, 0,    0,    0, 0x40,  // blue at x 12
                                     0, 0xA0, 0x40, 0, 0,     // red red . . blue
                                     0, 0,    0,    0, 0,    0, 0, 0, 0, 0};
  EXPECT_EQ(f.lines, want);
}

// Pages through the coder one after another: the canvas's paper and rows
// cleared between them leave nothing of the page before.
TEST(ColourDeflate, PagesInTurn) {
  ColourCanvas c(120, 30);
  ColourDeflate coder;
  std::vector<uint8_t> file;
  for (int page = 0; page < 6; ++page) {
    c.clear();
    if (page % 2 == 1) c.background(nth(page));
    scatter(c, 1 + page * 5, 100 + static_cast<uint32_t>(page));
    ASSERT_EQ(coder.encode(c, 30, file), ColourDeflate::Result::ok) << page;
    EXPECT_TRUE(read(file).rgb == tt::canvas_pixels(c, 30)) << page;
  }
  ColourCanvas none(0, 0);
  EXPECT_EQ(coder.encode(none, 0, file), ColourDeflate::Result::failed);
  EXPECT_TRUE(file.empty());
}

}  // namespace
