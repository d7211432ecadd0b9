// pxlconv: make PXL font files (format ID 1001) from METAFONT's GF output.
//
// This is a standalone test-data tool. It carries its own GF decoder on
// purpose, so that the fixtures it writes do not depend on the previewer's
// font code they are meant to test.
//
// Usage:
//   pxlconv IN.gf OUT.pxl     convert characters 0..127 of IN.gf
//   pxlconv --dump F.pxl      print the directory, trailer and every glyph
//   pxlconv --check IN.gf F.pxl
//                             read F.pxl back and compare it, bit for bit and
//                             field by field, with a fresh decode of IN.gf
//
// PXL layout written (all numbers are big-endian 32-bit words):
//   word 0             1001
//   words 1..          glyph rasters, one after the other; each row is
//                      padded to a whole number of words, the leftmost pixel
//                      of a row is the most significant bit of its first word
//   directory          128 entries of 4 words, for characters 0..127:
//                        word 0: width (high 16 bits), height (low 16 bits)
//                        word 1: x offset (high 16, signed),
//                                y offset (low 16, signed)
//                        word 2: raster pointer, in words from file start
//                                (0 for a character with no raster)
//                        word 3: TFM width, a fix_word relative to the
//                                design size (the w of the GF char_loc)
//   trailer            checksum, magnification, design size,
//                      directory pointer (in words), 1001
//
// Conventions chosen:
//   x offset = -min_m: columns from the raster's left edge to the reference
//              point (positive when the reference point is inside or to the
//              right of the left edge).
//   y offset = max_n: rows from the top row down to the baseline row.
//   width    = max_m - min_m + 1, height = max_n - min_n + 1, both taken
//              from the GF boc (0 when the box is empty).
//   magnification = the "magnification number" 1000 * dpi / 200, i.e. 5 times
//              the resolution in dots per inch, computed from the GF hppp as
//              trunc(hppp * 72.27 * 5 / 65536 + 0.5). 550 means 110 dpi.
//   design size = the GF postamble's design size unchanged: a FIX value in
//              units of 2^-20 printer's points (10pt = 10485760). GF and PXL
//              use the same unit, so no shift is applied.
//   checksum = the GF postamble's checksum.
// Characters whose code is 128 or more are not written.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kPxlId = 1001;

struct Glyph {
  bool present = false;  // a boc was seen for this character
  bool has_loc = false;  // a char_loc was seen for this character
  std::int32_t min_m = 0, max_m = -1, min_n = 0, max_n = -1;
  std::int32_t tfm = 0;
  // rows from the top (n = max_n) down; each row holds width() pixels
  std::vector<std::vector<bool>> rows;
  int width() const { return max_m >= min_m ? max_m - min_m + 1 : 0; }
  int height() const { return max_n >= min_n ? max_n - min_n + 1 : 0; }
};

struct Font {
  std::uint32_t checksum = 0;
  std::int32_t design_size = 0;
  std::int32_t hppp = 0;
  std::uint32_t mag = 0;
  Glyph glyph[128];
};

[[noreturn]] void fail(const std::string& msg) { throw std::runtime_error(msg); }

