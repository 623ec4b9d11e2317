#pragma once
// A measured isotope pattern and how well a theoretical one matches it.
//
// Measured pattern text, as copied from a spectrum viewer: one peak a line,
// its m/z and its intensity (any scale), separated by blanks, tabs, commas or
// semicolons; numbers with "." as the decimal point. Empty lines are skipped;
// any other line (a header, a third column, a word) is refused with its line
// number, as are an m/z that is not above 0 and a negative intensity; a
// pattern without a peak above intensity 0 is refused as an empty one.
//
// Score: the log-likelihood of the measured pattern given the candidate, under an
// explicit error model (kPatternScoreHelp below says it for users). Measured
// peaks are scaled to their highest = 100 and the theoretical centroids to the
// measured scale (the factor that gives the matched peaks equal sums), since a
// spectrum's scale is arbitrary. The m/z errors follow the MassErrorModel of
// chem/mass_error.h: s_m the mass accuracy, s_r the relative mass accuracy (ppm,
// one standard deviation each); s_i is the intensity accuracy (relative, one
// standard deviation):
//   reference    the first centroid (by m/z, normally the monoisotopic one) with a
//                measured peak within 5 s_m of its m/z: that peak's deviation d_ref
//                in ppm places the windows the other peaks are looked for in.
//   match        each centroid takes the nearest measured peak within 5 s_r of its
//                m/z moved by d_ref; a measured peak serves one centroid, the
//                nearest.
//   mass         the matched peaks' deviations d_1..d_n (ppm), mean m, share
//                one error: -0.5 sum (d_i - m)^2 / s_r^2 (massRelative)
//                - 0.5 m^2 / (s_m^2 + s_r^2 / n) (MassErrorModel::Cost). Without
//                a reference (no centroid near any measured peak) the first
//                centroid's deviation d from the nearest measured peak costs
//                -0.5 (d / s_m)^2, so a candidate far off in mass shows its real
//                mass cost.
//   intensity    for each matched peak -0.5 ((measured - expected) / sd)^2 with
//                sd = s_i x expected + kIntensityFloor (an absolute floor, % of the
//                highest measured peak, for small peaks).
//   missing      an expected centroid without a measured peak costs the same with
//                measured 0, when it is at least as high as the smallest measured
//                peak (a weaker one may be below the spectrum's noise).
//   unexplained  a measured peak no centroid explains costs as much as a missing
//                expected peak of its height: -0.5 (h / (s_i x h + floor))^2, at
//                most 0.5 / s_i^2 (200 at 5 %), whatever its height.
//   prior        an odd-electron candidate, with even-electron ions expected,
//                kOddElectronPrior (below).
// The score is the sum: 0 when every peak is measured exactly as predicted, more
// negative the less likely the measurement is for the candidate. Without a
// measured pattern the mass part alone scores, from the hit's ppm deviation
// (-0.5 (ppm / s_m)^2).
// Among the candidates of a list, exp(score) in proportion gives each one's share
// of the evidence (in %, summing to 100).

#include <string>
#include <string_view>
#include <vector>

#include "chem/isotope_pattern.h"
#include "chem/mass_error.h"

namespace quorva {

struct MeasuredPattern {
  std::vector<Centroid> peaks;  // in the order given
  int errorLine = 0;            // 1-based line of the first fault; 0 when the text was read
  std::string error;            // "line 3: ..." for the user

  bool ok() const { return errorLine == 0 && error.empty(); }
};

// Reads a measured pattern. A text without any peak, or whose peaks are all
// of intensity 0, is an error too (line 0).
MeasuredPattern ParseMeasuredPattern(std::string_view text);

inline constexpr double kDefaultIntensityAccuracyPercent = 5.0;
// The absolute floor of an intensity's sd, % of the highest measured peak: the
// counting error of a peak of 1 % beside a base peak of some 10^4 to 10^5 ions
// is 3 to 10 % of it, 0.03 to 0.1 % of the base.
inline constexpr double kIntensityFloor = 0.1;

// What soft ionisation (electrospray, APCI) makes is even-electron ions:
// protonated and deprotonated molecules and adducts. With evenElectron set, an
// odd-electron hit (a radical, such as [M]+.) starts kOddElectronPrior behind:
// the prior odds of 1 in 100 against it.
inline constexpr double kOddElectronPrior = -4.605170185988091;  // ln(1/100)

struct ScoreSettings {
  double massAccuracyPpm = kDefaultMassAccuracyPpm;                    // > 0
  double intensityAccuracyPercent = kDefaultIntensityAccuracyPercent;  // > 0
  bool evenElectron = true;  // expect even-electron ions (see kOddElectronPrior)
  double relativeMassAccuracyPpm = kDefaultRelativeMassAccuracyPpm;  // > 0

  MassErrorModel MassModel() const { return {massAccuracyPpm, relativeMassAccuracyPpm}; }
};

// A candidate's score and its parts (log-likelihoods, natural logarithm).
struct PatternScore {
  double mass = 0.0;          // the reference's mass deviation (or the hit's) and the others'
  double massRelative = 0.0;  // the part of mass from the peaks' deviations about their mean
  double pattern = 0.0;       // intensities, missing and unexplained peaks
  double prior = 0.0;         // the electron parity's prior (0 or kOddElectronPrior)
  int matched = 0;
  int missing = 0;
  int unexplained = 0;
  double Total() const { return mass + pattern + prior; }
};

// A measured pattern made ready to score many candidates: its peaks by m/z,
// scaled to the highest = 100, and what leaving all of them unexplained costs.
class PreparedPattern {
 public:
  PreparedPattern() = default;
  PreparedPattern(const std::vector<Centroid>& measured, const ScoreSettings& settings);

  bool Empty() const { return peaks_.empty(); }
  const std::vector<Centroid>& Peaks() const { return peaks_; }
  const ScoreSettings& Settings() const { return settings_; }
  // The score of a theoretical pattern (centroids by m/z, as
  // ComputeIsotopePattern gives them); O(centroids x log peaks).
  PatternScore Score(const std::vector<Centroid>& theoretical) const;

 private:
  std::vector<Centroid> peaks_;          // by m/z, highest = 100
  std::vector<double> unexplainedCost_;  // each peak's cost when nothing explains it (bounded)
  double allUnexplained_ = 0.0;
  double smallest_ = 0.0;
  ScoreSettings settings_;
};

// The mass part alone, for a hit's ppm deviation.
PatternScore MassOnlyScore(double ppm, const ScoreSettings& settings);

// Each score's share of the evidence among them, in % (summing to 100):
// exp(score) in proportion. Scores that are not finite get 0.
std::vector<double> EvidenceShares(const std::vector<double>& scores);

// A score or part as text with the given decimals, as FormatFixed writes it
// but without the sign of a value that rounds to 0 ("0.00", not "-0.00").
std::string FormatScore(double value, int decimals);

// The definition of the score in a few lines, for --help and the window.
extern const char kPatternScoreHelp[];

}  // namespace quorva
