// The fast strategy against the literal fourteen nested loops: same
// notifications, same hits bit for bit, same counts, same capped ranges.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/fast_search_tuning.h"
#include "engine/prepared_search.h"
#include "engine/search.h"
#include "engine/slots.h"
#include "tests/engine/search_recorder.h"

namespace quorva {
namespace {

using testing::SearchRecord;
using testing::SearchRecorder;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The raw values behind a row's texts.
struct HitBits {
  std::string formula;
  uint32_t rdb = 0;
  uint64_t mass = 0;
  uint64_t deviation = 0;
  bool operator==(const HitBits&) const = default;
};

class BitRecorder : public SearchRecorder {
 public:
  BitRecorder(SearchRecord& record, std::vector<HitBits>& bits)
      : SearchRecorder(record), bits_(bits) {}
  void HitFound(int64_t hitIndex, const CompositionHit& hit) override {
    SearchRecorder::HitFound(hitIndex, hit);
    bits_.push_back({hit.formula, std::bit_cast<uint32_t>(hit.rdb),
                     std::bit_cast<uint64_t>(hit.calcMass),
                     std::bit_cast<uint64_t>(hit.deviationMmu)});
  }

 private:
  std::vector<HitBits>& bits_;
};

struct Config {
  ElementSlotTable table = BuiltInSlotTable();
  SearchParameters params;
};

struct Result {
  SearchRecord record;
  std::vector<HitBits> bits;
  std::vector<std::pair<int32_t, int32_t>> ranges;  // the table's ranges afterwards
};

Result Search(const Config& config, SearchStrategy strategy) {
  Result r;
  ElementSlotTable table = config.table;
  BitRecorder recorder(r.record, r.bits);
  r.record.outcome = RunCompositionSearch(table, config.params, recorder, strategy);
  for (const ElementSlot& s : table.entries) r.ranges.emplace_back(s.minCount, s.maxCount);
  return r;
}

// The fast enumeration alone, with the outer/inner split forced, and the
// number of threads of the outer walk (-1: as the search chooses).
Result FastWithSplit(const Config& config, int split, int threads = -1) {
  Result r;
  ElementSlotTable table = config.table;
  const MassWindow window = ComputeMassWindow(config.params);
  CapSlotRanges(table, config.params, window.upper);
  BitRecorder recorder(r.record, r.bits);
  r.record.outcome = detail::EnumerateFast(table, config.params, window, recorder,
                                           detail::FastSearchTuning{split, threads});
  return r;
}

// A prepared search of the same slots, run first a few times for another
// mass so that it builds its tables and may reuse one built for that mass;
// hits only.
Result PreparedHits(const Config& config, double otherMass) {
  const PreparedSearch prepared(config.table, config.params);
  const SearchParameters& p = config.params;
  SearchObserver ignored;
  for (int i = 0; i < 5; ++i) prepared.Run(otherMass, p.toleranceMmu, p.charge, ignored, false);
  Result r;
  BitRecorder recorder(r.record, r.bits);
  r.record.outcome = prepared.Run(p.measuredMass, p.toleranceMmu, p.charge, recorder, false);
  return r;
}

// What a search without counts must give: the literal hits, no "searched"
// values, computed unknown.
Result WithoutCounts(Result r) {
  r.record.candidates.clear();
  r.record.outcome.computed = -1;
  r.ranges.clear();
  return r;
}

std::string Num(double v) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v);  // shortest text that reads back exactly
  return std::string(buf, res.ptr);
}

std::string Describe(const Config& c) {
  std::string out = "mass=" + Num(c.params.measuredMass) + " tol=" + Num(c.params.toleranceMmu) +
                    " charge=" + Num(c.params.charge) + " minRdb=" + Num(c.params.minRdb) +
                    " slotCount=" + std::to_string(c.params.slotCount) + "\n";
  for (int i = 0; i < kSlotCount; ++i) {
    const ElementSlot& s = c.table[i];
    out += "  " + std::to_string(i) + " " + s.symbol + " " + Num(s.exactMass) + " rdb " +
           Num(s.rdbFactor) + " range " + std::to_string(s.minCount) + ".." +
           std::to_string(s.maxCount) + "\n";
  }
  return out;
}

