#pragma once
// The plan of a search over the slots, read by the walk of the single and
// of the prepared search (table_walk.h) and by their tables: the capped
// ranges, whether the mass is known to be monotone so that whole subtrees
// can be bounded, the bounds of every subtree and the margin that covers the
// rounding of a split sum, the counts of the literal loops below a value,
// and the split between outer and inner slots.

#include <cstdint>
#include <limits>

#include "engine/search.h"
#include "engine/search_internal.h"
#include "engine/slots.h"

namespace quorva::detail {

inline constexpr int kLastSlot = kSlotCount - 1;  // the loop with the early exit
inline constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();

// At most this many inner combinations are tabulated by the single search:
// about 40 bytes each while the table is built, so memory stays below a
// hundred megabytes.
inline constexpr int64_t kMaxInnerCombinations = int64_t{1} << 21;

// Counts saturate instead of wrapping: a search that large never finishes
// the literal way, and a wrapped count would be plainly wrong.
inline int64_t SatAdd(int64_t a, int64_t b) {
  return a > kInt64Max - b ? kInt64Max : a + b;
}
inline int64_t SatMul(int64_t a, int64_t b) {
  if (a == 0 || b == 0) return 0;
  return a > kInt64Max / b ? kInt64Max : a * b;
}

class SearchPlan {
 public:
  SearchPlan(const ElementSlotTable& table, const SearchParameters& params,
             const MassWindow& window)
      : lower(window.lower),
        upper(window.upper),
        electrons(params.electronMass * params.charge),
        visited(VisitedSlotCount(params)) {
    for (int i = 0; i < kSlotCount; ++i) {
      const ElementSlot& s = table[i];
      min[i] = s.minCount;
      max[i] = s.maxCount;
      size[i] = int64_t{s.maxCount} - s.minCount + 1;
      mass[i] = s.exactMass;
    }
  }

  bool AnyRangeEmpty() const {
    for (int i = 0; i < kSlotCount; ++i)
      if (size[i] <= 0) return true;
    return false;
  }

  // False where the mass is not known to be monotone or the error bounds of
  // the split sum do not hold.
  bool Prepare(int forcedSplit);

  // The running sum after slot d's value v, as CalcCombinationMass adds it
  // (counts of 0 are never added, whatever the mass of an unused slot).
  double SumWith(double sum, int d, int64_t v) const {
    return v != 0 && d < visited ? sum + static_cast<double>(v) * mass[d] : sum;
  }

  // The running sum continued over slots [from, 14).
  double ContinueSum(double sum, const int32_t* counts, int from) const {
    for (int i = from; i < visited; ++i) {
      if (counts[i] != 0) sum += static_cast<double>(counts[i]) * mass[i];
    }
    return sum;
  }

  // Whether every combination below a prefix of slots 0..d (running sum s)
  // is surely above the window / surely below it and not above. The
  // lightest and heaviest completions bound the subtree; their sums here
  // are off the literal ones by far less than the margin. When unsure, the
  // caller just descends.
  bool SurelyAbove(double s, int d) const {
    return s + lightestRest[d + 1] - electrons - margin > upper;
  }
  bool SurelyBelow(double s, int d) const {
    const double heaviest = s + heaviestRest[d + 1] - electrons + margin;
    return heaviest < lower && heaviest <= upper;
  }

  // Slot d's values under a prefix with running sum `sum`, in three runs:
  // those whose subtree lies wholly below the window (every combination
  // computed, none inside), those that may reach it, and those whose
  // subtree lies wholly above it (each row stops at its first combination).
  struct ValueRuns {
    int64_t reaching;  // first value that may reach the window
    int64_t above;     // first value wholly above it
  };
  ValueRuns SplitValues(int d, double sum) const {
    ValueRuns r;
    r.reaching = FirstValueWhere(min[d], max[d],
                                 [&](int64_t v) { return !SurelyBelow(SumWith(sum, d, v), d); });
    r.above = FirstValueWhere(r.reaching, max[d],
                              [&](int64_t v) { return SurelyAbove(SumWith(sum, d, v), d); });
    return r;
  }
  // The combinations the literal loops compute for the runs below and above.
  int64_t ComputedBelow(int d, const ValueRuns& r) const {
    return SatMul(r.reaching - min[d], allBelow[d]);
  }
  int64_t ComputedAbove(int d, const ValueRuns& r) const {
    return SatMul(max[d] - r.above + 1, rowsBelow[d]);
  }


  // With an infinite or undefined electron term every mass is the same
  // (the partial sums are finite): -inf, +inf or not a number.
  SearchOutcome CountWithInfiniteCharge() const {
    const double same = 0.0 - electrons;
    // Above the window each row stops after its first combination; otherwise
    // every combination is computed. None lies inside a finite window.
    const int last = same > upper ? kLastSlot - 1 : kLastSlot;
    int64_t computed = 1;
    for (int i = 0; i <= last; ++i) computed = SatMul(computed, size[i]);
    return {0, computed};
  }

  // Where the last slot holds one value every row of the literal loops
  // computes exactly one combination: a combination's "searched" count is
  // its place in enumeration order, and the search computes them all.
  bool EveryRowComputesOne() const { return size[kLastSlot] == 1; }
  int64_t PlaceOf(const int32_t* counts) const {
    int64_t place = 1;
    for (int i = 0; i < kLastSlot; ++i)
      place = SatAdd(place, SatMul(int64_t{counts[i]} - min[i], allBelow[i]));
    return place;
  }
  int64_t Combinations() const { return SatMul(allBelow[0], size[0]); }

  const double lower;
  const double upper;
  const double electrons;  // electron mass x charge, as subtracted from every sum
  const int visited;
  int32_t min[kSlotCount] = {};
  int32_t max[kSlotCount] = {};
  int64_t size[kSlotCount] = {};
  double mass[kSlotCount] = {};
  int64_t rowsBelow[kSlotCount] = {};        // rows (slot-0..12 choices) below a value of slot d
  int64_t allBelow[kSlotCount] = {};         // combinations below a value of slot d
  double lightestRest[kSlotCount + 1] = {};  // sum over slots d..13 at their minimum
  double heaviestRest[kSlotCount + 1] = {};  // ... at their maximum
  double margin = 0.0;
  int split = kSlotCount;  // the first inner slot; 14: no inner table
  double cost = 0.0;       // of the chosen split, in outer-prefix lookups

 private:
  // Picks the first inner slot: the inner table must fit in memory, and the
  // cost is about building the table plus one lookup per outer prefix.
  // 14 means no table: slot 13's loop is answered by arithmetic, which is
  // what a slot-13 range too large for any table takes.
  void ChooseSplit(int forcedSplit);
};


}  // namespace quorva::detail
