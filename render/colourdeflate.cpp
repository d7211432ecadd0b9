// The colour page's PNG coder.
//
// Why not libpng: a colour page is mostly paper, its ink mostly one colour,
// and libpng with zlib spends milliseconds on what the canvas already knows
// (which pixels are covered, by which inks) and on match searches such
// pages do not reward. Here a row is one of three kinds:
//   blank   no pixel covered: the paper's index throughout;
//   single  every covered pixel in one ink (bit k of the row's inks): the
//           coverage words mapped to two indices, the pixels never read;
//   mixed   several inks, or an image: each covered pixel read and looked up.
// The palette comes first (a pass that reads only the first pixels of each
// kind of row it has not seen yet, and the mixed rows), as the bit depth
// follows from the number of colours; then each row is packed at that depth
// and tokenised as the one-bit page's coder does.
#include "render/colourdeflate.h"

#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cstring>

#include "raster/colourcanvas.h"
#include "render/deflatebits.h"

using deflatebits::ADLER_MOD;
using deflatebits::copy_length;
using deflatebits::ROW;
using deflatebits::run_tokens;

namespace {

constexpr size_t BLOCK_TOKENS = 32768;
// Deflate copies reach back at most 32768 bytes: wider scan lines (8-bit
// rows of more than 32767 pixels) are sent without copies of the row above.
constexpr size_t MAX_DISTANCE = 32768;
// The Adler-32 sums of a scan line go in pieces of at most CHUNK bytes, for
// which the weighted sum of 8-bit values fits in 31 bits
// (255 * 4096 * 4097 / 2 < 2^31).
constexpr size_t CHUNK = 4096;

constexpr int32_t BLANK = -1;  // kind_: >= 0 single ink, <= -2 mixed row -2 - m

inline uint32_t key(Rgb c) { return (uint32_t{c.r} << 16) | (uint32_t{c.g} << 8) | c.b; }

void put32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

// A chunk at out[at]: length, type, the len bytes of data already there
// after them, CRC of type and data. Returns the end.
size_t seal(std::vector<uint8_t>& out, size_t at, const char* type, uint32_t len) {
  uint8_t* p = out.data() + at;
  put32(p, len);
  std::memcpy(p + 4, type, 4);
  put32(p + 8 + len, static_cast<uint32_t>(crc32(0, p + 4, static_cast<uInt>(4 + len))));
  return at + 12 + len;
}

// The byte of index v repeated at depth d.
uint8_t pattern(int v, int d) {
  uint32_t b = static_cast<uint32_t>(v);
  for (int w = d; w < 8; w *= 2) b |= b << w;
  return static_cast<uint8_t>(b);
}

}  // namespace

// The paper takes index 0, the other colours follow in the order they first
// occur from the top left: blank lines are then zeros, which cost least. A
// page that shows no paper (covered all over) has only its inks.
bool ColourDeflate::palette(const ColourCanvas& c, int32_t height, bool paper) {
  pal_ = Palette{};
  inkindex_.fill(-1);
  kind_.assign(static_cast<size_t>(height), BLANK);
  // Where no pixel shows the paper, 0 packs the pixels past the width.
  paper_ = paper ? pal_.index(key(c.paper())) : 0;
  const int32_t w = c.width();
  const int32_t words = c.words();
  const int32_t rows = std::min(height, c.rows());
  const uint32_t pad = w % 32 == 0 ? 0u : ~0u >> (w % 32);  // the bits past the width
  bool shown = rows < height;                               // whether a pixel shows the paper
  size_t nmixed = 0;
  for (int32_t t = 0; t < rows; ++t) {
    // A row no drawing call marked is blank without a look at its words.
    const uint64_t m = c.topinks(t);
    if (m == 0) {
      shown = true;
      continue;
    }
    const uint32_t* cw = c.topcover(t);
    uint32_t any = cw[words - 1];
    for (int32_t j = 0; j + 1 < words; ++j) any |= cw[j];
    if (!shown) {
      uint32_t all = cw[words - 1] | pad;
      for (int32_t j = 0; j + 1 < words; ++j) all &= cw[j];
      shown = all != ~0u;
    }
    if (any == 0) continue;
    if (std::has_single_bit(m) && std::countr_zero(m) != ColourCanvas::OTHER) {
      const int k = std::countr_zero(m);
      kind_[static_cast<size_t>(t)] = k;
      int& i = inkindex_[static_cast<size_t>(k)];
      if (i < 0 && (i = pal_.index(key(c.ink(k)))) < 0) return false;
      continue;
    }
    kind_[static_cast<size_t>(t)] = -2 - static_cast<int32_t>(nmixed);
    // A row of indices, whole bytes' worth (8 pixels) at any depth.
    const size_t stride = (static_cast<size_t>(w) + 7) & ~size_t{7};
    mixed_.resize((nmixed + 1) * stride);
    uint8_t* d = mixed_.data() + nmixed * stride;
    ++nmixed;
    const uint8_t* rgb = c.inkrow(t);
    std::memset(d, paper_, stride);
    for (int32_t j = 0; j < words; ++j) {
      for (uint32_t v = cw[j]; v != 0;) {
        const int b = std::countl_zero(v);
        v &= ~(0x80000000u >> b);
        const size_t x = 32 * static_cast<size_t>(j) + static_cast<size_t>(b);
        const int i = pal_.index(rgb_key(rgb + 3 * x));
        if (i < 0) return false;
        d[x] = static_cast<uint8_t>(i);
      }
    }
  }
  return shown || !paper || palette(c, height, false);
}

