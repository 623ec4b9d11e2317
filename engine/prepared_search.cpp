// Prepared searches run a meet in the middle of their own, sharing its inner
// table between masses. A search that must report the exact "searched" and
// computed counts takes them from the enumeration order where its last slot
// holds one value (see EnumerationOrder), and runs the single search
// otherwise:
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

#include "engine/search_internal.h"
#include "engine/search_plan.h"

namespace quorva {
namespace {

constexpr int kLastSlot = kSlotCount - 1;
using detail::FirstValueWhere;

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

// The running sum after adding `count` of a slot, as CalcCombinationMass adds it.
double AddCount(double sum, int slot, int visited, int64_t count, double mass) {
  return count != 0 && slot < visited ? sum + static_cast<double>(count) * mass : sum;
}

// The largest magnitude a slot adds to a sum (counts of 0 add nothing,
// whatever the mass).
double Extent(int slot, int visited, int32_t min, int32_t max, double mass) {
  return std::max(std::fabs(AddCount(0.0, slot, visited, min, mass)),
                  std::fabs(AddCount(0.0, slot, visited, max, mass)));
}

// The inner combinations of one split under one ceiling, sorted by partial
// mass, with a coarse index into the sorted masses.
class InnerTable {
 public:
  double ceiling = 0.0;
  int split = kSlotCount;  // the first inner slot
  size_t budget = 0;       // the most entries it could have had
  bool couldGrow = false;  // a larger budget would give a larger table

  // Counts of inner combination `number` into counts[split..13].
  void Decode(uint32_t number, int32_t* counts) const {
    for (int i = kLastSlot; i >= split; --i) {
      const uint32_t size = sizes_[i];
      const uint32_t quotient = number / size;
      counts[i] = static_cast<int32_t>(mins_[i] + int64_t{number - quotient * size});
      number = quotient;
    }
  }

  size_t size() const { return entries_.size(); }
  uint32_t KeyAt(size_t p) const { return entries_[p].key; }
  uint32_t NumberAt(size_t p) const { return entries_[p].number; }

  // A coarse order key of a partial mass: Key(a) < Key(b) implies a < b, so
  // the positions whose key lies below Key(x) hold partial masses below x,
  // and those whose key lies above it partial masses above x.
  uint32_t Key(double x) const {
    if (!(x > keyLow_)) return 0;
    const double t = (x - keyLow_) * keyScale_;
    return t < 4294967295.0 ? static_cast<uint32_t>(t) : 4294967295u;
  }

  // The first position whose key is >= key.
  size_t LowerBound(uint32_t key) const {
    const auto b = static_cast<size_t>(uint64_t{key} >> bucketShift_);
    const Entry* first = entries_.data() + bucketStart_[b];
    const Entry* last = entries_.data() + bucketStart_[b + 1];
    const auto below = [](const Entry& e, uint32_t k) { return e.key < k; };
    return static_cast<size_t>(std::lower_bound(first, last, key, below) - entries_.data());
  }

  // Builds the table of slots split..13 over the given ranges, keeping the
  // combinations whose partial mass is at most `bound`. False when there
  // are more than `budget` of them, or their numbers do not fit in 32 bits.
  bool Build(int firstInner, const int32_t* mins, const int32_t* maxs, const double* masses,
             int visited, double bound, size_t expected) {
    split = firstInner;
    if (!NumbersFit(split, mins, maxs)) return false;
    for (int i = split; i < kSlotCount; ++i) {
      mins_[i] = mins[i];
      sizes_[i] = static_cast<uint32_t>(int64_t{maxs[i]} - mins[i] + 1);
    }
    entries_.reserve(expected);
    // The count that chose the split may differ from this one by a rounding.
    Walk walk{*this, mins, maxs, masses, visited, bound, budget + budget / 8, &entries_, {}, 0};
    if (!walk.Run()) return false;
    SortByKey(entries_);
    BuildBuckets();
    return true;
  }

  // About the number of combinations Build would keep, or more than
  // `limit` if it would keep more.
  static size_t Count(int firstInner, const int32_t* mins, const int32_t* maxs,
                      const double* masses, int visited, double bound, size_t limit) {
    if (!NumbersFit(firstInner, mins, maxs)) return limit + 1;
    InnerTable t;
    t.split = firstInner;
    Walk walk{t, mins, maxs, masses, visited, bound, limit, nullptr, {}, 0};
    return walk.Run() ? walk.kept : limit + 1;
  }

