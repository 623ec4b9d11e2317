// Prepared searches run the single search's meet in the middle (the same
// plan, inner table type and walk, see fast_search.cpp and table_walk.h)
// without its counts, sharing inner tables between masses. A search that must report the exact
// "searched" and computed counts takes them from the enumeration order where its last slot holds
// one value (see SearchPlan::PlaceOf), and runs the single search otherwise:
//
// The slots are split into outer slots 0..k-1 and inner slots k..13. An
// inner table holds every inner combination whose partial mass (summed from
// 0 in slot order) is at most a ceiling minus the lightest outer prefix,
// with the ranges capped as a search with that ceiling as its upper limit
// caps them, sorted by partial mass. A search whose upper limit (with and
// without the electrons) lies under the ceiling finds in it every inner
// combination that can complete one of its outer prefixes to a mass inside
// its window: those outside its own capped ranges are skipped, and every
// candidate near the window is settled with the literal summation, as the
// fast search does (see fast_search.cpp), so hits and masses are the literal
// ones bit for bit. Ceilings are powers of two; each table is built on first
// use and kept, and a search takes the smallest table that covers it.
//
// Combinations are reported in enumeration order: outer prefixes in loop
// order, and the combinations of one prefix sorted by their inner number,
// which counts in loop order. Anything the table cannot serve (masses that
// are not finite or negative, ranges whose table would not fit in memory)
// runs the single search's enumeration.

#include "engine/prepared_search.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/inner_table.h"
#include "engine/search_internal.h"
#include "engine/search_plan.h"
#include "engine/table_walk.h"

namespace quorva {
namespace {

constexpr int kLastSlot = kSlotCount - 1;

// Largest inner table: 8 bytes an entry, so at most 16 MB (32 MB while it
// is sorted).
constexpr size_t kMaxInnerEntries = size_t{1} << 21;

// A table grows with the searches it serves: the first few run the single
// search's enumeration, then each may add this many entries, so that a
// table never costs much more to build than the searches it speeds up. The
// few searches of one request share tables of that many entries from the
// first search on.
constexpr int64_t kSearchesBeforeTables = 4;
constexpr size_t kEntriesPerSearch = size_t{1} << 14;

using Table = detail::InnerTable<false>;

// A table shared between searches: its ceiling, and how it could grow.
struct SharedTable {
  Table inner;
  double ceiling = 0.0;
  size_t budget = 0;       // the most entries it could have had
  bool couldGrow = false;  // a larger budget would give a larger table
};

// Saturating truncation of a cap, so that a larger ceiling never gives a
// smaller range.
int32_t CapForCeiling(double ceiling, double mass) {
  const double q = std::trunc(ceiling / mass);
  if (!(q < 2147483647.0)) return std::numeric_limits<int32_t>::max();
  if (q < -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(q);
}

// Passes everything on except the "searched" counts (stop and progress
// too), and counts the hits
// for a search that stops early. Like the single search, it asks whether to
// stop as combinations come inside the window (every 256th here), where the
// walk's own polls may be far apart.
class WithoutCounts : public SearchObserver {
 public:
  explicit WithoutCounts(SearchObserver& to) : to_(to) {}
  void SearchStarted() override { to_.SearchStarted(); }
  void CandidateInWindow(int64_t) override { PollNowAndThen(); }
  void HitFound(int64_t hitIndex, const CompositionHit& hit) override {
    to_.HitFound(hitIndex, hit);
    ++hits_;
    PollNowAndThen();
  }
  void NoMatches() override { to_.NoMatches(); }
  void SearchFinished(int64_t hits) override { to_.SearchFinished(hits); }
  bool ShouldStop() override { return to_.ShouldStop(); }
  void Progress(double fraction) override { to_.Progress(fraction); }
  int64_t Hits() const { return hits_; }

 private:
  void PollNowAndThen() {
    if ((++sincePoll_ & 0xff) == 0) detail::PollForStop(to_);
  }

  SearchObserver& to_;
  int64_t hits_ = 0;
  uint32_t sincePoll_ = 0;
};

}  // namespace

// The inner tables built so far, by ceiling.
class PreparedSearch::Shared {
 public:
  Shared(const ElementSlotTable& table, const SearchParameters& base, Tables tables)
      : tables(tables), table_(table), visited_(VisitedSlotCount(base)) {}

