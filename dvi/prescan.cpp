// The pre-scan of a DVI file's pages: a walk over the commands that reads
// only the specials of colour, background and paper and steps over
// everything else by its parameter lengths.
#include "dvi/prescan.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "dvi/dvidoc.h"
#include "dvi/opcodes.h"

namespace {

// Bytes of parameters after each opcode; -1 ends the walk of a page (bop,
// eop, pre, post, post_post and the undefined opcodes), -2 marks xxx and
// fnt_def, whose lengths are in the command.
constexpr std::array<int8_t, 256> make_params() {
  std::array<int8_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    int8_t n = -1;
    if (c < DVI_SET1) {
      n = 0;
    } else if (c < DVI_SET_RULE) {
      n = static_cast<int8_t>(c - DVI_SET1 + 1);
    } else if (c == DVI_SET_RULE || c == DVI_PUT_RULE) {
      n = 8;
    } else if (c >= DVI_PUT1 && c < DVI_PUT_RULE) {
      n = static_cast<int8_t>(c - DVI_PUT1 + 1);
    } else if (c == DVI_NOP || c == DVI_PUSH || c == DVI_POP) {
      n = 0;
    } else if (c >= DVI_RIGHT1 && c < DVI_W0) {
      n = static_cast<int8_t>(c - DVI_RIGHT1 + 1);
    } else if (c == DVI_W0 || c == DVI_X0 || c == DVI_Y0 || c == DVI_Z0) {
      n = 0;
    } else if ((c > DVI_W0 && c < DVI_X0) || (c > DVI_X0 && c < DVI_DOWN1)) {
      n = static_cast<int8_t>(c < DVI_X0 ? c - DVI_W0 : c - DVI_X0);
    } else if (c >= DVI_DOWN1 && c < DVI_Y0) {
      n = static_cast<int8_t>(c - DVI_DOWN1 + 1);
    } else if ((c > DVI_Y0 && c < DVI_Z0) || (c > DVI_Z0 && c < DVI_FNT_NUM_0)) {
      n = static_cast<int8_t>(c < DVI_Z0 ? c - DVI_Y0 : c - DVI_Z0);
    } else if (c >= DVI_FNT_NUM_0 && c <= DVI_FNT_NUM_63) {
      n = 0;
    } else if (c >= DVI_FNT1 && c < DVI_XXX1) {
      n = static_cast<int8_t>(c - DVI_FNT1 + 1);
    } else if (c >= DVI_XXX1 && c <= DVI_FNT_DEF4) {
      n = -2;
    }
    t[static_cast<size_t>(c)] = n;
  }
  return t;
}
constexpr std::array<int8_t, 256> PARAMS = make_params();

// bop and its ten counters and the pointer to the previous bop.
constexpr size_t BOP_LENGTH = 45;

bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Calls fn for each special of the page whose bop is at start, with the
// first SPECIAL_MAX bytes of it, as the interpreter carries them out: a
// colour special the interpreter refuses must not count here either. Nothing when there is no bop there; the walk ends
// at the page's eop or bop, an undefined opcode, pre, post, post_post or the end of the bytes.
template <typename F>
void walk_page(std::span<const uint8_t> dvi, int32_t start, F&& fn) {
  const size_t size = dvi.size();
  const uint8_t* b = dvi.data();
  if (start < 0 || static_cast<size_t>(start) >= size || b[start] != DVI_BOP) return;
  size_t pos = static_cast<size_t>(start) + BOP_LENGTH;
  while (pos < size) {
    // Runs of set_char_0..127, most of a page's bytes, eight at a time.
    while (pos + 8 <= size) {
      uint64_t w;
      std::memcpy(&w, b + pos, 8);
      if (w & 0x8080808080808080u) break;
      pos += 8;
    }
    if (pos >= size) break;
    const uint8_t op = b[pos++];
    const int8_t n = PARAMS[op];
    if (n >= 0) {
      pos += static_cast<size_t>(n);
      continue;
    }
    if (n == -1) break;
    if (op >= DVI_FNT_DEF1) {
      // k[1..4] c[4] s[4] d[4] a[1] l[1] n[a + l]
      const size_t kn = static_cast<size_t>(op - DVI_FNT_DEF1 + 1);
      const size_t fixed = kn + 12;
      if (pos + fixed + 2 > size) break;
      pos += fixed + 2 + b[pos + fixed] + b[pos + fixed + 1];
      continue;
    }
    // xxx1..xxx4: k[1..4] x[k]
    const size_t kn = static_cast<size_t>(op - DVI_XXX1 + 1);
    if (pos + kn > size) break;
    uint64_t k = 0;
    for (size_t j = 0; j < kn; ++j) k = (k << 8) | b[pos + j];
    pos += kn;
    if (k > size - pos) break;
    const auto* text = reinterpret_cast<const char*>(b + pos);
    pos += static_cast<size_t>(k);
    fn(std::string_view(text, std::min<size_t>(static_cast<size_t>(k), SPECIAL_MAX)));
  }
}

}  // namespace

