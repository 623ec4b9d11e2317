#include "engine/inner_table.h"

#include <algorithm>
#include <cmath>

#include "engine/search_internal.h"

namespace quorva::detail {

InnerRanges InnerRanges::Of(const SearchPlan& plan) {
  InnerRanges r;
  r.split = plan.split;
  r.visited = plan.visited;
  for (int i = 0; i < kSlotCount; ++i) {
    r.min[i] = plan.min[i];
    r.max[i] = plan.max[i];
    r.mass[i] = plan.mass[i];
  }
  return r;
}

uint64_t InnerRanges::Combinations() const {
  constexpr uint64_t kMore = (uint64_t{1} << 32) + 1;
  uint64_t combinations = 1;
  for (int i = split; i < kSlotCount; ++i) {
    const int64_t size = int64_t{max[i]} - min[i] + 1;
    if (size <= 0) return 0;
    combinations *= static_cast<uint64_t>(size);
    if (combinations >= kMore) return kMore;
  }
  return combinations;
}

// Enumerates the inner combinations in enumeration order, each as its
// partial mass and number. Under a finite bound a subtree whose lightest
// combination surely exceeds it is skipped, and so is the run of values
// after the first such one.
template <bool kCounts>
class InnerTable<kCounts>::Enumeration {
 public:
  Enumeration(const InnerRanges& r, double bound, size_t limit)
      : r_(r), bound_(bound), limit_(limit) {
    lightestRest_[kSlotCount] = 0.0;
    heaviestRest_[kSlotCount] = 0.0;
    for (int i = kLastSlot; i >= r.split; --i) {
      lightestRest_[i] = r.Add(lightestRest_[i + 1], i, r.min[i]);
      heaviestRest_[i] = r.Add(heaviestRest_[i + 1], i, r.max[i]);
    }
    bounded_ = bound < kNoBound;
    if (bounded_) {
      // A subtree is skipped only when it surely lies above the bound.
      slack_ = (std::fabs(bound) + std::fabs(lightestRest_[r.split])) * 0x1p-40 + 0x1p-1000;
      for (int i = r.split; i < kSlotCount; ++i) {
        slack_ += std::max(std::fabs(r.Add(0.0, i, r.min[i])), std::fabs(r.Add(0.0, i, r.max[i]))) *
                  0x1p-40;
      }
    }
    lastVarying_ = r.split;
    for (int i = r.split; i < kSlotCount; ++i)
      if (r.min[i] != r.max[i]) lastVarying_ = i;
  }

  double lightest() const { return lightestRest_[r_.split]; }
  double heaviest() const { return heaviestRest_[r_.split]; }

  // Calls keep(partial mass, number) for each kept combination; false when
  // more than the limit would be kept.
  template <class Keep>
  bool Run(Keep keep) {
    return Descend(r_.split, 0.0, 0, keep);
  }

  // Counts without keeping: about the number kept, or more than the limit.
  size_t Count() {
    counting_ = true;
    auto keepNone = [](double, uint32_t) {};
    return Descend(r_.split, 0.0, 0, keepNone) ? kept_ : limit_ + 1;
  }

 private:
  template <class Keep>
  bool Descend(int i, double sum, uint64_t number, Keep& keep) {
    int64_t end = int64_t{r_.max[i]} + 1;
    if (bounded_) {
      end = FirstValueWhere(r_.min[i], r_.max[i], [&](int64_t v) {
        return !(r_.Add(sum, i, v) + lightestRest_[i + 1] - slack_ <= bound_);
      });
    }
    if (counting_ && i == lastVarying_) {
      // The slots after this one have a single value: about one combination
      // for each value that fits.
      kept_ += static_cast<size_t>(end - r_.min[i]);
      return kept_ <= limit_;
    }
    const auto size = static_cast<uint64_t>(int64_t{r_.max[i]} - r_.min[i] + 1);
    if (i < kLastSlot) {
      for (int64_t v = r_.min[i]; v < end; ++v) {
        const uint64_t n = number * size + static_cast<uint64_t>(v - r_.min[i]);
        if (!Descend(i + 1, r_.Add(sum, i, v), n, keep)) return false;
      }
      return true;
    }
    for (int64_t v = r_.min[i]; v < end; ++v) {
      const double s = r_.Add(sum, i, v);
      if (!(s <= bound_)) continue;
      if (++kept_ > limit_) return false;
      keep(s, static_cast<uint32_t>(number * size + static_cast<uint64_t>(v - r_.min[i])));
    }
    return true;
  }

