// Running out of memory while the page bitmap is set up is reported through
// fatal. This executable replaces the global allocation functions so that a
// test can make large allocations fail.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "raster/page.h"
#include "support/support.h"

namespace {
std::atomic<size_t> fail_above{0};  // 0: never fail
}

void* operator new(size_t n) {
  const size_t limit = fail_above.load();
  if (limit != 0 && n > limit) throw std::bad_alloc();
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
// Kept out of line: inlined into a new-expression's caller, the free() would
// look to the optimiser like a mismatch with the built-in operator new.
__attribute__((noinline)) void operator delete(void* p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

TEST(PageAlloc, FailureIsReportedAndTheOldBitmapKept) {
  tt::TestDriver t;
  t.d.params.logflag = false;
  page_setup_dpi(t.d, 935, 1210, 110, 110);
  const uint32_t* before = t.d.page.pagebits.data();
  fail_above = 100000;
  const std::string msg = tt::fatal_message([&] { page_setup_dpi(t.d, 3300, 4200, 300, 300); });
  fail_above = 0;
  EXPECT_EQ(msg, "page_setup():  Can't allocate page bitmap and display image (3528840 bytes)");
  EXPECT_EQ(t.d.page.pagebits.data(), before);
  EXPECT_EQ(t.d.page.bmwidth, 935);
  EXPECT_EQ(t.d.page.bmrows, 1540);
  EXPECT_EQ(t.d.page.rowptr[1540], before + 1540 * 30);
}

}  // namespace
