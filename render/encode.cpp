// Page images. Both formats read the rows straight from the page bitmap.
//
// PNG: signature, IHDR (one bit a pel, a two-colour palette, white then black,
// so that a set bit is ink as in the bitmap), PLTE, one IDAT holding the zlib
// stream of the scan lines (each row after filter byte 0, "None": row filters
// gain nothing on one-bit pages), IEND.
#include "render/encode.h"

#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

#include "core/driver.h"
#include "render/bitdeflate.h"
#include "render/colourdeflate.h"
#include "render/colourpng.h"

namespace {

void put32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

void grow(std::vector<uint8_t>& buf, size_t need) {
  if (buf.size() < need) buf.resize(std::max(need, buf.size() + buf.size() / 2));
}

// Appends a whole chunk: length, type, data, CRC of type and data.
size_t chunk(std::vector<uint8_t>& buf, size_t at, const char* type, const uint8_t* data, uint32_t len) {
  grow(buf, at + 12 + len);
  uint8_t* p = buf.data() + at;
  put32(p, len);
  std::memcpy(p + 4, type, 4);
  if (len != 0) std::memcpy(p + 8, data, len);
  put32(p + 8 + len, static_cast<uint32_t>(crc32(0, p + 4, 4 + len)));
  return at + 12 + len;
}

// Signature, IHDR and PLTE: the part of the file before the image data.
size_t png_head(std::vector<uint8_t>& buf, int32_t width, int32_t height) {
  static constexpr uint8_t SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  grow(buf, 64);
  std::memcpy(buf.data(), SIGNATURE, 8);
  uint8_t ihdr[13];
  put32(ihdr, static_cast<uint32_t>(width));
  put32(ihdr + 4, static_cast<uint32_t>(height));
  ihdr[8] = 1;   // bit depth
  ihdr[9] = 3;   // colour type: palette
  ihdr[10] = 0;  // deflate
  ihdr[11] = 0;  // adaptive filtering, each row with its filter byte
  ihdr[12] = 0;  // not interlaced
  size_t at = chunk(buf, 8, "IHDR", ihdr, 13);
  static constexpr uint8_t PALETTE[6] = {255, 255, 255, 0, 0, 0};
  return chunk(buf, at, "PLTE", PALETTE, 6);
}

// Closes the IDAT chunk whose data, len bytes, follows its 8-byte head at
// buf[at], and appends IEND.
size_t png_tail(std::vector<uint8_t>& buf, size_t at, size_t len) {
  grow(buf, at + 8 + len + 4 + 12);
  uint8_t* p = buf.data() + at;
  put32(p, static_cast<uint32_t>(len));
  std::memcpy(p + 4, "IDAT", 4);
  put32(p + 8 + len, static_cast<uint32_t>(crc32(0, p + 4, static_cast<uInt>(4 + len))));
  return chunk(buf, at + 12 + len, "IEND", nullptr, 0);
}

}  // namespace

const uint32_t* PageBand::row(int32_t j) const {
  const int32_t r = pg->bmrows - 1 - j;
  return r >= 0 ? pg->rowptr[static_cast<size_t>(r)] : nullptr;
}

void band_line(const PageBand& band, int32_t j, uint8_t* dst) {
  const uint32_t* w = band.row(j);
  const size_t n = band.rowbytes;
  if (w == nullptr || n == 0) {
    std::memset(dst, 0, n);
    return;
  }
  const size_t whole = n / 4;
  for (size_t k = 0; k < whole; ++k) {
    uint32_t v = w[k];
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap32(v);
    std::memcpy(dst + 4 * k, &v, 4);
  }
  for (size_t k = whole * 4; k < n; ++k) dst[k] = static_cast<uint8_t>(w[k / 4] >> (24 - 8 * (k % 4)));
  dst[n - 1] &= band.lastmask;
}

PageBand page_band(const PageBitmap& pg) {
  PageBand b;
  b.pg = &pg;
  b.width = std::max<int32_t>(pg.bmwidth, 0);
  b.height = std::max<int32_t>(pg.imgrows, 0);
  b.rowbytes = (static_cast<size_t>(b.width) + 7u) / 8u;
  b.lastmask = static_cast<uint8_t>(0xFFu << (b.rowbytes * 8u - static_cast<size_t>(b.width)));
  return b;
}

struct PageEncoder::State {
  BitDeflate coder;
  ColourDeflate colour;
  z_stream z{};
  bool zready = false;
  std::vector<uint8_t> row;  // one scan line for zlib: filter byte, then the row
  ~State() {
    if (zready) deflateEnd(&z);
  }
};