std::vector<std::uint8_t> read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail("cannot open " + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class Reader {
 public:
  explicit Reader(const std::vector<std::uint8_t>& d) : d_(d) {}
  std::size_t pos() const { return pos_; }
  bool at_end() const { return pos_ >= d_.size(); }
  std::uint32_t u(int n) {
    if (pos_ + n > d_.size()) fail("GF file ends too soon");
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | d_[pos_++];
    return v;
  }
  std::int32_t s(int n) {
    std::uint32_t v = u(n);
    if (n < 4 && (v & (1u << (8 * n - 1)))) v |= ~0u << (8 * n);
    return static_cast<std::int32_t>(v);
  }
  void skip(std::uint32_t n) {
    if (pos_ + n > d_.size()) fail("GF file ends too soon");
    pos_ += n;
  }

 private:
  const std::vector<std::uint8_t>& d_;
  std::size_t pos_ = 0;
};

// Decode a GF file: every character's raster and the postamble data.
Font read_gf(const std::string& path) {
  const auto data = read_all(path);
  Reader r(data);
  Font f;
  if (r.u(1) != 247 || r.u(1) != 131) fail(path + ": not a GF file");
  r.skip(r.u(1));  // preamble comment

  for (;;) {
    const std::uint32_t op = r.u(1);
    if (op == 67 || op == 68) {  // boc, boc1
      std::int32_t c, min_m, max_m, min_n, max_n;
      if (op == 67) {
        c = r.s(4);
        r.s(4);  // back pointer
        min_m = r.s(4);
        max_m = r.s(4);
        min_n = r.s(4);
        max_n = r.s(4);
      } else {
        c = static_cast<std::int32_t>(r.u(1));
        const std::int32_t del_m = static_cast<std::int32_t>(r.u(1));
        max_m = static_cast<std::int32_t>(r.u(1));
        const std::int32_t del_n = static_cast<std::int32_t>(r.u(1));
        max_n = static_cast<std::int32_t>(r.u(1));
        min_m = max_m - del_m;
        min_n = max_n - del_n;
      }
      Glyph g;
      g.present = true;
      g.min_m = min_m;
      g.max_m = max_m;
      g.min_n = min_n;
      g.max_n = max_n;
      g.rows.assign(g.height(), std::vector<bool>(g.width(), false));
      std::int32_t m = min_m, n = max_n;
      bool black = false;
      auto paint = [&](std::int32_t d) {
        if (d < 0) fail(path + ": negative paint");
        if (black && d > 0) {
          if (n < min_n || n > max_n || m < min_m || m + d - 1 > max_m)
            fail(path + ": paint outside the character box, char " + std::to_string(c));
          for (std::int32_t i = 0; i < d; ++i) g.rows[max_n - n][m - min_m + i] = true;
        }
        m += d;
        black = !black;
      };
      for (;;) {
        const std::uint32_t o = r.u(1);
        if (o <= 63)
          paint(static_cast<std::int32_t>(o));
        else if (o <= 66)
          paint(static_cast<std::int32_t>(r.u(static_cast<int>(o - 63))));
        else if (o == 69)
          break;  // eoc
        else if (o == 70) {
          --n;
          m = min_m;
          black = false;
        } else if (o <= 73) {
          n -= static_cast<std::int32_t>(r.u(static_cast<int>(o - 70))) + 1;
          m = min_m;
          black = false;
        } else if (o <= 238) {
          --n;
          m = min_m + static_cast<std::int32_t>(o - 74);
          black = true;
        } else if (o <= 242)
          r.skip(r.u(static_cast<int>(o - 238)));
        else if (o == 243)
          r.u(4);
        else if (o == 244) {
        } else
          fail(path + ": bad opcode " + std::to_string(o) + " inside a character");
      }
      const std::int32_t code = ((c % 256) + 256) % 256;
      if (code < 128) {
        g.tfm = f.glyph[code].tfm;
        g.has_loc = f.glyph[code].has_loc;
        f.glyph[code] = std::move(g);
      }
    } else if (op >= 239 && op <= 242) {
      r.skip(r.u(static_cast<int>(op - 238)));
    } else if (op == 243) {
      r.u(4);
    } else if (op == 244) {
    } else if (op == 248) {  // post
      r.u(4);
      f.design_size = r.s(4);
      f.checksum = r.u(4);
      f.hppp = r.s(4);
      r.s(4);  // vppp
      r.skip(16);
      for (;;) {
        const std::uint32_t o = r.u(1);
        if (o == 249) break;  // post_post
        if (o == 244) continue;
        if (o != 245 && o != 246) fail(path + ": bad opcode in postamble");
        const std::uint32_t c = r.u(1);
        if (o == 245)
          r.skip(8);
        else
          r.skip(1);
        const std::int32_t w = r.s(4);
        r.u(4);
        if (c < 128) {
          f.glyph[c].tfm = w;
          f.glyph[c].has_loc = true;
        }
      }
      break;
    } else {
      fail(path + ": bad opcode " + std::to_string(op) + " between characters");
    }
  }
  f.mag = static_cast<std::uint32_t>(f.hppp * 72.27 * 5 / 65536 + 0.5);
  for (int c = 0; c < 128; ++c)
    if (f.glyph[c].present && !f.glyph[c].has_loc) fail(path + ": no char_loc for char " + std::to_string(c));
  return f;
}

void put(std::vector<std::uint8_t>& out, std::uint32_t w) {
  for (int i = 3; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(w >> (8 * i)));
}

std::vector<std::uint8_t> to_pxl(const Font& f) {
  std::vector<std::uint8_t> out;
  put(out, kPxlId);
  std::uint32_t ptr[128] = {};
  for (int c = 0; c < 128; ++c) {
    const Glyph& g = f.glyph[c];
    if (!g.present || g.width() == 0 || g.height() == 0) continue;
    ptr[c] = static_cast<std::uint32_t>(out.size() / 4);
    const int words = (g.width() + 31) / 32;
    for (const auto& row : g.rows) {
      for (int wi = 0; wi < words; ++wi) {
        std::uint32_t w = 0;
        for (int b = 0; b < 32; ++b) {
          const int x = wi * 32 + b;
          if (x < g.width() && row[x]) w |= 0x80000000u >> b;
        }
        put(out, w);
      }
    }
  }
  const auto dir = static_cast<std::uint32_t>(out.size() / 4);
  for (int c = 0; c < 128; ++c) {
    const Glyph& g = f.glyph[c];
    if (!g.present) {
      for (int i = 0; i < 4; ++i) put(out, 0);
      continue;
    }
    const std::int32_t xo = -g.min_m, yo = g.max_n;
    if (g.width() > 0xffff || g.height() > 0xffff || xo < -32768 || xo > 32767 || yo < -32768 || yo > 32767)
      fail("character " + std::to_string(c) + " does not fit a PXL directory entry");
    put(out, (static_cast<std::uint32_t>(g.width()) << 16) | static_cast<std::uint32_t>(g.height()));
    put(out, (static_cast<std::uint32_t>(xo & 0xffff) << 16) | static_cast<std::uint32_t>(yo & 0xffff));
    put(out, ptr[c]);
    put(out, static_cast<std::uint32_t>(g.tfm));
  }
  put(out, f.checksum);
  put(out, f.mag);
  put(out, static_cast<std::uint32_t>(f.design_size));
  put(out, dir);
  put(out, kPxlId);
  return out;
}

// Read a PXL file back into the same structure, independently of to_pxl.
Font read_pxl(const std::string& path) {
  const auto d = read_all(path);
  if (d.size() % 4 != 0 || d.size() < 4 * (1 + 512 + 5)) fail(path + ": bad PXL size");
  const std::size_t nwords = d.size() / 4;
  auto word = [&](std::size_t i) -> std::uint32_t {
    if (i >= nwords) fail(path + ": pointer outside the file");
    return (std::uint32_t{d[4 * i]} << 24) | (std::uint32_t{d[4 * i + 1]} << 16) | (std::uint32_t{d[4 * i + 2]} << 8) |
           std::uint32_t{d[4 * i + 3]};
  };
  if (word(0) != kPxlId || word(nwords - 1) != kPxlId) fail(path + ": no PXL ID 1001");
  Font f;
  f.checksum = word(nwords - 5);
  f.mag = word(nwords - 4);
  f.design_size = static_cast<std::int32_t>(word(nwords - 3));
  const std::uint32_t dir = word(nwords - 2);
  if (dir + 512 != nwords - 5) fail(path + ": directory pointer does not meet the trailer");
  for (int c = 0; c < 128; ++c) {
    const std::uint32_t w0 = word(dir + 4 * c), w1 = word(dir + 4 * c + 1);
    const std::uint32_t p = word(dir + 4 * c + 2), t = word(dir + 4 * c + 3);
    Glyph& g = f.glyph[c];
    if (w0 == 0 && w1 == 0 && p == 0 && t == 0) continue;
    g.present = g.has_loc = true;
    const int w = static_cast<int>(w0 >> 16), h = static_cast<int>(w0 & 0xffff);
    const auto xo = static_cast<std::int16_t>(w1 >> 16);
    const auto yo = static_cast<std::int16_t>(w1 & 0xffff);
    g.min_m = -xo;
    g.max_m = g.min_m + w - 1;
    g.max_n = yo;
    g.min_n = g.max_n - h + 1;
    g.tfm = static_cast<std::int32_t>(t);
    g.rows.assign(h, std::vector<bool>(w, false));
    if (w == 0 || h == 0) continue;
    const std::uint32_t words = (static_cast<std::uint32_t>(w) + 31) / 32;
    if (p == 0 || p + words * h > dir) fail(path + ": bad raster pointer for char " + std::to_string(c));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) g.rows[y][x] = (word(p + words * y + x / 32) >> (31 - x % 32)) & 1;
  }
  return f;
}

