// Command-line switches from the fuzzer, one a line, applied as at start-up;
// then the format order is derived from FONTLIST as for each document.
#include <string>

#include "core/params.h"
#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  fz::FuzzDriver f;
  Driver& d = f.d;
  fz::run_one(d, [&] {
    size_t at = 0;
    while (at <= text.size()) {
      size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      option(d, text.substr(at, end - at));
      at = end + 1;
    }
    fontorder(d);
  });
  return 0;
}
