// The headless front end: pages of a DVI file rendered to PNG or PBM files.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

struct Driver;

// The renderer's whole run: its own long options, then the viewer's switches
// and the file. Returns the exit status (0, 1 after a fatal error, 2 for a bad
// option of the renderer).
int render_main(const std::vector<std::string>& args);
// The same with the output and error streams given; progress says whether the
// progress line is shown (the error stream is a terminal).
int render_main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool progress);

enum class ImageFormat { png, pbm };

struct RenderOptions {
  // Ranges of page numbers counted from 1 in file order, inclusive; empty: all.
  std::vector<std::pair<int32_t, int32_t>> pages;
  std::string output;  // file name pattern, %d the page number; "-" the output stream; empty: the default
  ImageFormat format = ImageFormat::png;
  bool format_given = false;
  double paper_width = 8.5;  // inches
  double paper_height = 11.0;
  int jobs = 0;  // 0: one per core
  bool help = false;
  bool version = false;
};

// Takes the renderer's long options out of args (the rest stay, in order).
// Returns false with a one-line message naming the option when one is bad.
bool parse_render_options(std::vector<std::string>& args, RenderOptions& opts, std::string& error);

// A page list such as "1,3-5,9-": ranges counted from 1; false when malformed.
bool parse_page_list(const std::string& list, std::vector<std::pair<int32_t, int32_t>>& ranges);

// Page set-up of the renderer: resolution viewmag / 5 dots per inch on both
// axes, a bitmap the paper width wide and 14 inches tall, and an image of the
// paper height, so that copyband with scroll 0 gives the top paper-height band
// of the page. The page offsets come from the -x and -y switches.
void render_setup(Driver& d, const RenderOptions& opts);

// The top band of the page bitmap as packed rows, top row first, (bmwidth + 7)
// / 8 bytes a row, most significant bit leftmost, 1 = ink (the rows of a PBM
// P4 image). Calls copyband.
std::vector<uint8_t> page_rows(Driver& d);
// The encoded image of page_rows.
std::vector<uint8_t> encode_pbm(const std::vector<uint8_t>& rows, int32_t width, int32_t height);
std::vector<uint8_t> encode_png(Driver& d, const std::vector<uint8_t>& rows, int32_t width, int32_t height);
