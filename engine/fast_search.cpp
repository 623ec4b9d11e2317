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

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <utility>
#include <vector>

#include "engine/fast_search_tuning.h"
#include "engine/search_internal.h"

namespace quorva::detail {
namespace {

constexpr int kLastSlot = kSlotCount - 1;  // the loop with the early exit
constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();

// At most this many inner combinations are tabulated: about 40 bytes each
// while the table is built, so memory stays below a hundred megabytes. Their
// numbers fit in the low bits of a sort key.
constexpr int kIdBits = 21;
constexpr int64_t kMaxInnerCombinations = int64_t{1} << kIdBits;
constexpr uint64_t kIdMask = (uint64_t{1} << kIdBits) - 1;

// Counts saturate instead of wrapping: a search that large never finishes
// the literal way, and a wrapped count would be plainly wrong.
int64_t SatAdd(int64_t a, int64_t b) {
  return a > kInt64Max - b ? kInt64Max : a + b;
}
int64_t SatMul(int64_t a, int64_t b) {
  if (a == 0 || b == 0) return 0;
  return a > kInt64Max / b ? kInt64Max : a * b;
}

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

class FastEnumeration {
 public:
  FastEnumeration(ElementSlotTable& table, const SearchParameters& params, const MassWindow& window,
                  SearchObserver& observer)
      : table_(table),
        params_(params),
        observer_(observer),
        lower_(window.lower),
        upper_(window.upper),
        electrons_(params.electronMass * params.charge),
        visited_(VisitedSlotCount(params)) {
    for (int i = 0; i < kSlotCount; ++i) {
      const ElementSlot& s = table[i];
      min_[i] = s.minCount;
      max_[i] = s.maxCount;
      size_[i] = int64_t{s.maxCount} - s.minCount + 1;
      mass_[i] = s.exactMass;
    }
  }

  bool AnyRangeEmpty() const {
    for (int i = 0; i < kSlotCount; ++i)
      if (size_[i] <= 0) return true;
    return false;
  }

  // False where the mass is not known to be monotone or the error bounds of
  // the split sum do not hold.
  bool Prepare(int forcedSplit) {
    if (!std::isfinite(lower_) || !std::isfinite(upper_)) return false;
    double magnitude = 0.0;  // bounds every partial sum of the literal summation
    for (int i = 0; i < visited_; ++i) {
      if (min_[i] == 0 && max_[i] == 0) continue;  // count 0 is never added
      if (!std::isfinite(mass_[i]) || mass_[i] < 0.0) return false;
      magnitude += std::max(std::fabs(static_cast<double>(min_[i]) * mass_[i]),
                            std::fabs(static_cast<double>(max_[i]) * mass_[i]));
    }
    if (!(magnitude < 1e300)) return false;
    // Sums of at most fifteen terms of this magnitude are off by less than
    // 16 x 2^-53 relative each way; the margin is far wider, yet so narrow
    // that hardly any combination falls inside it.
    margin_ = (magnitude + std::fabs(upper_) + std::fabs(lower_) +
               (std::isfinite(electrons_) ? std::fabs(electrons_) : 0.0)) *
                  0x1p-44 +
              0x1p-1000;

    for (int d = kLastSlot; d >= 0; --d) {
      // Counts of 0 are never added (whatever the mass of an unused slot).
      const bool counted = d < visited_;
      lightestRest_[d] =
          lightestRest_[d + 1] + (counted && min_[d] != 0 ? min_[d] * mass_[d] : 0.0);
      heaviestRest_[d] =
          heaviestRest_[d + 1] + (counted && max_[d] != 0 ? max_[d] * mass_[d] : 0.0);
    }
    rowsBelow_[kLastSlot] = 1;
    allBelow_[kLastSlot] = 1;
    for (int d = kLastSlot - 1; d >= 0; --d) {
      rowsBelow_[d] = d + 1 == kLastSlot ? 1 : SatMul(rowsBelow_[d + 1], size_[d + 1]);
      allBelow_[d] = SatMul(allBelow_[d + 1], size_[d + 1]);
    }
    return !std::isfinite(electrons_) || ChooseSplit(forcedSplit);
  }

