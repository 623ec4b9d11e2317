// The inner table of both searches against the plain enumeration of its
// combinations: which it keeps under a bound, what their numbers decode to,
// and that a lookup's position parts surely lighter combinations from the rest.

#include "engine/inner_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace quorva::detail {
namespace {

struct Slot {
  int32_t min, max;
  double mass;
};

struct Case {
  std::string name;
  std::vector<Slot> inner;  // slots 14 - n .. 13
  int visited = kSlotCount;
};

InnerRanges RangesOf(const Case& c) {
  InnerRanges r;
  r.visited = c.visited;
  r.split = kSlotCount - static_cast<int>(c.inner.size());
  for (size_t i = 0; i < c.inner.size(); ++i) {
    const int slot = r.split + static_cast<int>(i);
    r.min[slot] = c.inner[i].min;
    r.max[slot] = c.inner[i].max;
    r.mass[slot] = c.inner[i].mass;
  }
  return r;
}

// Every inner combination in enumeration order: its number is its place,
// its partial mass the sum in slot order as the literal loops add it.
std::map<uint32_t, double> PlainCombinations(const InnerRanges& r) {
  std::map<uint32_t, double> all;
  std::vector<int32_t> counts(kSlotCount);
  for (int i = r.split; i < kSlotCount; ++i) counts[i] = r.min[i];
  for (uint32_t number = 0;; ++number) {
    double sum = 0.0;
    for (int i = r.split; i < kSlotCount; ++i) sum = r.Add(sum, i, counts[i]);
    all[number] = sum;
    int i = kSlotCount - 1;
    for (; i >= r.split && counts[i] == r.max[i]; --i) counts[i] = r.min[i];
    if (i < r.split) break;
    ++counts[i];
  }
  return all;
}

template <bool kCounts>
void CheckTable(const Case& c, double bound) {
  SCOPED_TRACE(c.name + (kCounts ? " with counts" : " without counts") + " bound " +
               std::to_string(bound));
  const InnerRanges r = RangesOf(c);
  InnerTable<kCounts> table;
  ASSERT_TRUE(table.Build(r, bound, size_t{1} << 20));
  const std::map<uint32_t, double> all = PlainCombinations(r);

  // Kept: every combination at most the bound, once, each number decoding
  // to counts within the ranges whose sum is the one enumerated.
  std::map<uint32_t, double> kept;
  for (size_t p = 0; p < table.size(); ++p) {
    const uint32_t id = table.IdAt(p);
    ASSERT_TRUE(all.count(id)) << id;
    ASSERT_FALSE(kept.count(id)) << "kept twice: " << id;
    int32_t counts[kSlotCount] = {};
    table.Decode(id, counts);
    double sum = 0.0;
    for (int i = r.split; i < kSlotCount; ++i) {
      ASSERT_GE(counts[i], r.min[i]);
      ASSERT_LE(counts[i], r.max[i]);
      sum = r.Add(sum, i, counts[i]);
    }
    ASSERT_EQ(sum, all.at(id));
    kept[id] = sum;
    if (p > 0) {
      // In order of key, then of number.
      ASSERT_LE(table.CoarseAt(p - 1), table.CoarseAt(p));
      if (table.CoarseAt(p - 1) == table.CoarseAt(p)) {
        ASSERT_LT(table.IdAt(p - 1), id);
      }
    }
  }
  for (const auto& [id, sum] : all) {
    if (sum <= bound) {
      EXPECT_TRUE(kept.count(id)) << "missing " << id << " at " << sum;
    }
  }

  // Lookups: positions before LowerBound(x) hold masses < x; those from it
  // on with a larger key masses > x. Checked with the heaviest mass before
  // each position and the lightest from each key on.
  const size_t n = table.size();
  std::vector<double> heaviestBefore(n + 1, -1e300), lightestFrom(n + 1, 1e300);
  for (size_t p = 0; p < n; ++p)
    heaviestBefore[p + 1] = std::max(heaviestBefore[p], kept.at(table.IdAt(p)));
  for (size_t p = n; p-- > 0;)
    lightestFrom[p] = std::min(lightestFrom[p + 1], kept.at(table.IdAt(p)));
  std::vector<double> probes = {-1e9, 0.0, 1e9};
  for (const auto& [id, sum] : kept) probes.insert(probes.end(), {sum, sum + 1e-9, sum - 1e-9});
  for (double x : probes) {
    const size_t at = table.LowerBound(x);
    ASSERT_LE(at, n);
    ASSERT_LT(heaviestBefore[at], x) << x;
    size_t larger = at;
    while (larger < n && table.CoarseAt(larger) <= table.Coarse(x)) ++larger;
    ASSERT_GT(lightestFrom[larger], x) << x;
  }
}

TEST(InnerTable, KeepsWhatTheBoundAllowsAndLooksUpInMassOrder) {
  const std::vector<Case> cases = {
      {"CHNO",
       {{0, 12, 12.0}, {0, 20, 1.00782503207}, {0, 4, 14.0030740048}, {0, 6, 15.99491461956}}},
      {"one slot", {{0, 300, 1.00782503207}}},
      {"negative counts", {{-5, 5, 12.0}, {-3, 7, 1.00782503207}, {-2, 2, 31.97207100}}},
      {"single values and zero mass",
       {{2, 2, 12.0}, {0, 9, 0.0}, {1, 1, 1.00782503207}, {0, 5, 14.0030740048}}},
      // Every partial mass the same: slots past the visited count add nothing.
      {"nothing added", {{0, 7, 12.0}, {0, 3, 1.00782503207}}, 12},
      {"wide and narrow masses", {{0, 3, 1e-6}, {0, 40, 0.5}, {0, 4, 1000.0}}},
  };
  for (const Case& c : cases) {
    CheckTable<true>(c, InnerTable<true>::kNoBound);
    CheckTable<false>(c, InnerTable<false>::kNoBound);
    for (double bound : {-1.0, 0.0, 13.0, 100.0, 250.5, 1000.0}) CheckTable<false>(c, bound);
  }
}

// The counts a table keeps for the exact "searched" values, against counting
// them over the sorted positions.
TEST(InnerTable, CountsWhatGoesOnBeforeEachPosition) {
  const Case c{"CHN", {{0, 5, 12.0}, {0, 9, 1.00782503207}, {0, 3, 14.0030740048}}};
  const InnerRanges r = RangesOf(c);
  InnerTable<true> table;
  ASSERT_TRUE(table.Build(r, InnerTable<true>::kNoBound, size_t{1} << 20));
  const uint32_t last = static_cast<uint32_t>(r.max[kSlotCount - 1] - r.min[kSlotCount - 1] + 1);
  ASSERT_EQ(table.lastSize(), last);
  uint32_t goingOn = 0;
  for (size_t p = 0; p < table.size(); ++p) {
    const uint32_t id = table.IdAt(p);
    EXPECT_EQ(table.RowOf(id), id / last);
    EXPECT_EQ(table.GoesOn(id), id % last != last - 1);
    EXPECT_EQ(table.GoingOnBefore(p), goingOn);
    uint32_t earlierRows = 0;
    for (size_t q = 0; q < p; ++q) {
      const uint32_t other = table.IdAt(q);
      earlierRows += other % last != last - 1 && other / last < id / last ? 1 : 0;
    }
    EXPECT_EQ(table.GoingOnInEarlierRowsBefore(p), earlierRows);
    goingOn += table.GoesOn(id) ? 1 : 0;
  }
  EXPECT_EQ(table.GoingOnBefore(table.size()), goingOn);
}

TEST(InnerTable, RefusesTooManyOrNumbersBeyond32Bits) {
  InnerRanges r = RangesOf({"", {{0, 99, 12.0}, {0, 99, 1.0}}});
  InnerTable<false> table;
  EXPECT_FALSE(table.Build(r, InnerTable<false>::kNoBound, 9999));
  EXPECT_TRUE(table.Build(r, InnerTable<false>::kNoBound, 10000));
  EXPECT_GT(InnerTable<false>::CountUpTo(r, InnerTable<false>::kNoBound, 9999), size_t{9999});
  // 2^33 combinations: their numbers would not fit, even if the bound keeps few.
  r = RangesOf({"", {{0, 65535, 1.0}, {0, 65535, 1.0}, {0, 1, 1.0}}});
  EXPECT_FALSE(table.Build(r, 2.0, size_t{1} << 20));
  // A table with counts keeps every combination.
  InnerTable<true> counted;
  EXPECT_FALSE(counted.Build(RangesOf({"", {{0, 9, 1.0}}}), 5.0, 100));
}

}  // namespace
}  // namespace quorva::detail
