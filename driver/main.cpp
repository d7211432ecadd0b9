// The viewer's entry point.
#include <string>
#include <vector>

#include "driver/driver.h"
#include "driver/run.h"
#include "dvi/dviinit.h"

namespace {

// Until the window exists, a document is set up and left again.
void viewfile(Driver& d, const std::string& name) {
  if (name.empty()) return;
  dviinit(d, name);
  readpost(d);
  readcomment(d);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  Driver d;
  return tavrin_run(d, args, viewfile);
}
