/*
 * Turns a measured isotope pattern into log-likelihood scores for candidate patterns. Text becomes
 * peaks in ParseMeasuredPattern, PreparedPattern sorts and scales them once and works out what
 * each costs unexplained, and Score then matches one candidate after another against that state
 * without changing it. Both sides are compared on the scale highest measured peak = 100, on which
 * the intensity sd and its floor are defined. The prior part stays 0 here, so Total() includes it
 * only once a caller has set it. EvidenceShares turns the scores of a list into percentages.
 */
#include "chem/pattern_score.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "engine/textconv.h"

namespace quorva {

const char kPatternScoreHelp[] =
    "The score is the log-likelihood of the measured pattern for the candidate: measured\n"
    "peaks are scaled to the highest = 100, the candidate's centroids to the same scale.\n"
    "The first centroid within 5 mass accuracies of a measured peak is the reference;\n"
    "the others take the nearest peak within 5 relative mass accuracies of their m/z\n"
    "moved by the reference's deviation. The peaks have one m/z error in common (mass\n"
    "accuracy) and each its own (relative mass accuracy): n deviations in ppm of mean m\n"
    "cost 0.5 x sum (deviation - m)^2 / relative accuracy^2 + 0.5 x m^2 / (mass\n"
    "accuracy^2 + relative accuracy^2 / n); a candidate with none pays 0.5 x (deviation\n"
    "/ mass accuracy)^2 for its first centroid and the nearest peak. Each match costs\n"
    "0.5 x (intensity deviation / sd)^2 with sd = intensity accuracy x expected + 0.1;\n"
    "an expected peak above the smallest measured one that is missing, or a measured\n"
    "peak nothing explains, costs the same against 0 (at most 0.5 / intensity\n"
    "accuracy^2). score = -(sum of the costs): 0 is a perfect match, lower is less\n"
    "likely. Without a measured pattern the mass part alone scores. With even-electron\n"
    "ions expected (soft ionisation: [M+H]+, [M-H]-, adducts), an odd-electron candidate\n"
    "(a radical) costs ln(100). A candidate's share is exp(score) in proportion among\n"
    "the listed ones, in %.\n";

namespace {

// With '\r' as a separator, CRLF text reads like any other. As the comma is one too, "138,05 100"
// splits into three fields and is refused, not misread.
bool IsSeparator(char c) {
  return c == ' ' || c == '\t' || c == ',' || c == ';' || c == '\r';
}

// A whole field as a finite decimal number, or false.
bool ReadNumber(std::string_view field, double& value) {
  if (field.empty()) return false;
  if (field[0] == '+') field.remove_prefix(1);
  const char* end = field.data() + field.size();
  const auto res = std::from_chars(field.data(), end, value, std::chars_format::general);
  // The number must fill the field: "12x" stops before the x and is refused. from_chars also reads
  // "inf" and "nan", which isfinite turns away.
  return res.ec == std::errc() && res.ptr == end && std::isfinite(value);
}

}  // namespace

MeasuredPattern ParseMeasuredPattern(std::string_view text) {
  MeasuredPattern result;
  int lineNumber = 0;
  while (!text.empty()) {
    ++lineNumber;
    const size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);

    std::vector<std::string_view> fields;
    size_t i = 0;
    while (i < line.size()) {
      while (i < line.size() && IsSeparator(line[i])) ++i;
      const size_t start = i;
      while (i < line.size() && !IsSeparator(line[i])) ++i;
      if (i > start) fields.push_back(line.substr(start, i - start));
    }
    if (fields.empty()) continue;

    // Drops the peaks already read, so a refused text never yields part of a pattern.
    const auto fail = [&](const std::string& why) {
      result.peaks.clear();
      result.errorLine = lineNumber;
      result.error = "line " + std::to_string(lineNumber) + ": " + why;
      return result;
    };
    Centroid peak;
    if (fields.size() != 2 || !ReadNumber(fields[0], peak.mz) ||
        !ReadNumber(fields[1], peak.intensity)) {
      std::string shown(line.substr(0, 40));
      if (!shown.empty() && shown.back() == '\r') shown.pop_back();
      return fail("'" + shown + (line.size() > 40 ? "...'" : "'") +
                  " is not an m/z and an intensity (two numbers, such as 138.0550 100)");
    }
    if (!(peak.mz > 0.0)) return fail("the m/z must be above 0");
    if (peak.intensity < 0.0) return fail("the intensity must not be negative");
    result.peaks.push_back(peak);
  }
  if (result.peaks.empty()) {
    result.error = "the pattern has no peaks (write one m/z and intensity a line)";
  } else if (std::none_of(result.peaks.begin(), result.peaks.end(),
                          [](const Centroid& p) { return p.intensity > 0.0; })) {
    // Peaks of intensity 0 show nothing: no pattern to score against.
    result.peaks.clear();
    result.error = "the pattern has no peaks above intensity 0 (write one m/z and intensity a line)";
  }
  return result;
}

