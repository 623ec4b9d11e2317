// The default search strategy: the same notifications, hits and counts as the
// fourteen nested loops, without visiting every combination.
//
// Why this works. With every exact mass >= 0 and finite, the mass that
// CalcCombinationMass computes is non-decreasing in each count, in floating
// point too: count x mass is rounded monotonically, and so is every addition
// of the running sum. Hence
//   - along slot 13's loop the mass only grows: a row (a choice of slots 0..12)
//     computes every slot-13 value whose mass is <= upper, plus the first one
//     above it if there is one. Its computed count is 1 + (the number of its
//     combinations, the last slot-13 value excepted, whose mass is <= upper);
//   - the combinations inside the window are exactly those with
//     lower <= mass <= upper: none of them lies behind an early exit;
//   - the lightest and the heaviest combination below a prefix bound the
//     whole subtree, so subtrees outside the window are counted, not visited.
//
// Meet in the middle. The slots are split into outer slots 0..k-1 and inner
// slots k..13. The partial masses of all inner combinations are computed
// once and sorted. Each outer prefix that may reach the window is then
// answered by one search in that sorted table: how many of its combinations
// the literal loops compute, and which lie in the window. The "searched"
// value of a combination in the window needs the count of computed
// combinations of earlier rows of the same prefix, a two-sided count (earlier
// in enumeration order, mass <= upper). The table holds that count for the
// combination's own mass, computed once; only the few combinations between
// its mass and the prefix's limit, all close to the window, are looked at.
//
// Exactness. Outer partial sum + inner partial sum may differ from the
// literal slot-order sum in the last bits. Every inner combination whose
// approximate mass lies within a safe margin of a window limit is settled
// with the literal summation, so every decision and every reported mass is
// the literal one, bit for bit.
//
// Runs of values. Along any slot's loop the subtree's lightest and heaviest
// masses only grow, so the values whose subtree lies wholly below the window
// come first and those wholly above it last; both runs are found by halving
// and counted in closed form, so a range of two billion values costs a few
// dozen steps. A slot-13 range too large for any inner table is answered
// the same way, row by row, without a table.
//
// Negative counts (negative minimums) keep all of this true. Anything outside
// these assumptions (a negative or non-finite mass in a slot that can hold a
// non-zero count, a window that is not finite, sums that could overflow) runs
// the literal enumeration instead. An infinite or undefined charge makes
// every mass the same and is counted directly.
//
// The parts below, in order: the plan (the ranges, the preconditions, the
// split), the inner table, the outer walk with the exact "searched" counts,
// and the walk on several cores.

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <utility>
#include <vector>

#include "engine/fast_search_tuning.h"
#include "engine/search_plan.h"
#include "engine/search_internal.h"

namespace quorva::detail {
namespace {

constexpr uint64_t kIdMask = (uint64_t{1} << kIdBits) - 1;

// Division of inner combination numbers (< 2^32) by a range size, without a
// division instruction: q = (n x ceil(2^64 / d)) >> 64 is exact for every
// 32-bit n and d >= 2 (Lemire, Kaser, Kurz, "Faster remainder by direct
// computation", 2019).
class Divisor {
 public:
  Divisor() = default;
  explicit Divisor(uint32_t d) : d_(d), magic_(d > 1 ? ~uint64_t{0} / d + 1 : 0) {}
  uint32_t Quotient(uint32_t n) const {
    __extension__ using Wide = unsigned __int128;
    return d_ == 1 ? n : static_cast<uint32_t>((static_cast<Wide>(magic_) * n) >> 64);
  }
  uint32_t divisor() const { return d_; }

 private:
  uint32_t d_ = 1;
  uint64_t magic_ = 0;
};

// ---------------------------------------------------------------------------
// The inner table: every combination of slots split..13, sorted by partial
// mass, with the counts the exact "searched" values need.
//
// Inner combinations are numbered in enumeration order (slot 13 fastest).
// A row is an inner combination without slot 13. A combination "goes on"
// when its slot-13 count is not the last of its range: its row computes the
// next combination too. A row computes one combination more than its
// combinations that go on with mass <= upper.

class InnerTable {
 public:
  explicit InnerTable(const SearchPlan& plan) : plan_(plan) { Build(); }

