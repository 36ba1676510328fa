// The robust mark's neighbourhood filters against their definition, on planes small enough
// that every edge case (a window wider than the plane) occurs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "watermark/robust_plane.h"

namespace lorvessan {
namespace {

TEST(RobustPlane, BoxFiltersMatchTheirDefinition) {
  for (int w : {1, 2, 3, 7, 40})
    for (int h : {1, 2, 3, 5, 33})
      for (int r : {1, 2, 4}) {
        Plane p(w, h);
        uint32_t s = 1;
        for (float& v : p.v) v = float(((s = s * 1103515245u + 12345u) >> 16) % 256);
        Plane mean = p, min = p;
        BoxMean(mean, r);
        BoxMin(min, r);
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x) {
            double sum = 0.0;     // edges repeated
            float lowest = 1e9f;  // only pixels that exist
            for (int dy = -r; dy <= r; ++dy)
              for (int dx = -r; dx <= r; ++dx) {
                sum += p.Row(std::clamp(y + dy, 0, h - 1))[std::clamp(x + dx, 0, w - 1)];
                if (y + dy >= 0 && y + dy < h && x + dx >= 0 && x + dx < w)
                  lowest = std::min(lowest, p.Row(y + dy)[x + dx]);
              }
            ASSERT_NEAR(mean.Row(y)[x], sum / ((2 * r + 1) * (2 * r + 1)), 1e-3)
                << w << "x" << h << " r" << r << " at " << x << "," << y;
            ASSERT_EQ(min.Row(y)[x], lowest)
                << w << "x" << h << " r" << r << " at " << x << "," << y;
          }
      }
}

}  // namespace
}  // namespace lorvessan