namespace {

double Squared(double x) { return x * x; }

// The cost of measuring m where e is expected (both on the scale highest = 100).
double IntensityCost(double measured, double expected, double relativeSd) {
  // The floor keeps sd above 0 when nothing is expected. At 5 % an expected 20 gives sd 0.05 x 20
  // + 0.1 = 1.1, so a measured 18.9 is one sd off and costs 0.5.
  const double sd = relativeSd * expected + kIntensityFloor;
  return 0.5 * Squared((measured - expected) / sd);
}

// Replaces each unusable accuracy by its default, so that no cost divides by 0. The tests read !(x
// > 0) because that is also true for NaN.
ScoreSettings Sane(ScoreSettings s) {
  if (!(s.massAccuracyPpm > 0.0) || !std::isfinite(s.massAccuracyPpm)) {
    s.massAccuracyPpm = kDefaultMassAccuracyPpm;
  }
  if (!(s.relativeMassAccuracyPpm > 0.0) || !std::isfinite(s.relativeMassAccuracyPpm)) {
    s.relativeMassAccuracyPpm = kDefaultRelativeMassAccuracyPpm;
  }
  if (!(s.intensityAccuracyPercent > 0.0) || !std::isfinite(s.intensityAccuracyPercent)) {
    s.intensityAccuracyPercent = kDefaultIntensityAccuracyPercent;
  }
  return s;
}

}  // namespace

PreparedPattern::PreparedPattern(const std::vector<Centroid>& measured,
                                 const ScoreSettings& settings)
    : settings_(Sane(settings)) {
  double top = 0.0;
  for (const Centroid& m : measured) {
    if (std::isfinite(m.mz) && std::isfinite(m.intensity)) top = std::max(top, m.intensity);
  }
  // Without a usable peak the object stays Empty() and Score returns all zeros.
  if (!(top > 0.0)) return;
  for (const Centroid& m : measured) {
    // Peaks of intensity 0 say nothing a spectrum shows.
    if (!std::isfinite(m.mz) || !(m.intensity > 0.0) || !std::isfinite(m.intensity)) continue;
    peaks_.push_back({m.mz, m.intensity / top * 100.0});
  }
  // NearestPeak bisects and needs ascending m/z. The sort comes before the cost loop because
  // unexplainedCost_[i] belongs to peaks_[i].
  std::stable_sort(peaks_.begin(), peaks_.end(),
                   [](const Centroid& a, const Centroid& b) { return a.mz < b.mz; });
  smallest_ = 100.0;
  const double relativeSd = settings_.intensityAccuracyPercent / 100.0;
  unexplainedCost_.reserve(peaks_.size());
  for (const Centroid& m : peaks_) {
    smallest_ = std::min(smallest_, m.intensity);
    // As a missing expected peak of its height: at most 0.5 / relativeSd^2.
    unexplainedCost_.push_back(IntensityCost(0.0, m.intensity, relativeSd));
    allUnexplained_ += unexplainedCost_.back();
  }
}