int dump(const std::string& path) {
  const Font f = read_pxl(path);
  std::printf("checksum %u\nmagnification %u\ndesign_size %d\n", f.checksum, f.mag, f.design_size);
  for (int c = 0; c < 128; ++c) {
    const Glyph& g = f.glyph[c];
    if (!g.present) continue;
    std::printf("char %d width %d height %d xoffset %d yoffset %d tfm %d\n", c, g.width(), g.height(), -g.min_m,
                g.max_n, g.tfm);
    for (const auto& row : g.rows) {
      std::string s;
      for (bool b : row) s += b ? '*' : '.';
      std::printf("%s\n", s.c_str());
    }
  }
  return 0;
}

int check(const std::string& gf, const std::string& pxl) {
  const Font a = read_gf(gf), b = read_pxl(pxl);
  int bad = 0;
  auto report = [&](const std::string& what) {
    std::fprintf(stderr, "%s vs %s: %s\n", gf.c_str(), pxl.c_str(), what.c_str());
    ++bad;
  };
  if (a.checksum != b.checksum) report("checksum");
  if (a.mag != b.mag) report("magnification");
  if (a.design_size != b.design_size) report("design size");
  for (int c = 0; c < 128; ++c) {
    const Glyph &x = a.glyph[c], &y = b.glyph[c];
    const std::string ch = "char " + std::to_string(c) + ": ";
    if (x.present != y.present) {
      report(ch + "presence");
      continue;
    }
    if (!x.present) continue;
    if (x.tfm != y.tfm) report(ch + "TFM width");
    if (x.width() != y.width() || x.height() != y.height()) {
      report(ch + "size");
      continue;
    }
    if (x.min_m != y.min_m || x.max_n != y.max_n) report(ch + "offsets");
    if (x.rows != y.rows) report(ch + "raster bits");
  }
  return bad == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const std::vector<std::string> a(argv + 1, argv + argc);
    if (a.size() == 2 && a[0] == "--dump") return dump(a[1]);
    if (a.size() == 3 && a[0] == "--check") return check(a[1], a[2]);
    if (a.size() == 2 && a[0].rfind("--", 0) != 0) {
      const auto bytes = to_pxl(read_gf(a[0]));
      std::ofstream out(a[1], std::ios::binary);
      out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
      if (!out) fail("cannot write " + a[1]);
      return 0;
    }
    std::fprintf(stderr, "usage: pxlconv IN.gf OUT.pxl | --dump F.pxl | --check IN.gf F.pxl\n");
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pxlconv: %s\n", e.what());
    return 1;
  }
}
