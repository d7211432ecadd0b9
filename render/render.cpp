#include "render/render.h"

#include <unistd.h>

#include <cstdlib>
#include <iostream>

#include "core/driver.h"
#include "core/paper.h"
#include "core/params.h"
#include "driver/run.h"
#include "raster/page.h"
#include "render/names.h"
#include "render/options.h"
#include "render/pageloop.h"

void render_setup(Driver& d, const RenderOptions& opts) {
  d.colourpages = true;
  const int32_t dpi = d.params.viewmag / 5;
  double pw = opts.paper_width, ph = opts.paper_height;
  if (!opts.corner_origin && !opts.paper_given) {
    // The document's paper, else the system's; in scaled points.
    Paper paper;
    if (d.dvi.scan.paper()) {
      paper = *d.dvi.scan.paper();
    } else {
      const SystemPaper sys = system_paper([](const char* name) { return std::getenv(name); });
      if (!sys.warning.empty()) warning(d, sys.warning);
      paper = sys.paper;
    }
    pw = paper.width / 65536.0 / 72.27;
    ph = paper.height / 65536.0 / 72.27;
  }
  const int32_t w = sat32(pw * dpi + 0.5);
  const int32_t h = sat32(ph * dpi + 0.5);
  // The smooth page: the page bitmap's dimensions and resolution are the
  // oversampled page's, the image those of the page (d.greycanvas).
  const int32_t k = d.params.oversample > 1 ? d.params.oversample : 1;
  // In TeX's frame the page bitmap is the paper; in the corner frame a
  // 14-inch page whose top band is the image.
  page_setup_dpi(d, k * w, k * h, k * dpi, k * dpi, opts.corner_origin ? 0 : k * h);
  // The images are made from the page bitmap itself; the display image is
  // not needed.
  std::vector<uint8_t>().swap(d.page.imgbits);
  const double inch = opts.corner_origin ? 0.0 : 1.0;
  d.dvi.xoffpix = wrap16(sat32(d.page.xdpi * (inch + d.params.xoffset)));
  d.dvi.yoffpix = wrap16(sat32(d.page.ydpi * (inch + d.params.yoffset)));
}

int render_main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool progress) {
  return render_main(args, out, err, progress, nullptr);
}

int render_main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool progress,
                std::vector<std::shared_ptr<void>>* kept) {
  std::vector<std::string> rest = args;
  const std::string progname = args.empty() ? std::string("tavrin-render") : args[0];
  RenderOptions opts;
  std::string error;
  if (!parse_render_options(rest, opts, error)) {
    err << progname << ": " << error << '\n';
    return 2;
  }
  if (opts.help) {
    write_help(out, progname);
    return 0;
  }
  if (opts.version) {
    out << RENDER_VERSION << '\n';
    return 0;
  }
  std::vector<std::string> files;
  for (size_t i = 1; i < rest.size(); ++i) {
    // The value of -editor or -sourceposition names no DVI file.
    if (takes_value(rest[i])) {
      ++i;
    } else if (!rest[i].empty() && rest[i][0] != '-') {
      files.push_back(rest[i]);
    }
  }
  if (files.empty()) {
    err << progname << ": no DVI file named (try --help)\n";
    return 2;
  }
  error = check_output_names(opts, files);
  if (!error.empty()) {
    err << progname << ": " << error << '\n';
    return 2;
  }
  Driver d;
  d.diag.err = &err;
  d.diag.out = &out;
  RenderTally tally;
  tally.kept = kept;
  const int status = tavrin_run(d, rest, [&](Driver& dd, const std::string& name) {
    if (!name.empty()) render_document(dd, opts, progress, name, tally);
  });
  // A run that wrote no page at all has failed, whatever the reason.
  return status == 0 && tally.written == 0 ? 1 : status;
}

int render_main(const std::vector<std::string>& args) {
  return render_main(args, std::cout, std::cerr, ::isatty(2) != 0);
}