// Row t packed at depth_ into dst: rowbytes_ bytes, the bits past the width
// clear. dst has room for the coverage of the row at that depth and 8 bytes.
void ColourDeflate::pack(const ColourCanvas& c, int32_t t, uint8_t* dst) {
  const int32_t kind = t < c.rows() ? kind_[static_cast<size_t>(t)] : BLANK;
  const int d = depth_;
  const int32_t words = c.words();
  if (kind == BLANK) {
    std::memset(dst, pattern(paper_, d), rowbytes_);
  } else if (kind >= 0) {
    const uint32_t* cw = c.topcover(t);
    const int ink = inkindex_[static_cast<size_t>(kind)];
    if (d == 1) {
      const uint32_t on = ink != 0 ? ~0u : 0u, off = paper_ != 0 ? ~0u : 0u;
      for (int32_t j = 0; j < words; ++j) {
        uint32_t v = (cw[j] & on) | (~cw[j] & off);
        if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap32(v);
        std::memcpy(dst + 4 * j, &v, 4);
      }
    } else {
      // The table of this ink: 8 pixels of coverage to d bytes.
      auto& tab = expand_[static_cast<size_t>(kind)];
      const int want = ink | paper_ << 8 | d << 16;
      if (expandfor_[static_cast<size_t>(kind)] != want) {
        expandfor_[static_cast<size_t>(kind)] = want;
        for (uint32_t b = 0; b < 256; ++b) {
          uint64_t bits = 0;  // the 8 d-bit indices, the first highest
          for (int x = 0; x < 8; ++x) {
            bits = bits << d | static_cast<uint64_t>((b & (0x80u >> x)) != 0 ? ink : paper_);
          }
          uint8_t bytes[8] = {};
          for (int k = 0; k < d; ++k) bytes[k] = static_cast<uint8_t>(bits >> (8 * (d - 1 - k)));
          std::memcpy(&tab[b], bytes, 8);
        }
      }
      // Words of no coverage, most of a line of text, are paper: zeros.
      if (paper_ == 0) std::memset(dst, 0, 4 * static_cast<size_t>(words) * static_cast<size_t>(d));
      uint8_t* o = dst;
      for (int32_t j = 0; j < words; ++j, o += 4 * d) {
        const uint32_t v = cw[j];
        if (v == 0 && paper_ == 0) continue;
        for (int s = 0; s < 4; ++s) std::memcpy(o + s * d, &tab[(v >> (24 - 8 * s)) & 0xFFu], 8);
      }
    }
  } else {
    const size_t stride = (static_cast<size_t>(c.width()) + 7) & ~size_t{7};
    const uint8_t* ix = mixed_.data() + static_cast<size_t>(-2 - kind) * stride;
    // Each case packs whole bytes; the pixels past the width are masked below.
    switch (d) {
      case 8:
        std::memcpy(dst, ix, rowbytes_);
        break;
      case 4:
        for (size_t k = 0; k < rowbytes_; ++k, ix += 2) dst[k] = static_cast<uint8_t>(ix[0] << 4 | ix[1]);
        break;
      case 2:
        for (size_t k = 0; k < rowbytes_; ++k, ix += 4) {
          dst[k] = static_cast<uint8_t>(ix[0] << 6 | ix[1] << 4 | ix[2] << 2 | ix[3]);
        }
        break;
      default:
        for (size_t k = 0; k < rowbytes_; ++k, ix += 8) {
          uint32_t b = 0;
          for (int q = 0; q < 8; ++q) b = b << 1 | ix[q];
          dst[k] = static_cast<uint8_t>(b);
        }
        break;
    }
  }
  dst[rowbytes_ - 1] &= lastmask_;
}

