// The colours of a page, at most 256, each with its palette index in the
// order they were first asked for.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// A colour as 0xRRGGBB.
inline uint32_t rgb_key(const uint8_t* p) { return (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2]; }

// An open-addressed table of 512 slots, which 256 keys fill half.
class Palette {
 public:
  static constexpr int MAXCOLOURS = 256;
  // The index of colour k, added when new; -1 when the palette is full.
  int index(uint32_t k) {
    // Runs of one colour (the paper, mostly) need no look-up.
    if (k == lastkey_ && last_ >= 0) return last_;
    last_ = find(k);
    lastkey_ = k;
    return last_;
  }
  int size() const { return n_; }
  uint32_t colour(int i) const { return colours_[static_cast<size_t>(i)]; }

 private:
  int find(uint32_t k) {
    size_t h = (k * 2654435761u) >> 23;  // 9 bits
    for (;; h = (h + 1) & (SLOTS - 1)) {
      if (used_[h] == 0) {
        if (n_ == MAXCOLOURS) return -1;
        used_[h] = 1;
        keys_[h] = k;
        idx_[h] = static_cast<uint16_t>(n_);
        colours_[static_cast<size_t>(n_)] = k;
        return n_++;
      }
      if (keys_[h] == k) return idx_[h];
    }
  }

  static constexpr size_t SLOTS = 512;
  uint32_t lastkey_ = 0;
  int last_ = -1;
  std::array<uint32_t, SLOTS> keys_{};
  std::array<uint16_t, SLOTS> idx_{};
  std::array<uint8_t, SLOTS> used_{};
  std::array<uint32_t, MAXCOLOURS> colours_{};
  int n_ = 0;
};
