// The renderer's page loop.
#pragma once

#include <string>

struct Driver;
struct RenderOptions;

// Sets the document up and renders its selected pages, with --jobs threads,
// writing the images and naming each file on the output stream in file order.
void render_document(Driver& d, const RenderOptions& opts, bool progress, const std::string& name);