// A run of len bytes of value v after the pending copy.
void ColourDeflate::run(uint32_t v, uint32_t len) {
  if (copyn_ != 0) flushcopy();
  uint16_t* const t = blocks_.tokens();
  ntok_ = static_cast<size_t>(run_tokens(t + ntok_, prev_, v, len) - t);
}

// Room for the tokens of a line: at most one a byte, and those of the
// pending run.
void ColourDeflate::line_room() { blocks_.reserve(ntok_ + n_ + runn_ / 256 + copyn_ / 256 + 64); }

// The tokens gathered so far as a block once there are enough.
void ColourDeflate::line_done() {
  if (ntok_ >= BLOCK_TOKENS) {
    blocks_.block(ntok_, false);
    ntok_ = 0;
  }
}

// The pending copy of the line above as tokens.
void ColourDeflate::flushcopy() {
  uint16_t* const t = blocks_.tokens();
  for (uint32_t len = copyn_; len > 0;) {
    const uint32_t m = copy_length(len);
    t[ntok_++] = static_cast<uint16_t>(ROW + m);
    len -= m;
  }
  copyn_ = 0;
}

// Bytes [s, e) of the line as a copy of the line above, after the pending
// run. Copies that follow each other are one: a copy at the distance of a
// line may be longer than the line, and lines like the ones before cost a
// token in 258 bytes.
void ColourDeflate::copy(const uint8_t* l, size_t s, size_t e) {
  if (runn_ == 1 && prev_ != static_cast<int32_t>(run_)) {
    blocks_.tokens()[ntok_++] = static_cast<uint16_t>(run_);
  } else if (runn_ != 0) {
    run(run_, runn_);
  }
  copyn_ += static_cast<uint32_t>(e - s);
  prev_ = l[e - 1];
  run_ = l[e - 1];
  runn_ = 0;
}

// Bytes [s, e) of the line as literals and runs, found eight bytes at a
// time: a byte that differs from the one before starts a run. The pending
// run began rs bytes before s (rs <= s).
void ColourDeflate::scan(const uint8_t* l, size_t s, size_t e) {
  if (s >= e) return;
  if (copyn_ != 0) flushcopy();
  // The tokens and the last byte sent in locals, which the stores of
  // tokens cannot alias.
  uint16_t* const first = blocks_.tokens();
  uint16_t* t = first + ntok_;
  int32_t prev = prev_;
  int64_t rs = static_cast<int64_t>(s) - static_cast<int64_t>(runn_);
  uint32_t cur = run_;
  uint64_t before = runn_ != 0 ? cur : (l[s] ^ 0xFFu);
  for (size_t c = s; c < e; c += 8) {
    uint64_t x;
    std::memcpy(&x, l + c, 8);
    if constexpr (std::endian::native == std::endian::big) x = __builtin_bswap64(x);
    const uint64_t y = x ^ (x << 8 | before);
    before = x >> 56;
    // The top bit of each byte of y that is not zero, so that each step
    // below clears one bit and reads the byte from x, not from memory.
    constexpr uint64_t LOW7 = 0x7F7F7F7F7F7F7F7Full;
    uint64_t d = (((y & LOW7) + LOW7) | y) & ~LOW7;
    if (e - c < 8) d &= (uint64_t{1} << (8 * (e - c))) - 1;
    while (d != 0) {
      const unsigned k = static_cast<unsigned>(__builtin_ctzll(d)) / 8;
      const int64_t pos = static_cast<int64_t>(c + k);
      const auto len = static_cast<uint32_t>(pos - rs);
      if (len == 1 && prev != static_cast<int32_t>(cur)) {
        // The common case, one byte between others: a literal.
        *t++ = static_cast<uint16_t>(cur);
        prev = static_cast<int32_t>(cur);
      } else if (len != 0) {
        t = run_tokens(t, prev, cur, len);
      }
      cur = static_cast<uint32_t>(x >> (8 * k)) & 0xFFu;
      rs = pos;
      d &= d - 1;
    }
  }
  ntok_ = static_cast<size_t>(t - first);
  prev_ = prev;
  run_ = cur;
  runn_ = static_cast<uint32_t>(static_cast<int64_t>(e) - rs);
}