// Everything the two strategies must agree on; empty when they do.
std::string Differences(const Result& lit, const Result& fast, bool wholeSearch) {
  std::string d;
  const auto& a = lit.record;
  const auto& b = fast.record;
  if (a.outcome.hits != b.outcome.hits)
    d += "hits " + std::to_string(a.outcome.hits) + " vs " + std::to_string(b.outcome.hits) + "\n";
  if (a.outcome.computed != b.outcome.computed)
    d += "computed " + std::to_string(a.outcome.computed) + " vs " +
         std::to_string(b.outcome.computed) + "\n";
  if (a.candidates != b.candidates) {
    d += "candidates: " + std::to_string(a.candidates.size()) + " vs " +
         std::to_string(b.candidates.size());
    for (size_t i = 0; i < std::min(a.candidates.size(), b.candidates.size()); ++i) {
      if (a.candidates[i] != b.candidates[i]) {
        d += ", first difference at " + std::to_string(i) + ": " + std::to_string(a.candidates[i]) +
             " vs " + std::to_string(b.candidates[i]);
        break;
      }
    }
    d += "\n";
  }
  if (lit.bits != fast.bits || a.hitIndexes != b.hitIndexes) {
    d += "hits differ:";
    for (size_t i = 0; i < std::max(a.rows.size(), b.rows.size()) && i < 12; ++i) {
      d += "\n   " + (i < a.rows.size() ? a.rows[i][0] + " " + a.rows[i][2] : "-") + " | " +
           (i < b.rows.size() ? b.rows[i][0] + " " + b.rows[i][2] : "-");
    }
    d += "\n";
  }
  if (wholeSearch) {
    if (a.events != b.events || a.rows != b.rows || a.finishedHits != b.finishedHits)
      d += "notifications or rows differ\n";
    if (lit.ranges != fast.ranges) d += "ranges left in the table differ\n";
  }
  return d;
}

// ---------------------------------------------------------------------------
// The documented cases: expected texts, and both strategies agree.

struct Expected {
  const char* name;
  void (*setUp)(Config&);
  std::vector<ResultRow> rows;  // empty: not checked
  const char* searched;
  int64_t hits;
  int64_t computed;  // -1: not checked
};

// Defaults as the dialog holds them before any change.
Config DefaultConfig() {
  Config c;
  c.params.measuredMass = 138.0552;
  c.params.toleranceMmu = 10.0;
  c.params.charge = 0.0;
  c.params.minRdb = -0.5;
  return c;
}

const std::vector<ResultRow> kDefaultRows = {
    {"CH8N5O3", "0.5", "138.062714", "-7.514"},   {"C2H8N3O4", "0.5", "138.051481", "3.719"},
    {"C3H10N2O4", "0.0", "138.064057", "-8.857"}, {"C4H10O5", "0.0", "138.052823", "2.377"},
    {"C5H6N4O", "5.0", "138.054161", "1.039"},    {"C7H8NO2", "4.5", "138.055504", "-0.304"},
    {"C11H6", "9.0", "138.046950", "8.250"},
};
const std::vector<ResultRow> kNoMatches = {{"No matches", "", "", ""}};