  size_t size() const { return entries_.size(); }
  int split() const { return plan_.split; }
  int64_t rows() const { return rows_; }
  uint32_t lastSize() const { return lastSize_; }

  // Writes the counts of inner combination `id` into counts[split..13].
  void Decode(uint32_t id, int32_t* counts) const {
    for (int i = kLastSlot; i >= plan_.split; --i) {
      const uint32_t quotient = divisors_[i].Quotient(id);
      counts[i] =
          static_cast<int32_t>(plan_.min[i] + int64_t{id - quotient * divisors_[i].divisor()});
      id = quotient;
    }
  }
  uint32_t RowOf(uint32_t id) const { return divisors_[kLastSlot].Quotient(id); }
  bool GoesOn(uint32_t id) const {
    return id - divisors_[kLastSlot].Quotient(id) * lastSize_ != lastSize_ - 1;
  }

  uint32_t IdAt(size_t p) const { return static_cast<uint32_t>(entries_[p].key & kIdMask); }
  uint64_t CoarseAt(size_t p) const { return entries_[p].key >> kIdBits; }
  // Combinations that go on, at positions before p (p <= size).
  uint32_t GoingOnBefore(size_t p) const {
    return p < entries_.size() ? entries_[p].goingOnBefore : goingOnTotal_;
  }
  // ... of them those in an earlier row than the combination at p.
  uint32_t GoingOnInEarlierRowsBefore(size_t p) const {
    return entries_[p].goingOnInEarlierRowsBefore;
  }

  // Coarse order key of a mass: its bits turned so that unsigned order is
  // numeric order, without the lowest kIdBits bits. Monotone, so
  // Coarse(a) < Coarse(b) implies a < b: the table's order is exact enough to
  // tell what is surely below a limit and what surely above; whatever shares
  // a limit's coarse key is settled literally.
  static uint64_t Coarse(double mass) {
    const auto bits = std::bit_cast<uint64_t>(mass);
    return (bits >> 63 ? ~bits : bits | (uint64_t{1} << 63)) >> kIdBits;
  }

  // The first position whose coarse key is >= that of x: every position
  // before it holds a mass < x. In three steps, so that several lookups can
  // be interleaved: the bucket's range, then the search within it.
  struct Lookup {
    uint64_t key;  // the coarse key, shifted into place
    size_t first, last;
  };
  Lookup StartLookup(double x) const {
    const uint64_t c = Coarse(x);
    if (c <= CoarseAt(0)) return {0, 0, 0};
    const size_t n = entries_.size();
    if (c > CoarseAt(n - 1)) return {0, n, n};
    const size_t b = BucketOf(c);
    __builtin_prefetch(&bucketStart_[b]);
    return {c << kIdBits, b, 0};
  }
  void FindBucket(Lookup& l) const {
    if (l.key == 0) return;
    const size_t b = l.first;
    l.first = bucketStart_[b];
    l.last = bucketStart_[b + 1];
    __builtin_prefetch(&entries_[l.first + (l.last - l.first) / 2]);
  }
  size_t FinishLookup(const Lookup& l) const {
    if (l.key == 0 || l.first == l.last) return l.first;
    // Binary search without branches: which half to take is as good as random.
    const Entry* base = entries_.data() + l.first;
    for (size_t n = l.last - l.first; n > 1; n -= n / 2) {
      base = base[n / 2].key < l.key ? base + n / 2 : base;
    }
    return static_cast<size_t>(base - entries_.data()) + (base->key < l.key ? 1 : 0);
  }
  size_t LowerBound(double x) const {
    Lookup l = StartLookup(x);
    FindBucket(l);
    return FinishLookup(l);
  }

 private:
  struct Entry {
    uint64_t key;                         // coarse key << kIdBits | combination number
    uint32_t goingOnBefore;               // combinations that go on, at earlier positions
    uint32_t goingOnInEarlierRowsBefore;  // ... of them those in an earlier row
  };