 private:
  // The inner combinations are numbered in loop order (slot 13 fastest).
  static bool NumbersFit(int split, const int32_t* mins, const int32_t* maxs) {
    uint64_t combinations = 1;
    for (int i = split; i < kSlotCount; ++i) {
      combinations *= static_cast<uint64_t>(int64_t{maxs[i]} - mins[i] + 1);
      if (combinations > uint64_t{1} << 32) return false;
    }
    return true;
  }

  struct Entry {
    uint32_t key;
    uint32_t number;
  };

  // Radix sort by key, 11 bits at a time from the lowest; stable, so that
  // equal keys stay in loop order. Passes in which every key has the same
  // digit are skipped.
  static void SortByKey(std::vector<Entry>& entries) {
    std::vector<Entry> scratch;
    scratch.resize(entries.size());
    std::vector<size_t> histogram(2049);
    for (int shift = 0; shift < 32; shift += 11) {
      std::fill(histogram.begin(), histogram.end(), 0);
      for (const Entry& e : entries) ++histogram[((e.key >> shift) & 0x7ff) + 1];
      if (*std::max_element(histogram.begin() + 1, histogram.end()) == entries.size()) continue;
      for (size_t b = 0; b < 2048; ++b) histogram[b + 1] += histogram[b];
      for (const Entry& e : entries) scratch[histogram[(e.key >> shift) & 0x7ff]++] = e;
      entries.swap(scratch);
    }
  }

  // Enumerates the inner combinations in loop order; a subtree whose
  // lightest combination exceeds the bound is skipped, and so is the run of
  // values after the first such one.
  struct Walk {
    InnerTable& table;
    const int32_t* mins;
    const int32_t* maxs;
    const double* masses;
    int visited;
    double bound;
    size_t limit;
    std::vector<Entry>* out;
    double lightestRest[kSlotCount + 1];
    size_t kept;

    bool Run() {
      lightestRest[kSlotCount] = 0.0;
      for (int i = kLastSlot; i >= table.split; --i)
        lightestRest[i] = AddCount(lightestRest[i + 1], i, visited, mins[i], masses[i]);
      // A subtree is skipped only when it surely lies above the bound.
      slack = (std::fabs(bound) + std::fabs(lightestRest[table.split])) * 0x1p-40 + 0x1p-1000;
      for (int i = table.split; i < kSlotCount; ++i)
        slack += Extent(i, visited, mins[i], maxs[i], masses[i]) * 0x1p-40;
      // Keys spread over the partial masses from the lightest to the bound.
      table.keyLow_ = lightestRest[table.split] - slack;
      const double span = bound - table.keyLow_;
      table.keyScale_ = span > 0.0 && span < 1e300 ? 4294967296.0 / span : 0.0;
      lastVarying = table.split;
      for (int i = table.split; i < kSlotCount; ++i)
        if (mins[i] != maxs[i]) lastVarying = i;
      return Descend(table.split, 0.0, 0);
    }

    bool Descend(int i, double sum, uint32_t number) {
      const auto fits = [&](int64_t v) {
        return AddCount(sum, i, visited, v, masses[i]) + lightestRest[i + 1] - slack <= bound;
      };
      const int64_t end = FirstValueWhere(mins[i], maxs[i], [&](int64_t v) { return !fits(v); });
      if (!out && i == lastVarying) {
        // Counting only, and the slots after this one have a single value:
        // about one combination for each value that fits.
        kept += static_cast<size_t>(end - mins[i]);
        return kept <= limit;
      }
      const uint64_t size = static_cast<uint64_t>(int64_t{maxs[i]} - mins[i] + 1);
      for (int64_t v = mins[i]; v < end; ++v) {
        const double s = AddCount(sum, i, visited, v, masses[i]);
        const auto n = static_cast<uint32_t>(number * size + static_cast<uint64_t>(v - mins[i]));
        if (i < kLastSlot) {
          if (!Descend(i + 1, s, n)) return false;
          continue;
        }
        if (!(s <= bound)) continue;
        if (++kept > limit) return false;
        if (out) out->push_back({table.Key(s), n});
      }
      return true;
    }

    double slack = 0.0;
    int lastVarying = kLastSlot;
  };

