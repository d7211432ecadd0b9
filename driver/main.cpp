// The viewer's entry point.
#include <QApplication>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "driver/run.h"
#include "pm/window.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  // Qt sees only the program name: every argument is the viewer's.
  int qargc = 1;
  char* qargv[] = {argv[0], nullptr};
  QApplication app(qargc, qargv);
  Driver d;
  return tavrin_run(d, args, viewfile);
}