  void Build() {
    const int split = plan_.split;
    lastSize_ = static_cast<uint32_t>(plan_.size[kLastSlot]);
    for (int i = split; i < kSlotCount; ++i)
      divisors_[i] = Divisor(static_cast<uint32_t>(plan_.size[i]));
    rows_ = 1;
    for (int i = split; i < kLastSlot; ++i) rows_ *= plan_.size[i];
    const auto n = static_cast<size_t>(rows_ * lastSize_);

    // One 64-bit word per inner combination: the coarse order key of its
    // partial mass above, its number below. Sorting the words sorts by
    // coarse mass, then in enumeration order.
    std::vector<uint64_t> keys(n);
    int32_t counts[kSlotCount] = {};
    for (int i = split; i < kSlotCount; ++i) counts[i] = plan_.min[i];
    for (size_t id = 0; id < n; ++id) {
      keys[id] = Coarse(plan_.ContinueSum(0.0, counts, split)) << kIdBits | id;
      // Next combination; a count at its maximum wraps to the minimum before
      // it is incremented, so a maximum of INT32_MAX never overflows.
      int i = kLastSlot;
      for (; i >= split && counts[i] == plan_.max[i]; --i) counts[i] = plan_.min[i];
      if (i >= split) ++counts[i];
    }
    // Radix sort on the coarse key, 11 bits at a time from the lowest; stable,
    // and the numbers below are already in order.
    {
      std::vector<uint64_t> scratch(n);
      std::vector<uint32_t> histogram(2049);
      for (int shift = kIdBits; shift < 64; shift += 11) {
        std::fill(histogram.begin(), histogram.end(), 0u);
        for (uint64_t k : keys) ++histogram[((k >> shift) & 0x7ff) + 1];
        if (*std::max_element(histogram.begin() + 1, histogram.end()) == n) continue;  // all alike
        for (size_t b = 0; b < 2048; ++b) histogram[b + 1] += histogram[b];
        for (uint64_t k : keys) scratch[histogram[(k >> shift) & 0x7ff]++] = k;
        keys.swap(scratch);
      }
    }

    // The counts that a prefix needs at its limit's position and at the
    // positions of its combinations inside the window, kept beside the key
    // so that they come with the cache line the lookup reads anyway (a sweep
    // in mass order with a Fenwick tree over rows).
    entries_.resize(n);
    std::vector<uint32_t> tree(lastSize_ > 1 ? static_cast<size_t>(rows_) + 1 : 0, 0);
    uint32_t goingOn = 0;
    for (size_t p = 0; p < n; ++p) {
      Entry& e = entries_[p];
      e.key = keys[p];
      e.goingOnBefore = goingOn;
      e.goingOnInEarlierRowsBefore = 0;
      if (tree.empty()) continue;  // no combination goes on
      const uint32_t id = IdAt(p);
      const uint32_t row = RowOf(id);
      for (size_t i = row; i > 0; i &= i - 1) e.goingOnInEarlierRowsBefore += tree[i];
      if (!GoesOn(id)) continue;
      ++goingOn;
      for (size_t i = row + 1; i < tree.size(); i += i & (0 - i)) ++tree[i];
    }
    goingOnTotal_ = goingOn;

    BuildBuckets();
  }

  // A coarse index into the sorted keys, so that a lookup touches a couple
  // of cache lines instead of twenty.
  size_t BucketOf(uint64_t coarse) const { return (coarse - CoarseAt(0)) >> bucketShift_; }

  void BuildBuckets() {
    const size_t n = entries_.size();
    const uint64_t span = CoarseAt(n - 1) - CoarseAt(0);
    const uint64_t wanted = std::max<size_t>(1, n / 8);
    bucketShift_ = 0;
    while ((span >> bucketShift_) >= wanted) ++bucketShift_;
    bucketStart_.assign(static_cast<size_t>(span >> bucketShift_) + 2, static_cast<uint32_t>(n));
    size_t b = 0;
    for (size_t p = 0; p < n; ++p) {
      const size_t bp = BucketOf(CoarseAt(p));
      while (b <= bp) bucketStart_[b++] = static_cast<uint32_t>(p);
    }
  }

  const SearchPlan& plan_;
  Divisor divisors_[kSlotCount];
  uint32_t lastSize_ = 1;
  int64_t rows_ = 1;
  std::vector<Entry> entries_;
  uint32_t goingOnTotal_ = 0;
  std::vector<uint32_t> bucketStart_;
  int bucketShift_ = 0;
};

// ---------------------------------------------------------------------------
// The outer walk: the outer slots in enumeration order, runs of values that
// cannot reach the window counted in closed form, every other prefix
// answered from the inner table (or, without one, slot 13 by arithmetic).

class OuterWalk {
 public:
  OuterWalk(const SearchPlan& plan, const InnerTable* inner, ElementSlotTable& table,
            const SearchParameters& params, SearchObserver& observer)
      : plan_(plan), inner_(inner), table_(table), params_(params), observer_(observer) {}

