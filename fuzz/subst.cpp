// A font substitution file from the fuzzer, asked about names and
// magnifications. The input is the file; its last bytes also choose the
// questions: words of the file itself (so that lines can apply), a fixed name,
// and magnification numbers.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>
#include <vector>

#include "fonts/fonts.h"
#include "fuzz/harness.h"

namespace {

std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> w;
  std::string cur;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '.' || c == '%') {
      if (!cur.empty()) w.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) w.push_back(cur);
  return w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fz::MemoryFile& input = *new fz::MemoryFile("in.sub");
  input.set(data, size);
  const std::string& path = input.path();
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> w = words(text);
  FuzzedDataProvider q(data, size);

  fz::FuzzDriver f;
  Driver& d = f.d;
  d.params.subfile = path;
  d.params.texinputs = fz::scratch();
  d.diag.logname = "in.err";  // warnings then carry the page counters
  fz::run_one(d, [&] {
    const int n = q.ConsumeIntegralInRange(1, 8);
    for (int i = 0; i < n; ++i) {
      std::string name = "cmr10";
      if (!w.empty() && q.ConsumeBool()) name = w[q.ConsumeIntegralInRange<size_t>(0, w.size() - 1)];
      const int32_t mags[] = {550, 1000, 1440, 0, -1, q.ConsumeIntegral<int32_t>()};
      const int32_t m = mags[q.ConsumeIntegralInRange(0, 5)];
      fontsub(d, name, m);
    }
  });
  return 0;
}
