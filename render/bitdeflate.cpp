// A deflate coder made for one-bit page images.
//
// Why the renderer has its own: a page at 110 dpi is 935 x 1210 one-bit pels,
// more than half of its rows blank and about nine bytes in ten zero. Neither
// zlib (level 1 with run-length matching, the fastest it offers) nor
// libdeflate at its fastest level encodes such a page in much less than
// 600 us, several times what interpreting and drawing it costs; both spend
// their time hashing and searching for matches that a bitonal page does not
// have. No maintained library has a mode for such input. This coder finds only
// what these pages hold, runs of one byte value (copies at distance 1) and rows
// like the one above (copies at a scan line's distance), and sends them with a
// Huffman code fitted to each block, in about a sixth of the time and with
// files of about the same size. Most of a text line's runs are a byte or two:
// the coder takes a line's bytes as literals wholesale and looks one by one
// only at the runs of four bytes or more, which a mask of where runs start
// shows 64 bytes at a time.
//
// The stream is standard: a zlib header, dynamic-Huffman deflate blocks of at
// most BLOCK_TOKENS tokens, the Adler-32 of the scan lines. The tests decode
// it with zlib and compare every pel.
#include "render/bitdeflate.h"

#include <algorithm>
#include <bit>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "render/deflatebits.h"
#include "render/encode.h"

namespace {

constexpr size_t BLOCK_TOKENS = 32768;
constexpr size_t TOKEN_ROOM = BLOCK_TOKENS + 1024;
using deflatebits::ADLER_MOD;
using deflatebits::copy_length;
using deflatebits::MATCH;
using deflatebits::ROW;

// The sums a scan line of n bytes adds to the Adler-32: s1 = the sum of the
// bytes p[i], s2 = the sum of (n - i) p[i]. The bytes after the line up to the
// next multiple of 16 are zero. Both fit in 31 bits (at most 255 * 4097 *
// 4098 / 2 for rows of 4096 bytes, the widest page bitmap).
void line_sums(const uint8_t* p, size_t n, uint32_t& s1, uint32_t& s2) {
#if defined(__SSE2__)
  // Sixteen bytes a step: their sum (psadbw), their sum weighted 16 ... 1
  // (in 16-bit lanes multiplied and summed in pairs), and 16 times the sum of
  // the steps before, added for each later step.
  const size_t steps = (n + 15) / 16;
  const __m128i zero = _mm_setzero_si128();
  const __m128i wlo = _mm_setr_epi16(16, 15, 14, 13, 12, 11, 10, 9);
  const __m128i whi = _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1);
  __m128i sum = zero, before = zero, weighted = zero;
  for (size_t k = 0; k < steps; ++k) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    before = _mm_add_epi64(before, sum);
    sum = _mm_add_epi64(sum, _mm_sad_epu8(x, zero));
    weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpacklo_epi8(x, zero), wlo));
    weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpackhi_epi8(x, zero), whi));
  }
  alignas(16) uint64_t s[2], b[2];
  alignas(16) uint32_t w[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(s), sum);
  _mm_store_si128(reinterpret_cast<__m128i*>(b), before);
  _mm_store_si128(reinterpret_cast<__m128i*>(w), weighted);
  const uint64_t t1 = s[0] + s[1];
  // The weights counted from the end of the last step, 16 * steps - n
  // bytes past the line's end.
  const uint64_t t2 = 16 * (b[0] + b[1]) + w[0] + w[1] + w[2] + w[3] - (16 * steps - n) * t1;
  s1 = static_cast<uint32_t>(t1);
  s2 = static_cast<uint32_t>(t2);
#else
  uint32_t t1 = 0, t2 = 0;
  for (size_t i = 0; i < n; ++i) {
    t1 += p[i];
    t2 += static_cast<uint32_t>(n - i) * p[i];
  }
  s1 = t1;
  s2 = t2;
#endif
}

// Whether a word w[k], k < n, is not zero, or, when u is not w, differs
// from u[k]. Inlined: around a call the row loop spills the registers it
// keeps its tokens' end in, which costs a blank page a tenth of its time.
[[gnu::always_inline]] inline bool ored(const uint32_t* w, const uint32_t* u, size_t n) {
  size_t k = 0;
  uint32_t r = 0;
#if defined(__SSE2__)
  __m128i v = _mm_setzero_si128();
  if (u == w) {
    for (; k + 4 <= n; k += 4) v = _mm_or_si128(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + k)));
  } else {
    for (; k + 4 <= n; k += 4) {
      v = _mm_or_si128(v, _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(w + k)),
                                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + k))));
    }
  }
  r = _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())) != 0xFFFF;
#endif
  if (u == w) {
    for (; k < n; ++k) r |= w[k];
  } else {
    for (; k < n; ++k) r |= w[k] ^ u[k];
  }
  return r != 0;
}