// A line of zeros (a blank one, or one all in the paper's colour): it
// lengthens a run of zeros across lines, which costs less than a copy of
// the line above.
void ColourDeflate::zeros() {
  if (runn_ != 0 && run_ != 0) {
    run(run_, runn_);
    runn_ = 0;
  }
  run_ = 0;
  runn_ += static_cast<uint32_t>(n_);
  s1_ = s2_ = 0;
  b_ = (b_ + n_ * a_) % ADLER_MOD;
  abovezero_ = true;
  line_done();
}

// One scan line of n_ bytes, up the line before it (nullptr for the
// first); same when the two are equal.
void ColourDeflate::line(const uint8_t* l, const uint8_t* up, bool same) {
  const size_t n = n_;
  line_room();
  if (same && abovezero_) {
    zeros();
    return;
  }
  if (same && rowcopies_) {
    copy(l, 0, n);
    b_ += n * a_ + s2_;
    a_ += s1_;
  } else {
    // The sums of the line: s1 the bytes, s2 each byte times n - i.
    uint64_t t1 = 0, t2 = 0;
    const int16_t* const wt = weights_.data();
    for (size_t o = 0; o < n; o += CHUNK) {
      const size_t len = std::min(CHUNK, n - o);
      const int16_t* w = wt + (CHUNK - len);  // len - j
      int32_t c1 = 0, c2 = 0;
      for (size_t j = 0; j < len; ++j) {
        const int16_t v = l[o + j];
        c1 += v;
        c2 += static_cast<int32_t>(v) * w[j];
      }
      t2 += static_cast<uint64_t>(static_cast<uint32_t>(c2)) + (n - o - len) * static_cast<uint64_t>(c1);
      t1 += static_cast<uint32_t>(c1);
    }
    if (t1 == 0) {
      zeros();
      return;
    }
    abovezero_ = false;
    s1_ = static_cast<uint32_t>(t1 % ADLER_MOD);
    s2_ = static_cast<uint32_t>(t2 % ADLER_MOD);
    b_ += n * a_ + s2_;
    a_ += s1_;
    // Stretches like the line above, of eight bytes or more that are not
    // all one value (which runs send as cheaply), go as copies of it; the
    // rest as literals and runs.
    size_t done = 0;
    if (up != nullptr && rowcopies_) {
      auto eq8 = [&](size_t c) {
        uint64_t x, y;
        std::memcpy(&x, l + c, 8);
        std::memcpy(&y, up + c, 8);
        return x == y;
      };
      // A stretch starts at eight bytes like those above that are not all
      // one value, and reaches as far both ways as the line is like the
      // line above.
      for (size_t c = 0; c + 8 <= n;) {
        uint64_t x, y;
        std::memcpy(&x, l + c, 8);
        std::memcpy(&y, up + c, 8);
        if (x != y || x == (x & 0xFFu) * 0x0101010101010101ull) {
          c += 8;
          continue;
        }
        size_t a = c, e = c + 8;
        while (e + 8 <= n && eq8(e)) e += 8;
        while (e < n && l[e] == up[e]) ++e;
        while (a >= done + 8 && eq8(a - 8)) a -= 8;
        while (a > done && l[a - 1] == up[a - 1]) --a;
        scan(l, done, a);
        copy(l, a, e);
        done = e;
        c = e;
      }
    }
    scan(l, done, n);
  }
  a_ %= ADLER_MOD;
  b_ %= ADLER_MOD;
  line_done();
}

