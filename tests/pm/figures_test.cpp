// A page with a figure in the window: its text is shown at once, the figure
// is drawn away from the window's thread and shown when it is ready, for the
// page it was drawn for.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "driver/run.h"
#include "fakeplatform.h"
#include "pm/window.h"
#include "support/support.h"
#include "support/texinst.h"

namespace {

// A figure's page is a colour page: the pels of the last colour image that
// are not white paper.
long ink(const tt::RecordingPlatform& plat) {
  EXPECT_EQ(plat.band.channels, 3);
  long n = 0;
  for (size_t i = 0; i + 2 < plat.pixels.size(); i += 3) {
    if (plat.pixels[i] != 255 || plat.pixels[i + 1] != 255 || plat.pixels[i + 2] != 255) ++n;
  }
  return n;
}

TEST(WindowFigures, TheTextAtOnceAndTheFigureWhenItIsReady) {
  bool ok = false;
  tt::tooloutput({"gs", "--version"}, ok);
  if (!ok) GTEST_SKIP() << "no gs";
  tt::TempDir dir;
  for (const char* f : {"graphicx.dvi", "shapes.eps"}) {
    std::filesystem::copy(tt::fixture(std::string("figures/") + f), dir.path() / f);
  }
  dir.cd();
  tt::TestDriver td;
  tt::RecordingPlatform plat;
  Window w{td.d, plat};
  fontorder(td.d);
  clientproc(w, WM_CREATE, 0, 0);
  startview(w, dir.str() + "/graphicx.dvi");
  // The recording platform draws the figure at once and says so: the page
  // is shown without it first, then again with it.
  clientproc(w, WM_PAINT, 0, 0);
  EXPECT_EQ(std::count(plat.calls.begin(), plat.calls.end(), "background"), 1);
  ASSERT_TRUE(w.figready);
  EXPECT_FALSE(w.figready->images.empty());
  EXPECT_TRUE(w.figready->failed.empty());
  EXPECT_TRUE(w.newpage);
  const long text = ink(plat);
  clientproc(w, WM_PAINT, 0, 0);
  EXPECT_GT(ink(plat), text + 1000) << "the figure's ink joins the text's";
  // Drawn again for the same page and view, the figure is not asked again.
  plat.calls.clear();
  w.newpage = true;
  clientproc(w, WM_PAINT, 0, 0);
  EXPECT_EQ(std::count(plat.calls.begin(), plat.calls.end(), "background"), 0);
  clientproc(w, WM_DESTROY, 0, 0);
}

}  // namespace
