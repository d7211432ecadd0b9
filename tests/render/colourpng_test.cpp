// Colour and grey pages as PNG (read back with libpng, pixel for pixel) and
// as PBM by luminance.
#include "render/colourpng.h"

#include <gtest/gtest.h>
#include <png.h>

#include "canvaspixels.h"
#include "raster/colourcanvas.h"
#include "raster/greycanvas.h"

namespace {

struct Decoded {
  int depth = 0, colour_type = -1;
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgb;  // as 8-bit RGB, whatever the file's format
};

uint32_t be32(const std::vector<uint8_t>& b, size_t at) {
  return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) | b[at + 3];
}

Decoded decode(const std::vector<uint8_t>& file) {
  Decoded d;
  EXPECT_GE(file.size(), 33u);
  if (file.size() < 33) return d;
  // IHDR is the first chunk: width, height, bit depth, colour type.
  d.width = be32(file, 16);
  d.height = be32(file, 20);
  d.depth = file[24];
  d.colour_type = file[25];
  d.rgb = tt::png_pixels(file);
  return d;
}

// A page of n colours: rules one pixel wide in colours 1 .. n - 1 on
// white paper.
ColourCanvas page_of(int n, int32_t w = 300, int32_t h = 3) {
  ColourCanvas c(w, h);
  for (int i = 1; i < n; ++i) {
    c.colour(Rgb{static_cast<uint8_t>(i), static_cast<uint8_t>(i * 7), static_cast<uint8_t>(255 - i)});
    c.rule(i - 1, i % h, 1, 1);
  }
  return c;
}

TEST(ColourPng, IndexedWhenTheColoursFitAPalette) {
  const std::pair<int, int> cases[] = {{1, 1}, {2, 1}, {3, 2}, {4, 2}, {5, 4}, {16, 4}, {17, 8}, {256, 8}};
  for (const auto& [n, depth] : cases) {
    const ColourCanvas c = page_of(n);
    EXPECT_EQ(count_colours(c, c.rows()), n);
    std::vector<uint8_t> file;
    ASSERT_TRUE(colour_png(c, c.rows(), file));
    const Decoded d = decode(file);
    EXPECT_EQ(d.colour_type, PNG_COLOR_TYPE_PALETTE) << n;
    EXPECT_EQ(d.depth, depth) << n;
    EXPECT_EQ(d.width, 300u);
    EXPECT_EQ(d.height, 3u);
    EXPECT_EQ(d.rgb, tt::canvas_pixels(c, c.rows())) << n;
  }
}

TEST(ColourPng, RgbPastTheirPalette) {
  const ColourCanvas c = page_of(257);
  EXPECT_EQ(count_colours(c, c.rows()), 257);
  std::vector<uint8_t> file;
  ASSERT_TRUE(colour_png(c, c.rows(), file, 9));
  const Decoded d = decode(file);
  EXPECT_EQ(d.colour_type, PNG_COLOR_TYPE_RGB);
  EXPECT_EQ(d.depth, 8);
  EXPECT_EQ(d.rgb, tt::canvas_pixels(c, c.rows()));
  // An image composited with alpha: many colours.
  ColourCanvas e(64, 64);
  RgbaImage img;
  img.width = img.height = 64;
  for (int i = 0; i < 64 * 64; ++i) {
    img.pixels.insert(img.pixels.end(), {static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 4), 7,
                                         static_cast<uint8_t>(255 - (i & 127))});
  }
  e.image(0, 63, img);
  ASSERT_TRUE(colour_png(e, 64, file, 0));
  const Decoded f = decode(file);
  EXPECT_EQ(f.colour_type, PNG_COLOR_TYPE_RGB);
  EXPECT_EQ(f.rgb, tt::canvas_pixels(e, 64));
}

