// The viewer's entry point.
#include <QApplication>
#include <memory>
#include <string>
#include <vector>

#include "core/driver.h"
#include "driver/run.h"
#include "pm/window.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  // Qt sees only the program name: every argument is the viewer's. The
  // application is made when the first window is, so that a bad switch is
  // reported without a display; it then serves every window of the run.
  int qargc = 1;
  char* qargv[] = {argv[0], nullptr};
  std::unique_ptr<QApplication> app;
  Driver d;
  return tavrin_run(d, args, [&](Driver& drv, const std::string& name) {
    if (!app) app = std::make_unique<QApplication>(qargc, qargv);
    viewfile(drv, name);
  });
}
