#pragma once
// The m/z errors of the peaks measured in one spectrum, and what a deviation costs.
//
// The peaks of one scan share most of their m/z error: a calibration offset, its
// drift and space charge move every m/z of the scan alike. What is left is each
// peak's own error (the counting statistics of its ions, its neighbours), smaller.
// The model, all in ppm of the expected m/z:
//   deviation    d = (measured m/z - expected m/z) / expected m/z x 10^6
//   reference    one peak of a group (the first matched peak of an isotope
//                pattern, normally the monoisotopic one; a fragment spectrum's
//                precursor) carries the shared error: d_ref ~ N(0, accuracyPpm).
//   the others   each other peak only by how far it moves from the reference:
//                d - d_ref ~ N(0, relativePpm).
// A shared error of the scan is then counted once, against accuracyPpm, not once
// for every peak. Costs are negative log-likelihoods (natural logarithm, without
// the normalising constants, which are the same for every candidate):
//   ReferenceCost(d_ref)   = 0.5 (d_ref / accuracyPpm)^2
//   RelativeCost(d, d_ref) = 0.5 ((d - d_ref) / relativePpm)^2
// A peak is looked for within kMatchWindowSd standard deviations: the reference
// within kMatchWindowSd x accuracyPpm of its expected m/z, the others within
// kMatchWindowSd x relativePpm of theirs moved by d_ref.
//
// Defaults: the mass accuracy 2 ppm (one sd), as an externally calibrated
// Orbitrap or TOF keeps within about 3 to 5 ppm (2 to 2.5 sd); the relative
// accuracy 1 ppm: peaks of one scan measured against each other deviate by well
// under 1 ppm on an Orbitrap and about 1 ppm on a TOF for peaks of a few % of the
// base peak (their counting error).

#include <cmath>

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
  double RelativeCost(double ppm, double referencePpm) const {
    return 0.5 * Sq((ppm - referencePpm) / relativePpm);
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
