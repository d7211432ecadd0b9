// A deflate coder made for one-bit page images.
//
// Why the renderer has its own: a page at 110 dpi is 935 x 1210 one-bit pels,
// more than half of its rows blank and about nine bytes in ten zero. Neither
// zlib (level 1 with run-length matching, the fastest it offers) nor
// libdeflate at its fastest level encodes such a page in much less than
// 600 us, several times what interpreting and drawing it costs; both spend
// their time hashing and searching for matches that a bitonal page does not
// have. No maintained library has a mode for such input. This coder finds only
// what these pages hold, runs of one byte value (copies at distance 1), and
// sends them with a Huffman code fitted to each block, in about a quarter of
// the time and with files of about the same size.
//
// The stream is standard: a zlib header, dynamic-Huffman deflate blocks of at
// most BLOCK_TOKENS tokens, the Adler-32 of the scan lines. The tests decode
// it with zlib and compare every pel.
#include "render/bitdeflate.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "render/deflatebits.h"
#include "render/encode.h"

namespace {

// Tokens: a byte 0..255; MATCH + m, a copy of length m (3..258) at distance 1
// (a run of the byte before); ROW + m, one at the distance of a scan line (a
// row like the one above).
constexpr uint16_t MATCH = 256;
constexpr uint16_t ROW = MATCH + 259;
constexpr size_t TOKENS = ROW + 259;
constexpr size_t BLOCK_TOKENS = 32768;
constexpr size_t TOKEN_ROOM = BLOCK_TOKENS + 1024;
using deflatebits::ADLER_MOD;
using deflatebits::canonical;
using deflatebits::CL_ORDER;
using deflatebits::code_lengths;
using deflatebits::distance_code;
using deflatebits::END_OF_BLOCK;
using deflatebits::LENGTH_CODES;
using deflatebits::LengthCode;
using deflatebits::MAX_CL_BITS;
using deflatebits::MAX_CODE_BITS;

// The literal/length symbol of each token.
constexpr std::array<uint16_t, TOKENS> make_symbols() {
  std::array<uint16_t, TOKENS> t{};
  for (int v = 0; v < 256; ++v) t[static_cast<size_t>(v)] = static_cast<uint16_t>(v);
  for (int m = 3; m <= 258; ++m) {
    t[static_cast<size_t>(MATCH + m)] = LENGTH_CODES[static_cast<size_t>(m)].sym;
    t[static_cast<size_t>(ROW + m)] = LENGTH_CODES[static_cast<size_t>(m)].sym;
  }
  return t;
}
constexpr std::array<uint16_t, TOKENS> SYMBOL = make_symbols();

}  // namespace

void BitDeflate::room(size_t bytes) {
  const size_t at = static_cast<size_t>(p_ - out_->data());
  if (out_->size() < at + bytes) out_->resize(std::max(at + bytes, out_->size() + out_->size() / 2));
  p_ = out_->data() + at;
}