namespace {

// The nearest of peaks (by m/z) to mz within window, or none.
size_t NearestPeak(const std::vector<Centroid>& peaks, double mz, double window, double& distance) {
  const size_t none = peaks.size();
  size_t found = none;
  // The nearest peak is either the first at or above mz or the one just below it. The upper one is
  // tried first and the comparison is strict, so at equal distances the upper one stays.
  const auto at = std::lower_bound(peaks.begin(), peaks.end(), mz,
                                   [](const Centroid& c, double v) { return c.mz < v; });
  const size_t j = static_cast<size_t>(at - peaks.begin());
  for (const size_t k : {j, j - 1}) {
    if (k >= peaks.size()) continue;  // j - 1 wraps when j is 0
    const double d = std::fabs(peaks[k].mz - mz);
    if (d <= window && (found == none || d < distance)) {
      found = k;
      distance = d;
    }
  }
  return found;
}

}  // namespace

// The order of the steps matters: the reference places the windows, the matches set the scale, and
// the intensity costs need the scale. The centroids must be in ascending m/z, since contested
// peaks are settled between neighbours.
PatternScore PreparedPattern::Score(const std::vector<Centroid>& theoretical) const {
  PatternScore score;
  if (peaks_.empty()) return score;
  const double relativeSd = settings_.intensityAccuracyPercent / 100.0;
  const MassErrorModel model = settings_.MassModel();
  const size_t none = peaks_.size();

  // The reference: the first centroid with a measured peak within the mass
  // accuracy's window. Its deviation is the error the peaks share.
  size_t reference = theoretical.size();
  double referencePpm = 0.0;
  for (size_t i = 0; i < theoretical.size() && reference == theoretical.size(); ++i) {
    const double mz = theoretical[i].mz;
    double d = 0.0;
    const size_t k = NearestPeak(peaks_, mz, model.ReferenceWindow(mz), d);
    if (k != none) {
      reference = i;
      referencePpm = MassErrorModel::Ppm(peaks_[k].mz, mz);
    }
  }

  // Each centroid's nearest measured peak within the relative window, about
  // its m/z moved by the reference's deviation (the reference's own peak lies
  // there exactly).
  struct Match {
    size_t peak;
    double distance;
  };
  std::vector<Match> match(theoretical.size(), Match{none, 0.0});
  if (reference < theoretical.size()) {
    for (size_t i = 0; i < theoretical.size(); ++i) {
      // With the reference 4 ppm too high, a centroid at 500 is looked for around 500.002; at the
      // default 1 ppm its window is 0.0025 to either side.
      const double mz = theoretical[i].mz * (1.0 + referencePpm * 1e-6);
      const double window = i == reference ? model.ReferenceWindow(theoretical[i].mz)
                                           : model.RelativeWindow(theoretical[i].mz);
      double d = 0.0;
      const size_t k = NearestPeak(peaks_, mz, window, d);
      if (k != none) match[i] = {k, d};
    }
  }
  // A measured peak serves the nearest of the centroids that chose it. The
  // nearest peak never moves down as the m/z goes up, so those centroids
  // follow each other among the matched ones.
  size_t holder = none;
  // One pass is enough because equal choices are neighbours; holder is the last centroid that kept
  // its peak. If two centroids chose one peak at distances 0.0004 and 0.0001, the second takes it
  // and the first becomes unmatched, without a second choice. On a tie the earlier one keeps the
  // peak unless the later is the reference.
  for (size_t i = 0; i < match.size(); ++i) {
    if (match[i].peak == none) continue;
    if (holder != none && match[holder].peak == match[i].peak) {
      if (match[i].distance < match[holder].distance ||
          (i == reference && match[i].distance <= match[holder].distance)) {
        match[holder].peak = none;
        holder = i;
      } else {
        match[i].peak = none;
      }
    } else {
      holder = i;
    }
  }

  // The theoretical scale: matched peaks of equal sums.
  double measuredSum = 0.0;
  double theoreticalSum = 0.0;
  double theoreticalTop = 0.0;
  for (size_t i = 0; i < theoretical.size(); ++i) {
    theoreticalTop = std::max(theoreticalTop, theoretical[i].intensity);
    if (match[i].peak == none) continue;
    measuredSum += peaks_[match[i].peak].intensity;
    theoreticalSum += theoretical[i].intensity;
  }
  // Matched centroids of 100 and 8 against measured 100 and 6 give 106 / 108 = 0.981, so 98.1 and
  // 7.9 are expected. With nothing matched the highest centroid is set to 100.
  const double scale = theoreticalSum > 0.0   ? measuredSum / theoreticalSum
                       : theoreticalTop > 0.0 ? 100.0 / theoreticalTop
                                              : 0.0;

  if (reference < theoretical.size()) {
    // Taken against the unmoved m/z, so the shared error is still in them for Cost to charge once.
    // At the default accuracies two peaks both 3 ppm off cost 0.5 x 9 / (4 + 0.5) = 1, all of it
    // shared.
    std::vector<double> deviations;
    deviations.reserve(theoretical.size());
    for (size_t i = 0; i < theoretical.size(); ++i) {
      if (match[i].peak != none)
        deviations.push_back(MassErrorModel::Ppm(peaks_[match[i].peak].mz, theoretical[i].mz));
    }
    const MassErrorModel::GroupCost cost = model.Cost(deviations);
    score.mass -= cost.total;
    score.massRelative -= cost.relative;
  } else if (!theoretical.empty()) {
    // Nothing within the window: the first centroid's deviation from the
    // nearest measured peak, whatever its size, is the candidate's mass cost.
    double d = 0.0;
    const size_t k =
        NearestPeak(peaks_, theoretical.front().mz, std::numeric_limits<double>::infinity(), d);
    if (k != none) {
      // Bounded at 10^6 ppm (an m/z twice the expected), so that the cost of
      // any finite peak stays finite.
      const double ppm = MassErrorModel::Ppm(peaks_[k].mz, theoretical.front().mz);
      score.mass -= model.ReferenceCost(std::clamp(ppm, -1e6, 1e6));
    }
  }
  double explainedCost = 0.0;  // unexplained costs of the matched peaks, to take back
  for (size_t i = 0; i < theoretical.size(); ++i) {
    const double expected = theoretical[i].intensity * scale;
    if (match[i].peak == none) {
      // With a smallest measured peak of 2, an expected 1.5 is passed over, while 2.5 costs 0.5 x
      // (2.5 / 0.225)^2 = 61.7 at 5 %.
      if (expected >= smallest_) {
        score.pattern -= IntensityCost(0.0, expected, relativeSd);
        ++score.missing;
      }
      continue;
    }
    const Centroid& m = peaks_[match[i].peak];
    score.pattern -= IntensityCost(m.intensity, expected, relativeSd);
    explainedCost += unexplainedCost_[match[i].peak];
    ++score.matched;
  }
  // Holds because the pass over contested peaks leaves each measured peak with at most one
  // centroid.
  score.unexplained = static_cast<int>(peaks_.size()) - score.matched;
  // Rounding could leave the difference just below 0 when all peaks are matched; max keeps that
  // from raising the score.
  score.pattern -= std::max(0.0, allUnexplained_ - explainedCost);
  return score;
}

