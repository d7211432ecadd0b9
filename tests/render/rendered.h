// The renderer run in the test's process: its exit status and what it wrote.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "render/render.h"

namespace tt {

struct Rendered {
  int status = -1;
  std::string out, err;
};

// tavrin-render with args, without the progress line.
inline Rendered render(const std::vector<std::string>& args) {
  std::vector<std::string> a = {"tavrin-render"};
  a.insert(a.end(), args.begin(), args.end());
  std::ostringstream out, err;
  Rendered r;
  r.status = render_main(a, out, err, false);
  r.out = out.str();
  r.err = err.str();
  return r;
}

}  // namespace tt