TEST(FastSearch, DocumentedCasesGiveTheirRowsAndCounts) {
  const std::vector<Expected> cases = {
      {"defaults", [](Config&) {}, kDefaultRows, "30619", 7, 33048},
      {"tolerance 0.5",
       [](Config& c) { c.params.toleranceMmu = 0.5; },
       {{"C7H8NO2", "4.5", "138.055504", "-0.304"}},
       "19722",
       1,
       33048},
      {"minimum RDB 1",
       [](Config& c) { c.params.minRdb = 1.0; },
       {kDefaultRows[4], kDefaultRows[5], kDefaultRows[6]},
       "30619",
       3,
       33048},
      {"RDB equal to the minimum",
       [](Config& c) {
         c.params.measuredMass = 79.0503;
         c.params.toleranceMmu = 1.0;
         c.table[1].maxCount = 1;
       },
       {{"CH7N2O2", "-0.5", "79.050752", "-0.452"}, {"C5[13]CH6", "4.0", "79.050305", "-0.005"}},
       nullptr,
       2,
       -1},
      {"deviation rounding to zero",
       [](Config& c) {
         c.params.measuredMass = 78.04695;
         c.params.toleranceMmu = 1.0;
       },
       {{"C6H6", "4.0", "78.046950", "-0.000"}},
       nullptr,
       1,
       -1},
      {"minimum above the cap", [](Config& c) { c.table[0].minCount = 12; }, kNoMatches, "0", 0, 0},
      {"minimum above maximum", [](Config& c) { c.table[9].minCount = 1; }, kNoMatches, "0", 0, 0},
      {"negative tolerance", [](Config& c) { c.params.toleranceMmu = -1.0; }, kNoMatches, "0", 0,
       -1},
      {"measured mass 0",
       [](Config& c) { c.params.measuredMass = 0.0; },
       {{"", "1.0", "0.000000", "0.000"}},
       "1",
       1,
       1},
      {"measured mass 0, charge 1",
       [](Config& c) {
         c.params.measuredMass = 0.0;
         c.params.charge = 1.0;
       },
       {{"", "1.0", "-0.000549", "0.549"}},
       "1",
       1,
       1},
      {"early exit of the last loop",
       [](Config& c) {
         c.params.measuredMass = 79.0503;
         c.params.toleranceMmu = 5.0;
         c.table[1].maxCount = 1;
         c.table[13].maxCount = 1;
       },
       {{"[13]CH6N2O2", "0.0", "79.046282", "4.018"},
        {"CH7N2O2", "-0.5", "79.050752", "-0.452"},
        {"C5[13]CH6", "4.0", "79.050305", "-0.005"},
        {"C6H7", "3.5", "79.054775", "-4.475"}},
       "20857",
       4,
       23707},
  };
  for (const Expected& e : cases) {
    SCOPED_TRACE(e.name);
    Config c = DefaultConfig();
    e.setUp(c);
    const Result lit = Search(c, SearchStrategy::Exhaustive);
    const Result fast = Search(c, SearchStrategy::Fast);
    for (const Result* r : {&lit, &fast}) {
      if (!e.rows.empty()) {
        EXPECT_EQ(r->record.rows, e.rows);
      }
      if (e.searched) {
        EXPECT_EQ(r->record.SearchedText(), e.searched);
      }
      EXPECT_EQ(r->record.outcome.hits, e.hits);
      EXPECT_EQ(r->record.finishedHits, e.hits);
      if (e.computed >= 0) {
        EXPECT_EQ(r->record.outcome.computed, e.computed);
      }
    }
    EXPECT_EQ(Differences(lit, fast, true), "") << Describe(c);
  }
}

TEST(FastSearch, DefaultsLeaveTheCappedRanges) {
  const Result fast = Search(DefaultConfig(), SearchStrategy::Fast);
  EXPECT_EQ(fast.ranges[0], std::make_pair(0, 11));
  EXPECT_EQ(fast.ranges[2], std::make_pair(0, 50));
  EXPECT_EQ(fast.ranges[4], std::make_pair(0, 5));
  EXPECT_EQ(fast.ranges[6], std::make_pair(0, 8));
}

TEST(FastSearch, ChargeMovesEveryMassByElectrons) {
  for (const auto& [charge, mass, deviation] :
       {std::tuple{1.0, "138.054955", "0.245"}, std::tuple{-1.0, "138.056053", "-0.853"}}) {
    Config c = DefaultConfig();
    c.params.charge = charge;
    const Result fast = Search(c, SearchStrategy::Fast);
    const ResultRow expected{"C7H8NO2", "4.5", mass, deviation};
    EXPECT_NE(std::find(fast.record.rows.begin(), fast.record.rows.end(), expected),
              fast.record.rows.end())
        << "charge " << charge;
    EXPECT_EQ(Differences(Search(c, SearchStrategy::Exhaustive), fast, true), "") << Describe(c);
  }
}

