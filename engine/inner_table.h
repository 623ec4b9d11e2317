#pragma once
// The inner table of a meet-in-the-middle search: combinations of the inner
// slots split..13, sorted by partial mass (summed from 0 in slot order, as
// the literal summation continues a prefix's sum), with a coarse index so
// that a lookup touches a couple of cache lines.
//
// One table type serves both searches (see table_walk.h):
//   - the single search builds one over its own capped ranges with every
//     inner combination and, with kCounts, the counts that its exact
//     "searched" values need;
//   - a prepared search builds them over wider ranges (capped by a ceiling
//     instead of the window), keeping only the combinations whose partial
//     mass is at most a bound, without counts, and shares them between masses.
//
// Inner combinations are numbered in enumeration order (slot 13 fastest).
// Each entry is one 64-bit word: an order key of its partial mass above, its
// number below, so that sorting the words sorts by key, then in enumeration
// order. The key is a fixed-point position between the table's lightest and
// heaviest partial mass; it is monotone (Key(a) < Key(b) implies a < b), so
// the table's order tells what is surely below a limit and what surely above
// it, and whatever shares a limit's key is settled with the literal sum.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <vector>

#include "engine/search_plan.h"

namespace quorva::detail {

// The inner slots' ranges and masses a table is built over.
struct InnerRanges {
  int split = kSlotCount;  // the first inner slot
  int visited = kSlotCount;
  int32_t min[kSlotCount] = {};
  int32_t max[kSlotCount] = {};
  double mass[kSlotCount] = {};

  // The plan's own ranges, inner from its split on.
  static InnerRanges Of(const SearchPlan& plan);

  // The running sum after a slot's count, as CalcCombinationMass adds it.
  double Add(double sum, int slot, int64_t count) const {
    return count != 0 && slot < visited ? sum + static_cast<double>(count) * mass[slot] : sum;
  }
  // The number of inner combinations, or more than 2^32 if there are more.
  uint64_t Combinations() const;
};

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

// With kCounts, every entry also holds the counts that the exact "searched"
// values need. A row is an inner combination without slot 13. A combination
// "goes on" when its slot-13 count is not the last of its range: its row
// computes the next combination too.
template <bool kCounts>
class InnerTable {
 public:
  static constexpr double kNoBound = std::numeric_limits<double>::infinity();

  // Builds the table over the ranges: every combination, or with a finite
  // bound those whose partial mass is at most the bound (kept surely, a
  // few above it may be kept too). False when more than `limit` would be
  // kept or their numbers do not fit in 32 bits; a table with counts keeps
  // every combination. `expected` reserves room.
  bool Build(const InnerRanges& ranges, double bound, size_t limit, size_t expected = 0);

  // About the number of combinations Build would keep under the bound, or
  // more than `limit` if it would keep more.
  static size_t CountUpTo(const InnerRanges& ranges, double bound, size_t limit);

  const InnerRanges& ranges() const { return ranges_; }
  int split() const { return ranges_.split; }
  size_t size() const { return entries_.size(); }

  // Writes the counts of inner combination `id` into counts[split..13].
  void Decode(uint32_t id, int32_t* counts) const {
    for (int i = kLastSlot; i >= ranges_.split; --i) {
      const uint32_t quotient = divisors_[i].Quotient(id);
      counts[i] =
          static_cast<int32_t>(ranges_.min[i] + int64_t{id - quotient * divisors_[i].divisor()});
      id = quotient;
    }
  }

  uint32_t IdAt(size_t p) const { return static_cast<uint32_t>(Word(entries_[p]) & idMask_); }
  uint64_t CoarseAt(size_t p) const { return Word(entries_[p]) >> idBits_; }

  // The order key of a partial mass.
  uint64_t Coarse(double x) const {
    if (!(x > low_)) return 0;
    const double t = (x - low_) * scale_;
    return t < keyLimit_ ? static_cast<uint64_t>(t) : keyMax_;
  }