void BitDeflate::block(bool last) {
  // Counted in four tables, so that runs of one symbol do not wait on each
  // other's increments.
  const uint16_t* const t = tokens_.data();
  const size_t ntok = ntok_;
  std::array<std::array<uint32_t, 286>, 4> counts{};
  size_t i4 = 0;
  for (; i4 + 4 <= ntok; i4 += 4) {
    ++counts[0][SYMBOL[t[i4]]];
    ++counts[1][SYMBOL[t[i4 + 1]]];
    ++counts[2][SYMBOL[t[i4 + 2]]];
    ++counts[3][SYMBOL[t[i4 + 3]]];
  }
  for (; i4 < ntok; ++i4) ++counts[0][SYMBOL[t[i4]]];
  std::array<uint32_t, 286> freq{};
  for (size_t k = 0; k < freq.size(); ++k) freq[k] = counts[0][k] + counts[1][k] + counts[2][k] + counts[3][k];
  freq[END_OF_BLOCK] = 1;
  std::array<uint8_t, 288> litlen{};
  std::array<uint16_t, 288> litcode{};
  code_lengths(freq.data(), 286, MAX_CODE_BITS, litlen.data());
  canonical(litlen.data(), 286, litcode.data());
  int nlit = 286;
  while (nlit > 257 && litlen[static_cast<size_t>(nlit - 1)] == 0) --nlit;
  // Two distance codes of one bit: 0 for distance 1, 1 for a scan line's
  // length (distance code rowcode_, never 0, as a line has two bytes or
  // more): a complete code, which every inflater takes.
  const int ndist = static_cast<int>(rowcode_) + 1;
  std::array<uint8_t, 288 + 30> all{};
  std::copy(litlen.begin(), litlen.begin() + nlit, all.begin());
  all[static_cast<size_t>(nlit)] = 1;
  all[static_cast<size_t>(nlit) + rowcode_] = 1;
  const int nall = nlit + ndist;

  // The code lengths run-length coded with symbols 16 (repeat the last 3-6
  // times), 17 (3-10 zeros) and 18 (11-138 zeros).
  std::array<uint16_t, 288 + 30> cl{};  // symbol | extra << 5
  int ncl = 0;
  std::array<uint32_t, 19> clfreq{};
  for (int i = 0; i < nall;) {
    const uint8_t l = all[static_cast<size_t>(i)];
    int n = 1;
    while (i + n < nall && all[static_cast<size_t>(i + n)] == l) ++n;
    i += n;
    auto emit = [&](int sym, int extra) {
      cl[static_cast<size_t>(ncl++)] = static_cast<uint16_t>(sym | (extra << 5));
      ++clfreq[static_cast<size_t>(sym)];
    };
    if (l == 0) {
      while (n >= 11) {
        const int r = std::min(n, 138);
        emit(18, r - 11);
        n -= r;
      }
      if (n >= 3) {
        emit(17, n - 3);
        n = 0;
      }
    } else {
      emit(l, 0);
      --n;
      while (n >= 3) {
        const int r = std::min(n, 6);
        emit(16, r - 3);
        n -= r;
      }
    }
    for (; n > 0; --n) emit(l, 0);
  }
  std::array<uint8_t, 19> cllen{};
  std::array<uint16_t, 19> clcode{};
  code_lengths(clfreq.data(), 19, MAX_CL_BITS, cllen.data());
  canonical(cllen.data(), 19, clcode.data());
  int nclen = 19;
  while (nclen > 4 && cllen[CL_ORDER[nclen - 1]] == 0) --nclen;

  // At most 15 + 5 + 1 + 11 bits a token, and the header.
  room(ntok_ * 4 + 1024);
  put(last ? 1 : 0, 1);
  put(2, 2);  // dynamic Huffman codes
  put(static_cast<uint64_t>(nlit - 257), 5);
  put(static_cast<uint64_t>(ndist - 1), 5);
  put(static_cast<uint64_t>(nclen - 4), 4);
  for (int i = 0; i < nclen; ++i) put(cllen[CL_ORDER[i]], 3);
  for (int i = 0; i < ncl; ++i) {
    const unsigned sym = cl[static_cast<size_t>(i)] & 31u;
    const unsigned extra = cl[static_cast<size_t>(i)] >> 5;
    put(clcode[sym], cllen[sym]);
    if (sym == 16) put(extra, 2);
    if (sym == 17) put(extra, 3);
    if (sym == 18) put(extra, 7);
  }
  // Each token's bits as one group, the count in the top byte: a literal's
  // code; a copy's length code, its extra bits and the distance code (0, one
  // bit).
  std::array<uint32_t, ROW> code{};
  std::array<uint64_t, 259> row{};  // ROW tokens: the bits, the count in the top byte
  for (int v = 0; v <= END_OF_BLOCK; ++v) {
    code[static_cast<size_t>(v)] =
        litcode[static_cast<size_t>(v)] | static_cast<uint32_t>(litlen[static_cast<size_t>(v)]) << 24;
  }
  for (int m = 3; m <= 258; ++m) {
    const LengthCode& lc = LENGTH_CODES[static_cast<size_t>(m)];
    if (litlen[lc.sym] == 0) continue;
    const unsigned n = litlen[lc.sym] + lc.nextra;
    const uint32_t bits = litcode[lc.sym] | (static_cast<uint32_t>(lc.extra) << litlen[lc.sym]);
    code[static_cast<size_t>(MATCH + m)] = bits | static_cast<uint32_t>(n + 1) << 24;
    row[static_cast<size_t>(m)] =
        (bits | static_cast<uint64_t>(1 | rowextra_ << 1) << n) | static_cast<uint64_t>(n + 1 + rownextra_) << 56;
  }
  // The tokens with the writer's state in registers.
  uint64_t acc = acc_;
  unsigned nacc = nacc_;
  uint8_t* p = p_;
  // Eight bytes stored after each token, the whole ones kept: no branch.
  // room() above leaves the slack.
  auto store = [&] {
    uint64_t v = acc;
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    std::memcpy(p, &v, 8);
    p += nacc >> 3;
    acc >>= nacc & ~7u;
    nacc &= 7u;
  };
  auto one = [&](uint16_t tok) {
    if (tok < ROW) {
      const uint32_t c = code[tok];
      acc |= static_cast<uint64_t>(c & 0xFFFFFFu) << nacc;
      nacc += c >> 24;
    } else {
      const uint64_t c = row[tok - ROW];
      acc |= (c & ((uint64_t{1} << 56) - 1)) << nacc;
      nacc += static_cast<unsigned>(c >> 56);
    }
    store();
  };
  // Two literals or copies at a time, one store for both: at most 7 bits
  // pending and 2 x 21 bits (a code of 15, 5 extra bits, the distance's bit).
  size_t i = 0;
  for (; i + 2 <= ntok; i += 2) {
    const uint16_t t0 = t[i], t1 = t[i + 1];
    if (t0 < ROW && t1 < ROW) {
      const uint32_t c0 = code[t0], c1 = code[t1];
      acc |= static_cast<uint64_t>(c0 & 0xFFFFFFu) << nacc;
      nacc += c0 >> 24;
      acc |= static_cast<uint64_t>(c1 & 0xFFFFFFu) << nacc;
      nacc += c1 >> 24;
      store();
    } else {
      one(t0);
      one(t1);
    }
  }
  if (i < ntok) one(t[i]);
  acc_ = acc;
  nacc_ = nacc;
  p_ = p;
  put(litcode[END_OF_BLOCK], litlen[END_OF_BLOCK]);
  ntok_ = 0;
}

