#include "spectra/centroid.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace quorva {

CentroidedPeaks CentroidProfile(const std::vector<double>& mz, const std::vector<double>& intensity,
                                double minHeight) {
  CentroidedPeaks out;
  const size_t n = std::min(mz.size(), intensity.size());
  for (size_t i = 1; i + 1 < n; ++i) {
    const double c = intensity[i];
    if (!(c > intensity[i - 1] && c >= intensity[i + 1]) || c <= minHeight) continue;
    const double l = intensity[i - 1], r = intensity[i + 1];
    const double x0 = mz[i - 1], x1 = mz[i], x2 = mz[i + 1];
    double apexMz = (l * x0 + c * x1 + r * x2) / (l + c + r);
    if (!std::isfinite(apexMz)) apexMz = x1;  // intensities so large their sum overflows
    // The mean of points of (nearly) one m/z can round past them.
    apexMz = std::clamp(apexMz, x0, x2);
    double height = c;
    if (l > 0 && r > 0 && x0 < x1 && x1 < x2) {
      // ln I = a + b (x - x1) + k (x - x1)^2 through the three points.
      const double y0 = std::log(l), y1 = std::log(c), y2 = std::log(r);
      const double d0 = x0 - x1, d2 = x2 - x1;
      const double s0 = (y0 - y1) / d0, s2 = (y2 - y1) / d2;
      const double k = (s2 - s0) / (d2 - d0);
      const double b = s0 - k * d0;
      if (k < 0) {
        const double offset = -b / (2 * k);
        const double top = std::exp(y1 + b * offset + k * offset * offset);
        // Points far apart can put the fitted top out of range: keep the apex then.
        if (offset > d0 && offset < d2 && std::isfinite(top)) {
          apexMz = x1 + offset;
          height = top;
        }
      }
    }
    out.mz.push_back(apexMz);
    out.intensity.push_back(height);
  }
  // A lone point is its own peak; a rise at either end of longer data is
  // cut off by the scan range and is not one.
  if (n == 1 && intensity[0] > minHeight) {
    out.mz.push_back(mz[0]);
    out.intensity.push_back(intensity[0]);
  }
  return out;
}

}  // namespace quorva
