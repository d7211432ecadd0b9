// The viewer's entry point.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "core/driver.h"
#include "driver/run.h"
#include "dvi/dvicheck.h"
#include "dvi/dviinit.h"
#include "pm/window.h"

namespace {

constexpr const char* NO_DISPLAY = "tavrin: cannot open display";

// While the application is made, Qt reports a display it cannot reach as a
// fatal message and would then abort; the viewer ends with its own line and
// status 1 instead. Other messages of that moment are dropped.
void startup_message(QtMsgType type, const QMessageLogContext&, const QString&) {
  if (type != QtFatalMsg) return;
  std::fputs(NO_DISPLAY, stderr);
  std::fputs("\r\n", stderr);
  std::fflush(nullptr);
  std::_Exit(1);
}

bool display_named() {
  for (const char* v : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* s = std::getenv(v);
    if (s != nullptr && *s != '\0') return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  // Qt sees only the program name: every argument is the viewer's. The
  // application is made when the first window is, so that a bad switch or a
  // missing file is reported without a display; it then serves every window
  // of the run.
  int qargc = 1;
  char* qargv[] = {argv[0], nullptr};
  std::unique_ptr<QApplication> app;
  Driver d;
  return tavrin_run(d, args, [&](Driver& drv, const std::string& name) {
    if (!app) {
      // A file that cannot be shown ends the run with dviinit's own report.
      if (!name.empty() && !dvicheck(drv, name).empty()) {
        dviinit(drv, name);
        dviterm(drv);
      }
      if (!display_named()) {
        *drv.diag.err << NO_DISPLAY;
        crlf(*drv.diag.err);
        drv.diag.errflag = 1;
        throw EndOfRun();
      }
      const QtMessageHandler previous = qInstallMessageHandler(startup_message);
      app = std::make_unique<QApplication>(qargc, qargv);
      qInstallMessageHandler(previous);
    }
    viewfile(drv, name);
  });
}
