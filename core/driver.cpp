#include "core/driver.h"

#include <cstdio>

Driver::~Driver() {
  if (diag.logfp) std::fclose(diag.logfp);
}
