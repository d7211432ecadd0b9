// The pre-scan: one pass over the pages of a DVI file at set-up that
// collects what spans pages, so that any page can be drawn first: the colour
// stack in force at each page's start, each page's background, which pages
// use colour at all, and the paper the first page asks for.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/paper.h"
#include "dvi/specials.h"

class Prescan {
 public:
  size_t pages() const { return pages_.size(); }
  // The colour stack at the start of page i (counted from 0 in file order),
  // as the pushes, pops and sets of the pages before it left it.
  ColourStack colour_stack(size_t i) const;
  // The colour in force at the start of page i: colour_stack(i).current().
  Rgb start_colour(size_t i) const { return pages_.at(i).start; }
  // The paper of page i: its last background special, or else that of the
  // page before it; white before the first.
  Rgb background(size_t i) const { return pages_.at(i).background; }
  // Whether page i needs the colour canvas: it has a colour special or a
  // figure, its background is not white, or it starts in a colour other
  // than black.
  bool uses_colour(size_t i) const { return pages_.at(i).colour; }
  // Whether page i places a figure (a PSfile= or psfile= special).
  bool has_figure(size_t i) const { return pages_.at(i).figure; }
  // The last papersize special of the first page that could be read, if any.
  const std::optional<Paper>& paper() const { return paper_; }
  // The warning of the last papersize special of the first page that could
  // not be read (empty when none): the caller prints it.
  const std::string& paper_warning() const { return paper_warning_; }

 private:
  friend Prescan prescan(std::span<const uint8_t> dvi, std::span<const int32_t> pagetab);
  // The stacks of all pages share one tree of pushed colours: a page records
  // only the node on top, so a deep stack carried over thousands of pages
  // costs nothing per page.
  struct Node {
    Rgb colour;
    int32_t parent;  // -1 at the bottom
  };
  struct Page {
    int32_t top = -1;  // node on top of the stack, -1 when it is empty
    uint32_t overflow = 0;
    Rgb base = INK_BLACK;
    Rgb start = INK_BLACK;
    Rgb background = PAPER_WHITE;
    bool colour = false;
    bool figure = false;
  };
  std::vector<Node> nodes_;
  std::vector<Page> pages_;
  std::optional<Paper> paper_;
  std::string paper_warning_;
};

// Walks every page of dvi from the bop that pagetab gives for it to its eop.
// A page whose bop is missing, and the rest of a page after a command that
// is undefined or runs past the end of the bytes, are skipped; the pages
// after it are scanned as usual. Specials are read as the interpreter reads
// them: at most SPECIAL_MAX bytes of each.
Prescan prescan(std::span<const uint8_t> dvi, std::span<const int32_t> pagetab);

// The specials of the page whose bop is at position bop, in order, each cut
// to SPECIAL_MAX bytes as the interpreter reads it; the walk stops
// as prescan's does.
std::vector<std::string> page_specials(std::span<const uint8_t> dvi, int32_t bop);
