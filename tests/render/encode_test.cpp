// The page encoders: every PNG, from the renderer's own coder and from zlib at
// any level, decodes (with libpng and zlib) to exactly the pels of the PBM
// image of the same page.
#include "render/encode.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstring>
#include <random>

#include "raster/page.h"
#include "render/render.h"
#include "support/support.h"

namespace {

using tt::Bytes;

uint32_t get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
         p[3];
}

// The rows of a PNG as PBM P4 bytes (header and rows), decoded twice: by
// libpng, which checks the chunks and their CRCs, and by zlib from the
// IDAT data, which checks the stream and its Adler-32. The two must agree.
struct Decoded {
  Bytes pbm;
  std::string error;
};

Decoded decode_png(const Bytes& png) {
  Decoded out;
  // The chunks: IHDR, PLTE (white, black), IDAT..., IEND last, every CRC right.
  if (png.size() < 8 || std::memcmp(png.data(), "\x89PNG\r\n\x1a\n", 8) != 0) return {{}, "no PNG signature"};
  size_t pos = 8;
  Bytes idat;
  uint32_t width = 0, height = 0;
  std::vector<std::string> types;
  while (pos + 12 <= png.size()) {
    const uint32_t len = get32(png.data() + pos);
    if (pos + 12 + len > png.size()) return {{}, "chunk past the end"};
    const std::string type(reinterpret_cast<const char*>(png.data() + pos + 4), 4);
    const uint8_t* data = png.data() + pos + 8;
    if (crc32(0, png.data() + pos + 4, len + 4) != get32(data + len)) return {{}, "bad CRC in " + type};
    if (type == "IHDR") {
      width = get32(data);
      height = get32(data + 4);
      if (len != 13 || data[8] != 1 || data[9] != 3 || data[12] != 0) return {{}, "not a one-bit palette image"};
    }
    if (type == "PLTE" && (len != 6 || std::memcmp(data, "\xff\xff\xff\0\0\0", 6) != 0)) return {{}, "palette"};
    if (type == "IDAT") idat.insert(idat.end(), data, data + len);
    if (types.empty() || types.back() != type) types.push_back(type);
    pos += 12 + len;
  }
  if (pos != png.size()) return {{}, "bytes after the chunks"};
  if (types != std::vector<std::string>{"IHDR", "PLTE", "IDAT", "IEND"}) return {{}, "chunk order"};
  const size_t rowbytes = (width + 7) / 8;
  Bytes raw((rowbytes + 1) * height + 1);
  uLongf rawlen = static_cast<uLongf>(raw.size());
  if (uncompress(raw.data(), &rawlen, idat.data(), static_cast<uLong>(idat.size())) != Z_OK) return {{}, "zlib"};
  if (rawlen != (rowbytes + 1) * height) return {{}, "scan lines of the wrong length"};
  const std::string head = "P4\n" + std::to_string(width) + " " + std::to_string(height) + "\n";
  out.pbm.assign(head.begin(), head.end());
  for (size_t j = 0; j < height; ++j) {
    if (raw[j * (rowbytes + 1)] != 0) return {{}, "row filter"};
    out.pbm.insert(out.pbm.end(), raw.begin() + static_cast<long>(j * (rowbytes + 1) + 1),
                   raw.begin() + static_cast<long>((j + 1) * (rowbytes + 1)));
  }

  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&img, png.data(), png.size()))
    return {{}, "libpng: " + std::string(img.message)};
  img.format = PNG_FORMAT_GRAY;
  std::vector<uint8_t> grey(PNG_IMAGE_SIZE(img));
  if (!png_image_finish_read(&img, nullptr, grey.data(), 0, nullptr))
    return {{}, "libpng: " + std::string(img.message)};
  for (size_t j = 0; j < height; ++j) {
    for (size_t i = 0; i < width; ++i) {
      const bool ink = (out.pbm[head.size() + j * rowbytes + i / 8] >> (7 - i % 8)) & 1;
      if (grey[j * width + i] != (ink ? 0 : 255)) return {{}, "libpng and zlib disagree"};
    }
  }
  return out;
}

