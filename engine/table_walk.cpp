#include "engine/table_walk.h"

#include <algorithm>
#include <span>

#include "engine/search_internal.h"

namespace quorva::detail {

template <bool kCounts>
TableWalk<kCounts>::TableWalk(const SearchPlan& plan, const Table* inner, ElementSlotTable& table,
                              const SearchParameters& params, SearchObserver& observer, bool places)
    : plan_(plan),
      inner_(inner),
      table_(table),
      params_(params),
      observer_(observer),
      places_(places) {
  if (!inner) return;
  const InnerRanges& r = inner->ranges();
  for (int i = r.split; i < kSlotCount; ++i)
    filter_ |= r.min[i] < plan.min[i] || r.max[i] > plan.max[i];
}

template <bool kCounts>
SearchOutcome TableWalk<kCounts>::Walk(int d, double sum, const int32_t* prefix,
                                       SearchOutcome from) {
  std::copy(prefix, prefix + d, counts_);
  computed_ = from.computed;
  hits_ = from.hits;
  Outer(d, sum);
  return {hits_, computed_};
}

template <bool kCounts>
void TableWalk<kCounts>::Outer(int d, double sum) {
  if (inner_ && d == inner_->split()) {
    AnswerPrefix(sum, inner_->LowerBound(plan_.upper + plan_.electrons - sum - plan_.margin));
    return;
  }
  if (d == kLastSlot) {
    LastSlotByArithmetic(sum);
    return;
  }
  if (inner_ && d + 1 == inner_->split()) {
    LastOuterSlot(d, sum);
    return;
  }
  const SearchPlan::ValueRuns runs = plan_.SplitValues(d, sum);
  if constexpr (kCounts) computed_ = SatAdd(computed_, plan_.ComputedBelow(d, runs));
  for (int64_t v = runs.reaching; v < runs.above; ++v) {
    counts_[d] = static_cast<int32_t>(v);
    PollNowAndThen();
    Outer(d + 1, plan_.SumWith(sum, d, v));
  }
  if constexpr (kCounts) computed_ = SatAdd(computed_, plan_.ComputedAbove(d, runs));
}

// Slot 13 without an inner table: along its loop the mass only grows, so
// the values computed (up to the first above the window) and those inside
// the window are found by halving.
template <bool kCounts>
void TableWalk<kCounts>::LastSlotByArithmetic(double sum) {
  const int d = kLastSlot;
  const auto massAt = [&](int64_t v) { return plan_.SumWith(sum, d, v) - plan_.electrons; };
  const int64_t above = FirstValueWhere(plan_.min[d], plan_.max[d],
                                        [&](int64_t v) { return massAt(v) > plan_.upper; });
  const int64_t inside =
      FirstValueWhere(plan_.min[d], above - 1, [&](int64_t v) { return massAt(v) >= plan_.lower; });
  const int64_t before = computed_;
  if constexpr (kCounts)
    computed_ = SatAdd(computed_, (above - plan_.min[d]) + (above <= plan_.max[d] ? 1 : 0));
  if (inside >= above) return;
  for (int i = 0; i < kLastSlot; ++i) table_[i].count = counts_[i];
  for (int64_t v = inside; v < above; ++v) {
    counts_[d] = static_cast<int32_t>(v);
    Candidate(SatAdd(before, v - plan_.min[d] + 1));
    table_[d].count = counts_[d];
    Report(massAt(v));
  }
}

// The last outer slot: its prefixes are looked up in the inner table all at
// once, so that the lookups' memory accesses overlap.
template <bool kCounts>
void TableWalk<kCounts>::LastOuterSlot(int d, double sum) {
  const SearchPlan::ValueRuns runs = plan_.SplitValues(d, sum);
  if constexpr (kCounts) computed_ = SatAdd(computed_, plan_.ComputedBelow(d, runs));
  for (int64_t v = runs.reaching; v < runs.above;) {
    size_t count = 0;
    for (; v < runs.above && count < kLookupGroup; ++v) {
      PrefixLookup& t = lookups_[count++];
      t.value = static_cast<int32_t>(v);
      t.sum = plan_.SumWith(sum, d, v);
    }
    PollNowAndThen();
    const auto group = std::span(lookups_.data(), count);
    const double limit = plan_.upper + plan_.electrons - plan_.margin;
    for (PrefixLookup& t : group) t.lookup = inner_->StartLookup(limit - t.sum);
    for (PrefixLookup& t : group) inner_->FindBucket(t.lookup);
    for (PrefixLookup& t : group) t.upperStart = inner_->FinishLookup(t.lookup);
    for (const PrefixLookup& t : group) {
      counts_[d] = t.value;
      AnswerPrefix(t.sum, t.upperStart);
    }
  }
  if constexpr (kCounts) computed_ = SatAdd(computed_, plan_.ComputedAbove(d, runs));
}

template <bool kCounts>
bool TableWalk<kCounts>::InPlanRanges() const {
  bool in = true;
  for (int i = inner_->split(); i < kSlotCount; ++i)
    in &= counts_[i] >= plan_.min[i] && counts_[i] <= plan_.max[i];
  return in;
}

// One outer prefix (counts_[0..k-1]) with literal running sum `sum`;
// `upperStart` is LowerBound(upper + electrons - sum - margin): positions
// before it are surely <= upper.
template <bool kCounts>
void TableWalk<kCounts>::AnswerPrefix(double sum, size_t upperStart) {
  const Table& inner = *inner_;
  const int split = inner.split();
  const size_t n = inner.size();
  // Inner masses below these limits give a mass inside the window, give or
  // take the rounding that the margin covers.
  const double toUpper = plan_.upper + plan_.electrons - sum;
  const double toLower = plan_.lower + plan_.electrons - sum;

  // From `aboveStart` on the positions are surely above upper, before
  // `lowerStart` surely below lower.
  const uint64_t aboveUpper = inner.Coarse(toUpper + plan_.margin);
  size_t aboveStart = upperStart;
  while (aboveStart < n && inner.CoarseAt(aboveStart) <= aboveUpper) ++aboveStart;
  const uint64_t belowLower = inner.Coarse(toLower - plan_.margin);
  size_t lowerStart = upperStart;
  while (lowerStart > 0 && inner.CoarseAt(lowerStart - 1) >= belowLower) --lowerStart;

  if constexpr (kCounts) {
    // Combinations that go on close to the upper limit, settled literally:
    // the rows of those whose mass is <= upper.
    rowsGoingOnNearUpper_.clear();
    for (size_t p = upperStart; p < aboveStart; ++p) {
      const uint32_t id = inner.IdAt(p);
      if (!inner.GoesOn(id)) continue;
      inner.Decode(id, counts_);
      if (plan_.ContinueSum(sum, counts_, split) - plan_.electrons <= plan_.upper)
        rowsGoingOnNearUpper_.push_back(inner.RowOf(id));
    }
    std::sort(rowsGoingOnNearUpper_.begin(), rowsGoingOnNearUpper_.end());
  }

  inWindow_.clear();
  for (size_t p = lowerStart; p < aboveStart; ++p) {
    const uint32_t id = inner.IdAt(p);
    inner.Decode(id, counts_);
    if (filter_ && !InPlanRanges()) continue;
    const double mass = plan_.ContinueSum(sum, counts_, split) - plan_.electrons;
    if (mass >= plan_.lower && mass <= plan_.upper) {
      uint32_t row = 0;
      if constexpr (kCounts) row = inner.RowOf(id);
      inWindow_.push_back({id, row, static_cast<uint32_t>(p), 0, mass});
    }
  }
  if (!inWindow_.empty()) ReportInWindow(lowerStart, upperStart, aboveStart);

  if constexpr (kCounts) {
    computed_ = SatAdd(
        computed_, SatAdd(inner.rows(), inner.GoingOnBefore(upperStart) +
                                            static_cast<int64_t>(rowsGoingOnNearUpper_.size())));
  }
}

// Reports this prefix's combinations inside the window, in enumeration
// order. The "searched" value of one of them counts, besides the earlier
// prefixes, one combination for each earlier row of this prefix and the
// earlier rows' combinations that go on with mass <= upper.
template <bool kCounts>
void TableWalk<kCounts>::ReportInWindow(size_t lowerStart, size_t upperStart, size_t aboveStart) {
  if constexpr (kCounts) CountGoingOnInEarlierRows(lowerStart, upperStart, aboveStart);
  std::sort(inWindow_.begin(), inWindow_.end(),
            [](const InWindow& a, const InWindow& b) { return a.id < b.id; });
  const Table& inner = *inner_;
  for (int i = 0; i < inner.split(); ++i) table_[i].count = counts_[i];
  for (const InWindow& f : inWindow_) {
    inner.Decode(f.id, counts_);
    int64_t searched = 0;
    if constexpr (kCounts) {
      const auto nearUpper =
          std::lower_bound(rowsGoingOnNearUpper_.begin(), rowsGoingOnNearUpper_.end(), f.row) -
          rowsGoingOnNearUpper_.begin();
      const uint32_t column = f.id - f.row * inner.lastSize();
      searched = SatAdd(computed_, SatAdd(f.row, f.goingOnInEarlierRows + nearUpper + column + 1));
    }
    Candidate(searched);
    for (int i = inner.split(); i < kSlotCount; ++i) table_[i].count = counts_[i];
    Report(f.mass);
  }
}

// ---- The exact "searched" counts.
//
// For every combination found inside the window: the combinations that go
// on, of earlier rows, at positions before `upperStart` (surely <= upper).
// The table holds that count before the combination's own position; what
// lies between that position and `upperStart` (inside the band
// [lowerStart, aboveStart), near the window) is added or taken away.
template <bool kCounts>
void TableWalk<kCounts>::CountGoingOnInEarlierRows(size_t lowerStart, size_t upperStart,
                                                   size_t aboveStart) {
  if constexpr (kCounts) {
    const Table& inner = *inner_;
    const auto between = [&](const InWindow& f) {
      return std::pair{std::min<size_t>(f.position, upperStart),
                       std::max<size_t>(f.position, upperStart)};
    };
    const auto fromTable = [&](const InWindow& f, int64_t between) {
      return inner.GoingOnInEarlierRowsBefore(f.position) +
             (f.position <= upperStart ? between : -between);
    };
    if (aboveStart - lowerStart <= 64 || inWindow_.size() <= 2) {
      for (InWindow& f : inWindow_) {
        const auto [from, to] = between(f);
        int64_t count = 0;
        for (size_t p = from; p < to; ++p) {
          const uint32_t id = inner.IdAt(p);
          count += inner.GoesOn(id) && inner.RowOf(id) < f.row ? 1 : 0;
        }
        f.goingOnInEarlierRows = fromTable(f, count);
      }
      return;
    }
    // A wide band: rows in ascending order, combinations that go on entered
    // into a Fenwick tree over the band's positions before the combinations
    // of later rows are counted.
    bandGoingOn_.clear();
    for (size_t p = lowerStart; p < aboveStart; ++p) {
      const uint32_t id = inner.IdAt(p);
      if (inner.GoesOn(id))
        bandGoingOn_.push_back({inner.RowOf(id), static_cast<uint32_t>(p - lowerStart)});
    }
    std::sort(bandGoingOn_.begin(), bandGoingOn_.end());
    std::sort(inWindow_.begin(), inWindow_.end(),
              [](const InWindow& a, const InWindow& b) { return a.row < b.row; });
    bandTree_.assign(aboveStart - lowerStart + 1, 0);
    const auto prefix = [&](size_t end) {
      int64_t sum = 0;
      for (size_t i = end; i > 0; i &= i - 1) sum += bandTree_[i];
      return sum;
    };
    size_t entered = 0;
    for (InWindow& f : inWindow_) {
      for (; entered < bandGoingOn_.size() && bandGoingOn_[entered].first < f.row; ++entered) {
        for (size_t i = bandGoingOn_[entered].second + 1; i < bandTree_.size(); i += i & (0 - i))
          ++bandTree_[i];
      }
      const auto [from, to] = between(f);
      f.goingOnInEarlierRows = fromTable(f, prefix(to - lowerStart) - prefix(from - lowerStart));
    }
  } else {
    (void)lowerStart, (void)upperStart, (void)aboveStart;
  }
}

// A combination inside the window, its counts in counts_: with counts, its
// "searched" value; without, its place in enumeration order if asked for,
// after asking whether to stop, as the single search asks at each.
template <bool kCounts>
void TableWalk<kCounts>::Candidate(int64_t searched) {
  if constexpr (kCounts) {
    observer_.CandidateInWindow(searched);
  } else if (places_) {
    PollForStop(observer_);
    observer_.CandidateInWindow(plan_.PlaceOf(counts_));
  }
}

// The hit for the counts now in the table, if its RDB reaches the minimum.
// Without counts the walk asks whether to stop every 256 hits itself (the
// single search asks at every combination inside the window).
template <bool kCounts>
void TableWalk<kCounts>::Report(double mass) {
  const float rdb = CalcCombinationRdb(table_, params_);
  if (!(static_cast<double>(rdb) >= params_.minRdb)) return;
  observer_.HitFound(hits_, MakeHit(table_, params_, mass, rdb));
  ++hits_;
  if constexpr (!kCounts) {
    if ((++hitsSincePoll_ & 0xff) == 0) PollForStop(observer_);
  }
}

// Asks the observer whether to stop every so often, also where nothing
// comes inside the window for a long time.
template <bool kCounts>
void TableWalk<kCounts>::PollNowAndThen() {
  if ((++sincePoll_ & 0x3ff) == 0) PollForStop(observer_);
}

template class TableWalk<true>;
template class TableWalk<false>;

}  // namespace quorva::detail