// Literal tokens of the bytes p[0...len-1] at t; up to 15 more are written.
void literals(const uint8_t* p, size_t len, uint16_t* t) {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  for (size_t i = 0; i < len; i += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(t + i), _mm_unpacklo_epi8(x, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(t + i + 8), _mm_unpackhi_epi8(x, zero));
  }
#else
  for (size_t i = 0; i < len; ++i) t[i] = p[i];
#endif
}

// Bit i set when byte p[i] differs from byte p[i - 1], for i < 64.
uint64_t starts(const uint8_t* p) {
#if defined(__SSE2__)
  uint64_t same = 0;
  for (int q = 0; q < 4; ++q) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * q));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * q - 1));
    same |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y)))) << (16 * q);
  }
  return ~same;
#else
  uint64_t d = 0;
  for (unsigned q = 0; q < 8; ++q) {
    uint64_t x, y;
    std::memcpy(&x, p + 8 * q, 8);
    std::memcpy(&y, p + 8 * q - 1, 8);
    y ^= x;
    if constexpr (std::endian::native == std::endian::big) y = __builtin_bswap64(y);  // byte i in bits 8i...
    // The top bit of each byte of y that is not zero, then those eight bits
    // gathered into the top byte by one multiplication.
    constexpr uint64_t LOW7 = 0x7F7F7F7F7F7F7F7Full;
    const uint64_t top = (((y & LOW7) + LOW7) | y) & ~LOW7;
    d |= ((top >> 7) * 0x0102040810204080ull >> 56) << (8 * q);
  }
  return d;
#endif
}

}  // namespace

