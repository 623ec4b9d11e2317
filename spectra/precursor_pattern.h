#pragma once
// The measured isotope pattern of an MS2 spectrum's precursor, from the MS1
// scan recorded before it.
//
// Rules (m/z in the MS1 scan's centroids; z the precursor's charge, 1 when
// the file gives none; w the window: the precursor's m/z x windowPpm / 1e6):
//   monoisotopic  the MS1 peak nearest the precursor's m/z within w. None
//                 there: no pattern.
//   M+k           k = 1, 2, ...: the peaks within k x 1.00336/z of the
//                 monoisotopic peak, give or take w + k x kIsotopeSpread/z
//                 (the isotopes of C, H, N, O, S, Cl, Br ... do not step by
//                 exactly 1.00336 u: 15N is 0.99704 u up, 34S 1.99580 u,
//                 18O 2.00425 u; the spread lets a resolved fine structure
//                 in), every peak in that window kept. The first k without a
//                 peak ends the pattern, as does k = kMaxIsotopePeaks.
//   warning       a peak at the monoisotopic m/z - 1.00336/z (within w) of
//                 at least kLowerPeakShare of the monoisotopic peak's height
//                 says the precursor may be an isotope peak itself (the
//                 instrument picked M+1 of an ion), not its monoisotopic peak.
// Intensities are the MS1 scan's; the pattern score scales them itself.

#include <optional>
#include <vector>

#include "spectra/spectrum.h"

namespace quorva {

inline constexpr double kIsotopeSpacing = 1.0033548;  // 13C - 12C, u
inline constexpr double kIsotopeSpread = 0.0100;      // u for each isotope step
inline constexpr int kMaxIsotopePeaks = 10;
inline constexpr double kLowerPeakShare = 0.1;

struct PrecursorPattern {
  std::vector<double> mz;         // monoisotopic first, ascending
  std::vector<double> intensity;  // beside mz
  bool maybeNotMonoisotopic = false;
  std::optional<double> lowerPeakMz;  // the peak that raised the warning
  bool Empty() const { return mz.empty(); }
};

// ms1: a centroided MS1 scan (mz ascending). charge 0 counts as 1.
PrecursorPattern FindPrecursorPattern(const std::vector<double>& ms1Mz,
                                      const std::vector<double>& ms1Intensity, double precursorMz,
                                      int charge, double windowPpm);

// The peaks of a centroided MS1 scan (mz ascending) that begin an isotope
// pattern of charge 1, by index, ascending. Going up the scan by m/z, each
// peak either belongs to the pattern of a lower peak or begins its own: it
// belongs to the pattern of a lower peak P that begins one when it is one of
// P's M+1, M+2 ... (found as above, with P as the monoisotopic peak and w
// from P's m/z) and is no higher than P. A peak higher than the one below it
// (an M+1 above its M in a large molecule, a noise peak under a real one)
// thus begins a pattern of its own; FindPrecursorPattern's warning then
// tells of the peak below.
std::vector<size_t> IsotopePatternStarts(const std::vector<double>& ms1Mz,
                                         const std::vector<double>& ms1Intensity,
                                         double windowPpm);

}  // namespace quorva
