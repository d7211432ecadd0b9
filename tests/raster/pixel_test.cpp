// The rounding of DVI positions to pixels: the form without saturation gives
// pixround's and fixdrift's values wherever unsaturated admits it.
#include "raster/pixel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "core/driver.h"
#include "dvi/dviinit.h"
#include "support/support.h"

namespace {

TEST(Pixel, UnsaturatedAdmitsOnlyConvsThatCannotSaturate) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    double conv;
    bool ok;
  } cases[] = {{0.0, true},   {1e-300, true}, {2.3e-5, true}, {0.4999999999999999, true},
               {-0.25, true}, {0.5, false},   {-0.5, false},  {1.0, false},
               {inf, false},  {nan, false}};
  for (const auto& c : cases) EXPECT_EQ(unsaturated(c.conv), c.ok) << c.conv;
}

// The convs of real documents (TeX's num and den at the magnifications
// documents use, at every magnification step of the viewer and the smooth
// page's oversampling), then convs drawn at random up to the bound. For each:
// the ends of the 32-bit range, positions at the rounding's half-pixel
// thresholds and next to them, and positions drawn at random.
TEST(Pixel, NearFormAgreesWithPixroundAndFixdrift) {
  tt::TestDriver t;
  Driver& d = t.d;
  std::vector<double> convs;
  d.dvi.dvinum = 25400000;
  d.dvi.dviden = 473628672;
  for (uint32_t mag : {1000u, 1095u, 1200u, 1440u, 1728u, 2000u, 2074u, 2488u, 500u}) {
    d.dvi.dvimag = mag;
    for (int k = -8; k <= 16; ++k) {
      d.params.viewmag = static_cast<int32_t>(std::lround(550.0 * std::pow(1.2, k / 2.0)));
      for (int over : {1, 3, 4}) {
        d.params.oversample = over;
        convs.push_back(compute_conv(d));
      }
    }
  }
  std::mt19937_64 rng(20261225);
  std::uniform_real_distribution<double> expo(-40.0, -1.0);
  for (int i = 0; i < 200; ++i) convs.push_back(std::exp2(expo(rng)));
  std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX);
  std::uniform_int_distribution<int32_t> step(-2, 2);
  for (double conv : convs) {
    ASSERT_TRUE(unsaturated(conv)) << conv;
    std::vector<int32_t> ds = {0, 1, -1, INT32_MAX, INT32_MIN, INT32_MAX - 1, INT32_MIN + 1};
    for (int i = 0; i < 2000; ++i) {
      // A position conv * d just below, at and above n - 0.5 pixels.
      const double n = std::floor(static_cast<double>(any(rng)) * conv);
      const double at = std::nearbyint((n - 0.5) / conv);
      if (std::fabs(at) < 2147483000.0) ds.push_back(static_cast<int32_t>(at) + step(rng));
      ds.push_back(any(rng));
    }
    for (int32_t x : ds) {
      ASSERT_EQ(pixround_near(conv, x), pixround(conv, x)) << conv << " " << x;
      const int16_t rel = static_cast<int16_t>(pixround(conv, x) + step(rng) * 2);
      ASSERT_EQ(fixdrift_near(conv, rel, x), fixdrift(conv, rel, x)) << conv << " " << x;
    }
  }
}

}  // namespace