size_t BitDeflate::encode(const PageBand& band, std::vector<uint8_t>& out, size_t at) {
  const size_t rowbytes = band.rowbytes;
  const size_t n = rowbytes + 1;  // a scan line: filter byte, row
  // A line's runs are emitted past the block's limit, up to one token a byte
  // and 15 more written that do not count.
  blocks_.reserve(TOKEN_ROOM + n + 32);
  // The run starts of a line, and a word of none after them.
  const size_t nmarks = (n + 63) / 64;
  if (marks_.size() < nmarks + 1) marks_.resize(nmarks + 1);
  marks_[nmarks] = 0;
  // The byte before the line, the line, and what 64 bytes at a time read.
  if (line_.size() < n + 65) line_.resize(n + 65);
  std::fill(line_.begin(), line_.end(), 0);
  blocks_.start(out, at, static_cast<uint32_t>(n));

  // The tokens are gathered through locals, which the byte reads of the
  // scan line cannot alias.
  uint16_t* const first = blocks_.tokens();
  uint16_t* const limit = first + TOKEN_ROOM - 4;
  uint16_t* t = first;
  int32_t prev = -1;  // the last byte of the stream so far
  auto full = [&] {
    blocks_.block(static_cast<size_t>(t - first), false);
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
      const uint32_t m = copy_length(len);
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
  uint8_t* line = line_.data() + 1;
  line[0] = 0;                      // filter type None
  const uint32_t* above = nullptr;  // the row before, when it has ink; line holds its bytes
  uint32_t s1 = 0, s2 = 0;          // and its sums (see below)
  for (int32_t j = 0; j < band.height; ++j) {
    // Whether the row has ink, and then whether it differs from the row
    // above.
    const uint32_t* w = band.row(j);
    bool any = false, diff = true;
    if (w != nullptr) any = ored(w, w, whole) || (w[whole] & tailmask) != 0;
    if (any && above != nullptr) diff = ored(w, above, whole) || ((w[whole] ^ above[whole]) & tailmask) != 0;
    if (any && diff) {
      // The row's bytes in the order of the stream.
      size_t k = 0;
      for (; k + 2 <= whole; k += 2) {
        uint64_t x;
        std::memcpy(&x, w + k, 8);
        if constexpr (std::endian::native == std::endian::little) x = std::rotr(__builtin_bswap64(x), 32);
        std::memcpy(line + 1 + 4 * k, &x, 8);
      }
      for (; k <= whole; ++k) {
        uint32_t x = k == whole ? w[k] & tailmask : w[k];
        if constexpr (std::endian::native == std::endian::little) x = __builtin_bswap32(x);
        std::memcpy(line + 1 + 4 * k, &x, 4);
      }
    }
    if (any && !diff && n >= 3) {
      // A row like the one above (a sixth of the rows with ink on text
      // pages): copies of the scan line before (at least 3 bytes long).
      if (curn == 1 && prev != static_cast<int32_t>(cur) && t < limit) {
        *t++ = static_cast<uint16_t>(cur);
      } else if (curn != 0) {
        run(cur, curn);
      }
      for (uint32_t len = static_cast<uint32_t>(n); len > 0;) {
        const uint32_t m = copy_length(len);
        *t++ = static_cast<uint16_t>(ROW + m);
        len -= m;
        if (t >= limit) full();
      }
      prev = line[n - 1];
      cur = line[n - 1];
      curn = 0;
      b += n * a + s2;
      a += s1;
    } else if (!any) {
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
      above = w;
      line_sums(line, n, s1, s2);
      b += n * a + s2;
      a += s1;
      // The runs of the line: a byte that differs from the one before starts
      // a run, one bit a byte in the mask sm. The pending run began rs bytes
      // before the line's start (rs <= 0).
      int64_t rs = -static_cast<int64_t>(curn);
      line[-1] = static_cast<uint8_t>(curn != 0 ? cur : (line[0] ^ 0xFFu));
      uint64_t* const sm = marks_.data();
      for (size_t k = 0; k < nmarks; ++k) sm[k] = starts(line + 64 * k);
      if (n % 64 != 0) sm[nmarks - 1] &= (uint64_t{1} << (n % 64)) - 1;
      // The pending run and the run of the filter byte, as the stream may
      // end in their byte already.
      size_t k = 0;
      for (uint64_t d = sm[0]; rs <= 0;) {
        while (d == 0 && ++k < nmarks) d = sm[k];
        if (d == 0) break;
        const int64_t pos = static_cast<int64_t>(64 * k) + __builtin_ctzll(d);
        d &= d - 1;
        const uint32_t len = static_cast<uint32_t>(pos - rs);
        if (len != 0) run(cur, len);
        cur = line[pos];
        rs = pos;
      }
      // The runs after them up to the last, which stays pending: each
      // follows a run of another byte, so it starts with a literal, and a
      // run of three bytes or fewer is just its bytes as literals. Only the
      // runs of four bytes or more need more than a copy of the line's
      // bytes: a literal and copies at distance 1.
      size_t last = 0;
      for (size_t j2 = nmarks; j2-- > 0;) {
        if (sm[j2] != 0) {
          last = 64 * j2 + 63 - static_cast<unsigned>(__builtin_clzll(sm[j2]));
          break;
        }
      }
      if (rs > 0 && last > static_cast<size_t>(rs)) {
        const size_t from = static_cast<size_t>(rs);
        size_t q = from;  // the first byte not yet sent
        for (size_t j2 = from / 64; j2 <= last / 64; ++j2) {
          // The starts not followed by another within three bytes.
          const uint64_t s0 = sm[j2], s1n = sm[j2 + 1];
          uint64_t m = s0 & ~((s0 >> 1 | s1n << 63) | (s0 >> 2 | s1n << 62) | (s0 >> 3 | s1n << 61));
          if (j2 == from / 64) m &= ~uint64_t{0} << (from % 64);
          if (j2 == last / 64) m &= (uint64_t{1} << (last % 64)) - 1;
          for (; m != 0; m &= m - 1) {
            const size_t pos = 64 * j2 + static_cast<unsigned>(__builtin_ctzll(m));
            literals(line + q, pos - q, t);
            t += pos - q;
            // The next start, at least four bytes on; the last one at the
            // latest.
            size_t w2 = pos / 64;
            uint64_t e = (sm[w2] >> (pos % 64)) >> 1;
            size_t end = pos + 1;
            while (e == 0) {
              end = 64 * ++w2;
              e = sm[w2];
            }
            end += static_cast<unsigned>(__builtin_ctzll(e));
            *t++ = line[pos];
            for (uint32_t len = static_cast<uint32_t>(end - pos - 1); len > 0;) {
              if (len < 3) {
                for (; len > 0; --len) *t++ = line[pos];
                break;
              }
              const uint32_t mlen = copy_length(len);
              *t++ = static_cast<uint16_t>(MATCH + mlen);
              len -= mlen;
            }
            q = end;
          }
        }
        literals(line + q, last - q, t);
        t += last - q;
        cur = line[last];
        rs = static_cast<int64_t>(last);
        prev = line[last - 1];
      }
      curn = static_cast<uint32_t>(static_cast<int64_t>(n) - rs);
    }
    // A row adds less than 2^20 to a and, with a below 2^27, less than
    // 2^40 to b: 64 rows fit in 64 bits before the sums are reduced.
    if ((j & 63) == 63) {
      a %= ADLER_MOD;
      b %= ADLER_MOD;
    }
    if (t - first >= static_cast<std::ptrdiff_t>(BLOCK_TOKENS)) full();
  }
  if (curn != 0) run(cur, curn);
  a %= ADLER_MOD;
  b %= ADLER_MOD;
  return blocks_.finish(static_cast<size_t>(t - first), static_cast<uint32_t>(b << 16 | a));
}
