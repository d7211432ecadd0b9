// DVI file set-up and end.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct Driver;
struct DviDoc;

void dviinit(Driver& d, const std::string& name);
// The same with the file's contents already read (a reload).
void dviinit(Driver& d, const std::string& name, std::vector<uint8_t> bytes);
// The same with bytes that other documents read too (the renderer's threads).
void dviinit(Driver& d, const std::string& name, std::shared_ptr<const std::vector<uint8_t>> bytes);
// Forms dirprefix, basename, dviext and dvifname from a file argument.
void splitname(DviDoc& doc, const std::string& name);
void findpost(Driver& d);
void readpost(Driver& d);
void getfntdf(Driver& d);
void getpgtab(Driver& d, int32_t p);
void dviterm(Driver& d);
// conv from dvinum, dviden, dvimag and viewmag, in the stated order of operations.
double compute_conv(Driver& d);
// Reads the preamble comment (from byte 14); the window does this after readpost.
std::string readcomment(Driver& d);