  // The whole walk from slot `d` on under the prefix counts_[0..d-1] with
  // running sum `sum`; counts and hits continue from `computed` and `hits`.
  SearchOutcome Walk(int d, double sum, const int32_t* prefix, SearchOutcome from) {
    std::copy(prefix, prefix + d, counts_);
    computed_ = from.computed;
    hits_ = from.hits;
    Outer(d, sum);
    return {hits_, computed_};
  }

 private:
  void Outer(int d, double sum) {
    if (d == plan_.split) {
      AnswerPrefix(sum, inner_->LowerBound(plan_.upper + plan_.electrons - sum - plan_.margin));
      return;
    }
    if (d == kLastSlot) {
      LastSlotByArithmetic(sum);
      return;
    }
    if (d + 1 == plan_.split) {
      LastOuterSlot(d, sum);
      return;
    }
    const SearchPlan::ValueRuns runs = plan_.SplitValues(d, sum);
    computed_ = SatAdd(computed_, plan_.ComputedBelow(d, runs));
    for (int64_t v = runs.reaching; v < runs.above; ++v) {
      counts_[d] = static_cast<int32_t>(v);
      PollNowAndThen();
      Outer(d + 1, plan_.SumWith(sum, d, v));
    }
    computed_ = SatAdd(computed_, plan_.ComputedAbove(d, runs));
  }

  // Slot 13 without an inner table: along its loop the mass only grows, so
  // the values computed (up to the first above the window) and those inside
  // the window are found by halving.
  void LastSlotByArithmetic(double sum) {
    const int d = kLastSlot;
    const auto massAt = [&](int64_t v) { return plan_.SumWith(sum, d, v) - plan_.electrons; };
    const int64_t above = FirstValueWhere(plan_.min[d], plan_.max[d],
                                          [&](int64_t v) { return massAt(v) > plan_.upper; });
    const int64_t inside = FirstValueWhere(plan_.min[d], above - 1,
                                           [&](int64_t v) { return massAt(v) >= plan_.lower; });
    const int64_t before = computed_;
    computed_ = SatAdd(computed_, (above - plan_.min[d]) + (above <= plan_.max[d] ? 1 : 0));
    if (inside >= above) return;
    for (int i = 0; i < kLastSlot; ++i) table_[i].count = counts_[i];
    for (int64_t v = inside; v < above; ++v) {
      observer_.CandidateInWindow(SatAdd(before, v - plan_.min[d] + 1));
      table_[d].count = static_cast<int32_t>(v);
      Report(massAt(v));
    }
  }

  // Asks the observer whether to stop every so often, also where nothing
  // comes inside the window for a long time.
  void PollNowAndThen() {
    if ((++sincePoll_ & 0x3ff) == 0) PollForStop(observer_);
  }

  // The hit for the counts now in the table, if its RDB reaches the minimum.
  void Report(double mass) {
    const float rdb = CalcCombinationRdb(table_, params_);
    if (!(static_cast<double>(rdb) >= params_.minRdb)) return;
    observer_.HitFound(hits_, MakeHit(table_, params_, mass, rdb));
    ++hits_;
  }

  // The last outer slot: its prefixes are looked up in the inner table all
  // at once, so that the lookups' memory accesses overlap.
  void LastOuterSlot(int d, double sum) {
    const SearchPlan::ValueRuns runs = plan_.SplitValues(d, sum);
    computed_ = SatAdd(computed_, plan_.ComputedBelow(d, runs));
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
    computed_ = SatAdd(computed_, plan_.ComputedAbove(d, runs));
  }