Bytes encode(Driver& d, ImageFormat format, int compress) {
  PageEncoder enc(format, compress);
  PageImage img;
  enc.encode(d, img);
  return Bytes(img.buf.begin(), img.buf.begin() + static_cast<long>(img.size));
}

// Page contents that stress the coder: runs longer than one copy (258) and
// than a block, rows of nothing but literals, ink in the pels past the right
// edge (which the images must not show), noise of every density; runs of
// every length that the coder sends differently (1 to 4 bytes, around one
// copy's 258 and the 64 bytes it looks at together), going on from row to
// row; rows like the one above but for their last pel, with noise past it.
enum class Fill { blank, ink, noise, sparse, stripes, alternate, rules, runs, lastpel };

void fill(Driver& d, Fill f, uint32_t seed) {
  std::mt19937 rng(seed);
  PageBitmap& pg = d.page;
  const size_t words = static_cast<size_t>(pg.bmrows) * static_cast<size_t>(pg.bmwords);
  const size_t rowwords = static_cast<size_t>(pg.bmwords);
  if (f == Fill::runs) {
    static constexpr uint32_t LENGTHS[] = {1, 2, 3, 4, 5, 63, 64, 65, 257, 258, 259, 260, 261, 516, 1000};
    uint32_t left = 0, value = 0;
    for (size_t k = 0; k < words; ++k) {
      uint32_t v = 0;
      for (int b = 0; b < 4; ++b) {
        if (left == 0) {
          left = LENGTHS[rng() % std::size(LENGTHS)];
          const auto kind = rng() % 3;
          value = kind == 0 ? 0u : kind == 1 ? 0xFFu : static_cast<uint32_t>(rng() & 0xFFu);
        }
        v = v << 8 | value;
        --left;
      }
      pg.pagebits[k] = v;
    }
    return;
  }
  if (f == Fill::lastpel) {
    const auto last = static_cast<size_t>(pg.bmwidth - 1);
    for (size_t k = 0; k < words; ++k) {
      const size_t row = k / rowwords, col = k % rowwords;
      uint32_t v = 0x0F0F0F0Fu;
      if (col == last / 32) {
        const uint32_t inside = ~0u << (31 - last % 32);  // the pels up to the last one
        const uint32_t pel = 1u << (31 - last % 32);
        v = (v & inside & ~pel) | ((row / 2) % 2 ? pel : 0u) | (static_cast<uint32_t>(rng()) & ~inside);
      }
      pg.pagebits[k] = v;
    }
    return;
  }
  for (size_t k = 0; k < words; ++k) {
    const size_t row = k / static_cast<size_t>(pg.bmwords);
    uint32_t v = 0;
    switch (f) {
      case Fill::blank:
        break;
      case Fill::ink:
        v = 0xFFFFFFFFu;
        break;
      case Fill::noise:
        v = static_cast<uint32_t>(rng());
        break;
      case Fill::sparse:
        v = rng() % 23 == 0 ? 1u << (rng() % 32u) : 0u;
        break;
      case Fill::stripes:
        v = (row / 7) % 2 ? 0xFFFFFFFFu : 0u;
        break;
      case Fill::alternate:
        v = static_cast<uint32_t>(0x01020304u * (k % 61 + 1));
        break;
      case Fill::rules:
        v = row % 50 < 3 || k % static_cast<size_t>(pg.bmwords) == 2 ? 0xFFFFFFFFu : 0u;
        break;
      case Fill::runs:
      case Fill::lastpel:
        break;
    }
    pg.pagebits[k] = v;
  }
}