// Counts at the ends of the 32-bit range: the fast strategy's counters and
// products must not wrap.
TEST(FastSearch, AgreesWithTheLiteralLoopsAtTheEndsOfTheCountRange) {
  struct Case {
    const char* name;
    void (*setUp)(Config&);
  };
  const std::vector<Case> cases = {
      {"inner slot up to INT32_MAX",
       [](Config& c) {
         c.params.measuredMass = 100.0;
         c.params.toleranceMmu = 0.01;
         c.table[12] = {"Y", 0.000001, 0.0f, 'L', 0, 5, 0};
         c.table[13] = {"X", 4.656613339822882e-08, 0.0f, 'B', 2147483600, 2147483647, 0};
       }},
      {"inner slots at both ends of the range",
       [](Config& c) {
         c.params.measuredMass = 100.0;
         c.params.toleranceMmu = 0.01;
         c.table[11] = {"Y", 4.656613339822882e-08, 0.0f, 'S', -2147483648, -2147483640, 0};
         c.table[12] = {"Z", 4.656613339822882e-08, 0.0f, 'L', 2147483640, 2147483647, 0};
         c.table[13] = {"X", 4.656613339822882e-08, 0.0f, 'B', 2147483600, 2147483647, 0};
       }},
      {"outer slot up to INT32_MAX",
       [](Config& c) {
         c.params.measuredMass = 100.0;
         c.params.toleranceMmu = 0.01;
         c.table[0] = {"X", 4.656613339822882e-08, 0.0f, 'C', 2147483000, 2147483647, 0};
       }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Config c = DefaultConfig();
    k.setUp(c);
    const Result lit = Search(c, SearchStrategy::Exhaustive);
    ASSERT_GT(lit.record.outcome.hits, 0) << Describe(c);
    EXPECT_EQ(Differences(lit, Search(c, SearchStrategy::Fast), true), "") << Describe(c);
    for (int split = 0; split <= kSlotCount; ++split) {
      EXPECT_EQ(Differences(lit, FastWithSplit(c, split), false), "") << "split " << split << "\n"
                                                                      << Describe(c);
    }
  }
}

// A minimum of -2147483648 (what a typed "-99999999999" becomes): the runs
// of values below the window are counted, not walked. The literal loops
// cannot finish, but every "searched" value and the computed count grow by
// a fixed amount for each value the range starts lower, once it starts below
// every value that can reach the window; two lower starts the literal loops
// do finish give that amount, and the hits stay the same.
TEST(FastSearch, ARangeFromTheMostNegativeCountCostsItsHitsNotItsSize) {
  struct Case {
    const char* name;
    int slot;
    int32_t max;
    int32_t reducedMin;  // the literal loops finish from here and from twice as low
    void (*setUp)(Config&);
  };
  const std::vector<Case> cases = {
      {"C, no H", 0, 3, -200, [](Config& c) { c.table[2].maxCount = 0; }},
      {"H", 2, 50, -2000, [](Config&) {}},
      {"Br", 13, 0, -300, [](Config&) {}},
      {"Br with a charge and an RDB minimum", 13, 2, -300,
       [](Config& c) {
         c.params.charge = -1.0;
         c.params.minRdb = 2.0;
         c.table[12].maxCount = 2;
       }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const auto withMin = [&](int32_t min) {
      Config c = DefaultConfig();
      k.setUp(c);
      c.table[k.slot].minCount = min;
      c.table[k.slot].maxCount = k.max;
      return c;
    };
    const Config reduced = withMin(k.reducedMin), lower = withMin(2 * k.reducedMin),
                 full = withMin(std::numeric_limits<int32_t>::min());
    const Result fromReduced = Search(reduced, SearchStrategy::Exhaustive);
    const Result fromLower = Search(lower, SearchStrategy::Exhaustive);
    ASSERT_EQ(Differences(fromReduced, Search(reduced, SearchStrategy::Fast), true), "");
    ASSERT_EQ(Differences(fromLower, Search(lower, SearchStrategy::Fast), true), "");

    // The literal result from the most negative minimum, extrapolated.
    Result expected = fromReduced;
    const int64_t step = -int64_t{k.reducedMin};
    const int64_t steps = int64_t{k.reducedMin} - std::numeric_limits<int32_t>::min();
    const auto extrapolate = [&](int64_t fromHere, int64_t fromLower) {
      EXPECT_EQ((fromLower - fromHere) % step, 0);
      return fromHere + (fromLower - fromHere) / step * steps;
    };
    ASSERT_EQ(fromLower.record.candidates.size(), fromReduced.record.candidates.size());
    for (size_t i = 0; i < expected.record.candidates.size(); ++i) {
      expected.record.candidates[i] =
          extrapolate(fromReduced.record.candidates[i], fromLower.record.candidates[i]);
    }
    expected.record.outcome.computed =
        extrapolate(fromReduced.record.outcome.computed, fromLower.record.outcome.computed);
    expected.ranges[static_cast<size_t>(k.slot)].first = std::numeric_limits<int32_t>::min();
    EXPECT_EQ(Differences(expected, Search(full, SearchStrategy::Fast), true), "")
        << Describe(full);
    EXPECT_EQ(Differences(expected, FastWithSplit(full, kSlotCount), false), "") << Describe(full);
  }
}

// ---------------------------------------------------------------------------
// Random configurations.

class Random {
 public:
  explicit Random(uint64_t seed) : engine_(seed) {}
  // 0 <= result < n (the small bias of the modulo does not matter here).
  int64_t Below(int64_t n) { return static_cast<int64_t>(engine_() % static_cast<uint64_t>(n)); }
  bool Chance(int percent) { return Below(100) < percent; }
  double Real(double lo, double hi) {
    return lo + (hi - lo) * static_cast<double>(engine_() >> 11) * 0x1p-53;
  }
  template <class T>
  T Pick(std::initializer_list<T> items) {
    return items.begin()[Below(static_cast<int64_t>(items.size()))];
  }

 private:
  std::mt19937_64 engine_;
};

// Loop iterations of the literal enumeration after capping: an empty range
// stops only the loops inside it.
double LiteralWork(const Config& c) {
  ElementSlotTable t = c.table;
  CapSlotRanges(t, c.params, ComputeMassWindow(c.params).upper);
  double work = 0.0, prefixes = 1.0;
  for (const ElementSlot& s : t.entries) {
    prefixes *= static_cast<double>(s.maxCount) - s.minCount + 1.0;
    if (prefixes <= 0.0) break;
    work += prefixes;
  }
  return work;
}

void RandomSlot(Random& rng, ElementSlot& s, const ElementSlotTable& table) {
  if (rng.Chance(15)) {
    s.exactMass = rng.Pick({126.904473, 38.9637064, 6.015122, 1.0078250321, 12.0, 15.9949146221,
                            79.9165218, 0.5, 7.5});
    s.rdbFactor = static_cast<float>(rng.Below(5) - 1);
  } else if (rng.Chance(10)) {
    s.exactMass = rng.Real(0.3, 90.0);  // odd digits
    s.rdbFactor = static_cast<float>(rng.Below(5) - 1);
  } else if (rng.Chance(5)) {
    s.exactMass = table[static_cast<int>(rng.Below(kSlotCount))].exactMass;  // ties
  } else if (rng.Chance(2)) {
    s.exactMass = rng.Pick({0.0, -12.0, kInf, kNaN, 0.0005});
  }
  const int64_t roll = rng.Below(100);
  if (roll < 40) {
    s.minCount = s.maxCount = 0;
  } else if (roll < 70) {
    s.minCount = 0;
    s.maxCount = static_cast<int32_t>(rng.Below(12) + 1);
  } else if (roll < 78) {
    s.minCount = static_cast<int32_t>(rng.Below(4) + 1);
    s.maxCount = s.minCount + static_cast<int32_t>(rng.Below(5));
  } else if (roll < 84) {
    s.minCount = s.maxCount = static_cast<int32_t>(rng.Below(6));
  } else if (roll < 90) {
    s.minCount = -static_cast<int32_t>(rng.Below(3) + 1);
    s.maxCount = static_cast<int32_t>(rng.Below(6)) - 1;
  } else if (roll < 91 && rng.Chance(50)) {
    s.minCount = 3;
    s.maxCount = 1;
  } else {
    s.minCount = 0;
    s.maxCount = rng.Pick({100, 1000, 2147483647});
  }
}

// The literal mass of a random combination within the ranges.
double RandomCombinationMass(Random& rng, const Config& c) {
  ElementSlotTable t = c.table;
  for (ElementSlot& s : t.entries) {
    const int64_t size = int64_t{s.maxCount} - s.minCount + 1;
    s.count =
        size > 0 ? static_cast<int32_t>(s.minCount + rng.Below(std::min<int64_t>(size, 40))) : 0;
  }
  return CalcCombinationMass(t, c.params);
}

void PickMeasuredMass(Random& rng, Config& c, int64_t mode, int64_t nudge) {
  const double combination = RandomCombinationMass(rng, c);
  const double t = c.params.toleranceMmu / kMmuPerU;
  switch (mode) {
    case 0:  // a combination right on the upper limit, give or take an ulp
      c.params.measuredMass = combination - t;
      break;
    case 1:  // ... on the lower limit
      c.params.measuredMass = combination + t;
      break;
    case 2:
      c.params.measuredMass = combination + rng.Real(-0.01, 0.01);
      break;
    case 3:
      c.params.measuredMass = rng.Real(0.0, 400.0);
      break;
    case 4:
      c.params.measuredMass = rng.Pick({0.0, -5.0, 1e-9, 1e6, kInf, kNaN});
      break;
    default:
      c.params.measuredMass = combination;
      break;
  }
  for (int64_t n = nudge; n != 0; n += n < 0 ? 1 : -1)
    c.params.measuredMass = std::nextafter(c.params.measuredMass, n < 0 ? -kInf : kInf);
}

// A configuration whose literal enumeration does at most `maxWork` loop steps:
// ranges too wide after capping are halved until it fits.
Config RandomConfig(Random& rng, double maxWork) {
  Config c = DefaultConfig();
  for (int i = 0; i < kSlotCount; ++i) RandomSlot(rng, c.table[i], c.table);
  c.params.charge = rng.Chance(50) ? 0.0
                                   : rng.Pick({1.0, -1.0, 2.0, -2.0, 0.5, -1.5, rng.Real(-3, 3),
                                               1.0, -1.0, kInf, -kInf, kNaN});
  c.params.toleranceMmu =
      rng.Chance(70) ? rng.Real(0.0, 20.0) : rng.Pick({0.0, -1.0, 0.001, 500.0, 5000.0, kNaN});
  c.params.minRdb = rng.Pick({-1000.0, -1000.0, -0.5, 0.0, 1.0, 2.5, rng.Real(-5, 10), kNaN});
  if (rng.Chance(2)) c.params.slotCount = static_cast<int32_t>(rng.Below(kSlotCount));
  const int64_t mode = rng.Below(6);
  const int64_t nudge = rng.Chance(10) ? rng.Below(7) - 3 : 0;  // ulps
  while (true) {
    PickMeasuredMass(rng, c, mode, nudge);
    if (LiteralWork(c) <= maxWork) return c;
    ElementSlotTable capped = c.table;
    CapSlotRanges(capped, c.params, ComputeMassWindow(c.params).upper);
    std::vector<int> wide;
    for (int i = 0; i < kSlotCount; ++i)
      if (int64_t{capped[i].maxCount} - capped[i].minCount > 0) wide.push_back(i);
    const int i = wide[static_cast<size_t>(rng.Below(static_cast<int64_t>(wide.size())))];
    const int64_t size = int64_t{capped[i].maxCount} - capped[i].minCount + 1;
    c.table[i].minCount = capped[i].minCount;
    c.table[i].maxCount = static_cast<int32_t>(capped[i].minCount + size / 2 - 1);
  }
}

// The seed of the random configurations: fixed, so that every run of the
// suite compares the same searches; QUORVA_TEST_SEED sets another one (to
// explore further, or to replay a failure, whose message names its seed).
uint64_t TestSeed() {
  if (const char* text = std::getenv("QUORVA_TEST_SEED")) return std::strtoull(text, nullptr, 10);
  return 20240601;
}

TEST(FastSearch, AgreesWithTheLiteralLoopsOnRandomConfigurations) {
  const uint64_t seed = TestSeed();
  std::printf("QUORVA_TEST_SEED=%llu\n", static_cast<unsigned long long>(seed));
  std::fflush(stdout);
  SCOPED_TRACE("QUORVA_TEST_SEED=" + std::to_string(seed));
  Random rng(seed);
  int compared = 0, withHits = 0;
  while (compared < 40000) {
    const Config c = RandomConfig(rng, 60000.0);  // keep the literal runs small
    ++compared;
    const Result lit = Search(c, SearchStrategy::Exhaustive);
    if (lit.record.outcome.hits > 0) ++withHits;
    ASSERT_EQ(Differences(lit, Search(c, SearchStrategy::Fast), true), "") << Describe(c);
    const double otherMass = c.params.measuredMass * rng.Pick({0.5, 1.0, 0.9, 0.99});
    if (compared % 10 == 0) {
      ASSERT_EQ(Differences(WithoutCounts(lit), PreparedHits(c, otherMass), true), "")
          << "prepared, after " << otherMass << "\n"
          << Describe(c);
    }
    const int split = static_cast<int>(rng.Below(kSlotCount + 1));
    const int threads = compared % 50 == 0 ? 2 : -1;
    ASSERT_EQ(Differences(lit, FastWithSplit(c, split, threads), false), "")
        << "split " << split << ", threads " << threads << "\n"
        << Describe(c);
  }
  // The generator must keep producing searches that find something.
  EXPECT_GT(withHits, compared / 5);
}

// Real element masses and wider ranges, every split: the outer walk with its
// pruning and the inner table both carry weight.
TEST(FastSearch, AgreesWithTheLiteralLoopsOnEverySplit) {
  struct Case {
    double mass, tolerance, charge, minRdb;
    std::vector<std::pair<int, int>> maxima;  // slot, maximum; others 0-0
  };
  const std::vector<Case> cases = {
      {247.0918, 5.0, 1.0, -0.5, {{0, 20}, {2, 40}, {4, 6}, {6, 8}, {11, 2}, {13, 2}}},
      {312.9, 20.0, 0.0, -1000.0, {{0, 25}, {2, 30}, {4, 4}, {6, 6}, {10, 2}, {12, 3}, {13, 3}}},
      {180.0634, 2.0, -2.0, 2.0, {{0, 15}, {1, 2}, {2, 30}, {3, 3}, {4, 4}, {6, 10}, {7, 3}}},
  };
  for (const Case& k : cases) {
    Config c = DefaultConfig();
    for (ElementSlot& s : c.table.entries) s.maxCount = 0;
    for (auto [slot, max] : k.maxima) c.table[slot].maxCount = max;
    c.params.measuredMass = k.mass;
    c.params.toleranceMmu = k.tolerance;
    c.params.charge = k.charge;
    c.params.minRdb = k.minRdb;
    const Result lit = Search(c, SearchStrategy::Exhaustive);
    ASSERT_GT(lit.record.outcome.hits, 0) << Describe(c);
    ASSERT_EQ(Differences(lit, Search(c, SearchStrategy::Fast), true), "") << Describe(c);
    for (int split = 0; split <= kSlotCount; ++split) {
      for (int threads : {1, 2}) {
        ASSERT_EQ(Differences(lit, FastWithSplit(c, split, threads), false), "")
            << "split " << split << ", threads " << threads << "\n"
            << Describe(c);
      }
    }
  }
}

// An observer may end a search by throwing (a stop, a closed pipe): the
// two-core walk must let the exception through with its workers joined,
// not end the program.
TEST(FastSearch, AnObserverThatThrowsEndsTheTwoCoreWalkCleanly) {
  struct Ended {};
  struct ThrowOnSecondHit : SearchObserver {
    int hits = 0;
    void HitFound(int64_t, const CompositionHit&) override {
      if (++hits == 2) throw Ended{};
    }
  };
  ElementSlotTable table = BuiltInSlotTable();
  SearchParameters params;
  params.measuredMass = 300.0;
  params.toleranceMmu = 100000.0;  // hits under most values of carbon
  params.minRdb = -1000.0;
  const MassWindow window = ComputeMassWindow(params);
  CapSlotRanges(table, params, window.upper);
  for (int threads : {2, 3}) {
    ThrowOnSecondHit observer;
    ElementSlotTable copy = table;
    EXPECT_THROW(detail::EnumerateFast(copy, params, window, observer,
                                       detail::FastSearchTuning{-1, threads}),
                 Ended);
    EXPECT_EQ(observer.hits, 2);
  }
}

// A value of slot 0 whose subtree reports tens of thousands of hits is more
// than a worker records: the calling thread walks it again itself. The
// reports and counts stay those of the literal loops.
TEST(FastSearch, TheTwoCoreWalkGivesTasksOfManyHitsToTheCallingThread) {
  Config c = DefaultConfig();
  for (ElementSlot& s : c.table.entries) s.maxCount = 0;
  c.table[0].maxCount = 1;
  c.table[2].maxCount = 50;
  c.table[13] = {"Q", 0.01, 0.0f, 0, 0, 10000, 0};  // a hundredth of a mass unit
  c.params.measuredMass = 50.0;
  c.params.toleranceMmu = 10000.0;
  c.params.minRdb = -1000.0;
  const Result lit = Search(c, SearchStrategy::Exhaustive);
  ASSERT_GT(lit.record.outcome.hits, 4 * 16384) << Describe(c);
  for (int split : {-1, 2, 13}) {
    ASSERT_EQ(Differences(lit, FastWithSplit(c, split, 2), false), "") << "split " << split;
  }
}

// Every task of more than a few reports is given up by its worker, so the
// calling thread walks them again itself; the walk there asks whether to stop
// every so often, also where nothing comes inside the window for a long time.
// A stop asked for then ends the search inside the task, not at its end.
TEST(FastSearch, AStopIsHeardWhileTheCallingThreadWalksAGivenUpTask) {
  Config c = DefaultConfig();
  c.table[0].maxCount = 1;  // two values of slot 0: two tasks
  c.table[2].maxCount = 200;
  c.table[4].maxCount = 100;
  c.table[6].maxCount = 100;
  c.params.measuredMass = 1500.0;
  c.params.toleranceMmu = 500.0;
  c.params.minRdb = -1000.0;
  const Result lit = FastWithSplit(c, -1, 1);
  const int64_t total = lit.record.outcome.hits;
  ASSERT_GT(total, 2000) << Describe(c);
  struct StopAfterTwentyHits : SearchObserver {
    int64_t hits = 0;
    int64_t hitsAtStop = -1;  // when a stop was first answered
    void HitFound(int64_t, const CompositionHit&) override { ++hits; }
    bool ShouldStop() override {
      if (hitsAtStop < 0 && hits >= 20) hitsAtStop = hits;
      return hitsAtStop >= 0;
    }
  };
  // Outer slots up to O: some two million outer steps a task.
  for (int split : {13, kSlotCount}) {
    ElementSlotTable table = c.table;
    const MassWindow window = ComputeMassWindow(c.params);
    CapSlotRanges(table, c.params, window.upper);
    StopAfterTwentyHits observer;
    EXPECT_THROW(detail::EnumerateFast(table, c.params, window, observer,
                                       detail::FastSearchTuning{split, 2, 4}),
                 detail::SearchStop)
        << "split " << split;
    EXPECT_GE(observer.hitsAtStop, 20) << "split " << split;
    EXPECT_LT(observer.hits, total / 4) << "split " << split << ", of " << total;
  }
}

// The two-core walk's progress reaches the observer of a prepared search,
// through the observer that leaves out its counts.
TEST(FastSearch, TheTwoCoreWalksProgressReachesAPreparedSearchsObserver) {
  Config c = DefaultConfig();
  c.table[0].maxCount = 100;
  c.table[2].maxCount = 200;
  c.table[4].maxCount = 20;
  c.table[6].maxCount = 40;
  c.table[11].maxCount = 5;
  c.table[12].maxCount = 5;
  c.params.measuredMass = 1200.0;
  c.params.toleranceMmu = 1000.0;
  c.params.minRdb = -1000.0;
  c.params.threads = 2;
  struct Progressed : SearchObserver {
    int64_t hits = 0;
    int calls = 0;
    void HitFound(int64_t, const CompositionHit&) override { ++hits; }
    void Progress(double) override { ++calls; }
    bool ShouldStop() override { return hits >= 200000; }
  };
  // Its first searches run without tables of their own.
  const PreparedSearch prepared(c.table, c.params);
  Progressed observer;
  prepared.Run(c.params.measuredMass, c.params.toleranceMmu, c.params.charge, observer, false);
  EXPECT_GT(observer.calls, 1) << observer.hits << " hits";
}

}  // namespace
}  // namespace quorva
