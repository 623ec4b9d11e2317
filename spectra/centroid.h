#pragma once
// Centroiding a profile spectrum: one peak for each local maximum of the
// sampled signal.
//
// Method: a point higher than the point before it and at least as high as
// the one after it is a peak's apex. Its m/z and height are those of the
// Gaussian through the apex and its two neighbours (a parabola through the
// logarithms of the three intensities, fitted at their own m/z values, which
// need not be evenly spaced): for a Gaussian peak shape this is exact,
// whatever the sampling. Where a neighbour is 0 (no logarithm) or the three
// points make no maximum, the apex's m/z is the intensity-weighted mean of
// the three points and its height the apex's. A maximum no higher than
// minHeight (same units) is passed over. Flat tops of several equal points
// count once, at the first.

#include <vector>

namespace quorva {

struct CentroidedPeaks {
  std::vector<double> mz;
  std::vector<double> intensity;
};

// mz ascending, beside intensity.
CentroidedPeaks CentroidProfile(const std::vector<double>& mz, const std::vector<double>& intensity,
                                double minHeight = 0.0);

}  // namespace quorva
