// Documents for the tests of the set-up, the interpreter and the renderer.
#pragma once

#include <string>

#include "support/support.h"

namespace tt {

// Writes bytes to dir/name, then sets the document up with dviinit and readpost.
// Returns the file's path.
std::string open_document(Driver& d, const TempDir& dir, const Bytes& bytes, const std::string& name = "doc.dvi");

// The bytes a builder collected, for use as a page body.
inline Bytes body(const DviBuilder& b) { return b.b; }

// A document of n pages whose first \count is the page number 1..n; each page
// is bop, eop. The postamble declares maxstack.
Bytes numbered_pages(int n, uint16_t maxstack = 10);

}  // namespace tt