  // The first position whose key is >= that of x: every position before it
  // holds a mass < x. In three steps, so that several lookups can be
  // interleaved: the bucket's range, then the search within it.
  struct Lookup {
    uint64_t word;  // the key, shifted into place; 0: the answer is `first`
    size_t first, last;
  };
  Lookup StartLookup(double x) const {
    const size_t n = entries_.size();
    const uint64_t c = Coarse(x);
    if (n == 0 || c <= CoarseAt(0)) return {0, 0, 0};
    if (c > CoarseAt(n - 1)) return {0, n, n};
    const size_t b = BucketOf(c);
    __builtin_prefetch(&bucketStart_[b]);
    return {c << idBits_, b, 0};
  }
  void FindBucket(Lookup& l) const {
    if (l.word == 0) return;
    const size_t b = l.first;
    l.first = bucketStart_[b];
    l.last = bucketStart_[b + 1];
    __builtin_prefetch(&entries_[l.first + (l.last - l.first) / 2]);
  }
  size_t FinishLookup(const Lookup& l) const {
    if (l.word == 0 || l.first == l.last) return l.first;
    // Binary search without branches: which half to take is as good as random.
    const Entry* base = entries_.data() + l.first;
    for (size_t n = l.last - l.first; n > 1; n -= n / 2) {
      base = Word(base[n / 2]) < l.word ? base + n / 2 : base;
    }
    return static_cast<size_t>(base - entries_.data()) + (Word(*base) < l.word ? 1 : 0);
  }
  size_t LowerBound(double x) const {
    Lookup l = StartLookup(x);
    FindBucket(l);
    return FinishLookup(l);
  }

  // ---- The counts, of a table with kCounts (none without).
  int64_t rows() const { return rows_; }
  uint32_t lastSize() const { return divisors_[kLastSlot].divisor(); }
  uint32_t RowOf(uint32_t id) const { return divisors_[kLastSlot].Quotient(id); }
  bool GoesOn(uint32_t id) const { return id - RowOf(id) * lastSize() != lastSize() - 1; }
  // Combinations that go on, at positions before p (p <= size).
  uint32_t GoingOnBefore(size_t p) const {
    if constexpr (kCounts) {
      return p < entries_.size() ? entries_[p].goingOnBefore : goingOnTotal_;
    } else {
      return 0;
    }
  }
  // ... of them those in an earlier row than the combination at p.
  uint32_t GoingOnInEarlierRowsBefore(size_t p) const {
    if constexpr (kCounts) {
      return entries_[p].goingOnInEarlierRowsBefore;
    } else {
      (void)p;
      return 0;
    }
  }

 private:
  // The counts are kept beside the word so that they come with the cache
  // line the lookup reads anyway.
  struct CountedEntry {
    uint64_t word;
    uint32_t goingOnBefore;               // combinations that go on, at earlier positions
    uint32_t goingOnInEarlierRowsBefore;  // ... of them those in an earlier row
  };
  using Entry = std::conditional_t<kCounts, CountedEntry, uint64_t>;
  static uint64_t Word(const CountedEntry& e) { return e.word; }
  static uint64_t Word(uint64_t w) { return w; }

  class Enumeration;
  void SetKeys(double lightest, double heaviest, uint64_t combinations);
  void AddCounts(const std::vector<uint64_t>& words);
  size_t BucketOf(uint64_t coarse) const { return (coarse - CoarseAt(0)) >> bucketShift_; }
  void BuildBuckets();

  InnerRanges ranges_;
  Divisor divisors_[kSlotCount];
  int64_t rows_ = 1;
  int idBits_ = 1;
  uint64_t idMask_ = 1;
  double low_ = 0.0;
  double scale_ = 0.0;
  uint64_t keyMax_ = 0;
  double keyLimit_ = 0.0;
  std::vector<Entry> entries_;
  uint32_t goingOnTotal_ = 0;
  std::vector<uint32_t> bucketStart_;
  int bucketShift_ = 0;
};

extern template class InnerTable<true>;
extern template class InnerTable<false>;

}  // namespace quorva::detail
