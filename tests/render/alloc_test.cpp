// Running out of memory while the page bitmap is set up is reported through
// fatal; the renderer's threads keep their buffers from page to page. This
// executable replaces the global allocation functions so that a test can make
// large allocations fail, and count them.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <sstream>

#include "raster/page.h"
#include "render/render.h"
#include "support/support.h"

namespace {
std::atomic<size_t> fail_above{0};  // 0: never fail
std::atomic<size_t> large{0};       // allocations of LARGE bytes or more
constexpr size_t LARGE = 8192;
}  // namespace

void* operator new(size_t n) {
  const size_t limit = fail_above.load();
  if (limit != 0 && n > limit) throw std::bad_alloc();
  if (n >= LARGE) ++large;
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

// The large blocks a run allocates (page bitmaps, encoder buffers, images)
// come with each thread, not with each page: a document ten times as long
// costs none more with one job, and with several at most the image buffers
// of threads that rendered no page of the short one.
TEST(PageAlloc, PagesCostNoNewBuffers) {
  tt::TempDir dir;
  dir.cd();
  auto document = [&](const std::string& name, int pages) {
    tt::DviBuilder b;
    b.pre();
    for (int p = 1; p <= pages; ++p) b.bop({p}).down(1000000).right(50000).put_rule(200000, 3000000).eop();
    b.post().post_post();
    dir.write(name, b.b);
  };
  document("short.dvi", 4);
  document("long.dvi", 40);
  document("longer.dvi", 400);
  for (const char* format : {"--format=png", "--format=pbm"}) {
    for (const std::string jobs : {"--jobs=1", "--jobs=3"}) {
      // With three workers, how many of them get a page of a short document
      // depends on the scheduler, and each has buffers of its own: the
      // documents are long enough that all of them work, and ten times as
      // many pages may cost no more than one idle worker's buffers.
      const bool one = jobs == "--jobs=1";
      size_t counts[2];
      int k = 0;
      for (const char* doc : {one ? "short" : "long", one ? "long" : "longer"}) {
        std::ostringstream out, err;
        large = 0;
        const int status = render_main({"tavrin-render", format, jobs, doc}, out, err, false);
        counts[k++] = large;
        EXPECT_EQ(status, 0) << err.str();
      }
      if (one) {
        EXPECT_EQ(counts[1], counts[0]) << format;
      } else {
        EXPECT_LE(counts[1], counts[0] + 8) << format << " " << jobs;
      }
    }
  }
}

}  // namespace