size_t BitDeflate::encode(const PageBand& band, std::vector<uint8_t>& out, size_t at) {
  if (tokens_.size() < TOKEN_ROOM) tokens_.resize(TOKEN_ROOM);
  const size_t rowbytes = band.rowbytes;
  const size_t n = rowbytes + 1;                  // a scan line: filter byte, row
  if (line_.size() < n + 8) line_.resize(n + 8);  // read eight bytes at a time
  if (weights_.size() != n) {
    weights_.resize(n);
    for (size_t i = 0; i < n; ++i) weights_[i] = static_cast<int16_t>(n - i);
  }
  out_ = &out;
  if (out.size() < at + 64) out.resize(at + 64);
  p_ = out.data() + at;
  acc_ = 0;
  nacc_ = 0;
  ntok_ = 0;
  distance_code(static_cast<uint32_t>(n), rowcode_, rownextra_, rowextra_);
  // zlib header: deflate with a 32 KB window, no dictionary, fastest level.
  *p_++ = 0x78;
  *p_++ = 0x01;

  // The tokens are gathered through locals, which the byte reads of the
  // scan line cannot alias.
  uint16_t* const first = tokens_.data();
  uint16_t* const limit = first + TOKEN_ROOM - 4;
  uint16_t* t = first;
  int32_t prev = -1;  // the last byte of the stream so far
  auto full = [&] {
    ntok_ = static_cast<size_t>(t - first);
    block(false);
    t = first;
  };
  // A run of len bytes of value v: the first as a literal unless the stream
  // already ends in v, the rest as copies at distance 1.
  auto run = [&](uint32_t v, uint32_t len) {
    if (t >= limit) full();
    if (prev != static_cast<int32_t>(v)) {
      *t++ = static_cast<uint16_t>(v);
      prev = static_cast<int32_t>(v);
      --len;
    }
    while (len >= 3) {
      const uint32_t m = len <= 258 ? len : (len - 258 >= 3 ? 258 : len - 3);
      *t++ = static_cast<uint16_t>(MATCH + m);
      len -= m;
      if (t >= limit) full();
    }
    for (; len > 0; --len) *t++ = static_cast<uint16_t>(v);
  };

  // The row's words: whole words, then the last, of which only the bytes in
  // the row count, its last byte cut to the paper's width.
  const size_t whole = (rowbytes - 1) / 4;
  uint32_t tailmask = 0;
  for (size_t k = whole * 4; k < rowbytes; ++k) {
    const uint32_t m = k + 1 == rowbytes ? band.lastmask : 0xFFu;
    tailmask |= m << (24 - 8 * (k % 4));
  }
  uint64_t a = 1, b = 0;  // the Adler-32 sums
  uint32_t cur = 0;       // the pending run, which may go on into the next row
  uint32_t curn = 0;
  uint8_t* line = line_.data();
  line[0] = 0;                      // filter type None
  const uint32_t* above = nullptr;  // the row before, when it has ink; line holds its bytes
  uint32_t s1 = 0, s2 = 0;          // and its sums (see below)
  for (int32_t j = 0; j < band.height; ++j) {
    const uint32_t* w = band.row(j);
    uint32_t any = 0;
    if (w != nullptr) {
      for (size_t k = 0; k < whole; ++k) any |= w[k];
      any |= w[whole] & tailmask;
    }
    if (any != 0 && above != nullptr && n >= 3 && std::equal(w, w + whole, above) &&
        (w[whole] & tailmask) == (above[whole] & tailmask)) {
      // A row like the one above (a sixth of the rows with ink on text
      // pages): copies of the scan line before (at least 3 bytes long).
      if (curn == 1 && prev != static_cast<int32_t>(cur) && t < limit) {
        *t++ = static_cast<uint16_t>(cur);
      } else if (curn != 0) {
        run(cur, curn);
      }
      for (uint32_t len = static_cast<uint32_t>(n); len > 0;) {
        const uint32_t m = len <= 258 ? len : (len - 258 >= 3 ? 258 : len - 3);
        *t++ = static_cast<uint16_t>(ROW + m);
        len -= m;
        if (t >= limit) full();
      }
      prev = line[n - 1];
      cur = line[n - 1];
      curn = 0;
      b += n * a + s2;
      a += s1;
    } else if (any == 0) {
      above = nullptr;
      // A blank scan line: n zeros.
      b += n * a;
      if (cur == 0) {
        curn += static_cast<uint32_t>(n);
      } else {
        run(cur, curn);
        cur = 0;
        curn = static_cast<uint32_t>(n);
      }
    } else {
      for (size_t k = 0; k < whole; ++k) {
        uint32_t v = w[k];
        if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap32(v);
        std::memcpy(line + 1 + 4 * k, &v, 4);
      }
      const uint32_t last = w[whole] & tailmask;
      for (size_t k = whole * 4; k < rowbytes; ++k) line[1 + k] = static_cast<uint8_t>(last >> (24 - 8 * (k % 4)));
      above = w;
      // The weights n - i and the bytes fit in 16 bits and the sums in 31
      // (at most 255 * 4097 * 4098 / 2 for rows of 4096 bytes, the widest
      // page bitmap), so that the loop runs on vectors of 16-bit products
      // summed in pairs.
      int32_t t1 = 0, t2 = 0;
      const int16_t* const wt = weights_.data();
      for (size_t i = 0; i < n; ++i) {
        const int16_t v = line[i];
        t1 += v;
        t2 += static_cast<int32_t>(v) * wt[i];
      }
      s1 = static_cast<uint32_t>(t1);
      s2 = static_cast<uint32_t>(t2);
      b += n * a + s2;
      a += s1;
      // The runs of the line, found eight bytes at a time: a byte that
      // differs from the one before starts a run. The pending run began rs
      // bytes before the line's start (rs <= 0).
      int64_t rs = -static_cast<int64_t>(curn);
      uint64_t before = curn != 0 ? cur : (line[0] ^ 0xFFu);
      for (size_t c = 0; c < n; c += 8) {
        uint64_t x;
        std::memcpy(&x, line + c, 8);
        if constexpr (std::endian::native == std::endian::big) x = __builtin_bswap64(x);
        const uint64_t y = x ^ (x << 8 | before);
        before = x >> 56;
        // The top bit of each byte of y that is not zero, so that each step
        // below clears one bit and reads the byte from x, not from memory.
        constexpr uint64_t LOW7 = 0x7F7F7F7F7F7F7F7Full;
        uint64_t d = (((y & LOW7) + LOW7) | y) & ~LOW7;
        if (n - c < 8) d &= (uint64_t{1} << (8 * (n - c))) - 1;
        while (d != 0) {
          const unsigned k = static_cast<unsigned>(__builtin_ctzll(d)) / 8;
          const int64_t pos = static_cast<int64_t>(c + k);
          const uint32_t len = static_cast<uint32_t>(pos - rs);
          if (len == 1 && prev != static_cast<int32_t>(cur) && t < limit) {
            // The common case, one byte between others: a literal.
            *t++ = static_cast<uint16_t>(cur);
            prev = static_cast<int32_t>(cur);
          } else if (len != 0) {
            run(cur, len);
          }
          cur = static_cast<uint32_t>(x >> (8 * k)) & 0xFFu;
          rs = pos;
          d &= d - 1;
        }
      }
      curn = static_cast<uint32_t>(static_cast<int64_t>(n) - rs);
    }
    a %= ADLER_MOD;
    b %= ADLER_MOD;
    if (t - first >= static_cast<std::ptrdiff_t>(BLOCK_TOKENS)) full();
  }
  if (curn != 0) run(cur, curn);
  ntok_ = static_cast<size_t>(t - first);
  block(true);
  room(16);
  while (nacc_ > 0) {
    *p_++ = static_cast<uint8_t>(acc_);
    acc_ >>= 8;
    nacc_ = nacc_ > 8 ? nacc_ - 8 : 0;
  }
  const uint32_t adler = static_cast<uint32_t>(b << 16 | a);
  *p_++ = static_cast<uint8_t>(adler >> 24);
  *p_++ = static_cast<uint8_t>(adler >> 16);
  *p_++ = static_cast<uint8_t>(adler >> 8);
  *p_++ = static_cast<uint8_t>(adler);
  const size_t size = static_cast<size_t>(p_ - (out.data() + at));
  out_ = nullptr;
  p_ = nullptr;
  return size;
}