  const InnerRanges& r_;
  const double bound_;
  const size_t limit_;
  bool bounded_ = false;
  bool counting_ = false;
  double slack_ = 0.0;
  int lastVarying_ = kLastSlot;
  size_t kept_ = 0;
  double lightestRest_[kSlotCount + 1] = {};
  double heaviestRest_[kSlotCount + 1] = {};
};

template <bool kCounts>
size_t InnerTable<kCounts>::CountUpTo(const InnerRanges& ranges, double bound, size_t limit) {
  if (ranges.Combinations() > uint64_t{1} << 32) return limit + 1;
  return Enumeration(ranges, bound, limit).Count();
}

template <bool kCounts>
void InnerTable<kCounts>::SetKeys(double lightest, double heaviest, uint64_t combinations) {
  idBits_ = std::max(1, static_cast<int>(std::bit_width(combinations - 1)));
  idMask_ = (uint64_t{1} << idBits_) - 1;
  // 33 bits (three passes of the sort) put 8.6 x 10^9 keys between the
  // lightest and the heaviest partial mass: so few combinations share a key
  // that settling those near a limit literally costs next to nothing.
  const int keyBits = std::min(64 - idBits_, 33);
  keyMax_ = (uint64_t{1} << keyBits) - 1;
  keyLimit_ = static_cast<double>(keyMax_);
  low_ = lightest;
  const double span = heaviest - lightest;
  scale_ = span > 0.0 && std::isfinite(span) ? keyLimit_ / span : 0.0;
  if (!std::isfinite(scale_)) scale_ = 0.0;
}

template <bool kCounts>
bool InnerTable<kCounts>::Build(const InnerRanges& ranges, double bound, size_t limit,
                                size_t expected) {
  ranges_ = ranges;
  const uint64_t combinations = ranges.Combinations();
  if (combinations == 0 || combinations > uint64_t{1} << 32) return false;
  if (kCounts && bound < kNoBound) return false;  // the counts need every combination
  const int split = ranges.split;
  for (int i = split; i < kSlotCount; ++i)
    divisors_[i] = Divisor(static_cast<uint32_t>(int64_t{ranges.max[i]} - ranges.min[i] + 1));
  rows_ = 1;
  for (int i = split; i < kLastSlot; ++i) rows_ *= int64_t{ranges.max[i]} - ranges.min[i] + 1;

  Enumeration enumeration(ranges, bound, limit);
  SetKeys(enumeration.lightest(), std::min(enumeration.heaviest(), bound), combinations);
  std::vector<uint64_t> words;
  words.reserve(std::min<size_t>(expected ? expected : combinations, limit));
  if (!enumeration.Run([&](double s, uint32_t id) { words.push_back(Coarse(s) << idBits_ | id); }))
    return false;

  // Sorting the words sorts by key, then by number. A small table is
  // sorted as numbers; a large one by a radix sort on the key, 11 bits at a
  // time from the lowest: stable, and the numbers below are already in order.
  if (words.size() < 4096) {
    std::sort(words.begin(), words.end());
  } else {
    std::vector<uint64_t> scratch(words.size());
    std::vector<uint32_t> histogram(2049);
    for (int shift = idBits_; shift < 64; shift += 11) {
      std::fill(histogram.begin(), histogram.end(), 0u);
      for (uint64_t w : words) ++histogram[((w >> shift) & 0x7ff) + 1];
      if (*std::max_element(histogram.begin() + 1, histogram.end()) == words.size()) continue;
      for (size_t b = 0; b < 2048; ++b) histogram[b + 1] += histogram[b];
      for (uint64_t w : words) scratch[histogram[(w >> shift) & 0x7ff]++] = w;
      words.swap(scratch);
    }
  }
  if constexpr (kCounts) {
    AddCounts(words);
  } else {
    entries_ = std::move(words);
  }
  BuildBuckets();
  return true;
}

// The counts that a prefix needs at its limit's position and at the
// positions of its combinations inside the window: a sweep in mass order
// with a Fenwick tree over rows.
template <bool kCounts>
void InnerTable<kCounts>::AddCounts(const std::vector<uint64_t>& words) {
  if constexpr (kCounts) {
    const size_t n = words.size();
    entries_.resize(n);
    const uint32_t lastSize = divisors_[kLastSlot].divisor();
    std::vector<uint32_t> tree(lastSize > 1 ? static_cast<size_t>(rows_) + 1 : 0, 0);
    uint32_t goingOn = 0;
    for (size_t p = 0; p < n; ++p) {
      CountedEntry& e = entries_[p];
      e.word = words[p];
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
  } else {
    (void)words;
  }
}

template <bool kCounts>
void InnerTable<kCounts>::BuildBuckets() {
  const size_t n = entries_.size();
  if (n == 0) return;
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

template class InnerTable<true>;
template class InnerTable<false>;

}  // namespace quorva::detail
