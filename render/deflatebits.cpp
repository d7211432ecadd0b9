// Huffman code lengths and codes, and the distance codes.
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

}  // namespace deflatebits
