// DVI file set-up and end.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct Driver;
struct DviDoc;

// Opens a DVI file for viewing: empties the font table and the page table,
// forms the names (".dvi" added when there is no extension), reads the file
// into memory and checks its preamble; fatal when it cannot be opened or is
// no DVI file of format 2.
void dviinit(Driver& d, const std::string& name);
// The same with the file's contents already read (a reload).
void dviinit(Driver& d, const std::string& name, std::vector<uint8_t> bytes);
// The same with bytes that other documents read too (the renderer's threads).
void dviinit(Driver& d, const std::string& name, std::shared_ptr<const std::vector<uint8_t>> bytes);
// Forms dirprefix, basename, dviext and dvifname from a file argument.
void splitname(DviDoc& doc, const std::string& name);
// Finds the postamble from the end of the file and seeks to it.
void findpost(Driver& d);
// Reads the postamble: units, magnification and conv, the font definitions
// (getfntdf) and the page table (getpgtab); then the pre-scan of the pages.
void readpost(Driver& d);
// readpost in its two steps, for a caller that starts work between them: the
// postamble with the fonts and the page table, then the pre-scan.
void readtables(Driver& d);
void readscan(Driver& d);
// What readpost leaves in the document of from (units, magnification, conv,
// the page table and the pre-scan) given to the document of to, opened by
// dviinit over the same bytes: readpost without reading the postamble and
// the pages again. The fonts are not touched (clonefonts, fonts/glyphshare.h).
void copypost(Driver& to, const Driver& from);
// Reads the postamble's font definitions into the font table, after making
// every font the document lacks at once.
void getfntdf(Driver& d);
// Builds the page table by following the bop back pointers from p, the last page.
void getpgtab(Driver& d, int32_t p);
// Ends a document: flushes the output, lets the DVI file go, empties the font
// and page tables.
void dviterm(Driver& d);
// conv from dvinum, dviden, dvimag and viewmag, in the stated order of operations.
double compute_conv(Driver& d);
// Reads the preamble comment (from byte 14); the window does this after readpost.
std::string readcomment(Driver& d);