  const Tables tables;

  // The smallest table whose ceiling is at least `needed`, built or grown
  // as the number of searches allows; null where the single search's
  // enumeration is to run.
  std::shared_ptr<const SharedTable> TableFor(double needed) {
    if (!(needed < 1e300)) return nullptr;
    double ceiling = 1.0;
    if (needed > 1.0) {
      ceiling = std::ldexp(1.0, std::ilogb(needed));
      if (ceiling < needed) ceiling *= 2.0;
    }
    const std::lock_guard lock(mutex_);
    const int64_t before = tables == Tables::SmallFromTheFirst ? 0 : kSearchesBeforeTables;
    if (++searches_ <= before) return nullptr;
    const size_t budget = tables == Tables::SmallFromTheFirst
                              ? kEntriesPerSearch
                              : std::min(kMaxInnerEntries, static_cast<size_t>(searches_ - before) *
                                                               kEntriesPerSearch);
    for (auto& t : tables_) {
      if (t->ceiling < needed) continue;
      if (t->couldGrow && budget >= 2 * t->budget) {
        if (auto grown = Build(t->ceiling, budget)) t = grown;
      }
      return t;
    }
    for (const Failure& f : failures_) {
      if (ceiling >= f.ceiling && budget <= f.budget) return nullptr;
    }
    auto built = Build(ceiling, budget);
    if (!built) {
      failures_.push_back({ceiling, budget});
      return nullptr;
    }
    tables_.push_back(built);
    std::sort(tables_.begin(), tables_.end(),
              [](const auto& a, const auto& b) { return a->ceiling < b->ceiling; });
    return built;
  }

 private:
  // The ranges as a search whose upper limit is `ceiling` caps them (never
  // lower), and the largest inner table within the budget.
  std::shared_ptr<const SharedTable> Build(double ceiling, size_t budget) const {
    detail::InnerRanges ranges;
    ranges.visited = visited_;
    for (int i = 0; i < kSlotCount; ++i) {
      const ElementSlot& s = table_[i];
      ranges.min[i] = s.minCount;
      ranges.max[i] = s.maxCount;
      ranges.mass[i] = s.exactMass;
      if (i < visited_ && s.maxCount != 0)
        ranges.max[i] = std::min(ranges.max[i], CapForCeiling(ceiling, ranges.mass[i]));
      // No search under this ceiling finds anything here.
      if (ranges.max[i] < ranges.min[i]) return nullptr;
    }
    // Partial masses of the inner slots up to this bound can complete an
    // outer prefix to a mass under the ceiling.
    const auto boundFor = [&](int split) {
      double lightestOuter = 0.0, magnitude = 0.0;
      for (int i = 0; i < kSlotCount; ++i) {
        if (i < split) lightestOuter = ranges.Add(lightestOuter, i, ranges.min[i]);
        magnitude += std::max(std::fabs(ranges.Add(0.0, i, ranges.min[i])),
                              std::fabs(ranges.Add(0.0, i, ranges.max[i])));
      }
      return ceiling - lightestOuter + (magnitude + ceiling + std::fabs(lightestOuter)) * 0x1p-40 +
             0x1p-1000;
    };
    int best = -1;
    size_t entries = 0;
    bool couldGrow = false;
    for (int k = kLastSlot; k >= 0; --k) {
      // A slot of one value moves the bound by what it adds.
      if (best < 0 || ranges.min[k] != ranges.max[k]) {
        ranges.split = k;
        const size_t count = Table::CountUpTo(ranges, boundFor(k), budget);
        if (count > budget) {
          couldGrow = budget < kMaxInnerEntries;
          break;
        }
        entries = count;
      }
      best = k;
    }
    if (best < 0) return nullptr;
    ranges.split = best;
    auto table = std::make_shared<SharedTable>();
    table->ceiling = ceiling;
    table->budget = budget;
    table->couldGrow = couldGrow;
    // The count that chose the split may differ from the kept one by a rounding.
    if (!table->inner.Build(ranges, boundFor(best), budget + budget / 8, entries)) return nullptr;
    return table;
  }

