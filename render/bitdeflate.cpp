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

#include "render/encode.h"

namespace {

constexpr uint32_t MATCH = 0x80000000u;
constexpr size_t BLOCK_TOKENS = 32768;
constexpr size_t TOKEN_ROOM = BLOCK_TOKENS + 1024;
constexpr uint32_t ADLER_MOD = 65521;
constexpr int END_OF_BLOCK = 256;
constexpr int MAX_CODE_BITS = 15;
constexpr int MAX_CL_BITS = 7;

struct LengthCode {
  uint16_t sym;
  uint8_t nextra;
  uint16_t extra;
};

// The length symbol (257..285) of each copy length 3..258 and its extra bits.
constexpr std::array<LengthCode, 259> make_length_codes() {
  constexpr uint16_t base[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
  constexpr uint8_t extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
  std::array<LengthCode, 259> t{};
  for (int s = 0; s < 29; ++s) {
    const int hi = s == 28 ? 258 : base[s + 1] - 1;
    for (int len = base[s]; len <= hi && len <= 258; ++len) {
      t[static_cast<size_t>(len)] = {static_cast<uint16_t>(257 + s), extra[s], static_cast<uint16_t>(len - base[s])};
    }
  }
  return t;
}
constexpr std::array<LengthCode, 259> LENGTH_CODES = make_length_codes();

// The order in which a dynamic block sends the code lengths of its code-length code.
constexpr uint8_t CL_ORDER[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Code lengths of at most limit bits for the symbols 0..n-1 with the given
// frequencies: an optimal prefix code (Moffat and Katajainen's in-place
// method), then lengths past the limit shortened and the Kraft sum restored.
// A code has at least two symbols, so that every decoder accepts it.
void code_lengths(const uint32_t* freq, int n, int limit, uint8_t* len) {
  std::array<uint32_t, 288> sym{};
  std::array<uint32_t, 288> a{};
  int m = 0;
  for (int s = 0; s < n; ++s) {
    len[s] = 0;
    if (freq[s] != 0) sym[static_cast<size_t>(m++)] = static_cast<uint32_t>(s);
  }
  if (m < 2) {
    const uint32_t one = m == 1 ? sym[0] : 0;
    len[one] = 1;
    len[one == 0 ? 1 : 0] = 1;
    return;
  }
  std::sort(sym.begin(), sym.begin() + m,
            [&](uint32_t x, uint32_t y) { return freq[x] != freq[y] ? freq[x] < freq[y] : x < y; });
  for (int i = 0; i < m; ++i) a[static_cast<size_t>(i)] = freq[sym[static_cast<size_t>(i)]];
  // Parent pointers, then internal depths, then leaf depths, all in a.
  a[0] += a[1];
  int root = 0, leaf = 2;
  for (int next = 1; next < m - 1; ++next) {
    if (leaf >= m || a[static_cast<size_t>(root)] < a[static_cast<size_t>(leaf)]) {
      a[static_cast<size_t>(next)] = a[static_cast<size_t>(root)];
      a[static_cast<size_t>(root++)] = static_cast<uint32_t>(next);
    } else {
      a[static_cast<size_t>(next)] = a[static_cast<size_t>(leaf++)];
    }
    if (leaf >= m || (root < next && a[static_cast<size_t>(root)] < a[static_cast<size_t>(leaf)])) {
      a[static_cast<size_t>(next)] += a[static_cast<size_t>(root)];
      a[static_cast<size_t>(root++)] = static_cast<uint32_t>(next);
    } else {
      a[static_cast<size_t>(next)] += a[static_cast<size_t>(leaf++)];
    }
  }
  a[static_cast<size_t>(m - 2)] = 0;
  for (int next = m - 3; next >= 0; --next) a[static_cast<size_t>(next)] = a[a[static_cast<size_t>(next)]] + 1;
  int avail = 1, used = 0, depth = 0, next = m - 1;
  root = m - 2;
  while (avail > 0) {
    while (root >= 0 && a[static_cast<size_t>(root)] == static_cast<uint32_t>(depth)) {
      ++used;
      --root;
    }
    while (avail > used) {
      a[static_cast<size_t>(next--)] = static_cast<uint32_t>(depth);
      --avail;
    }
    avail = 2 * used;
    ++depth;
    used = 0;
  }
  // a[i] is now the length of sym[i]; the least frequent symbols have the longest.
  std::array<int, 32> count{};
  for (int i = 0; i < m; ++i)
    ++count[static_cast<size_t>(std::min<uint32_t>(a[static_cast<size_t>(i)], static_cast<uint32_t>(limit)))];
  uint32_t total = 0;
  for (int l = 1; l <= limit; ++l) total += static_cast<uint32_t>(count[static_cast<size_t>(l)]) << (limit - l);
  while (total > (1u << limit)) {
    --count[static_cast<size_t>(limit)];
    for (int l = limit - 1; l > 0; --l) {
      if (count[static_cast<size_t>(l)] != 0) {
        --count[static_cast<size_t>(l)];
        count[static_cast<size_t>(l + 1)] += 2;
        break;
      }
    }
    --total;
  }
  int i = 0;
  for (int l = limit; l >= 1; --l) {
    for (int k = 0; k < count[static_cast<size_t>(l)]; ++k)
      len[sym[static_cast<size_t>(i++)]] = static_cast<uint8_t>(l);
  }
}

// Canonical codes of the lengths, bit-reversed for the LSB-first stream.
void canonical(const uint8_t* len, int n, uint16_t* code) {
  std::array<uint16_t, 16> count{}, next{};
  for (int s = 0; s < n; ++s) ++count[len[s]];
  count[0] = 0;
  uint16_t c = 0;
  for (int l = 1; l <= MAX_CODE_BITS; ++l) {
    c = static_cast<uint16_t>((c + count[static_cast<size_t>(l - 1)]) << 1);
    next[static_cast<size_t>(l)] = c;
  }
  for (int s = 0; s < n; ++s) {
    const unsigned l = len[s];
    if (l == 0) continue;
    const uint16_t v = next[l]++;
    uint16_t r = 0;
    for (unsigned b = 0; b < l; ++b) r = static_cast<uint16_t>(r | (((v >> b) & 1u) << (l - 1 - b)));
    code[s] = r;
  }
}

}  // namespace

void BitDeflate::room(size_t bytes) {
  const size_t at = static_cast<size_t>(p_ - out_->data());
  if (out_->size() < at + bytes) out_->resize(std::max(at + bytes, out_->size() + out_->size() / 2));
  p_ = out_->data() + at;
}

// A run of n bytes of one value: the first as a literal unless the stream
// already ends in that value, the rest as copies at distance 1.
void BitDeflate::run(uint32_t value, uint32_t n) {
  b_ += n * a_ + static_cast<uint64_t>(value) * n * (n + 1) / 2;
  a_ += static_cast<uint64_t>(value) * n;
  if (ntok_ + 4 > TOKEN_ROOM) block(false);
  uint32_t* t = tokens_.data() + ntok_;
  if (prev_ != static_cast<int32_t>(value)) {
    *t++ = value;
    ++freq_[value];
    prev_ = static_cast<int32_t>(value);
    --n;
  }
  while (n >= 3) {
    const uint32_t m = n <= 258 ? n : (n - 258 >= 3 ? 258 : n - 3);
    *t++ = MATCH | m;
    ++freq_[LENGTH_CODES[m].sym];
    n -= m;
    if (t == tokens_.data() + TOKEN_ROOM - 2) {
      ntok_ = TOKEN_ROOM - 2;
      block(false);
      t = tokens_.data();
    }
  }
  for (; n > 0; --n) {
    *t++ = value;
    ++freq_[value];
  }
  ntok_ = static_cast<size_t>(t - tokens_.data());
}

void BitDeflate::block(bool last) {
  freq_[END_OF_BLOCK] = 1;
  std::array<uint8_t, 288> litlen{};
  std::array<uint16_t, 288> litcode{};
  code_lengths(freq_.data(), 286, MAX_CODE_BITS, litlen.data());
  canonical(litlen.data(), 286, litcode.data());
  int nlit = 286;
  while (nlit > 257 && litlen[static_cast<size_t>(nlit - 1)] == 0) --nlit;
  // Two distance codes of one bit, code 0 (distance 1) the only one used: a
  // complete code, which every inflater takes.
  constexpr int NDIST = 2;
  std::array<uint8_t, 288 + NDIST> all{};
  std::copy(litlen.begin(), litlen.begin() + nlit, all.begin());
  all[static_cast<size_t>(nlit)] = 1;
  all[static_cast<size_t>(nlit + 1)] = 1;
  const int nall = nlit + NDIST;

  // The code lengths run-length coded with symbols 16 (repeat the last 3-6
  // times), 17 (3-10 zeros) and 18 (11-138 zeros).
  std::array<uint16_t, 288 + NDIST> cl{};  // symbol | extra << 5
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

  // At most 15 + 5 + 1 bits a token, and the header.
  room(ntok_ * 3 + 1024);
  put(last ? 1 : 0, 1);
  put(2, 2);  // dynamic Huffman codes
  put(static_cast<uint64_t>(nlit - 257), 5);
  put(NDIST - 1, 5);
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
  // Each copy length as one group of bits: length code, its extra bits, and
  // the distance code (0, one bit).
  std::array<uint32_t, 259> mbits{};
  std::array<uint8_t, 259> mlen{};
  for (int m = 3; m <= 258; ++m) {
    const LengthCode& lc = LENGTH_CODES[static_cast<size_t>(m)];
    if (litlen[lc.sym] == 0) continue;
    mbits[static_cast<size_t>(m)] = litcode[lc.sym] | (static_cast<uint32_t>(lc.extra) << litlen[lc.sym]);
    mlen[static_cast<size_t>(m)] = static_cast<uint8_t>(litlen[lc.sym] + lc.nextra + 1);
  }
  const uint32_t* t = tokens_.data();
  for (size_t i = 0; i < ntok_; ++i) {
    const uint32_t tok = t[i];
    if (tok & MATCH) {
      const uint32_t m = tok & 511u;
      put(mbits[m], mlen[m]);
    } else {
      put(litcode[tok], litlen[tok]);
    }
  }
  put(litcode[END_OF_BLOCK], litlen[END_OF_BLOCK]);
  ntok_ = 0;
  freq_.fill(0);
}

size_t BitDeflate::encode(const PageBand& band, std::vector<uint8_t>& out, size_t at) {
  if (tokens_.size() < TOKEN_ROOM) tokens_.resize(TOKEN_ROOM);
  out_ = &out;
  if (out.size() < at + 64) out.resize(at + 64);
  p_ = out.data() + at;
  acc_ = 0;
  nacc_ = 0;
  ntok_ = 0;
  freq_.fill(0);
  prev_ = -1;
  a_ = 1;
  b_ = 0;
  // zlib header: deflate with a 32 KB window, no dictionary, fastest level.
  *p_++ = 0x78;
  *p_++ = 0x01;

  const size_t rowbytes = band.rowbytes;
  const size_t whole = (rowbytes - 1) / 4;  // words wholly inside the row but the last
  uint32_t cur = 0;                         // the pending run: its value and length
  uint32_t curn = 0;
  auto feed = [&](uint32_t v) {
    if (v == cur) {
      ++curn;
    } else {
      if (curn != 0) run(cur, curn);
      cur = v;
      curn = 1;
    }
  };
  for (int32_t j = 0; j < band.height; ++j) {
    const uint32_t* w = band.row(j);
    if (w == nullptr) {
      feed(0);
      curn += static_cast<uint32_t>(rowbytes);
    } else {
      feed(0);  // filter type None
      for (size_t k = 0; k < whole; ++k) {
        const uint32_t x = w[k];
        if (x == 0 && cur == 0) {
          curn += 4;
          continue;
        }
        feed(x >> 24);
        feed((x >> 16) & 0xFFu);
        feed((x >> 8) & 0xFFu);
        feed(x & 0xFFu);
      }
      for (size_t k = whole * 4; k < rowbytes - 1; ++k) feed(band_byte(w, k));
      feed(band_byte(w, rowbytes - 1) & band.lastmask);
    }
    a_ %= ADLER_MOD;
    b_ %= ADLER_MOD;
    if (ntok_ >= BLOCK_TOKENS) block(false);
  }
  if (curn != 0) run(cur, curn);
  a_ %= ADLER_MOD;
  b_ %= ADLER_MOD;
  block(true);
  room(16);
  while (nacc_ > 0) {
    *p_++ = static_cast<uint8_t>(acc_);
    acc_ >>= 8;
    nacc_ = nacc_ > 8 ? nacc_ - 8 : 0;
  }
  const uint32_t adler = static_cast<uint32_t>(b_ << 16 | a_);
  *p_++ = static_cast<uint8_t>(adler >> 24);
  *p_++ = static_cast<uint8_t>(adler >> 16);
  *p_++ = static_cast<uint8_t>(adler >> 8);
  *p_++ = static_cast<uint8_t>(adler);
  const size_t n = static_cast<size_t>(p_ - (out.data() + at));
  out_ = nullptr;
  p_ = nullptr;
  return n;
}