  // One outer prefix (counts_[0..k-1]) with literal running sum `sum`;
  // `upperStart` is LowerBound(upper + electrons - sum - margin): positions
  // before it are surely <= upper.
  void AnswerPrefix(double sum, size_t upperStart) {
    const InnerTable& inner = *inner_;
    const int split = inner.split();
    const size_t n = inner.size();
    // Inner masses below these limits give a mass inside the window, give or
    // take the rounding that the margin covers.
    const double toUpper = plan_.upper + plan_.electrons - sum;
    const double toLower = plan_.lower + plan_.electrons - sum;

    // From `aboveStart` on the positions are surely above upper, before
    // `lowerStart` surely below lower.
    const uint64_t aboveUpper = InnerTable::Coarse(toUpper + plan_.margin);
    size_t aboveStart = upperStart;
    while (aboveStart < n && inner.CoarseAt(aboveStart) <= aboveUpper) ++aboveStart;
    const uint64_t belowLower = InnerTable::Coarse(toLower - plan_.margin);
    size_t lowerStart = upperStart;
    while (lowerStart > 0 && inner.CoarseAt(lowerStart - 1) >= belowLower) --lowerStart;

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

    inWindow_.clear();
    for (size_t p = lowerStart; p < aboveStart; ++p) {
      const uint32_t id = inner.IdAt(p);
      inner.Decode(id, counts_);
      const double mass = plan_.ContinueSum(sum, counts_, split) - plan_.electrons;
      if (mass >= plan_.lower && mass <= plan_.upper) {
        inWindow_.push_back({id, inner.RowOf(id), static_cast<uint32_t>(p), 0, mass});
      }
    }
    if (!inWindow_.empty()) ReportInWindow(lowerStart, upperStart, aboveStart);

    computed_ = SatAdd(
        computed_, SatAdd(inner.rows(), inner.GoingOnBefore(upperStart) +
                                            static_cast<int64_t>(rowsGoingOnNearUpper_.size())));
  }

  // Reports this prefix's combinations inside the window, in enumeration
  // order. The "searched" value of one of them counts, besides the earlier
  // prefixes, one combination for each earlier row of this prefix and the
  // earlier rows' combinations that go on with mass <= upper.
  void ReportInWindow(size_t lowerStart, size_t upperStart, size_t aboveStart) {
    CountGoingOnInEarlierRows(lowerStart, upperStart, aboveStart);
    std::sort(inWindow_.begin(), inWindow_.end(),
              [](const InWindow& a, const InWindow& b) { return a.id < b.id; });
    const InnerTable& inner = *inner_;
    for (int i = 0; i < inner.split(); ++i) table_[i].count = counts_[i];
    for (const InWindow& f : inWindow_) {
      const auto nearUpper =
          std::lower_bound(rowsGoingOnNearUpper_.begin(), rowsGoingOnNearUpper_.end(), f.row) -
          rowsGoingOnNearUpper_.begin();
      const uint32_t column = f.id - f.row * inner.lastSize();
      observer_.CandidateInWindow(
          SatAdd(computed_, SatAdd(f.row, f.goingOnInEarlierRows + nearUpper + column + 1)));
      inner.Decode(f.id, counts_);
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
  void CountGoingOnInEarlierRows(size_t lowerStart, size_t upperStart, size_t aboveStart) {
    const InnerTable& inner = *inner_;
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
  }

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
    InnerTable::Lookup lookup;
    size_t upperStart;
  };
  static constexpr size_t kLookupGroup = 64;  // bounded, whatever the slot's range

  const SearchPlan& plan_;
  const InnerTable* inner_;
  ElementSlotTable& table_;
  const SearchParameters& params_;
  SearchObserver& observer_;
  int32_t counts_[kSlotCount] = {};
  int64_t computed_ = 0;
  int64_t hits_ = 0;
  uint32_t sincePoll_ = 0;
  std::array<PrefixLookup, kLookupGroup> lookups_;
  std::vector<uint32_t> rowsGoingOnNearUpper_;
  std::vector<InWindow> inWindow_;
  std::vector<std::pair<uint32_t, uint32_t>> bandGoingOn_;  // row, position in band
  std::vector<uint32_t> bandTree_;
};

// ---------------------------------------------------------------------------
// The walk on two cores: the values of slot 0 that may reach the window are
// tasks, taken in turn by worker threads, each with its own table copy; what
// a task reports is recorded with its counts relative to the task's start,
// and replayed to the observer in enumeration order, with the counts of the
// tasks before it added, as soon as all earlier tasks are done.

// A task that reports more than this is given up by its worker and walked
// again on the calling thread, straight to the observer: memory stays bounded
// (a few MB a task) and a stop is heard during a task of a billion hits.
constexpr size_t kMaxTaskEvents = size_t{1} << 14;

// What one task reports, in order.
class TaskRecord : public SearchObserver {
 public:
  explicit TaskRecord(const std::atomic<bool>* abandoned = nullptr) : abandoned_(abandoned) {}
  struct TooLarge {};
  bool ShouldStop() override { return abandoned_ && abandoned_->load(std::memory_order_relaxed); }
  void CandidateInWindow(int64_t searched) override {
    Add();
    events.push_back({searched, -1});
  }
  void HitFound(int64_t, const CompositionHit& hit) override {
    Add();
    events.push_back({-1, static_cast<int64_t>(hits.size())});
    hits.push_back(hit);
  }
  struct Event {
    int64_t searched;  // -1: a hit
    int64_t hit;
  };
  std::vector<Event> events;
  std::vector<CompositionHit> hits;
  SearchOutcome outcome;  // within the task
  bool done = false;
  bool tooLarge = false;  // given up: the calling thread walks it again

