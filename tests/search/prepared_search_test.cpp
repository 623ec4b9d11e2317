// Searches prepared once and run for many masses against single searches:
// the same notifications, hits bit for bit and counts, from several threads.

#include "engine/prepared_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/search.h"
#include "engine/slots.h"
#include "tests/engine/search_recorder.h"

namespace quorva {
namespace {

using testing::SearchRecord;
using testing::SearchRecorder;

// Everything a search reports, with the raw bits of every hit's numbers.
struct Record {
  SearchRecord record;
  std::vector<std::string> hitBits;
  bool operator==(const Record& o) const {
    return record.events == o.record.events && record.candidates == o.record.candidates &&
           record.rows == o.record.rows && record.hitIndexes == o.record.hitIndexes &&
           record.finishedHits == o.record.finishedHits &&
           record.outcome.hits == o.record.outcome.hits &&
           record.outcome.computed == o.record.outcome.computed && hitBits == o.hitBits;
  }
};

class BitRecorder : public SearchRecorder {
 public:
  explicit BitRecorder(Record& r) : SearchRecorder(r.record), r_(r) {}
  void HitFound(int64_t hitIndex, const CompositionHit& hit) override {
    SearchRecorder::HitFound(hitIndex, hit);
    r_.hitBits.push_back(hit.formula + " " + std::to_string(std::bit_cast<uint32_t>(hit.rdb)) +
                         " " + std::to_string(std::bit_cast<uint64_t>(hit.calcMass)) + " " +
                         std::to_string(std::bit_cast<uint64_t>(hit.deviationMmu)));
  }

 private:
  Record& r_;
};

Record Single(const ElementSlotTable& table, const SearchParameters& params) {
  Record r;
  ElementSlotTable copy = table;
  BitRecorder recorder(r);
  r.record.outcome = RunCompositionSearch(copy, params, recorder);
  return r;
}

Record Prepared(const PreparedSearch& search, const SearchParameters& p, bool exactCounts) {
  Record r;
  BitRecorder recorder(r);
  r.record.outcome = search.Run(p.measuredMass, p.toleranceMmu, p.charge, recorder, exactCounts);
  return r;
}

// What a search without exact counts must report: no "searched" values and
// an unknown computed count, everything else as given.
Record WithoutCounts(Record r) {
  r.record.candidates.clear();
  r.record.outcome.computed = -1;
  return r;
}

// C, H, N, O, P and S from 0 to 10 000 in their usual slots, the others empty.
ElementSlotTable Chnops() {
  ElementSlotTable t = BuiltInSlotTable();
  for (ElementSlot& s : t.entries) s.minCount = s.maxCount = 0;
  const struct {
    int slot;
    double mass;
  } elements[] = {{0, 12.0},           {2, 1.00782503207}, {4, 14.0030740048},
                  {6, 15.99491461956}, {10, 30.97376163},  {11, 31.97207100}};
  for (const auto& e : elements) {
    t[e.slot].exactMass = e.mass;
    t[e.slot].maxCount = 10000;
  }
  return t;
}

struct Batch {
  ElementSlotTable table;
  SearchParameters base;
  std::vector<SearchParameters> searches;  // the base with mass, tolerance and charge set
};

// Masses of random formulas of the table's elements under `maxMass` (at most
// `maxAtoms` of each), a quarter of them moved by up to 1 mmu, with
// tolerances and charges drawn from the given lists.
Batch RandomBatch(uint64_t seed, const ElementSlotTable& table, double minRdb, int size,
                  int maxAtoms, double maxMass, std::vector<double> tolerances,
                  std::vector<double> charges) {
  std::mt19937_64 rng(seed);
  const auto below = [&](int64_t n) {
    return static_cast<int64_t>(rng() % static_cast<uint64_t>(n));
  };
  Batch b{table, {}, {}};
  b.base.minRdb = minRdb;
  for (int n = 0; n < size; ++n) {
    ElementSlotTable t = table;
    for (ElementSlot& s : t.entries) {
      const int64_t top = std::min<int64_t>(maxAtoms, int64_t{s.maxCount} - s.minCount);
      s.count = top < 0 ? 0 : static_cast<int32_t>(s.minCount + below(top + 1));
    }
    SearchParameters p = b.base;
    p.toleranceMmu =
        tolerances[static_cast<size_t>(below(static_cast<int64_t>(tolerances.size())))];
    p.charge = charges[static_cast<size_t>(below(static_cast<int64_t>(charges.size())))];
    while (CalcCombinationMass(t, p) > maxMass) {
      ElementSlot& s = t[static_cast<int>(below(kSlotCount))];
      s.count = s.minCount + (s.count - s.minCount) / 2;
    }
    p.measuredMass = CalcCombinationMass(t, p);
    if (below(4) == 0) p.measuredMass += static_cast<double>(below(2001)) * 1e-6 - 1e-3;
    b.searches.push_back(p);
  }
  return b;
}

void ExpectSameAsSingleSearches(const Batch& b) {
  const PreparedSearch prepared(b.table, b.base);
  int64_t hits = 0;
  for (size_t i = 0; i < b.searches.size(); ++i) {
    const SearchParameters& p = b.searches[i];
    const Record single = Single(b.table, p);
    hits += single.record.outcome.hits;
    if (i % 4 == 0) {
      ASSERT_EQ(Prepared(prepared, p, true), single) << "mass " << p.measuredMass;
    }
    ASSERT_EQ(Prepared(prepared, p, false), WithoutCounts(single)) << "mass " << p.measuredMass;
  }
  EXPECT_GT(hits, static_cast<int64_t>(b.searches.size()));  // the batch finds something
}

TEST(PreparedSearch, GivesTheSingleSearchesOfChnopsMasses) {
  ExpectSameAsSingleSearches(RandomBatch(13, Chnops(), -1000.0, 300, 40, 500.0, {1.0}, {0.0}));
}

TEST(PreparedSearch, GivesTheSingleSearchesWithOtherTolerancesChargesAndRanges) {
  ElementSlotTable builtIn = BuiltInSlotTable();
  builtIn[1].maxCount = 2;
  builtIn[13].maxCount = 2;
  ExpectSameAsSingleSearches(
      RandomBatch(7, builtIn, -0.5, 200, 12, 400.0, {0.5, 2.0, 10.0}, {0.0, 1.0, -1.0, 2.0}));

  ElementSlotTable negative = BuiltInSlotTable();
  negative[0].minCount = -3;
  negative[4].minCount = -2;
  negative[12].maxCount = 3;
  ExpectSameAsSingleSearches(RandomBatch(8, negative, 0.0, 100, 8, 300.0, {1.0, 5.0}, {0.0, 1.0}));
}

TEST(PreparedSearch, ConcurrentRunsGiveTheSingleSearches) {
  const Batch b = RandomBatch(21, Chnops(), -1000.0, 120, 40, 600.0, {1.0, 3.0}, {0.0, 1.0});
  std::vector<Record> expected;
  for (const SearchParameters& p : b.searches) expected.push_back(Single(b.table, p));
  const PreparedSearch prepared(b.table, b.base);
  std::vector<Record> got(b.searches.size());
  const auto run = [&](size_t first) {
    for (size_t i = first; i < b.searches.size(); i += 2)
      got[i] = Prepared(prepared, b.searches[i], i % 3 == 0);
  };
  std::thread other(run, 1);
  run(0);
  other.join();
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i], i % 3 == 0 ? expected[i] : WithoutCounts(expected[i])) << "search " << i;
  }
}

}  // namespace
}  // namespace quorva