TEST(Encode, PngDecodesToThePbmPelsForEveryCoderAndShape) {
  struct Shape {
    int32_t width, imgrows, dpi;
  };
  // Widths on and off byte and word boundaries; images shorter than the page
  // and taller (rows below the page are paper); a wide page whose zero runs
  // and literal rows outgrow a block; the widest page bitmap, whose rows of
  // ink give the largest Adler-32 sums a scan line can have.
  // Also scan lines (a filter byte and the row) of 64 bytes, of one more,
  // and of 259, one byte more than a copy.
  const Shape shapes[] = {{1, 1, 10},     {7, 30, 10},    {9, 140, 10},     {33, 200, 10},   {504, 40, 10},
                          {1023, 40, 10}, {2064, 40, 10}, {935, 1210, 110}, {4000, 700, 50}, {32765, 3, 1}};
  const Fill fills[] = {Fill::blank,     Fill::ink,   Fill::noise, Fill::sparse, Fill::stripes,
                        Fill::alternate, Fill::rules, Fill::runs,  Fill::lastpel};
  for (const Shape& s : shapes) {
    tt::TestDriver t;
    page_setup_dpi(t.d, s.width, s.imgrows, s.dpi, s.dpi);
    for (Fill f : fills) {
      fill(t.d, f, static_cast<uint32_t>(s.width * 31 + static_cast<int>(f)));
      const Bytes pbm = encode(t.d, ImageFormat::pbm, -1);
      const std::string head = "P4\n" + std::to_string(s.width) + " " + std::to_string(s.imgrows) + "\n";
      ASSERT_EQ(pbm.size(), head.size() + static_cast<size_t>((s.width + 7) / 8 * s.imgrows));
      for (int compress : {-1, 0, 1, 6, 9}) {
        const Decoded png = decode_png(encode(t.d, ImageFormat::png, compress));
        EXPECT_EQ(png.error, "") << s.width << "x" << s.imgrows << " fill " << static_cast<int>(f) << " compress "
                                 << compress;
        EXPECT_TRUE(png.pbm == pbm) << s.width << "x" << s.imgrows << " fill " << static_cast<int>(f) << " compress "
                                    << compress;
      }
    }
  }
}

// One encoder used for page after page (as a thread uses it) gives each page
// the image a fresh encoder gives it.
TEST(Encode, AnEncoderKeptAcrossPagesGivesTheSameImages) {
  tt::TestDriver t;
  page_setup_dpi(t.d, 935, 1210, 110, 110);
  for (int compress : {-1, 1}) {
    PageEncoder kept(ImageFormat::png, compress);
    PageImage img;
    for (Fill f : {Fill::noise, Fill::blank, Fill::rules, Fill::sparse}) {
      fill(t.d, f, 7);
      kept.encode(t.d, img);
      EXPECT_TRUE(Bytes(img.buf.begin(), img.buf.begin() + static_cast<long>(img.size)) ==
                  encode(t.d, ImageFormat::png, compress))
          << static_cast<int>(f);
    }
  }
}

class EncodeRun : public ::testing::Test {
 protected:
  void SetUp() override { dir.cd(); }
  tt::TempDir dir;
};

int run(std::vector<std::string> args) {
  args.insert(args.begin(), "tavrin-render");
  std::ostringstream out, err;
  const int status = render_main(args, out, err, false);
  EXPECT_EQ(err.str(), "");
  return status;
}

// Every page of real documents, set by TeX with real fonts: the PNG files of
// each coder decode to the PBM files, and pass pngcheck where it is installed.
TEST_F(EncodeRun, RealDocumentsDecodeToTheirPbmPages) {
  const bool pngcheck = std::system("pngcheck -q /dev/null >/dev/null 2>&1; test $? -ne 127") == 0;
  for (const std::string doc : {"text", "multifont", "rules"}) {
    const std::string path = tt::fixture("docs/" + doc + ".dvi");
    ASSERT_EQ(run({"--format=pbm", "--output=p-%d.pbm", path}), 0);
    for (const char* compress : {"", "--compress=1", "--compress=9"}) {
      std::vector<std::string> args{"--output=p-%d.png", path};
      if (*compress) args.insert(args.begin(), compress);
      ASSERT_EQ(run(args), 0) << doc << compress;
      for (int p = 1; std::filesystem::exists(fmt("p-%d.pbm", p)); ++p) {
        const Decoded png = decode_png(tt::read_file(fmt("p-%d.png", p)));
        EXPECT_EQ(png.error, "") << doc << " page " << p << " " << compress;
        EXPECT_TRUE(png.pbm == tt::read_file(fmt("p-%d.pbm", p))) << doc << " page " << p << " " << compress;
        if (pngcheck) {
          EXPECT_EQ(std::system(fmt("pngcheck -q p-%d.png >/dev/null", p).c_str()), 0) << doc << p;
        }
      }
    }
    for (const auto& e : std::filesystem::directory_iterator(".")) std::filesystem::remove(e.path());
  }
}

}  // namespace
