// The renderer's PNG coder against zlib: a page bitmap from the fuzzer's
// bytes (its size, then its words, repeated to fill it), encoded by the coder
// and inflated by zlib, must give exactly the rows of its PBM image.
#include <fuzzer/FuzzedDataProvider.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/harness.h"
#include "raster/page.h"
#include "render/encode.h"

namespace {

uint32_t get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
         p[3];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider q(data, size);
  const int32_t width = q.ConsumeIntegralInRange<int32_t>(1, 1200);
  const int32_t rows = q.ConsumeIntegralInRange<int32_t>(1, 300);
  const int32_t dpi = q.ConsumeIntegralInRange<int32_t>(1, 20);  // 14 dpi rows of page
  const std::vector<uint8_t> fill = q.ConsumeRemainingBytes<uint8_t>();
  fz::FuzzDriver f;
  Driver& d = f.d;
  page_setup_dpi(d, width, rows, dpi, dpi);
  std::vector<uint32_t>& bits = d.page.pagebits;
  const size_t used = static_cast<size_t>(d.page.bmrows) * static_cast<size_t>(d.page.bmwords);
  for (size_t k = 0; k < used && !fill.empty(); ++k) {
    uint8_t b[4];
    for (size_t i = 0; i < 4; ++i) b[i] = fill[(4 * k + i) % fill.size()];
    bits[k] = get32(b);
  }
  PageImage png, pbm;
  PageEncoder(ImageFormat::png, -1).encode(d, png);
  PageEncoder(ImageFormat::pbm, -1).encode(d, pbm);

  // Signature, IHDR, PLTE: 8 + 25 + 18 bytes; then one IDAT, then IEND.
  const uint8_t* p = png.buf.data();
  if (png.size < 8 + 25 + 18 + 12 + 12) std::abort();
  const uint32_t len = get32(p + 51);
  if (std::memcmp(p + 55, "IDAT", 4) != 0 || 51 + 12 + static_cast<size_t>(len) + 12 != png.size) std::abort();
  if (crc32(0, p + 55, len + 4) != get32(p + 59 + len)) std::abort();
  const size_t rowbytes = (static_cast<size_t>(width) + 7) / 8;
  std::vector<uint8_t> raw((rowbytes + 1) * static_cast<size_t>(rows) + 1);
  uLongf rawlen = static_cast<uLongf>(raw.size());
  if (uncompress(raw.data(), &rawlen, p + 59, len) != Z_OK) std::abort();
  if (rawlen != (rowbytes + 1) * static_cast<size_t>(rows)) std::abort();
  const size_t head = pbm.size - rowbytes * static_cast<size_t>(rows);
  for (int32_t j = 0; j < rows; ++j) {
    const uint8_t* line = raw.data() + static_cast<size_t>(j) * (rowbytes + 1);
    if (line[0] != 0) std::abort();
    if (std::memcmp(line + 1, pbm.buf.data() + head + static_cast<size_t>(j) * rowbytes, rowbytes) != 0) std::abort();
  }
  return 0;
}