// The paper band may reach past the bottom of the page: paper there.
TEST(ColourPng, BandPastThePageIsPaper) {
  ColourCanvas c(10, 2);
  c.background(Rgb{10, 20, 30});
  c.colour(Rgb{200, 0, 0});
  c.rule(1, 0, 3, 1);
  std::vector<uint8_t> file;
  ASSERT_TRUE(colour_png(c, 5, file));
  const Decoded d = decode(file);
  EXPECT_EQ(d.height, 5u);
  EXPECT_EQ(d.depth, 1);
  EXPECT_EQ(d.rgb, tt::canvas_pixels(c, 5));
  ASSERT_TRUE(colour_png(c, 1, file));  // the top row only
  EXPECT_EQ(decode(file).rgb, tt::canvas_pixels(c, 1));
  ColourCanvas none(0, 0);
  EXPECT_FALSE(colour_png(none, 0, file));
  EXPECT_TRUE(file.empty());
}

TEST(ColourPng, GreyPage) {
  GreyCanvas g(20, 3, 2);
  g.rule(0, 0, 7, 6);  // 3.5 pixels wide, the whole page high
  const std::vector<uint8_t> grey = g.grey();
  std::vector<uint8_t> file;
  ASSERT_TRUE(grey_png(grey, 20, 3, 4, file));
  EXPECT_EQ(file[24], 8);
  EXPECT_EQ(file[25], PNG_COLOR_TYPE_GRAY);
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  ASSERT_NE(png_image_begin_read_from_memory(&img, file.data(), file.size()), 0);
  img.format = PNG_FORMAT_GRAY;
  std::vector<uint8_t> back(PNG_IMAGE_SIZE(img));
  ASSERT_NE(png_image_finish_read(&img, nullptr, back.data(), 0, nullptr), 0);
  std::vector<uint8_t> want = grey;
  want.insert(want.end(), 20, 255);
  EXPECT_EQ(back, want);
  EXPECT_EQ(back[0], 0);
  EXPECT_EQ(back[3], 128);  // half covered: (255 * 128 + 128) >> 8
  EXPECT_EQ(back[4], 255);
  EXPECT_FALSE(grey_png(grey, 20, 4, 4, file));  // fewer bytes than rows
}

// Luminance below half is black: black text on a light box stays black,
// the box is paper; dark blue ink is black.
TEST(ColourPbm, ThresholdAtHalfLuminance) {
  ColourCanvas c(16, 2);
  const Rgb inks[] = {INK_BLACK,          Rgb{255, 255, 204}, Rgb{0, 0, 255}, Rgb{127, 127, 127},
                      Rgb{128, 128, 128}, Rgb{255, 0, 0},     Rgb{0, 255, 0}, Rgb{200, 200, 0}};
  for (int i = 0; i < 8; ++i) {
    c.colour(inks[i]);
    c.rule(2 * i, 1, 2, 1);
  }
  c.background(Rgb{40, 40, 40});  // dark paper: black
  std::vector<uint8_t> file;
  ASSERT_TRUE(colour_pbm(c, 3, file));
  const std::string head = "P4\n16 3\n";
  ASSERT_EQ(file.size(), head.size() + 6);
  EXPECT_EQ(std::string(file.begin(), file.begin() + static_cast<long>(head.size())), head);
  // Top row: black, light, blue, 127, 128, red (76), green (150), olive (176).
  EXPECT_EQ(file[head.size()], 0b11001111);
  EXPECT_EQ(file[head.size() + 1], 0b00110000);
  EXPECT_EQ(file[head.size() + 2], 0xFF);  // dark paper
  EXPECT_EQ(file[head.size() + 3], 0xFF);
  EXPECT_EQ(file[head.size() + 4], 0xFF);  // past the page: the paper's
  c.background(PAPER_WHITE);
  ASSERT_TRUE(colour_pbm(c, 3, file));
  EXPECT_EQ(file[head.size() + 2], 0x00);
  EXPECT_EQ(file[head.size() + 4], 0x00);
}

}  // namespace