  SearchOutcome Run() {
    if (!std::isfinite(electrons_)) return RunWithInfiniteCharge();
    if (split_ < kSlotCount) BuildInnerTable();
    Outer(0, 0.0);
    return {hits_, computed_};
  }

 private:
  // With an infinite or undefined electron term every mass is the same
  // (the partial sums are finite): -inf, +inf or not a number.
  SearchOutcome RunWithInfiniteCharge() const {
    const double mass = 0.0 - electrons_;
    // Above the window each row stops after its first combination; otherwise
    // every combination is computed. None lies inside a finite window.
    const int last = mass > upper_ ? kLastSlot - 1 : kLastSlot;
    int64_t computed = 1;
    for (int i = 0; i <= last; ++i) computed = SatMul(computed, size_[i]);
    return {0, computed};
  }

  // The running sum of CalcCombinationMass, continued over slots [from, 14).
  double Chain(double sum, const int32_t* counts, int from) const {
    for (int i = from; i < visited_; ++i) {
      if (counts[i] != 0) sum += static_cast<double>(counts[i]) * mass_[i];
    }
    return sum;
  }

  // Picks k, the first inner slot: the inner table must fit in memory, and
  // the cost is about building the table plus one lookup per outer prefix.
  // k = 14 means no table: slot 13's loop is answered by arithmetic, which
  // is what a slot-13 range too large for any table takes.
  bool ChooseSplit(int forcedSplit) {
    split_ = kSlotCount;
    if (forcedSplit == kSlotCount) return true;
    // Of an outer slot's values, only those whose subtree may reach the
    // window are walked; the others are counted as runs.
    double reaching[kSlotCount];
    for (int i = 0; i < kSlotCount; ++i) {
      const double spread = heaviestRest_[i + 1] - lightestRest_[i + 1] + (upper_ - lower_);
      const double values = mass_[i] > 0.0 ? spread / mass_[i] + 2.0 : 1e300;
      reaching[i] = std::min(static_cast<double>(size_[i]), std::max(values, 1.0));
    }
    int64_t inner = 1;
    double bestCost = std::numeric_limits<double>::infinity();
    for (int k = kLastSlot; k >= 0; --k) {
      inner = SatMul(inner, size_[k]);
      if (inner > kMaxInnerCombinations) break;
      double outer = 1.0;
      for (int i = 0; i < k; ++i) outer *= reaching[i];
      const double n = static_cast<double>(inner);
      // Measured: a table entry costs about three outer prefixes.
      const double cost = 3.0 * n + outer;
      if (cost <= bestCost) {
        bestCost = cost;
        split_ = k;
      }
      if (k == forcedSplit) {
        split_ = k;
        break;
      }
    }
    return true;
  }

  // Inner combinations are numbered in enumeration order (slot 13 fastest);
  // writes the counts of number `id` into counts[k..13].
  void Decode(uint32_t id, int32_t* counts) const {
    for (int i = kLastSlot; i >= split_; --i) {
      const uint32_t quotient = divisors_[i].Quotient(id);
      counts[i] = static_cast<int32_t>(min_[i] + int64_t{id - quotient * divisors_[i].divisor()});
      id = quotient;
    }
  }

  // Rows: the inner combinations without slot 13. E: the inner combinations
  // whose slot-13 count is not the last of its range. A row computes one
  // combination more than its E members with mass <= upper.
  uint32_t RowOf(uint32_t id) const { return divisors_[kLastSlot].Quotient(id); }
  bool InE(uint32_t id) const {
    return id - divisors_[kLastSlot].Quotient(id) * lastSize_ != lastSize_ - 1;
  }

  // E members at positions before p (p <= n).
  uint32_t EBefore(size_t p) const { return p < entries_.size() ? entries_[p].eBefore : eTotal_; }

