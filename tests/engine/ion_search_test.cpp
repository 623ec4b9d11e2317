// The search of the neutral molecule behind an ion type, against a plain
// neutral search at the shifted mass worked out here, and at the edges of
// its window.

#include "engine/ion_search.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/ion_types.h"
#include "engine/search_request.h"
#include "engine/search_session.h"
#include "engine/textconv.h"
#include "tests/engine/search_recorder.h"

namespace quorva {
namespace {

// The shipped table's masses of the atoms ion types add that are no slot's.
std::optional<double> AtomMass(std::string_view symbol) {
  if (symbol == "K") return 38.9637069;
  return std::nullopt;
}

std::vector<IonType> ShippedIonTypes() {
  std::ifstream in(QUORVA_IONS_FILE, std::ios::binary);
  IonTable table = ReadIonTable(in);
  EXPECT_FALSE(table.error);
  return table.types;
}

ResolvedIonType Resolve(const IonType& type, const ElementSlotTable& slots) {
  std::vector<ResolvedIonType> out;
  EXPECT_FALSE(ResolveIonTypes({type}, AtomMass, slots, kSlotCount, out));
  return out.at(0);
}

// Slot masses of the built-in table, and the mass of an atom list.
double Mass(const AtomCounts& atoms) {
  std::map<std::string, double> masses;
  for (const ElementSlot& s : BuiltInSlotTable().entries) masses[s.symbol] = s.exactMass;
  masses["K"] = 38.9637069;
  double sum = 0.0;
  for (const AtomCount& a : atoms) sum += a.count * masses.at(a.symbol);
  return sum;
}

int Count(const AtomCounts& atoms, const std::string& symbol) {
  for (const AtomCount& a : atoms) {
    if (a.symbol == symbol) return a.count;
  }
  return 0;
}

ElementSlotTable Ranges() {
  ElementSlotTable table = BuiltInSlotTable();
  table[0].maxCount = 30;  // C
  table[2].maxCount = 60;  // H
  table[4].maxCount = 6;   // N
  table[6].maxCount = 12;  // O
  table[11].maxCount = 1;  // S
  return table;
}

struct Hit {
  std::array<int32_t, kSlotCount> counts;
  double mz;
  bool operator<(const Hit& o) const { return counts < o.counts; }
};

class IonHits : public SearchObserver {
 public:
  void HitFound(int64_t index, const CompositionHit& hit) override {
    EXPECT_EQ(index, static_cast<int64_t>(hits.size()));
    hits.push_back({hit.counts, hit.calcMass});
    rows.push_back(HitRow(hit));
  }
  void NoMatches() override { ++noMatches; }
  std::vector<Hit> hits;
  std::vector<ResultRow> rows;
  int noMatches = 0;
};

// The slot of a symbol in the built-in table, -1 for none.
int SlotOf(const std::string& symbol) {
  const ElementSlotTable table = BuiltInSlotTable();
  for (int i = 0; i < kSlotCount; ++i) {
    if (table[i].symbol == symbol) return i;
  }
  return -1;
}

// For every shipped ion type and a few molecules, measured near that ion's
// m/z: the hits are the literal neutral search's at (|z| x m/z + z x e -
// added + taken away) / k with the tolerance |z| x t / k, less the molecules
// that lack what is taken away, with the ion's m/z and deviation as worked
// out here.
TEST(IonSearch, EachIonTypeFindsWhatTheShiftedNeutralSearchFinds) {
  const double e = kElectronMass;
  const double tolMmu = 3.0;
  const ElementSlotTable slots = BuiltInSlotTable();
  // Caffeine, glucose, cysteine, toluene.
  const std::vector<std::map<int, int>> molecules = {{{0, 8}, {2, 10}, {4, 4}, {6, 2}},
                                                     {{0, 6}, {2, 12}, {6, 6}},
                                                     {{0, 3}, {2, 7}, {4, 1}, {6, 2}, {11, 1}},
                                                     {{0, 7}, {2, 8}}};
  int checked = 0, withHits = 0, leftOut = 0;
  for (const IonType& type : ShippedIonTypes()) {
    const ResolvedIonType ion = Resolve(type, Ranges());
    const int z = type.charge, k = type.molecules, absZ = std::abs(z);
    const double added = Mass(type.added), removed = Mass(type.removed);
    for (const auto& molecule : molecules) {
      double mMass = 0.0;
      for (const auto& [slot, count] : molecule) mMass += count * slots[slot].exactMass;
      const double mz = (k * mMass + added - removed - z * e) / absZ + 0.0007;

      // The other way: the literal search of M at the shifted mass.
      ElementSlotTable plainTable = Ranges();
      SearchParameters plain;
      plain.minRdb = -0.5;
      plain.measuredMass = (absZ * mz + z * e - added + removed) / k;
      plain.toleranceMmu = absZ * tolMmu / k;
      IonHits shifted;
      RunCompositionSearch(plainTable, plain, shifted, SearchStrategy::Exhaustive);
      std::vector<Hit> expected;
      for (const Hit& h : shifted.hits) {
        bool holds = true;
        for (const AtomCount& a : type.removed) {
          const int slot = SlotOf(a.symbol);
          const int inM = slot < 0 ? 0 : h.counts[static_cast<size_t>(slot)];
          holds &= k * inM + Count(type.added, a.symbol) >= a.count;
        }
        if (holds) expected.push_back(h);
        leftOut += !holds;
      }

      ElementSlotTable table = Ranges();
      SearchParameters params;
      params.minRdb = -0.5;
      IonHits got;
      const SearchOutcome outcome =
          RunIonTypeSearch(table, params, ion, mz, MzWindow(mz, tolMmu, ToleranceUnit::Mmu), got);
      ASSERT_EQ(got.hits.size(), expected.size()) << type.name;
      for (size_t i = 0; i < got.hits.size(); ++i) {
        EXPECT_EQ(got.hits[i].counts, expected[i].counts) << type.name << " " << got.rows[i][0];
        double m = 0.0;
        for (int s = 0; s < kSlotCount; ++s) m += got.hits[i].counts[s] * slots[s].exactMass;
        const double ionMz = (k * m + added - removed - z * e) / absZ;
        EXPECT_NEAR(got.hits[i].mz, ionMz, 1e-9) << type.name << " " << got.rows[i][0];
        EXPECT_EQ(got.rows[i][2], FormatFixed(got.hits[i].mz, 6));
        EXPECT_EQ(got.rows[i][3], FormatFixed((mz - got.hits[i].mz) * 1000, 3));
      }
      EXPECT_EQ(outcome.hits, static_cast<int64_t>(got.hits.size()));
      EXPECT_EQ(got.noMatches, got.hits.empty() ? 1 : 0);
      ++checked;
      withHits += !got.hits.empty();
    }
  }
  EXPECT_EQ(checked, 17 * 4);
  EXPECT_GT(withHits, 50);
  EXPECT_GT(leftOut, 0);  // some molecule lacked what an ion type takes away
}

// Records each ion type's search of a request apart (the plain search's in
// the first record), as a SearchRecorder records a search: the hits and
// counts as they come, the events of its end from the request's outcome
// (Ended).
class PerIonType : public RequestObserver {
 public:
  PerIonType() { IonTypeStarted(0); }
  std::vector<testing::SearchRecord> records;
  void IonTypeStarted(size_t) override {
    records.emplace_back();
    recorder_ = std::make_unique<testing::SearchRecorder>(records.back());
  }
  void CandidateInWindow(int64_t searched) override { recorder_->CandidateInWindow(searched); }
  void HitFound(int64_t index, const CompositionHit& hit) override {
    recorder_->HitFound(index, hit);
  }
  void Ended(const RequestOutcome& outcome) {
    const auto end = [](testing::SearchRecord& record, const SearchOutcome& o) {
      record.events.insert(record.events.begin(), "start");
      if (o.stopped) return;
      if (o.hits == 0) {
        record.events.push_back("nomatches");
        record.rows.push_back({kNoMatchesText, "", "", ""});
      }
      record.events.push_back("finish");
      record.finishedHits = o.hits;
    };
    if (outcome.ions.empty()) {
      end(records[0], {outcome.hits, outcome.computed, outcome.stopped});
      return;
    }
    for (size_t i = 0; i < outcome.ions.size(); ++i) end(records[i + 1], outcome.ions[i]);
  }