  struct Failure {
    double ceiling;
    size_t budget;
  };

  const ElementSlotTable table_;
  const int visited_;
  std::mutex mutex_;
  int64_t searches_ = 0;
  std::vector<std::shared_ptr<const SharedTable>> tables_;
  std::vector<Failure> failures_;  // no table within this budget from this ceiling on
};

PreparedSearch::PreparedSearch(const ElementSlotTable& table, const SearchParameters& base,
                               Tables tables)
    : table_(table), base_(base), shared_(std::make_unique<Shared>(table, base, tables)) {}

PreparedSearch::~PreparedSearch() = default;

SearchParameters PreparedSearch::ParametersFor(double measuredMass, double toleranceMmu,
                                               double charge) const {
  SearchParameters params = base_;
  params.measuredMass = measuredMass;
  params.toleranceMmu = toleranceMmu;
  params.charge = charge;
  return params;
}

SearchOutcome PreparedSearch::Run(double measuredMass, double toleranceMmu, double charge,
                                  SearchObserver& observer, bool exactCounts) const {
  const SearchParameters params = ParametersFor(measuredMass, toleranceMmu, charge);
  return RunInWindow(params, ComputeMassWindow(params), observer, exactCounts);
}

SearchOutcome PreparedSearch::RunInWindow(const SearchParameters& params, const MassWindow& window,
                                          SearchObserver& observer, bool exactCounts) const {
  ElementSlotTable table = table_;
  CapSlotRanges(table, params, window.upper);
  detail::SearchPlan plan(table, params, window);
  const bool anyEmpty = plan.AnyRangeEmpty();
  std::shared_ptr<const SharedTable> inner;
  // The walk needs a mass known to be monotone and a finite charge; its
  // exact counts, a search in which every row computes one combination.
  if (!anyEmpty && (!exactCounts || plan.EveryRowComputesOne()) && plan.Prepare(kSlotCount) &&
      std::isfinite(plan.electrons)) {
    inner = shared_->TableFor(std::max(window.upper, window.upper + plan.electrons));
  }
  // The exact counts of any other search are the single search's.
  if (exactCounts && !inner) return RunCompositionSearchInWindow(table, params, window, observer);

  observer.SearchStarted();
  int64_t hits = 0;
  if (inner) {
    // A stop asked for by the observer ends the search where it is.
    detail::TableWalk<false> walk(plan, &inner->inner, table, params, observer, exactCounts);
    try {
      hits = walk.Walk(0, 0.0, nullptr, {}).hits;
    } catch (const detail::SearchStop&) {
      observer.SearchStoppedEarly(walk.Hits());
      return {walk.Hits(), exactCounts ? 0 : -1, true};
    }
  } else if (!anyEmpty) {
    WithoutCounts withoutCounts(observer);
    try {
      hits = detail::EnumerateFast(table, params, window, withoutCounts).hits;
    } catch (const detail::SearchStop&) {
      observer.SearchStoppedEarly(withoutCounts.Hits());
      return {withoutCounts.Hits(), -1, true};
    }
  }
  if (hits == 0) observer.NoMatches();
  observer.SearchFinished(hits);
  return {hits, exactCounts ? plan.Combinations() : -1};
}

}  // namespace quorva
