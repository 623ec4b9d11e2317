#pragma once
// The m/z errors of the peaks measured in one spectrum, and what a deviation costs.
//
// The peaks of one scan share most of their m/z error: a calibration offset, its
// drift and space charge move every m/z of the scan alike. What is left is each
// peak's own error (the counting statistics of its ions, its neighbours), smaller.
// The model, all in ppm of the expected m/z: the deviation of matched peak i,
//   d_i = (measured m/z - expected m/z) / expected m/z x 10^6,
// is d_i = s + e_i, with the shared error s ~ N(0, accuracyPpm) and each peak's
// own error e_i ~ N(0, relativePpm). The shared error is not known; the cost of
// the n deviations of a group (the matched peaks of an isotope pattern) is their
// negative log-likelihood with s integrated out (natural logarithm, without the
// normalising constants):
//   GroupCost = 0.5 sum_i (d_i - m)^2 / relativePpm^2        (relative)
//             + 0.5 m^2 / (accuracyPpm^2 + relativePpm^2 / n)  (shared)
// with m the mean deviation. A shared error of the scan is then counted once,
// against accuracyPpm, not once for every peak, and no single peak's own error
// is taken for the shared one (one matched peak costs 0.5 d^2 / (accuracyPpm^2 +
// relativePpm^2)). A hit's m/z without a measured pattern, or a candidate no
// measured peak is near, costs ReferenceCost = 0.5 (d / accuracyPpm)^2.
// Where a peak is looked for: the group's first peak (the reference, normally
// the monoisotopic one) within kMatchWindowSd x accuracyPpm of its expected m/z,
// the others within kMatchWindowSd x relativePpm of theirs moved by the
// reference's deviation.
//
// Defaults: the mass accuracy 2 ppm (one sd), as an externally calibrated
// Orbitrap or TOF keeps within about 3 to 5 ppm (2 to 2.5 sd); the relative
// accuracy 1 ppm: peaks of one scan measured against each other deviate by well
// under 1 ppm on an Orbitrap and about 1 ppm on a TOF for peaks of a few % of the
// base peak (their counting error).

#include <cmath>
#include <span>

namespace quorva {

inline constexpr double kDefaultMassAccuracyPpm = 2.0;
inline constexpr double kDefaultRelativeMassAccuracyPpm = 1.0;
inline constexpr double kMatchWindowSd = 5.0;  // look for a peak within this many sd

struct MassErrorModel {
  double accuracyPpm = kDefaultMassAccuracyPpm;          // sd of d_ref, ppm; > 0
  double relativePpm = kDefaultRelativeMassAccuracyPpm;  // sd of d - d_ref, ppm; > 0

  // The deviation of a measured m/z from the expected one, ppm.
  static double Ppm(double measuredMz, double expectedMz) {
    return (measuredMz - expectedMz) / expectedMz * 1e6;
  }
  double ReferenceCost(double ppm) const { return 0.5 * Sq(ppm / accuracyPpm); }
  // The cost of a group's deviations (ppm) with the shared error integrated
  // out, and the relative part of it; 0 for no deviation.
  struct GroupCost {
    double total = 0.0;
    double relative = 0.0;
  };
  GroupCost Cost(std::span<const double> ppm) const {
    GroupCost cost;
    if (ppm.empty()) return cost;
    const double n = static_cast<double>(ppm.size());
    double mean = 0.0;
    for (const double d : ppm) mean += d;
    mean /= n;
    for (const double d : ppm) cost.relative += 0.5 * Sq((d - mean) / relativePpm);
    cost.total =
        cost.relative + 0.5 * Sq(mean) / (Sq(accuracyPpm) + Sq(relativePpm) / n);
    return cost;
  }
  // Half-widths of the windows a peak is looked for in, in m/z, at the given m/z.
  double ReferenceWindow(double mz) const {
    return kMatchWindowSd * accuracyPpm * 1e-6 * std::fabs(mz);
  }
  double RelativeWindow(double mz) const {
    return kMatchWindowSd * relativePpm * 1e-6 * std::fabs(mz);
  }

 private:
  static double Sq(double x) { return x * x; }
};

}  // namespace quorva
