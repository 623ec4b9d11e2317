#pragma once
// Shared by the two enumeration strategies of the composition search.

#include <cstdint>

#include "engine/search.h"

namespace quorva::detail {

// The enumeration proper: called after the window is known and the ranges are
// capped. Reports CandidateInWindow and HitFound; returns hits and the number
// of combinations whose mass the literal enumeration computes.
SearchOutcome EnumerateLiteral(ElementSlotTable& table, const SearchParameters& params,
                               const MassWindow& window, SearchObserver& observer);
SearchOutcome EnumerateFast(ElementSlotTable& table, const SearchParameters& params,
                            const MassWindow& window, SearchObserver& observer);

// The first value in [from, to] at which `holds` becomes true (to + 1 if it
// never does); `holds` must be false up to some value and true after it. A
// few values one by one, then by halving: a run of two billion values costs
// a few dozen steps.
template <class Predicate>
int64_t FirstValueWhere(int64_t from, int64_t to, Predicate holds) {
  for (int i = 0; i < 8; ++i, ++from) {
    if (from > to || holds(from)) return from;
  }
  int64_t lo = from, hi = to + 1;  // holds(from - 1) is false; the answer is in [lo, hi]
  while (lo < hi) {
    const int64_t mid = lo + (hi - lo) / 2;
    if (holds(mid)) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  return lo;
}

// Thrown out of an enumeration when its observer asks to stop; caught by
// RunCompositionSearch.
struct SearchStop {};

// Throws SearchStop when the observer asks to stop. With the table, first
// tells the observer the literal enumeration's progress, read off its counts.
void PollForStop(SearchObserver& observer, const ElementSlotTable* table = nullptr);

// The hit for the counts now in the table, whose mass and RDB are known.
CompositionHit MakeHit(const ElementSlotTable& table, const SearchParameters& params, double mass,
                       float rdb);

}  // namespace quorva::detail
