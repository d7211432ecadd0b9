// The viewer started without a display it can reach: one line of its own and
// status 1, where Qt alone would abort; a missing file and a bad switch are
// reported as with a display.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "support/support.h"

namespace {

struct Outcome {
  std::string output;  // standard error and output
  int status = -1;
};

Outcome run(const std::string& env, const std::string& args) {
  const std::string cmd = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " + env +
                          " '" TAVRIN_BINARY_DIR "tavrin' " + args + " 2>&1";
  Outcome r;
  std::FILE* p = ::popen(cmd.c_str(), "r");
  if (p == nullptr) return r;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
  const int st = ::pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  return r;
}

TEST(NoDisplay, OneLineAndStatusOne) {
  tt::TempDir dir;
  dir.cd();
  const std::string story = "'" TAVRIN_SOURCE_DIR "examples/story.dvi'";
  const struct {
    const char* name;
    std::string env;
    std::string args;
    std::string output;
  } cases[] = {
      {"no display named", "", story, "tavrin: cannot open display\r\n"},
      {"no file named", "", "", "tavrin: cannot open display\r\n"},
      {"a display nobody serves", "DISPLAY=:32123", story, "tavrin: cannot open display\r\n"},
      {"missing file", "", "-l nosuch",
       "\r\ntavrin: FATAL--dviinit(): tavrin: can't open [nosuch.dvi]\r\nCurrent TeX page counters: [0]\r\n\r\n"},
      {"text file", "", "-l story.tex",
       "\r\ntavrin: FATAL--dviinit(): PRE doesn't occur first--are you sure this is a DVI file?\r\n"
       "Current TeX page counters: [0]\r\n\r\n"},
  };
  dir.write("story.tex", std::string("\\bye\n"));
  for (const auto& c : cases) {
    // The program name is argv[0]; a run by full path names itself so.
    const Outcome r = run(c.env, c.args);
    std::string out = r.output;
    const std::string full = TAVRIN_BINARY_DIR "tavrin";
    for (size_t at; (at = out.find(full)) != std::string::npos;) out.replace(at, full.size(), "tavrin");
    EXPECT_EQ(out, c.output) << c.name;
    EXPECT_EQ(r.status, 1) << c.name;
  }
}

}  // namespace