PageEncoder::PageEncoder(ImageFormat format, int compress)
    : format_(format), compress_(compress), s_(std::make_unique<State>()) {}

PageEncoder::~PageEncoder() = default;

void PageEncoder::encode(Driver& d, PageImage& image) {
  const PageBand band = page_band(d.page);
  std::vector<uint8_t>& buf = image.buf;
  // A smooth page: 8-bit grey, or RGB when the page uses colour.
  if (d.greycanvas && d.canvas == d.greycanvas.get()) {
    const GreyCanvas& g = *d.greycanvas;
    const int32_t height = band.height / g.k();
    const int32_t i = d.dvi.pageindex;
    const bool colour =
        i >= 0 && static_cast<size_t>(i) < d.dvi.scan.pages() && d.dvi.scan.uses_colour(static_cast<size_t>(i));
    std::vector<uint8_t> out;
    const bool ok = colour ? rgb_png(g.rgb(), g.width(), g.rows(), height, out, compress_)
                           : grey_png(g.grey(), g.width(), g.rows(), height, out, compress_);
    if (!ok) fatal(d, "render():  PNG encoding failed");
    grow(buf, out.size());
    std::memcpy(buf.data(), out.data(), out.size());
    image.size = out.size();
    return;
  }
  // A page drawn on the colour page: a colour PNG, or PBM by luminance.
  if (d.colourcanvas && d.canvas == d.colourcanvas.get()) {
    std::vector<uint8_t> out;
    const bool ok = format_ == ImageFormat::pbm ? colour_pbm(*d.colourcanvas, band.height, out)
                                                : colour_png(*d.colourcanvas, band.height, out, compress_, &s_->colour);
    if (!ok) fatal(d, "render():  PNG encoding failed");
    grow(buf, out.size());
    std::memcpy(buf.data(), out.data(), out.size());
    image.size = out.size();
    return;
  }
  const size_t rowbytes = band.rowbytes;
  if (format_ == ImageFormat::pbm) {
    char head[32];
    const int n =
        std::snprintf(head, sizeof head, "P4\n%d %d\n", static_cast<int>(band.width), static_cast<int>(band.height));
    const size_t hn = static_cast<size_t>(n);
    const size_t size = hn + rowbytes * static_cast<size_t>(band.height);
    grow(buf, size);
    std::memcpy(buf.data(), head, hn);
    uint8_t* p = buf.data() + hn;
    for (int32_t j = 0; j < band.height; ++j, p += rowbytes) band_line(band, j, p);
    image.size = size;
    return;
  }
  size_t at = png_head(buf, band.width, band.height);
  const size_t idat = at;
  at += 8;
  size_t len = 0;
  if (compress_ < 0) {
    len = s_->coder.encode(band, buf, at);
  } else {
    z_stream& z = s_->z;
    if (!s_->zready) {
      // Run-length matching at level 1, as the fastest zlib setting; the
      // ordinary match search at the other levels, for the smallest files.
      const int strategy = compress_ == 1 ? Z_RLE : Z_DEFAULT_STRATEGY;
      if (deflateInit2(&z, compress_, Z_DEFLATED, 15, 8, strategy) != Z_OK) {
        fatal(d, "render():  PNG encoding failed");
      }
      s_->zready = true;
    } else if (deflateReset(&z) != Z_OK) {
      fatal(d, "render():  PNG encoding failed");
    }
    const size_t raw = (rowbytes + 1) * static_cast<size_t>(band.height);
    grow(buf, at + deflateBound(&z, static_cast<uLong>(raw)) + 64);
    s_->row.resize(rowbytes + 1);
    uint8_t* line = s_->row.data();
    line[0] = 0;
    z.next_out = buf.data() + at;
    z.avail_out = static_cast<uInt>(buf.size() - at);
    for (int32_t j = 0; j < band.height; ++j) {
      band_line(band, j, line + 1);
      z.next_in = line;
      z.avail_in = static_cast<uInt>(rowbytes + 1);
      const int flush = j + 1 == band.height ? Z_FINISH : Z_NO_FLUSH;
      const int rc = deflate(&z, flush);
      if (rc == Z_STREAM_ERROR || z.avail_in != 0 || (flush == Z_FINISH && rc != Z_STREAM_END)) {
        fatal(d, "render():  PNG encoding failed");
      }
    }
    len = z.total_out;
  }
  image.size = png_tail(buf, idat, len);
}
