// A PK font file from the fuzzer, from its directory to every glyph drawn.
#include "fuzz/fontfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fz::fuzz_font(data, size, "110/fz.pk", "PK");
  return 0;
}