 private:
  std::unique_ptr<testing::SearchRecorder> recorder_;
};

// The ion types of one m/z with ranges wide enough that they share the tables
// of one prepared search: each reports what its own single search reports,
// "searched" values and counts included, with the last slot empty (counts
// from the enumeration order) and with a range in it (counts of the single
// search).
TEST(IonSearch, IonTypesThatShareTablesReportTheirOwnSearches) {
  for (const int brMax : {0, 1}) {
    SCOPED_TRACE("Br_max " + std::to_string(brMax));
    SearchRequest request;
    request.slotTable = BuiltInSlotTable();
    const std::pair<int, int> maxima[] = {{0, 60}, {2, 100}, {4, 10}, {6, 20},
                                          {10, 2}, {11, 3},  {13, brMax}};
    for (const auto& [slot, max] : maxima) request.slotTable[slot].maxCount = max;
    request.measuredMz = 447.1501;
    request.tolerance = 5.0;
    request.minRdb = -1000.0;
    ASSERT_FALSE(ResolveIonTypes(ShippedIonTypes(), AtomMass, request.slotTable, kSlotCount,
                                 request.ions));
    PerIonType shared;
    const RequestOutcome outcome = RunSearchRequest(request, shared);
    shared.Ended(outcome);
    shared.records.erase(shared.records.begin());
    ASSERT_EQ(shared.records.size(), request.ions.size());
    int64_t hits = 0;
    for (size_t i = 0; i < request.ions.size(); ++i) {
      SCOPED_TRACE(request.ions[i].name);
      testing::SearchRecord own;
      testing::SearchRecorder recorder(own);
      ElementSlotTable table = request.slotTable;
      own.outcome = RunIonTypeSearch(table, request.Parameters(), request.ions[i],
                                     request.measuredMz, request.Window(), recorder);
      const testing::SearchRecord& got = shared.records[i];
      EXPECT_EQ(got.events, own.events);
      EXPECT_EQ(got.candidates, own.candidates);
      EXPECT_EQ(got.rows, own.rows);
      EXPECT_EQ(got.hitIndexes, own.hitIndexes);
      EXPECT_EQ(outcome.ions[i].hits, own.outcome.hits);
      EXPECT_EQ(outcome.ions[i].computed, own.outcome.computed);
      hits += own.outcome.hits;
    }
    EXPECT_GT(hits, 1000);
  }
}

// A batch's prepared search runs a request as the request runs alone: the
// plain search and the ion types, in mmu and in ppm; without exact counts
// the same hits, no "searched" values and computed counts of -1.
TEST(IonSearch, APreparedSearchRunsARequestAsItRunsAlone) {
  for (const bool ions : {false, true}) {
    for (const ToleranceUnit unit : {ToleranceUnit::Mmu, ToleranceUnit::Ppm}) {
      SCOPED_TRACE(std::string(ions ? "ion types" : "plain") +
                   (unit == ToleranceUnit::Ppm ? ", ppm" : ", mmu"));
      SearchRequest request;
      request.slotTable = BuiltInSlotTable();
      for (const auto& [slot, max] : {std::pair{0, 40}, {2, 80}, {4, 6}, {6, 12}, {11, 2}}) {
        request.slotTable[slot].maxCount = max;
      }
      request.measuredMz = 331.1264;
      request.tolerance = unit == ToleranceUnit::Ppm ? 20.0 : 8.0;
      request.toleranceUnit = unit;
      request.charge = ions ? 0.0 : 1.0;
      request.minRdb = -1.0;
      if (ions) {
        ASSERT_FALSE(ResolveIonTypes(ShippedIonTypes(), AtomMass, request.slotTable, kSlotCount,
                                     request.ions));
      }
      PerIonType alone;
      const RequestOutcome expected = RunSearchRequest(request, alone);
      alone.Ended(expected);
      const PreparedSearch prepared(request.slotTable, request.Parameters());
      for (const bool exactCounts : {true, false}) {
        PerIonType batch;
        const RequestOutcome got = RunSearchRequest(request, batch, prepared, exactCounts);
        batch.Ended(got);
        ASSERT_EQ(batch.records.size(), alone.records.size());
        for (size_t i = 0; i < alone.records.size(); ++i) {
          EXPECT_EQ(batch.records[i].rows, alone.records[i].rows) << i;
          EXPECT_EQ(batch.records[i].hitIndexes, alone.records[i].hitIndexes) << i;
          if (exactCounts) {
            EXPECT_EQ(batch.records[i].events, alone.records[i].events) << i;
            EXPECT_EQ(batch.records[i].candidates, alone.records[i].candidates) << i;
          } else {
            EXPECT_TRUE(batch.records[i].candidates.empty()) << i;
          }
        }
        EXPECT_EQ(got.hits, expected.hits);
        EXPECT_EQ(got.computed, exactCounts ? expected.computed : -1);
        ASSERT_EQ(got.ions.size(), expected.ions.size());
        for (size_t i = 0; i < got.ions.size(); ++i) {
          EXPECT_EQ(got.ions[i].hits, expected.ions[i].hits);
          EXPECT_EQ(got.ions[i].computed, exactCounts ? expected.ions[i].computed : -1);
        }
      }
      EXPECT_GT(expected.hits, 20);
    }
  }
}

IonType TypeNamed(const std::string& name) {
  for (const IonType& t : ShippedIonTypes()) {
    if (t.name == name) return t;
  }
  ADD_FAILURE() << name;
  return {};
}

// The molecule's own formula at the ion's m/z: found by the shifted neutral
// search, and by the ion type only when it holds what the ion takes away.
TEST(IonSearch, AnIonTypeThatTakesAwayAtomsMLacksFindsNothingThere) {
  const struct {
    const char* ion;
    std::map<int, int> molecule;
    bool hit;
  } cases[] = {
      {"[M+H-H2O]+", {{0, 7}, {2, 8}}, false},          // toluene: no O
      {"[M+H-H2O]+", {{0, 7}, {2, 8}, {6, 1}}, true},   // cresol
      {"[M-H2O-H]-", {{0, 2}, {2, 2}, {6, 4}}, false},  // oxalic acid: 2 H of the 3
      {"[M-H2O-H]-", {{0, 3}, {2, 4}, {6, 3}}, true},   // pyruvic acid
      {"[M-H]-", {{0, 6}, {6, 6}, {4, 6}}, false},      // no H at all
      {"[2M-H]-", {{0, 2}, {2, 1}, {4, 1}}, true},      // HCN-like: 2 x 1 H
  };
  for (const auto& c : cases) {
    ElementSlotTable slots = Ranges();
    slots[2].minCount = 0;
    const IonType type = TypeNamed(c.ion);
    const ResolvedIonType ion = Resolve(type, slots);
    std::array<int32_t, kSlotCount> counts{};
    double m = 0.0;
    for (const auto& [slot, count] : c.molecule) {
      counts[static_cast<size_t>(slot)] = count;
      m += count * slots[slot].exactMass;
    }
    EXPECT_EQ(HoldsRemovedAtoms(ion, counts), c.hit) << c.ion;
    const double mz = IonMz(ion, m, kElectronMass);
    SearchParameters params;
    params.minRdb = -100;
    IonHits got;
    RunIonTypeSearch(slots, params, ion, mz, MzWindow(mz, 0.01, ToleranceUnit::Mmu), got);
    bool found = false;
    for (const Hit& h : got.hits) found |= h.counts == counts;
    EXPECT_EQ(found, c.hit) << c.ion;
  }
}

// The molecule window holds exactly the masses whose ion m/z lies inside
// the m/z window: one step of a double beyond either end leaves it.
TEST(IonSearch, TheMoleculeWindowEndsWhereTheIonsMzLeavesTheWindow) {
  for (const IonType& type : ShippedIonTypes()) {
    const ResolvedIonType ion = Resolve(type, Ranges());
    for (const double mz : {50.0, 195.087652, 1234.5678}) {
      for (const double ppm : {0.001, 0.5, 5.0}) {
        const MassWindow w = MzWindow(mz, ppm, ToleranceUnit::Ppm);
        const MassWindow m = MoleculeWindow(ion, w, kElectronMass);
        ASSERT_LE(m.lower, m.upper) << type.name << " " << mz << " " << ppm;
        EXPECT_GE(IonMz(ion, m.lower, kElectronMass), w.lower);
        EXPECT_LT(IonMz(ion, std::nextafter(m.lower, -DBL_MAX), kElectronMass), w.lower);
        EXPECT_LE(IonMz(ion, m.upper, kElectronMass), w.upper);
        EXPECT_GT(IonMz(ion, std::nextafter(m.upper, DBL_MAX), kElectronMass), w.upper);
      }
    }
  }
  const ResolvedIonType ion = Resolve(TypeNamed("[M+H]+"), Ranges());
  const MassWindow none = MoleculeWindow(ion, {10.0, 9.0}, kElectronMass);
  EXPECT_GT(none.lower, none.upper);
}

// A hit's ion m/z right at the edge of a ppm window: the search takes it
// exactly when m/z - t <= its m/z <= t + m/z, t = ppm x 1e-6 x m/z, for
// tolerances a hair either side of the edge.
TEST(IonSearch, PpmWindowsAtTheirEdges) {
  const std::map<int, int> caffeine = {{0, 8}, {2, 10}, {4, 4}, {6, 2}};
  std::array<int32_t, kSlotCount> counts{};
  double m = 0.0;
  for (const auto& [slot, count] : caffeine) {
    counts[static_cast<size_t>(slot)] = count;
    m += count * BuiltInSlotTable()[slot].exactMass;
  }
  int inside = 0, outside = 0;
  for (const char* name : {"[M+H]+", "[M+2H]2+", "[M-H]-", "[2M+Na]+"}) {
    const ResolvedIonType ion = Resolve(TypeNamed(name), Ranges());
    const double ionMz = IonMz(ion, m, kElectronMass);
    for (const double offset : {-0.0004, 0.0003}) {  // measured below and above the hit
      const double mz = ionMz + offset;
      const double edgePpm = std::fabs(offset) / mz * 1e6;
      // Steps of about a tenth of the spacing of doubles near the m/z.
      for (int step = -40; step <= 40; ++step) {
        const double ppm = edgePpm * (1 + step * 7e-12);
        const MassWindow w = MzWindow(mz, ppm, ToleranceUnit::Ppm);
        const bool expected = w.lower <= ionMz && ionMz <= w.upper;
        for (const SearchStrategy strategy : {SearchStrategy::Fast, SearchStrategy::Exhaustive}) {
          if (strategy == SearchStrategy::Exhaustive && step % 10 != 0) continue;  // slow
          ElementSlotTable table = Ranges();
          SearchParameters params;
          params.minRdb = -0.5;
          IonHits got;
          RunIonTypeSearch(table, params, ion, mz, w, got, strategy);
          bool found = false;
          for (const Hit& h : got.hits) found |= h.counts == counts;
          EXPECT_EQ(found, expected) << name << " " << offset << " step " << step;
        }
        (expected ? inside : outside)++;
      }
    }
  }
  EXPECT_GT(inside, 0);
  EXPECT_GT(outside, 0);
}

}  // namespace
}  // namespace quorva
