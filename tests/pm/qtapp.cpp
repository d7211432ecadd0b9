#include "qtapp.h"

#include <gtest/gtest.h>

#include <memory>

namespace tt {

namespace {

// The application must go before the program's static objects do: it is
// made on first use and destroyed when the tests end.
struct QtEnvironment : ::testing::Environment {
  int argc = 1;
  char progname[8] = "test_pm";
  char* argv[2] = {progname, nullptr};
  std::unique_ptr<QApplication> app;
  void TearDown() override { app.reset(); }
};

QtEnvironment* const env = static_cast<QtEnvironment*>(::testing::AddGlobalTestEnvironment(new QtEnvironment));

}  // namespace

QApplication& qtapp() {
  if (!env->app) env->app = std::make_unique<QApplication>(env->argc, env->argv);
  return *env->app;
}

}  // namespace tt
