// Huffman code lengths and codes, the distance codes, and the block coder.
#include "render/deflatebits.h"

#include <algorithm>

namespace deflatebits {

void distance_code(uint32_t d, unsigned& code, unsigned& nextra, uint32_t& extra) {
  static constexpr uint16_t base[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                        33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                        1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
  unsigned c = 29;
  while (base[c] > d) --c;
  code = c;
  nextra = c < 4 ? 0 : c / 2 - 1;
  extra = d - base[c];
}

// Moffat and Katajainen's in-place method.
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
  // By frequency, then by symbol: one key each, compared as one number.
  std::array<uint64_t, 288> key{};
  for (int i = 0; i < m; ++i) {
    const uint32_t x = sym[static_cast<size_t>(i)];
    key[static_cast<size_t>(i)] = static_cast<uint64_t>(freq[x]) << 16 | x;
  }
  std::sort(key.begin(), key.begin() + m);
  for (int i = 0; i < m; ++i) {
    sym[static_cast<size_t>(i)] = static_cast<uint32_t>(key[static_cast<size_t>(i)] & 0xFFFFu);
    a[static_cast<size_t>(i)] = static_cast<uint32_t>(key[static_cast<size_t>(i)] >> 16);
  }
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

// Each byte with its bits in the opposite order.
constexpr std::array<uint8_t, 256> make_reversed() {
  std::array<uint8_t, 256> t{};
  for (unsigned v = 0; v < 256; ++v) {
    unsigned r = 0;
    for (unsigned b = 0; b < 8; ++b) r |= ((v >> b) & 1u) << (7 - b);
    t[v] = static_cast<uint8_t>(r);
  }
  return t;
}
constexpr std::array<uint8_t, 256> REVERSED = make_reversed();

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
    const unsigned r = static_cast<unsigned>(REVERSED[v & 0xFFu]) << 8 | REVERSED[v >> 8];
    code[s] = static_cast<uint16_t>(r >> (16 - l));
  }
}

namespace {

constexpr size_t TOKENS = ROW + 259;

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

void DeflateBlocks::start(std::vector<uint8_t>& out, size_t at, uint32_t rowdist) {
  distance_code(rowdist, rowcode_, rownextra_, rowextra_);
  out_ = &out;
  at_ = at;
  if (out.size() < at + 64) out.resize(at + 64);
  p_ = out.data() + at;
  acc_ = 0;
  nacc_ = 0;
  // zlib header: deflate with a 32 KB window, no dictionary, fastest level.
  *p_++ = 0x78;
  *p_++ = 0x01;
}

void DeflateBlocks::room(size_t bytes) {
  const size_t at = static_cast<size_t>(p_ - out_->data());
  if (out_->size() < at + bytes) out_->resize(std::max(at + bytes, out_->size() + out_->size() / 2));
  p_ = out_->data() + at;
}

void DeflateBlocks::block(size_t ntok, bool last) {
  // Counted in four tables, so that runs of one symbol do not wait on each
  // other's increments.
  const uint16_t* const t = tokens_.data();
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
  auto emit = [&](int sym, int extra) {
    cl[static_cast<size_t>(ncl++)] = static_cast<uint16_t>(sym | (extra << 5));
    ++clfreq[static_cast<size_t>(sym)];
  };
  for (int i = 0; i < nall;) {
    const uint8_t l = all[static_cast<size_t>(i)];
    int n = 1;
    while (i + n < nall && all[static_cast<size_t>(i + n)] == l) ++n;
    i += n;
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

  // At most 15 + 5 + 1 + rownextra_ (13 at the most) bits a token, and the
  // header.
  room(ntok * ((28 + rownextra_) / 8) + 1024);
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
  // Each token's bits as one group and their count: a literal's code; a
  // copy's length code, its extra bits and the distance code (0, one bit).
  std::array<uint32_t, MATCH + 259> code{};
  std::array<uint8_t, MATCH + 259> bits{};
  std::array<uint64_t, 259> row{};  // ROW tokens: the bits, the count in the top byte
  for (int v = 0; v <= END_OF_BLOCK; ++v) {
    code[static_cast<size_t>(v)] = litcode[static_cast<size_t>(v)];
    bits[static_cast<size_t>(v)] = litlen[static_cast<size_t>(v)];
  }
  for (int m = 3; m <= 258; ++m) {
    const LengthCode& lc = LENGTH_CODES[static_cast<size_t>(m)];
    if (litlen[lc.sym] == 0) continue;
    const unsigned n = litlen[lc.sym] + lc.nextra;
    const uint32_t c = litcode[lc.sym] | (static_cast<uint32_t>(lc.extra) << litlen[lc.sym]);
    code[static_cast<size_t>(MATCH + m)] = c;
    bits[static_cast<size_t>(MATCH + m)] = static_cast<uint8_t>(n + 1);
    row[static_cast<size_t>(m)] =
        (c | static_cast<uint64_t>(1 | rowextra_ << 1) << n) | static_cast<uint64_t>(n + 1 + rownextra_) << 56;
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
      acc |= static_cast<uint64_t>(code[tok]) << nacc;
      nacc += bits[tok];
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
    if ((t0 | t1) < ROW) {
      acc |= static_cast<uint64_t>(code[t0]) << nacc;
      nacc += bits[t0];
      acc |= static_cast<uint64_t>(code[t1]) << nacc;
      nacc += bits[t1];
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
}

size_t DeflateBlocks::finish(size_t ntok, uint32_t adler) {
  block(ntok, true);
  room(16);
  while (nacc_ > 0) {
    *p_++ = static_cast<uint8_t>(acc_);
    acc_ >>= 8;
    nacc_ = nacc_ > 8 ? nacc_ - 8 : 0;
  }
  for (int s = 24; s >= 0; s -= 8) *p_++ = static_cast<uint8_t>(adler >> s);
  const size_t size = static_cast<size_t>(p_ - (out_->data() + at_));
  out_ = nullptr;
  p_ = nullptr;
  return size;
}

}  // namespace deflatebits
