#include "chem/pattern_score.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace quorva {

const char kPatternScoreHelp[] =
    "Each theoretical centroid is matched to the nearest measured peak within the\n"
    "search tolerance (on the m/z scale). Both patterns are normalised to sum 1 over\n"
    "the m/z range the measured peaks span (widened by the tolerance); centroids\n"
    "there without a match count with measured intensity 0, measured peaks without\n"
    "a match with theoretical intensity 0.\n"
    "score = 1 - 0.5 x sum of |theoretical - measured|: 1 is a perfect match, 0 none.\n";

namespace {

bool IsSeparator(char c) {
  return c == ' ' || c == '\t' || c == ',' || c == ';' || c == '\r';
}

// A whole field as a finite decimal number, or false.
bool ReadNumber(std::string_view field, double& value) {
  if (field.empty()) return false;
  if (field[0] == '+') field.remove_prefix(1);
  const char* end = field.data() + field.size();
  const auto res = std::from_chars(field.data(), end, value, std::chars_format::general);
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
  }
  return result;
}

double ToleranceMz(double toleranceMmu, double charge) {
  return MassToCharge(std::fabs(toleranceMmu) / 1000.0, charge);
}

double ScorePattern(const std::vector<Centroid>& theoretical, const std::vector<Centroid>& measured,
                    double toleranceMz) {
  if (measured.empty() || theoretical.empty()) return 0.0;
  double low = measured.front().mz;
  double high = low;
  for (const Centroid& m : measured) {
    low = std::min(low, m.mz);
    high = std::max(high, m.mz);
  }
  low -= toleranceMz;
  high += toleranceMz;

  // Intensities are first scaled to their highest, so that no sum overflows.
  double theoreticalTop = 0.0;
  double measuredTop = 0.0;
  for (const Centroid& t : theoretical) theoreticalTop = std::max(theoreticalTop, t.intensity);
  for (const Centroid& m : measured) measuredTop = std::max(measuredTop, m.intensity);
  if (!(theoreticalTop > 0.0) || !(measuredTop > 0.0)) return 0.0;

  // Theoretical intensity gathered on each measured peak, and unmatched ones.
  std::vector<double> onPeak(measured.size(), 0.0);
  double unmatched = 0.0;
  double theoreticalSum = 0.0;
  for (const Centroid& t : theoretical) {
    if (t.mz < low || t.mz > high) continue;
    size_t best = measured.size();  // ties go to the first peak given
    double bestDistance = 0.0;
    for (size_t j = 0; j < measured.size(); ++j) {
      const double d = std::fabs(measured[j].mz - t.mz);
      if (d <= toleranceMz && (best == measured.size() || d < bestDistance)) {
        best = j;
        bestDistance = d;
      }
    }
    const double intensity = t.intensity / theoreticalTop;
    theoreticalSum += intensity;
    if (best < measured.size()) {
      onPeak[best] += intensity;
    } else {
      unmatched += intensity;
    }
  }
  double measuredSum = 0.0;
  for (const Centroid& m : measured) measuredSum += m.intensity / measuredTop;
  if (!(theoreticalSum > 0.0) || !(measuredSum > 0.0)) return 0.0;

  double difference = unmatched / theoreticalSum;
  for (size_t j = 0; j < measured.size(); ++j) {
    difference +=
        std::fabs(onPeak[j] / theoreticalSum - measured[j].intensity / measuredTop / measuredSum);
  }
  return std::clamp(1.0 - 0.5 * difference, 0.0, 1.0);
}

}  // namespace quorva
