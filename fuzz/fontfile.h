// A font file from the fuzzer, found by name for a document that uses every
// character of it: the directory is read when the postamble defines the font,
// then every character is decoded and drawn, on the page and at the corners of
// the page bitmap.
#pragma once

#include <cstdint>
#include <string>

#include "dvi/dviinit.h"
#include "dvi/interp.h"
#include "dvi/setchar.h"
#include "fonts/fonts.h"
#include "fuzz/exercise.h"
#include "fuzz/harness.h"
#include "raster/page.h"

namespace fz {

// One page: every code put at one point, then every code set in a row (which
// runs off the page), with font 0 named "fz" at its design size.
inline std::vector<uint8_t> font_document() {
  Dvi v;
  v.u(247, 1).u(2, 1).u(25400000, 4).u(473628672, 4).u(1000, 4).u(0, 1);
  const uint32_t bop = v.pos();
  v.u(139, 1);
  for (int i = 0; i < 10; ++i) v.u(0, 4);
  v.u(0xFFFFFFFFu, 4);
  v.u(171, 1);                                             // fnt_num_0
  v.u(160, 1).u(5 * 4736286, 4);                           // down4: 5 inches
  v.u(146, 1).u(3 * 4736286, 4);                           // right4: 3 inches
  for (uint32_t c = 0; c < 256; ++c) v.u(133, 1).u(c, 1);  // put1
  v.u(146, 1).u(static_cast<uint32_t>(-3 * 4736286), 4);
  for (uint32_t c = 0; c < 256; ++c) v.u(128, 1).u(c, 1);  // set1
  v.u(140, 1);
  const uint32_t post = v.pos();
  v.u(248, 1).u(bop, 4).u(25400000, 4).u(473628672, 4).u(1000, 4).u(0, 4).u(0, 4).u(10, 2).u(1, 2);
  // fnt_def1 0, with a checksum so that the checksum test runs.
  v.u(243, 1).u(0, 1).u(0x12345678u, 4).u(655360, 4).u(655360, 4).u(0, 1).u(2, 1).str("fz");
  v.u(249, 1).u(post, 4).u(2, 1).u(0xDFDFDFDFu, 4);
  return v.b;
}

// rel: where the font file is looked for under the font directory
// ("110/fz.pk"); it is served from memory, the document read from a file
// written once. A page of 128 x 96 pels: the glyphs cross its edges as on a
// large one, for a fraction of the clearing and copying.
inline void fuzz_font(const uint8_t* data, size_t size, const std::string& rel, const std::string& fontlist) {
  static const std::vector<uint8_t> doc = font_document();
  static const std::string docpath = put_file("fz.dvi", doc.data(), doc.size());
  MemoryFiles files;
  files[scratch() + rel] = std::make_shared<const std::vector<uint8_t>>(data, data + size);

  FuzzDriver f;
  Driver& d = f.d;
  d.params.texfonts = scratch();
  d.params.texinputs = scratch();
  d.params.subfile = scratch() + "none.sub";
  d.params.fontlist = fontlist;
  d.params.fullbuf = (size % 2) == 1;
  serve(d, files);
  run_one(d, [&] { exercise_font(d, docpath, 128, 96); });
}

}  // namespace fz
