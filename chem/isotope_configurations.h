#pragma once
// The isotope configurations of a formula above a threshold (its fine
// structure), for the many formulas of a ranking: the same set IsoSpec++'s
// threshold generator gives (every configuration whose probability is at
// least threshold x that of the most likely one), found the same way (each
// element's configurations above its share of the threshold, then their
// products while the product can still reach it), but with each element's
// configurations for a count of atoms worked out once per thread and kept.
// The candidates of one precursor share their counts of carbon, hydrogen and
// the rest many times over, and working out an element's configurations (the
// log-factorials, the most likely configuration, the walk from it) is most
// of what one pattern costs.
//
// Probabilities and masses agree with IsoSpec++'s to the last few bits: both
// come from the same logarithms of the multinomial, in their own order.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "chem/isotope_pattern.h"

namespace quorva {

// One configuration of the formula: its mass (u, the neutral atoms), its
// probability (the product of its elements'), and its nominal shift from the
// lightest configuration (each isotope's mass above its element's lightest,
// rounded, times its count; configurations of one shift lie together unless
// a table's isotopes are far from whole mass units apart).
struct IsotopeConfiguration {
  double mass = 0.0;
  double probability = 0.0;
  int64_t shift = 0;
};

// Every configuration of the atoms of parts (an isotope set and its count,
// count > 0) with probability at least threshold (0 < threshold <= 1) x the
// most likely one's, in no particular order, into out. False (out then
// incomplete) when there are more than limit.
bool ThresholdConfigurations(const std::vector<std::pair<const IsotopeSet*, int64_t>>& parts,
                             double threshold, size_t limit,
                             std::vector<IsotopeConfiguration>& out);

// How many element counts this thread keeps (for the tests: a new thread
// starts with none).
size_t KeptMarginalCount();

}  // namespace quorva
