#pragma once
// A way into the fast strategy for tests and measurements: the split between
// outer and inner slots is normally chosen from the ranges.

#include <cstddef>

#include "engine/search_internal.h"

namespace quorva::detail {

struct FastSearchTuning {
  // The first inner slot (0..13), 14 for no inner table, or -1 to choose by
  // cost. A split whose inner table would not fit in memory is replaced by
  // the chosen one.
  int split = -1;
  // Threads of the outer walk: -1 for as many as the parameters' threads
  // allow (every core for 0) when the walk is large enough to pay for them;
  // 2 or more forces that many.
  int threads = -1;
  // The most a worker's task reports (hits and combinations in the window)
  // before the worker gives it up to the calling thread, which walks it
  // again; 0 for the search's own limit.
  size_t maxTaskEvents = 0;
};

SearchOutcome EnumerateFast(ElementSlotTable& table, const SearchParameters& params,
                            const MassWindow& window, SearchObserver& observer,
                            const FastSearchTuning& tuning);

}  // namespace quorva::detail
