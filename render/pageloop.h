// The renderer's page loop.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "figures/pagefigures.h"

struct Driver;
struct RenderOptions;

// What the documents of a run came to.
struct RenderTally {
  int64_t written = 0;  // pages written, in every document so far
  // The figures drawn in this run, kept for every document.
  std::shared_ptr<PageFigureState> figures = std::make_shared<PageFigureState>();
  // Set: the threads' Drivers and buffers of the last document are handed
  // over here once its pages are committed, instead of being freed (the
  // program ends without freeing them).
  std::vector<std::shared_ptr<void>>* kept = nullptr;
};

// Sets up the document (as typed on the command line) and renders its
// selected pages with --jobs threads: each image is written under a temporary
// name in the directory of its file and renamed into place in page order, so
// that the files, the names listed on the output stream and the diagnostics
// are those of one job; a fatal error on a page leaves no image of it or of
// any later page. Requested pages that the document does not have are named
// on the error stream.
void render_document(Driver& d, const RenderOptions& opts, bool progress, const std::string& name, RenderTally& tally);
