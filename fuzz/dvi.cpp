// A DVI file from the fuzzer: set-up, then every page rendered with the
// bundled fonts into the page bitmap of a 110 dpi display, then the first page
// again after a change of magnification.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "dvi/dviinit.h"
#include "dvi/interp.h"
#include "fonts/fonts.h"
#include "fuzz/harness.h"
#include "raster/page.h"

namespace {

// Fonts a document may name that are not in the tree, standing in for some.
constexpr char kSubst[] =
    "cmss10 -> cmr10\n"
    "cmr12 1200 -> cmr10 1000\n"
    "cmtt12.1000 -> cmtt10.1000\n"
    "cmr17->cmr10\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = fz::put_file("in.dvi", data, 0);
  static const std::string sub = fz::put_file("fuzz.sub", reinterpret_cast<const uint8_t*>(kSubst), sizeof kSubst - 1);
  fz::put_file("in.dvi", data, size);

  fz::FuzzDriver f;
  Driver& d = f.d;
  d.params.subfile = sub;
  d.params.texinputs = fz::scratch();
  d.params.fullbuf = (size % 2) == 1;  // both ways of reading font files
  fz::run_one(d, [&] {
    fontorder(d);
    page_setup_dpi(d, 1024, 768, 110, 110);
    dviinit(d, path);
    readpost(d);
    // A back chain may name one bop many times; a page renders the same each
    // time, so each position is rendered once.
    std::vector<int32_t> pages(d.dvi.pagetab.begin(), d.dvi.pagetab.begin() + std::max<int>(0, d.dvi.npages));
    std::sort(pages.begin(), pages.end());
    pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
    for (int32_t pos : pages) {
      prtpage(d, pos);
      copyband(d, 0);
    }
    // One step up in magnification, as the window makes it: every font
    // closed and reloaded at its new size, and the first page drawn again.
    if (!pages.empty()) {
      d.params.viewmag = magnumber(nearestmag(d, sat32(static_cast<double>(d.params.viewmag) * 1.2)));
      d.dvi.conv = compute_conv(d);
      reloadfonts(d);
      prtpage(d, d.dvi.pagetab[0]);
    }
    dviterm(d);
  });
  return 0;
}