  void BuildInnerTable() {
    lastSize_ = static_cast<uint32_t>(size_[kLastSlot]);
    for (int i = split_; i < kSlotCount; ++i)
      divisors_[i] = Divisor(static_cast<uint32_t>(size_[i]));
    innerRows_ = 1;
    for (int i = split_; i < kLastSlot; ++i) innerRows_ *= size_[i];
    const auto n = static_cast<size_t>(innerRows_ * lastSize_);

    // One 64-bit word per inner combination: the coarse order key of its
    // partial mass above, its number below. Sorting the words sorts by
    // coarse mass, then in enumeration order.
    std::vector<uint64_t> keys(n);
    int32_t counts[kSlotCount] = {};
    for (int i = split_; i < kSlotCount; ++i) counts[i] = min_[i];
    for (size_t id = 0; id < n; ++id) {
      keys[id] = Coarse(Chain(0.0, counts, split_)) << kIdBits | id;
      // Next combination; a count at its maximum wraps to the minimum before
      // it is incremented, so a maximum of INT32_MAX never overflows.
      int i = kLastSlot;
      for (; i >= split_ && counts[i] == max_[i]; --i) counts[i] = min_[i];
      if (i >= split_) ++counts[i];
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
    // so that they come with the cache line the lookup reads anyway:
    // the E members before the position, and those of them in an earlier
    // row (a sweep in mass order with a Fenwick tree over rows).
    entries_.resize(n);
    std::vector<uint32_t> tree(lastSize_ > 1 ? static_cast<size_t>(innerRows_) + 1 : 0, 0);
    uint32_t eCount = 0;
    for (size_t p = 0; p < n; ++p) {
      Entry& e = entries_[p];
      e.key = keys[p];
      e.eBefore = eCount;
      e.earlierRowsE = 0;
      if (tree.empty()) continue;  // no E members at all
      const uint32_t id = IdAt(p);
      const uint32_t row = RowOf(id);
      for (size_t i = row; i > 0; i &= i - 1) e.earlierRowsE += tree[i];
      if (!InE(id)) continue;
      ++eCount;
      for (size_t i = row + 1; i < tree.size(); i += i & (0 - i)) ++tree[i];
    }
    eTotal_ = eCount;

    BuildBuckets();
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
  uint32_t IdAt(size_t p) const { return static_cast<uint32_t>(entries_[p].key & kIdMask); }
  uint64_t CoarseAt(size_t p) const { return entries_[p].key >> kIdBits; }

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

  // The running sum after slot d's value v, as CalcCombinationMass adds it.
  double SumWith(double sum, int d, int64_t v) const {
    return v != 0 && d < visited_ ? sum + static_cast<double>(v) * mass_[d] : sum;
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
    r.reaching = FirstValueWhere(min_[d], max_[d],
                                 [&](int64_t v) { return !SurelyBelow(SumWith(sum, d, v), d); });
    r.above = FirstValueWhere(r.reaching, max_[d],
                              [&](int64_t v) { return SurelyAbove(SumWith(sum, d, v), d); });
    return r;
  }
  void CountBelow(int d, const ValueRuns& r) {
    computed_ = SatAdd(computed_, SatMul(r.reaching - min_[d], allBelow_[d]));
  }
  void CountAbove(int d, const ValueRuns& r) {
    computed_ = SatAdd(computed_, SatMul(max_[d] - r.above + 1, rowsBelow_[d]));
  }

  // Walks the outer slots in enumeration order. `sum` is the literal running
  // sum over slots 0..d-1.
  void Outer(int d, double sum) {
    if (d == split_) {
      Leaf(sum, LowerBound(upper_ + electrons_ - sum - margin_));
      return;
    }
    if (d == kLastSlot) {
      LastSlotByArithmetic(sum);
      return;
    }
    if (d + 1 == split_) {
      OuterLast(d, sum);
      return;
    }
    const ValueRuns runs = SplitValues(d, sum);
    CountBelow(d, runs);
    for (int64_t v = runs.reaching; v < runs.above; ++v) {
      counts_[d] = static_cast<int32_t>(v);
      Outer(d + 1, SumWith(sum, d, v));
    }
    CountAbove(d, runs);
  }

  // Slot 13 without an inner table: along its loop the mass only grows, so
  // the values computed (up to the first above the window) and those inside
  // the window are found by halving.
  void LastSlotByArithmetic(double sum) {
    const int d = kLastSlot;
    const auto massAt = [&](int64_t v) { return SumWith(sum, d, v) - electrons_; };
    const int64_t above =
        FirstValueWhere(min_[d], max_[d], [&](int64_t v) { return massAt(v) > upper_; });
    const int64_t inside =
        FirstValueWhere(min_[d], above - 1, [&](int64_t v) { return massAt(v) >= lower_; });
    const int64_t before = computed_;
    computed_ = SatAdd(computed_, (above - min_[d]) + (above <= max_[d] ? 1 : 0));
    if (inside >= above) return;
    for (int i = 0; i < kLastSlot; ++i) table_[i].count = counts_[i];
    for (int64_t v = inside; v < above; ++v) {
      observer_.CandidateInWindow(SatAdd(before, v - min_[d] + 1));
      table_[d].count = static_cast<int32_t>(v);
      const float rdb = CalcCombinationRdb(table_, params_);
      if (!(static_cast<double>(rdb) >= params_.minRdb)) continue;
      observer_.HitFound(hits_, MakeHit(table_, params_, massAt(v), rdb));
      ++hits_;
    }
  }

  // The last outer slot: its prefixes are looked up in the inner table all
  // at once, so that the lookups' memory accesses overlap.
  void OuterLast(int d, double sum) {
    const ValueRuns runs = SplitValues(d, sum);
    CountBelow(d, runs);
    for (int64_t v = runs.reaching; v < runs.above;) {
      size_t count = 0;
      for (; v < runs.above && count < kLeafGroup; ++v) {
        LeafTask& t = leaves_[count++];
        t.value = static_cast<int32_t>(v);
        t.sum = SumWith(sum, d, v);
      }
      const auto tasks = std::span(leaves_.data(), count);
      for (LeafTask& t : tasks) t.lookup = StartLookup(upper_ + electrons_ - t.sum - margin_);
      for (LeafTask& t : tasks) FindBucket(t.lookup);
      for (LeafTask& t : tasks) t.sure = FinishLookup(t.lookup);
      for (const LeafTask& t : tasks) {
        counts_[d] = t.value;
        Leaf(t.sum, t.sure);
      }
    }
    CountAbove(d, runs);
  }

  // Whether every combination below a prefix of slots 0..d (running sum s)
  // is surely above the window / surely below it and not above. The
  // lightest and heaviest completions bound the subtree; their sums here
  // are off the literal ones by far less than the margin. When unsure, the
  // caller just descends.
  bool SurelyAbove(double s, int d) const {
    return s + lightestRest_[d + 1] - electrons_ - margin_ > upper_;
  }
  bool SurelyBelow(double s, int d) const {
    const double heaviest = s + heaviestRest_[d + 1] - electrons_ + margin_;
    return heaviest < lower_ && heaviest <= upper_;
  }

  // One outer prefix (counts_[0..k-1]) with literal running sum `sum`;
  // `sure` is LowerBound(upper + electrons - sum - margin).
  void Leaf(double sum, size_t sure) {
    const size_t n = entries_.size();
    // Inner masses below these limits give a mass inside the window, give or
    // take the rounding that the margin covers.
    const double toUpper = upper_ + electrons_ - sum;
    const double toLower = lower_ + electrons_ - sum;

    // Positions before `sure` are surely <= upper, from `beyond` on surely
    // above, before `first` surely below lower.
    const uint64_t aboveUpper = Coarse(toUpper + margin_);
    size_t beyond = sure;
    while (beyond < n && CoarseAt(beyond) <= aboveUpper) ++beyond;
    const uint64_t belowLower = Coarse(toLower - margin_);
    size_t first = sure;
    while (first > 0 && CoarseAt(first - 1) >= belowLower) --first;

    // E members close to the upper limit, settled literally.
    unsureRows_.clear();
    for (size_t p = sure; p < beyond; ++p) {
      const uint32_t id = IdAt(p);
      if (!InE(id)) continue;
      Decode(id, counts_);
      if (Chain(sum, counts_, split_) - electrons_ <= upper_) unsureRows_.push_back(RowOf(id));
    }
    std::sort(unsureRows_.begin(), unsureRows_.end());
    const uint32_t sureE = EBefore(sure);

    inWindow_.clear();
    for (size_t p = first; p < beyond; ++p) {
      const uint32_t id = IdAt(p);
      Decode(id, counts_);
      const double mass = Chain(sum, counts_, split_) - electrons_;
      if (mass >= lower_ && mass <= upper_) {
        Found f;
        f.id = id;
        f.row = RowOf(id);
        f.position = static_cast<uint32_t>(p);
        f.mass = mass;
        inWindow_.push_back(f);
      }
    }
    if (!inWindow_.empty()) ReportInWindow(first, sure, beyond);

    computed_ =
        SatAdd(computed_, SatAdd(innerRows_, sureE + static_cast<int64_t>(unsureRows_.size())));
  }

  // Reports this prefix's combinations inside the window, in enumeration
  // order. The "searched" value of one of them counts, besides the earlier
  // prefixes, one combination for each earlier row of this prefix and the
  // earlier rows' E members with mass <= upper.
  void ReportInWindow(size_t first, size_t sure, size_t beyond) {
    CountSureEarlierE(first, sure, beyond);
    std::sort(inWindow_.begin(), inWindow_.end(),
              [](const Found& a, const Found& b) { return a.id < b.id; });
    for (int i = 0; i < split_; ++i) table_[i].count = counts_[i];
    for (const Found& f : inWindow_) {
      const auto unsure =
          std::lower_bound(unsureRows_.begin(), unsureRows_.end(), f.row) - unsureRows_.begin();
      const uint32_t column = f.id - f.row * lastSize_;
      observer_.CandidateInWindow(
          SatAdd(computed_, SatAdd(f.row, f.sureEarlierE + unsure + column + 1)));
      Decode(f.id, counts_);
      for (int i = split_; i < kSlotCount; ++i) table_[i].count = counts_[i];
      const float rdb = CalcCombinationRdb(table_, params_);
      if (!(static_cast<double>(rdb) >= params_.minRdb)) continue;
      observer_.HitFound(hits_, MakeHit(table_, params_, f.mass, rdb));
      ++hits_;
    }
  }

  // For every combination found inside the window: the E members of earlier
  // rows before position `sure`. The table holds the count before the
  // combination's own position; what lies between that position and `sure`
  // (inside the band [first, beyond), near the window) is added or taken
  // away.
  void CountSureEarlierE(size_t first, size_t sure, size_t beyond) {
    const auto between = [&](const Found& f) {
      return std::pair{std::min<size_t>(f.position, sure), std::max<size_t>(f.position, sure)};
    };
    if (beyond - first <= 64 || inWindow_.size() <= 2) {
      for (Found& f : inWindow_) {
        const auto [from, to] = between(f);
        int64_t count = 0;
        for (size_t p = from; p < to; ++p) {
          const uint32_t id = IdAt(p);
          count += InE(id) && RowOf(id) < f.row ? 1 : 0;
        }
        f.sureEarlierE = entries_[f.position].earlierRowsE + (f.position <= sure ? count : -count);
      }
      return;
    }
    // A wide band: rows in ascending order, E members entered into a
    // Fenwick tree over the band's positions before the combinations of
    // later rows are counted.
    bandMembers_.clear();
    for (size_t p = first; p < beyond; ++p) {
      const uint32_t id = IdAt(p);
      if (InE(id)) bandMembers_.push_back({RowOf(id), static_cast<uint32_t>(p - first)});
    }
    std::sort(bandMembers_.begin(), bandMembers_.end());
    std::sort(inWindow_.begin(), inWindow_.end(),
              [](const Found& a, const Found& b) { return a.row < b.row; });
    bandTree_.assign(beyond - first + 1, 0);
    const auto prefix = [&](size_t end) {
      int64_t sum = 0;
      for (size_t i = end; i > 0; i &= i - 1) sum += bandTree_[i];
      return sum;
    };
    size_t entered = 0;
    for (Found& f : inWindow_) {
      for (; entered < bandMembers_.size() && bandMembers_[entered].first < f.row; ++entered) {
        for (size_t i = bandMembers_[entered].second + 1; i < bandTree_.size(); i += i & (0 - i))
          ++bandTree_[i];
      }
      const auto [from, to] = between(f);
      const int64_t count = prefix(to - first) - prefix(from - first);
      f.sureEarlierE = entries_[f.position].earlierRowsE + (f.position <= sure ? count : -count);
    }
  }

  struct Found {
    uint32_t id;
    uint32_t row;
    uint32_t position;  // in the inner table
    int64_t sureEarlierE;
    double mass;
  };

  ElementSlotTable& table_;
  const SearchParameters& params_;
  SearchObserver& observer_;
  const double lower_;
  const double upper_;
  const double electrons_;  // electron mass x charge, as subtracted from every sum
  const int visited_;

  int32_t min_[kSlotCount] = {};
  int32_t max_[kSlotCount] = {};
  int64_t size_[kSlotCount] = {};
  double mass_[kSlotCount] = {};
  int64_t rowsBelow_[kSlotCount] = {};        // rows (slot-0..12 choices) below a value of slot d
  int64_t allBelow_[kSlotCount] = {};         // combinations below a value of slot d
  double lightestRest_[kSlotCount + 1] = {};  // sum over slots d..13 at their minimum
  double heaviestRest_[kSlotCount + 1] = {};  // ... at their maximum
  double margin_ = 0.0;
  int split_ = -1;

  // The inner table, sorted by partial mass.
  Divisor divisors_[kSlotCount];
  uint32_t lastSize_ = 1;
  int64_t innerRows_ = 1;
  struct Entry {
    uint64_t key;           // coarse key << kIdBits | combination number
    uint32_t eBefore;       // E members at earlier positions
    uint32_t earlierRowsE;  // ... of them those in an earlier row
  };
  std::vector<Entry> entries_;
  uint32_t eTotal_ = 0;
  std::vector<uint32_t> bucketStart_;
  int bucketShift_ = 0;

  int32_t counts_[kSlotCount] = {};
  struct LeafTask {
    int32_t value;
    double sum;
    Lookup lookup;
    size_t sure;
  };
  static constexpr size_t kLeafGroup = 64;  // bounded, whatever the slot's range
  std::array<LeafTask, kLeafGroup> leaves_;
  std::vector<uint32_t> unsureRows_;
  std::vector<Found> inWindow_;
  std::vector<std::pair<uint32_t, uint32_t>> bandMembers_;  // row, position in band
  std::vector<uint32_t> bandTree_;
  int64_t computed_ = 0;
  int64_t hits_ = 0;
};

}  // namespace

SearchOutcome EnumerateFast(ElementSlotTable& table, const SearchParameters& params,
                            const MassWindow& window, SearchObserver& observer,
                            const FastSearchTuning& tuning) {
  FastEnumeration fast(table, params, window, observer);
  // One empty range anywhere: the innermost loop body is never reached.
  if (fast.AnyRangeEmpty()) return {};
  if (!fast.Prepare(tuning.split)) return EnumerateLiteral(table, params, window, observer);
  return fast.Run();
}

SearchOutcome EnumerateFast(ElementSlotTable& table, const SearchParameters& params,
                            const MassWindow& window, SearchObserver& observer) {
  return EnumerateFast(table, params, window, observer, FastSearchTuning{});
}

}  // namespace quorva::detail
