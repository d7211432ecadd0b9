// The headless renderer's entry point.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "render/render.h"

namespace {

// Under the sanitizers every block is freed as usual, so that the leak check
// at the end sees a process that lets go of everything.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool FREE_AT_END = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(leak_sanitizer)
constexpr bool FREE_AT_END = true;
#else
constexpr bool FREE_AT_END = false;
#endif
#else
constexpr bool FREE_AT_END = false;
#endif

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::shared_ptr<void>> kept;
  const int status = render_main(std::vector<std::string>(argv, argv + argc), std::cout, std::cerr, ::isatty(2) != 0,
                                 FREE_AT_END ? nullptr : &kept);
  if (!kept.empty()) {
    // Every page file and the log are closed; what the page loops left is
    // memory, which the system takes back at once, whereas freeing it block
    // by block costs a few milliseconds. The streams are flushed first, and
    // a failing flush takes the ordinary way out.
    std::cout.flush();
    std::cerr.flush();
    if (std::fflush(nullptr) == 0 && std::cout && std::cerr) std::_Exit(status);
  }
  return status;
}
