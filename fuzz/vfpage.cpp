// A VF file from the fuzzer as the font of a page: its packets run through
// the page interpreter. The file is served from memory under two names, fzv
// and fzw (FontTable::findvf), so that its local fonts may name it again or
// each other; every other font is cmr5 or cmbx5 at a resolution of the
// bundled tree, served from memory. The page sets every code of fzv at
// 10 pt in rows and, when the input asks for it, puts every code of fzv at
// a second size on one point; then, when
// the input asks for it, the page is drawn again after a change of
// magnification.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dvi/dviinit.h"
#include "dvi/interp.h"
#include "fonts/fonts.h"
#include "fuzz/harness.h"
#include "raster/page.h"

namespace {

// Font 0 is fzv at 10 pt; font 1, when second, is fzv at 5 pt times
// 1 + extra (0 .. 7), with a checksum so that the checksum test runs.
std::vector<uint8_t> document(uint32_t extra, bool second) {
  fz::Dvi v;
  v.u(247, 1).u(2, 1).u(25400000, 4).u(473628672, 4).u(1000, 4).u(0, 1);
  const uint32_t bop = v.pos();
  v.u(139, 1);
  for (int i = 0; i < 10; ++i) v.u(0, 4);
  v.u(0xFFFFFFFFu, 4);
  v.u(171, 1);                     // fnt_num_0
  v.u(160, 1).u(4736286 / 8, 4);   // down4: an eighth of an inch
  v.u(146, 1).u(4736286 / 16, 4);  // right4: a sixteenth
  for (uint32_t row = 0; row < 16; ++row) {
    v.u(141, 1);                                                              // push
    for (uint32_t c = 16 * row; c < 16 * row + 16; ++c) v.u(128, 1).u(c, 1);  // set1
    v.u(142, 1);                                                              // pop
    v.u(160, 1).u(4736286 / 4, 4);
  }
  if (second) {
    v.u(172, 1);                                             // fnt_num_1
    for (uint32_t c = 0; c < 256; ++c) v.u(133, 1).u(c, 1);  // put1
  }
  v.u(140, 1);
  const uint32_t post = v.pos();
  v.u(248, 1).u(bop, 4).u(25400000, 4).u(473628672, 4).u(1000, 4).u(0, 4).u(0, 4).u(10, 2).u(1, 2);
  v.u(243, 1).u(0, 1).u(0, 4).u(655360, 4).u(655360, 4).u(0, 1).u(3, 1).str("fzv");
  if (second) v.u(243, 1).u(1, 1).u(0x12345678u, 4).u(327680 * (1 + extra), 4).u(655360, 4).u(0, 1).u(3, 1).str("fzv");
  v.u(249, 1).u(post, 4).u(2, 1).u(0xDFDFDFDFu, 4);
  return v.b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The documents are read from memory: the set-up of a page from a file
  // is the DVI target's.
  static const std::vector<fz::Bytes>& docs = *[] {
    auto* v = new std::vector<fz::Bytes>;
    for (uint32_t i = 0; i < 16; ++i)
      v->push_back(std::make_shared<const std::vector<uint8_t>>(document(i & 7u, i >= 8)));
    return v;
  }();
  static const std::string docname = fz::scratch() + "vf.dvi";
  // The two fonts of each resolution directory of the tree, by the name of
  // the directory.
  struct Dir {
    std::string res;
    fz::Bytes roman, bold;
  };
  static const std::vector<Dir>& dirs = *[] {
    auto* v = new std::vector<Dir>;
    for (const auto& [path, bytes] : fz::small_tree()) {
      const size_t slash = path.rfind('/');
      const std::string res = path.substr(fz::scratch().size(), slash - fz::scratch().size());
      auto it = std::find_if(v->begin(), v->end(), [&](const Dir& e) { return e.res == res; });
      if (it == v->end()) it = v->insert(v->end(), Dir{res, nullptr, nullptr});
      (path.ends_with("/cmbx5.pk") ? it->bold : it->roman) = bytes;
    }
    return v;
  }();
  // What follows post in a VF file is not read: the last byte chooses the
  // second size (bits 1 to 3), whether the page puts the codes of the second
  // size (bit 4) and the change of magnification (bits 0 and 5 both set: a
  // quarter of the inputs, for it reloads every font).
  const unsigned choice = size > 0 ? data[size - 1] : 0;

  fz::FuzzDriver f;
  Driver& d = f.d;
  d.params.texfonts = fz::scratch();
  d.params.texinputs = fz::scratch();
  d.params.subfile = fz::scratch() + "none.sub";
  // The tree holds PK files only: a local font that is missing is looked
  // for in one format at each size.
  d.params.fontlist = "PK";
  // Any PK file of a resolution of the tree is served: cmbx5 for a name
  // with "bx" in it, cmr5 for every other, so that the local fonts the
  // fuzzer names are found at once and drawn. Only a font named with an
  // area is missing. The path is taken apart with the C library's
  // searches: the fuzzer's names may have hundreds of bytes, and every
  // comparison of a search compiled here would be traced for each of them.
  d.fonts.openfile = [](const std::string& path) -> std::unique_ptr<ByteStream> {
    const std::string& top = fz::scratch();
    if (path.size() < top.size() + 5 || path.compare(0, top.size(), top) != 0 || !path.ends_with(".pk")) {
      return nullptr;
    }
    const char* rest = path.data() + top.size();
    const size_t left = path.size() - top.size();
    const auto* slash = static_cast<const char*>(std::memchr(rest, '/', left));
    if (slash == nullptr || std::memchr(slash + 1, '/', left - static_cast<size_t>(slash + 1 - rest)) != nullptr) {
      return nullptr;
    }
    const std::string_view res(rest, static_cast<size_t>(slash - rest));
    for (const Dir& e : dirs) {
      if (e.res != res) continue;
      const bool bold = ::memmem(slash + 1, left - static_cast<size_t>(slash + 1 - rest), "bx", 2) != nullptr;
      const fz::Bytes& font = bold ? e.bold : e.roman;
      return font != nullptr ? ByteStream::from_shared(font) : nullptr;
    }
    return nullptr;
  };
  d.fonts.findvf = [data, size](const std::string& name, std::vector<uint8_t>& bytes) {
    if (name != "fzv" && name != "fzw") return false;
    bytes.assign(data, data + size);
    return true;
  };
  fz::run_one(d, [&] {
    fontorder(d);
    // A page of 64 x 32 pels: the first few rows of codes are drawn, the
    // rest run off it, so that the glyphs of only a few are decoded.
    page_setup_dpi(d, 64, 32, 110, 30);
    dviinit(d, docname, docs[(choice >> 1) & 15u]);
    readpost(d);
    prtpage(d, d.dvi.pagetab[0]);
    copyband(d, 0);
    if ((choice & 0x21u) == 0x21u) {
      d.params.viewmag = magnumber(nearestmag(d, sat32(static_cast<double>(d.params.viewmag) * 1.2)));
      d.dvi.conv = compute_conv(d);
      reloadfonts(d);
      prtpage(d, d.dvi.pagetab[0]);
    }
    dviterm(d);
  });
  return 0;
}