 private:
  const std::atomic<bool>* abandoned_;
  void Add() {
    if (events.size() >= kMaxTaskEvents) throw TooLarge{};
  }
};

// Passes a task's reports on with the counts of the tasks before it added.
class AfterEarlierTasks : public SearchObserver {
 public:
  AfterEarlierTasks(SearchObserver& target, const SearchOutcome& before)
      : target_(target), before_(before) {}
  void CandidateInWindow(int64_t searched) override {
    target_.CandidateInWindow(SatAdd(before_.computed, searched));
  }
  void HitFound(int64_t hitIndex, const CompositionHit& hit) override {
    target_.HitFound(before_.hits + hitIndex, hit);
  }

 private:
  SearchObserver& target_;
  const SearchOutcome before_;
};

// Worth the threads: a walk of about a millisecond or more (a unit of the
// plan's cost takes some 15 ns).
constexpr double kParallelCost = 1e5;
constexpr int64_t kTasksAhead = 8;
constexpr int64_t kMaxTasks = 256;

SearchOutcome WalkInParallel(const SearchPlan& plan, const InnerTable* inner,
                             ElementSlotTable& table, const SearchParameters& params,
                             SearchObserver& observer, unsigned workers) {
  const SearchPlan::ValueRuns runs = plan.SplitValues(0, 0.0);
  // Consecutive values make one task, so that a slot of millions of values
  // does not make millions of tasks.
  const int64_t values = runs.above - runs.reaching;
  const int64_t perTask = std::max<int64_t>(1, (values + kMaxTasks - 1) / kMaxTasks);
  const int64_t tasks = (values + perTask - 1) / perTask;
  std::deque<TaskRecord> records(static_cast<size_t>(tasks));
  std::mutex mutex;
  std::condition_variable progress;
  std::atomic<int64_t> next{0};

  int64_t replayed = 0;  // tasks handed to the observer
  // The observer ended the search (stop or error); workers in the middle of
  // a task read it too.
  std::atomic<bool> abandoned{false};
  // Task t's values of slot 0, walked with the given table, reported to to.
  const auto walkTask = [&](int64_t t, ElementSlotTable& with, SearchObserver& to) {
    OuterWalk walk(plan, inner, with, params, to);
    SearchOutcome outcome;
    const int64_t end = std::min(runs.above, runs.reaching + (t + 1) * perTask);
    for (int64_t v = runs.reaching + t * perTask; v < end; ++v) {
      const int32_t prefix[1] = {static_cast<int32_t>(v)};
      outcome = walk.Walk(1, plan.SumWith(0.0, 0, v), prefix, outcome);
    }
    return outcome;
  };
  const auto work = [&] {
    ElementSlotTable own = table;
    for (int64_t t; (t = next.fetch_add(1)) < tasks;) {
      {
        // At most a few tasks ahead of the observer, so that memory does not
        // grow with the number of hits when the observer is the slower.
        std::unique_lock lock(mutex);
        progress.wait(lock, [&] { return abandoned || t < replayed + kTasksAhead; });
        if (abandoned) return;
      }
      TaskRecord& record = records[static_cast<size_t>(t)];
      record = TaskRecord(&abandoned);
      try {
        record.outcome = walkTask(t, own, record);
      } catch (...) {
        // Too large, or anything else: the calling thread walks the task
        // again, and an exception then takes its normal way from there.
        record = TaskRecord{};
        record.tooLarge = true;
      }
      const std::lock_guard lock(mutex);
      record.done = true;
      progress.notify_all();
    }
  };
  std::vector<std::thread> threads;
  // Whatever way this function is left (an observer that stops the search
  // throws through here), the workers are told to end and are joined first.
  struct JoinOnExit {
    std::vector<std::thread>& threads;
    std::mutex& mutex;
    std::condition_variable& progress;
    std::atomic<bool>& abandoned;
    ~JoinOnExit() {
      {
        const std::lock_guard lock(mutex);
        abandoned = true;
      }
      progress.notify_all();
      for (std::thread& t : threads)
        if (t.joinable()) t.join();
    }
  } joinOnExit{threads, mutex, progress, abandoned};
  for (unsigned i = 0; i < workers; ++i) threads.emplace_back(work);

  SearchOutcome total{0, plan.ComputedBelow(0, runs)};
  for (int64_t t = 0; t < tasks; ++t) {
    observer.Progress(static_cast<double>(t) / static_cast<double>(tasks));
    TaskRecord& record = records[static_cast<size_t>(t)];
    {
      // Asks the observer whether to stop while a worker is in a long task.
      std::unique_lock lock(mutex);
      while (!progress.wait_for(lock, std::chrono::milliseconds(20), [&] { return record.done; })) {
        lock.unlock();
        PollForStop(observer);
        lock.lock();
      }
    }
    if (record.tooLarge) {
      AfterEarlierTasks after(observer, total);
      record.outcome = walkTask(t, table, after);
    }
    for (const TaskRecord::Event& e : record.events) {
      if (e.searched >= 0) {
        observer.CandidateInWindow(SatAdd(total.computed, e.searched));
      } else {
        observer.HitFound(total.hits + e.hit, record.hits[static_cast<size_t>(e.hit)]);
      }
    }
    total.hits += record.outcome.hits;
    total.computed = SatAdd(total.computed, record.outcome.computed);
    record = TaskRecord{};  // its hits are no longer needed
    const std::lock_guard lock(mutex);
    ++replayed;
    progress.notify_all();
  }
  total.computed = SatAdd(total.computed, plan.ComputedAbove(0, runs));
  return total;
}

SearchOutcome Enumerate(ElementSlotTable& table, const SearchParameters& params,
                        const MassWindow& window, SearchObserver& observer,
                        const FastSearchTuning& tuning) {
  SearchPlan plan(table, params, window);
  // One empty range anywhere: the innermost loop body is never reached.
  if (plan.AnyRangeEmpty()) return {};
  if (!plan.Prepare(tuning.split)) return EnumerateLiteral(table, params, window, observer);
  if (!std::isfinite(plan.electrons)) return plan.CountWithInfiniteCharge();
  std::unique_ptr<InnerTable> inner;
  if (plan.split < kSlotCount) inner = std::make_unique<InnerTable>(plan);
  const unsigned cores = tuning.threads >= 0 ? static_cast<unsigned>(tuning.threads)
                         : params.threads > 0 ? static_cast<unsigned>(params.threads)
                                              : std::thread::hardware_concurrency();
  if (cores > 1 && plan.split >= 2 && plan.size[0] > 1 &&
      (tuning.threads > 1 || plan.cost >= kParallelCost)) {
    return WalkInParallel(plan, inner.get(), table, params, observer, cores);
  }
  OuterWalk walk(plan, inner.get(), table, params, observer);
  return walk.Walk(0, 0.0, nullptr, {});
}

}  // namespace

SearchOutcome EnumerateFast(ElementSlotTable& table, const SearchParameters& params,
                            const MassWindow& window, SearchObserver& observer,
                            const FastSearchTuning& tuning) {
  return Enumerate(table, params, window, observer, tuning);
}

SearchOutcome EnumerateFast(ElementSlotTable& table, const SearchParameters& params,
                            const MassWindow& window, SearchObserver& observer) {
  return Enumerate(table, params, window, observer, FastSearchTuning{});
}

}  // namespace quorva::detail