  void BuildBuckets() {
    const size_t n = entries_.size();
    bucketShift_ = 0;
    while (bucketShift_ < 32 && (uint64_t{1} << (32 - bucketShift_)) > n / 4 + 1) ++bucketShift_;
    const size_t buckets = static_cast<size_t>((uint64_t{1} << 32) >> bucketShift_);
    bucketStart_.assign(buckets + 1, static_cast<uint32_t>(n));
    size_t b = 0;
    for (size_t p = 0; p < n; ++p) {
      const auto bp = static_cast<size_t>(uint64_t{entries_[p].key} >> bucketShift_);
      while (b <= bp) bucketStart_[b++] = static_cast<uint32_t>(p);
    }
  }

  int32_t mins_[kSlotCount] = {};
  uint32_t sizes_[kSlotCount] = {};
  double keyLow_ = 0.0;
  double keyScale_ = 0.0;
  std::vector<Entry> entries_;
  std::vector<uint32_t> bucketStart_;
  int bucketShift_ = 0;
};

// Saturating truncation of a cap, so that a larger ceiling never gives a
// smaller range.
int32_t CapForCeiling(double ceiling, double mass) {
  const double q = std::trunc(ceiling / mass);
  if (!(q < 2147483647.0)) return std::numeric_limits<int32_t>::max();
  if (q < -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(q);
}

// One search over an inner table that covers it, bounded by the single
// search's plan: its hits, and with exact counts the "searched" value of
// every combination inside the window (where every row computes one, see
// SearchPlan::PlaceOf), asking at each whether to stop, as the single
// search does.
class HitWalk {
 public:
  HitWalk(const InnerTable& inner, const detail::SearchPlan& plan, ElementSlotTable& table,
          const SearchParameters& params, SearchObserver& observer, bool exactCounts)
      : inner_(inner),
        plan_(plan),
        table_(table),
        params_(params),
        observer_(observer),
        exactCounts_(exactCounts) {}

  int64_t Run() {
    Outer(0, 0.0);
    return hits_;
  }
  int64_t Hits() const { return hits_; }

 private:
  void Outer(int d, double sum) {
    if (d == inner_.split) {
      Prefix(sum);
      return;
    }
    const detail::SearchPlan::ValueRuns runs = plan_.SplitValues(d, sum);
    for (int64_t v = runs.reaching; v < runs.above; ++v) {
      counts_[d] = static_cast<int32_t>(v);
      Outer(d + 1, plan_.SumWith(sum, d, v));
    }
  }

  // One outer prefix: the inner combinations near the window, settled with
  // the literal sum, reported in loop order.
  void Prefix(double sum) {
    PollNowAndThen();
    const int k = inner_.split;
    const double from = plan_.lower + plan_.electrons - sum - plan_.margin;
    const double to = plan_.upper + plan_.electrons - sum + plan_.margin;
    found_.clear();
    const uint32_t last = inner_.Key(to);
    for (size_t p = inner_.LowerBound(inner_.Key(from));
         p < inner_.size() && inner_.KeyAt(p) <= last; ++p) {
      const uint32_t number = inner_.NumberAt(p);
      inner_.Decode(number, counts_);
      bool inRange = true;
      for (int i = k; i < kSlotCount; ++i) inRange &= counts_[i] <= plan_.max[i];
      if (!inRange) continue;
      const double mass = plan_.ContinueSum(sum, counts_, k) - plan_.electrons;
      if (mass >= plan_.lower && mass <= plan_.upper) found_.push_back({number, mass});
    }
    if (found_.empty()) return;
    std::sort(found_.begin(), found_.end(),
              [](const Found& a, const Found& b) { return a.number < b.number; });
    for (int i = 0; i < k; ++i) table_[i].count = counts_[i];
    for (const Found& f : found_) {
      inner_.Decode(f.number, counts_);
      for (int i = k; i < kSlotCount; ++i) table_[i].count = counts_[i];
      if (exactCounts_) {
        detail::PollForStop(observer_);
        observer_.CandidateInWindow(plan_.PlaceOf(counts_));
      }
      const float rdb = CalcCombinationRdb(table_, params_);
      if (!(static_cast<double>(rdb) >= params_.minRdb)) continue;
      observer_.HitFound(hits_, detail::MakeHit(table_, params_, f.mass, rdb));
      ++hits_;
      PollNowAndThen();
    }
  }

  // Asks the observer whether to stop every 256 prefixes or hits: a stop is
  // heard within a millisecond or so, whether hits come or not.
  void PollNowAndThen() {
    if ((++sincePoll_ & 0xff) == 0) detail::PollForStop(observer_);
  }

  struct Found {
    uint32_t number;
    double mass;
  };

  const InnerTable& inner_;
  const detail::SearchPlan& plan_;
  ElementSlotTable& table_;
  const SearchParameters& params_;
  SearchObserver& observer_;
  const bool exactCounts_;
  int32_t counts_[kSlotCount] = {};
  std::vector<Found> found_;
  int64_t hits_ = 0;
  uint32_t sincePoll_ = 0;
};

// Passes everything on except the "searched" counts, and counts the hits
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
  std::shared_ptr<const InnerTable> TableFor(double needed) {
    if (!(needed < 1e300)) return nullptr;
    double ceiling = 1.0;
    if (needed > 1.0) {
      ceiling = std::ldexp(1.0, std::ilogb(needed));
      if (ceiling < needed) ceiling *= 2.0;
    }
    const std::lock_guard lock(mutex_);
    const int64_t before = tables == Tables::SmallFromTheFirst ? 0 : kSearchesBeforeTables;
    if (++searches_ <= before) return nullptr;
    const size_t budget =
        tables == Tables::SmallFromTheFirst
            ? kEntriesPerSearch
            : std::min(kMaxInnerEntries,
                       static_cast<size_t>(searches_ - before) * kEntriesPerSearch);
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
  std::shared_ptr<const InnerTable> Build(double ceiling, size_t budget) const {
    int32_t mins[kSlotCount], maxs[kSlotCount];
    double masses[kSlotCount];
    for (int i = 0; i < kSlotCount; ++i) {
      const ElementSlot& s = table_[i];
      mins[i] = s.minCount;
      maxs[i] = s.maxCount;
      masses[i] = s.exactMass;
      if (i < visited_ && s.maxCount != 0)
        maxs[i] = std::min(maxs[i], CapForCeiling(ceiling, masses[i]));
      if (maxs[i] < mins[i]) return nullptr;  // no search under this ceiling finds anything here
    }
    // Partial masses of the inner slots up to this bound can complete an
    // outer prefix to a mass under the ceiling.
    const auto boundFor = [&](int split) {
      double lightestOuter = 0.0, magnitude = 0.0;
      for (int i = 0; i < kSlotCount; ++i) {
        if (i < split) lightestOuter = AddCount(lightestOuter, i, visited_, mins[i], masses[i]);
        magnitude += Extent(i, visited_, mins[i], maxs[i], masses[i]);
      }
      return ceiling - lightestOuter + (magnitude + ceiling + std::fabs(lightestOuter)) * 0x1p-40 +
             0x1p-1000;
    };
    int best = -1;
    size_t entries = 0;
    bool couldGrow = false;
    for (int k = kLastSlot; k >= 0; --k) {
      // A slot of one value moves the bound by what it adds.
      if (best < 0 || mins[k] != maxs[k]) {
        const size_t count =
            InnerTable::Count(k, mins, maxs, masses, visited_, boundFor(k), budget);
        if (count > budget) {
          couldGrow = budget < kMaxInnerEntries;
          break;
        }
        entries = count;
      }
      best = k;
    }
    if (best < 0) return nullptr;
    auto table = std::make_shared<InnerTable>();
    table->ceiling = ceiling;
    table->budget = budget;
    table->couldGrow = couldGrow;
    if (!table->Build(best, mins, maxs, masses, visited_, boundFor(best), entries)) return nullptr;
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
  std::vector<std::shared_ptr<const InnerTable>> tables_;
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
  std::shared_ptr<const InnerTable> inner;
  // The walk needs a mass known to be monotone and a finite charge; its
  // exact counts, a search in which every row computes one combination.
  if (!anyEmpty && (!exactCounts || plan.EveryRowComputesOne()) &&
      plan.Prepare(kSlotCount) && std::isfinite(plan.electrons)) {
    inner = shared_->TableFor(std::max(window.upper, window.upper + plan.electrons));
  }
  // The exact counts of any other search are the single search's.
  if (exactCounts && !inner) return RunCompositionSearchInWindow(table, params, window, observer);

  observer.SearchStarted();
  int64_t hits = 0;
  if (inner) {
    // A stop asked for by the observer ends the search where it is.
    HitWalk walk(*inner, plan, table, params, observer, exactCounts);
    try {
      hits = walk.Run();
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
