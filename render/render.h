// The headless front end: pages of a DVI file rendered to PNG or PBM files.
#pragma once

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

struct Driver;
struct RenderOptions;

// The renderer's whole run: its own long options, then the viewer's switches
// and the file. Returns the exit status (0, 1 after a fatal error, 2 for a bad
// option of the renderer).
int render_main(const std::vector<std::string>& args);
// The same with the output and error streams given; progress says whether the
// progress line is shown (the error stream is a terminal).
int render_main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool progress);
// The same, handing what the page loops leave (memory only: every file they
// wrote is closed) to kept instead of freeing it.
int render_main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool progress,
                std::vector<std::shared_ptr<void>>* kept);

// Page set-up of the renderer: resolution viewmag / 5 dots per inch on both
// axes, a bitmap the paper width wide and 14 inches tall, and imgrows the
// paper height: the image is the top paper-height band of the page (see
// PageBand). The display image itself is released. The page offsets come from
// the -x and -y switches.
void render_setup(Driver& d, const RenderOptions& opts);
