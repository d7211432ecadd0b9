#include "qtapp.h"

namespace tt {

QApplication& qtapp() {
  static int argc = 1;
  static char progname[] = "test_pm";
  static char* argv[] = {progname, nullptr};
  static QApplication a(argc, argv);
  return a;
}

}  // namespace tt