PatternScore MassOnlyScore(double ppm, const ScoreSettings& settings) {
  PatternScore score;
  // The settings come straight from the caller, hence Sane. A deviation of 4 ppm at an accuracy of
  // 2 ppm gives -0.5 x 2^2 = -2.
  score.mass = -Sane(settings).MassModel().ReferenceCost(ppm);
  return score;
}

std::string FormatScore(double value, int decimals) {
  std::string text = FormatFixed(value, decimals);
  if (!text.empty() && text[0] == '-' &&
      text.find_first_not_of("-0.") == std::string::npos) {
    text.erase(0, 1);
  }
  return text;
}

std::vector<double> EvidenceShares(const std::vector<double>& scores) {
  double top = -std::numeric_limits<double>::infinity();
  for (const double s : scores) {
    if (std::isfinite(s)) top = std::max(top, s);
  }
  std::vector<double> shares(scores.size(), 0.0);
  if (!std::isfinite(top)) return shares;
  double sum = 0.0;
  for (size_t i = 0; i < scores.size(); ++i) {
    // Scores are taken relative to the best, as exp(-800) alone would underflow to 0 and leave 0 /
    // 0 below. Scores of -800 and -801 become 1 and 0.368, that is 73.1 % and 26.9 %. The best
    // adds 1, so sum is at least 1.
    if (std::isfinite(scores[i])) sum += shares[i] = std::exp(scores[i] - top);
  }
  for (double& s : shares) s = s / sum * 100.0;
  return shares;
}

}  // namespace quorva
