#include "support/texinst.h"

#include "support/command.h"

namespace tt {

std::string tooloutput(const std::vector<std::string>& argv, bool& ok) {
  std::string out;
  ok = command_output(argv, out, true);
  return ok ? out : std::string();
}

std::string texfile(const std::string& name) {
  bool ok = false;
  std::string p = tooloutput({"kpsewhich", name}, ok);
  while (!p.empty() && (p.back() == '\n' || p.back() == '\r')) p.pop_back();
  return ok ? p : std::string();
}

std::string fixtext(int32_t fix) {
  constexpr int64_t unity = int64_t{1} << 20;
  int64_t a = fix >> 20, f = fix & (unity - 1);
  std::string s;
  if (a < 0) {
    s.push_back('-');
    a = -a;
    if (f > 0) {
      f = unity - f;
      --a;
    }
  }
  s += std::to_string(a);
  s.push_back('.');
  f = 10 * f + 5;
  int64_t delta = 10;
  do {
    if (delta > unity) f += unity / 2 - delta / 2;
    s.push_back(static_cast<char>('0' + f / unity));
    f = 10 * (f % unity);
    delta *= 10;
  } while (f > delta);
  return s;
}

}  // namespace tt
