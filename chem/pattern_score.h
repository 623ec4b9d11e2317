#pragma once
// A measured isotope pattern and how well a theoretical one matches it.
//
// Measured pattern text, as copied from a spectrum viewer: one peak a line,
// its m/z and its intensity (any scale), separated by blanks, tabs, commas or
// semicolons; numbers with "." as the decimal point. Empty lines are skipped;
// any other line (a header, a third column, a word) is refused with its line
// number, as are an m/z that is not above 0 and a negative intensity.
//
// Score (kPatternScoreHelp below says it for users):
//   1. Each theoretical centroid is matched to the nearest measured peak
//      within the tolerance (the search's tolerance on the ion mass, on the
//      m/z scale: tolerance / |charge| when |charge| >= 1). Centroids matched to
//      the same measured peak add up.
//   2. Both patterns are normalised to sum 1 over the m/z range the measured
//      peaks span, widened by the tolerance at each end: theoretical centroids
//      in that range without a match count with measured intensity 0,
//      measured peaks without a match count with theoretical intensity 0.
//   3. score = 1 - 0.5 x sum of |theoretical - measured|
//      1 is a perfect match, 0 no overlap at all (and 0 when either pattern has
//      no intensity in the range).

#include <string>
#include <string_view>
#include <vector>

#include "chem/isotope_pattern.h"

namespace quorva {

struct MeasuredPattern {
  std::vector<Centroid> peaks;  // in the order given
  int errorLine = 0;            // 1-based line of the first fault; 0 when the text was read
  std::string error;            // "line 3: ..." for the user

  bool ok() const { return errorLine == 0 && error.empty(); }
};

// Reads a measured pattern. A text without any peak is an error too (line 0).
MeasuredPattern ParseMeasuredPattern(std::string_view text);

// The score of a theoretical pattern against a measured one, from 0 to 1.
// toleranceMz is the matching tolerance on the m/z scale.
double ScorePattern(const std::vector<Centroid>& theoretical, const std::vector<Centroid>& measured,
                    double toleranceMz);

// The matching tolerance on the m/z scale for a search tolerance in mmu.
double ToleranceMz(double toleranceMmu, double charge);

// The definition of the score in a few lines, for --help and the window.
extern const char kPatternScoreHelp[];

}  // namespace quorva
