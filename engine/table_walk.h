#pragma once
// The walk of a meet-in-the-middle search (see fast_search.cpp): the outer
// slots 0..k-1 in enumeration order, runs of values that cannot reach the
// window skipped (and counted), every other prefix answered from the inner
// table (or, without one, slot 13 by arithmetic). Combinations inside the
// window are settled with the literal sum and reported in enumeration order.
//
// With kCounts (the single search) it also counts what the literal loops
// compute and tells the observer every combination inside the window with
// its exact "searched" value. Without (a prepared search) only the hits are
// reported, from a table that may hold wider ranges than the plan's, and
// with `places` each combination inside the window is told at its place in
// enumeration order, which is its "searched" value where every row of the
// literal loops computes one combination (SearchPlan::PlaceOf).

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/inner_table.h"
#include "engine/search_plan.h"

namespace quorva::detail {

template <bool kCounts>
class TableWalk {
 public:
  using Table = InnerTable<kCounts>;

  // `inner` is null where the plan has no inner table (kCounts only).
  TableWalk(const SearchPlan& plan, const Table* inner, ElementSlotTable& table,
            const SearchParameters& params, SearchObserver& observer, bool places = false);

  // The whole walk from slot `d` on under the prefix counts[0..d-1] with
  // running sum `sum`; counts and hits continue from `computed` and `hits`.
  // Without counts the outcome's computed stays as it was.
  SearchOutcome Walk(int d, double sum, const int32_t* prefix, SearchOutcome from);

  // The hits reported so far, also after a stop.
  int64_t Hits() const { return hits_; }

 private:
  void Outer(int d, double sum);
  void LastSlotByArithmetic(double sum);
  void LastOuterSlot(int d, double sum);
  void AnswerPrefix(double sum, size_t upperStart);
  void ReportInWindow(size_t lowerStart, size_t upperStart, size_t aboveStart);
  void CountGoingOnInEarlierRows(size_t lowerStart, size_t upperStart, size_t aboveStart);
  void Candidate(int64_t searched);
  void Report(double mass);
  void PollNowAndThen();
  bool InPlanRanges() const;

  struct InWindow {
    uint32_t id;
    uint32_t row;
    uint32_t position;  // in the inner table
    int64_t goingOnInEarlierRows;
    double mass;
  };
  struct PrefixLookup {
    int32_t value;
    double sum;
    typename Table::Lookup lookup;
    size_t upperStart;
  };
  static constexpr size_t kLookupGroup = 64;  // bounded, whatever the slot's range

  const SearchPlan& plan_;
  const Table* inner_;
  ElementSlotTable& table_;
  const SearchParameters& params_;
  SearchObserver& observer_;
  const bool places_;
  bool filter_ = false;  // the table holds inner values outside the plan's ranges
  int32_t counts_[kSlotCount] = {};
  int64_t computed_ = 0;
  int64_t hits_ = 0;
  uint32_t sincePoll_ = 0;
  uint32_t hitsSincePoll_ = 0;
  std::array<PrefixLookup, kLookupGroup> lookups_;
  std::vector<uint32_t> rowsGoingOnNearUpper_;
  std::vector<InWindow> inWindow_;
  std::vector<std::pair<uint32_t, uint32_t>> bandGoingOn_;  // row, position in band
  std::vector<uint32_t> bandTree_;
};

extern template class TableWalk<true>;
extern template class TableWalk<false>;

}  // namespace quorva::detail