ColourDeflate::Result ColourDeflate::encode(const ColourCanvas& c, int32_t height, std::vector<uint8_t>& out) {
  out.clear();
  const int32_t w = c.width();
  if (w <= 0 || height <= 0) return Result::failed;
  if (!palette(c, height, true)) return Result::too_many_colours;
  const int ncolours = pal_.size();
  depth_ = ncolours <= 2 ? 1 : ncolours <= 4 ? 2 : ncolours <= 16 ? 4 : 8;
  rowbytes_ = (static_cast<size_t>(w) * static_cast<size_t>(depth_) + 7) / 8;
  n_ = rowbytes_ + 1;
  lastmask_ = static_cast<uint8_t>(0xFFu << (rowbytes_ * 8 - static_cast<size_t>(w) * static_cast<size_t>(depth_)));
  rowcopies_ = n_ >= 3 && n_ <= MAX_DISTANCE;
  // A scan line: the filter byte, the packed row, the slack that packing
  // the whole coverage words and the eight-byte reads need.
  const size_t linebytes = 1 + 4 * static_cast<size_t>(c.words()) * static_cast<size_t>(depth_) + 16;
  cur_.assign(linebytes, 0);
  above_.assign(linebytes, 0);
  if (weights_.size() != CHUNK) {
    weights_.resize(CHUNK);
    for (size_t i = 0; i < CHUNK; ++i) weights_[i] = static_cast<int16_t>(CHUNK - i);
  }
  expand_.resize(static_cast<size_t>(ColourCanvas::MAXINKS));
  expandfor_.assign(static_cast<size_t>(ColourCanvas::MAXINKS), -1);
  blocks_.reserve(BLOCK_TOKENS + BLOCK_TOKENS / 2);
  ntok_ = 0;
  haveabove_ = false;
  prev_ = -1;
  run_ = 0, runn_ = 0;
  copyn_ = 0;
  abovezero_ = false;
  a_ = 1, b_ = 0;
  s1_ = s2_ = 0;

  // Signature, IHDR, PLTE, then the IDAT's head, its length filled in last.
  const size_t plte = 3 * static_cast<size_t>(ncolours);
  const size_t idat = 8 + 25 + 12 + plte;
  out.resize(idat + 8 + 64 + static_cast<size_t>(height) / 4);
  static constexpr uint8_t SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::memcpy(out.data(), SIGNATURE, 8);
  uint8_t* h = out.data() + 16;
  put32(h, static_cast<uint32_t>(w));
  put32(h + 4, static_cast<uint32_t>(height));
  h[8] = static_cast<uint8_t>(depth_);
  h[9] = 3;   // colour type: palette
  h[10] = 0;  // deflate
  h[11] = 0;  // adaptive filtering, each row with its filter byte
  h[12] = 0;  // not interlaced
  size_t at = seal(out, 8, "IHDR", 13);
  for (int i = 0; i < ncolours; ++i) {
    const uint32_t k = pal_.colour(i);
    out[at + 8 + 3 * static_cast<size_t>(i)] = static_cast<uint8_t>(k >> 16);
    out[at + 9 + 3 * static_cast<size_t>(i)] = static_cast<uint8_t>(k >> 8);
    out[at + 10 + 3 * static_cast<size_t>(i)] = static_cast<uint8_t>(k);
  }
  at = seal(out, at, "PLTE", static_cast<uint32_t>(plte));
  // Without copies of the line above the second distance code is one that
  // no token uses.
  blocks_.start(out, idat + 8, static_cast<uint32_t>(rowcopies_ ? n_ : 2));

  // Filter type None on every line: filters do not help palette indices.
  int32_t lastkind = 0;
  const uint32_t* lastcover = nullptr;
  const size_t coverwords = static_cast<size_t>(c.words());
  for (int32_t t = 0; t < height; ++t) {
    const int32_t kind = t < c.rows() ? kind_[static_cast<size_t>(t)] : BLANK;
    const uint32_t* cw = t < c.rows() ? c.topcover(t) : nullptr;
    if (kind == BLANK && paper_ == 0) {
      if (!haveabove_ || !abovezero_) std::memset(above_.data(), 0, n_);
      line_room();
      zeros();
      haveabove_ = true;
      lastkind = kind;
      lastcover = cw;
      continue;
    }
    // A blank row after a blank one, or a row of one ink with the coverage
    // of the row above in the same ink, is the line above again.
    bool same =
        haveabove_ && kind == lastkind && (kind == BLANK || (kind >= 0 && std::equal(cw, cw + coverwords, lastcover)));
    if (!same) {
      cur_[0] = 0;
      pack(c, t, cur_.data() + 1);
      same = haveabove_ && std::memcmp(cur_.data(), above_.data(), n_) == 0;
      if (!same) std::swap(cur_, above_);
    }
    line(above_.data(), haveabove_ ? cur_.data() : nullptr, same);
    haveabove_ = true;
    lastkind = kind;
    lastcover = cw;
  }
  line_room();
  if (runn_ != 0) run(run_, runn_);
  if (copyn_ != 0) flushcopy();
  const size_t len = blocks_.finish(ntok_, static_cast<uint32_t>(b_ << 16 | a_));
  ntok_ = 0;
  out.resize(idat + 8 + len + 4 + 12);
  at = seal(out, idat, "IDAT", static_cast<uint32_t>(len));
  at = seal(out, at, "IEND", 0);
  out.resize(at);
  return Result::ok;
}