std::vector<std::string> page_specials(std::span<const uint8_t> dvi, int32_t bop) {
  std::vector<std::string> out;
  walk_page(dvi, bop, [&](std::string_view s) { out.emplace_back(s); });
  return out;
}

ColourStack Prescan::colour_stack(size_t i) const {
  const Page& p = pages_.at(i);
  std::vector<Rgb> colours;
  for (int32_t n = p.top; n >= 0; n = nodes_[static_cast<size_t>(n)].parent) {
    colours.push_back(nodes_[static_cast<size_t>(n)].colour);
  }
  std::reverse(colours.begin(), colours.end());
  return ColourStack(p.base, std::move(colours), p.overflow);
}

Prescan prescan(std::span<const uint8_t> dvi, std::span<const int32_t> pagetab) {
  Prescan r;
  r.pages_.reserve(pagetab.size());
  // The running state, as a page's record holds it.
  int32_t top = -1;
  size_t depth = 0;  // nodes on the stack, at most MAXDEPTH
  uint32_t overflow = 0;
  Rgb base = INK_BLACK;
  Rgb background = PAPER_WHITE;
  auto current = [&] { return top >= 0 ? r.nodes_[static_cast<size_t>(top)].colour : base; };

  std::string warning;
  for (size_t page = 0; page < pagetab.size(); ++page) {
    Prescan::Page rec;
    rec.top = top;
    rec.overflow = overflow;
    rec.base = base;
    rec.start = current();
    bool colour_special = false;
    std::optional<Rgb> page_background;

    walk_page(dvi, pagetab[page], [&](std::string_view s) {
      while (!s.empty() && space(s.front())) s.remove_prefix(1);
      if (s.empty()) return;
      warning.clear();
      if (s.front() == 'c') {
        auto c = parse_colour_special(s, warning);
        if (!c) return;
        colour_special = true;
        switch (c->op) {
          case ColourSpecial::PUSH:
            if (depth < ColourStack::MAXDEPTH) {
              r.nodes_.push_back({c->rgb, top});
              top = static_cast<int32_t>(r.nodes_.size() - 1);
              ++depth;
            } else {
              ++overflow;
            }
            break;
          case ColourSpecial::POP:
            if (overflow > 0) {
              --overflow;
            } else if (top >= 0) {
              top = r.nodes_[static_cast<size_t>(top)].parent;
              --depth;
            }
            break;
          case ColourSpecial::SET:
            top = -1;
            depth = 0;
            overflow = 0;
            base = c->rgb;
            break;
        }
      } else if (s.front() == 'b') {
        if (auto bg = parse_background_special(s, warning)) page_background = bg->rgb;
      } else if (s.starts_with("PSfile=") || s.starts_with("psfile=")) {
        rec.figure = true;
      } else if (s.front() == 'p' && page == 0) {
        if (auto p = parse_papersize_special(s, warning)) {
          r.paper_ = Paper{p->width, p->height};
        } else if (!warning.empty()) {
          r.paper_warning_ = warning;
        }
      }
    });
    if (page_background) background = *page_background;
    rec.background = background;
    // A figure brings its own colours, which a one-bit page would lose.
    rec.colour = colour_special || background != PAPER_WHITE || rec.start != INK_BLACK || rec.figure;
    r.pages_.push_back(rec);
  }
  return r;
}
