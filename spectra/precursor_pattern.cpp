/*
 * Finds isotope patterns in an MS1 peak list by stepping from a starting peak to the places where
 * its heavier isotopes would lie. One function follows the pattern of a given precursor and notes
 * whether a peak one step below suggests a later isotope was picked; the other goes through the
 * whole list and keeps the peaks that no earlier start explains. Both rely on m/z in ascending
 * order, since they search by bisection.
 */
#include "spectra/precursor_pattern.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace quorva {
namespace {

// The index of the peak nearest target within w, or -1.
long Nearest(const std::vector<double>& mz, double target, double w) {
  // Only the first peak at or above the target and the one just before it can be nearest.
  // bestDistance starts at w, so the window's edges count as inside, and a tie goes to the lower
  // peak.
  const auto it = std::lower_bound(mz.begin(), mz.end(), target);
  long best = -1;
  double bestDistance = w;
  if (it != mz.end() && *it - target <= bestDistance) {
    best = it - mz.begin();
    bestDistance = *it - target;
  }
  if (it != mz.begin() && target - *std::prev(it) <= bestDistance) best = std::prev(it) - mz.begin();
  return best;
}

}  // namespace

PrecursorPattern FindPrecursorPattern(const std::vector<double>& ms1Mz,
                                      const std::vector<double>& ms1Intensity, double precursorMz,
                                      int charge, double windowPpm) {
  PrecursorPattern out;
  const size_t n = std::min(ms1Mz.size(), ms1Intensity.size());
  // Written as negated comparisons so that NaN is turned away too.
  if (n == 0 || !(precursorMz > 0) || !(windowPpm > 0)) return out;
  const std::vector<double> mz(ms1Mz.begin(), ms1Mz.begin() + static_cast<long>(n));
  // An unknown charge of 0 is taken as 1, and the sign is dropped because only the size sets the
  // spacing: at charge 2 the isotopes lie half as far apart.
  const double z = charge == 0 ? 1.0 : std::abs(static_cast<double>(charge));
  // The ppm window as an m/z width: 10 ppm at m/z 500 is 0.005 to each side.
  const double w = precursorMz * windowPpm * 1e-6;
  const long mono = Nearest(mz, precursorMz, w);
  if (mono < 0) return out;
  const double monoMz = mz[static_cast<size_t>(mono)];
  const double monoHeight = ms1Intensity[static_cast<size_t>(mono)];
  out.mz.push_back(monoMz);
  out.intensity.push_back(monoHeight);

  // Such a peak only raises the flag; the pattern still starts at the peak found for the
  // precursor.
  const long lower = Nearest(mz, monoMz - kIsotopeSpacing / z, w);
  if (lower >= 0 && ms1Intensity[static_cast<size_t>(lower)] >= kLowerPeakShare * monoHeight) {
    out.maybeNotMonoisotopic = true;
    out.lowerPeakMz = mz[static_cast<size_t>(lower)];
  }

  for (int k = 1; k < kMaxIsotopePeaks; ++k) {
    const double centre = monoMz + k * kIsotopeSpacing / z;
    // The window widens with each step, as the spread between isotopes adds up.
    const double half = w + k * kIsotopeSpread / z;
    auto j = std::lower_bound(mz.begin(), mz.end(), centre - half);
    bool any = false;
    for (; j != mz.end() && *j <= centre + half; ++j) {
      const auto i = static_cast<size_t>(j - mz.begin());
      out.mz.push_back(*j);
      out.intensity.push_back(ms1Intensity[i]);
      any = true;
    }
    // The first empty window ends the pattern, so peaks beyond a gap are not taken in.
    if (!any) break;
  }
  return out;
}

std::vector<size_t> IsotopePatternStarts(const std::vector<double>& ms1Mz,
                                         const std::vector<double>& ms1Intensity,
                                         double windowPpm) {
  const size_t n = std::min(ms1Mz.size(), ms1Intensity.size());
  std::vector<size_t> starts;
  if (!(windowPpm > 0)) return starts;
  const auto end = ms1Mz.begin() + static_cast<long>(n);
  std::vector<bool> member(n, false);
  for (size_t p = 0; p < n; ++p) {
    if (member[p]) continue;
    starts.push_back(p);
    const double w = ms1Mz[p] * windowPpm * 1e-6;
    for (int k = 1; k < kMaxIsotopePeaks; ++k) {
      const double centre = ms1Mz[p] + k * kIsotopeSpacing;
      const double half = w + k * kIsotopeSpread;
      auto j = std::lower_bound(ms1Mz.begin(), end, centre - half);
      bool any = false;
      for (; j != end && *j <= centre + half; ++j) {
        const auto i = static_cast<size_t>(j - ms1Mz.begin());
        // A higher peak is not claimed and stays a start of its own, yet it still keeps the walk
        // going. Intensities 100, 60, 150 one step apart give starts 0 and 2.
        if (ms1Intensity[i] <= ms1Intensity[p]) member[i] = true;
        any = true;
      }
      if (!any) break;
    }
  }
  return starts;
}

}  // namespace quorva
