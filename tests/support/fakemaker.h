// A stand-in for mktexpk: a shell script in a directory put first on PATH for
// as long as the object lives.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "support/support.h"

namespace tt {

class FakeMaker {
 public:
  explicit FakeMaker(const std::string& script) {
    const std::string path = dir_.write("bin/mktexpk", "#!/bin/sh\n" + script);
    ::chmod(path.c_str(), 0755);
    const char* old = std::getenv("PATH");
    if (old) oldpath_ = old;
    ::setenv("PATH", (dir_.str() + "/bin:" + oldpath_.value_or("/usr/bin:/bin")).c_str(), 1);
  }
  ~FakeMaker() {
    if (oldpath_) {
      ::setenv("PATH", oldpath_->c_str(), 1);
    } else {
      ::unsetenv("PATH");
    }
  }
  FakeMaker(const FakeMaker&) = delete;
  FakeMaker& operator=(const FakeMaker&) = delete;

 private:
  TempDir dir_;
  std::optional<std::string> oldpath_;
};

}  // namespace tt
