// The isotope pattern of one hit, and the ranking of a whole hit list against a
// measured pattern (pattern, facts and score of every hit).
//
//   one hit   C40H63N5O12S2Cl (a hit of Q3 with S and Cl) at R = 60000
//   high mass the pattern a spectrum's ranking computes for each candidate
//             (threshold kRankingFineStructureThreshold), for candidates of a
//             precursor near m/z 1320 with many S, Cl and Br atoms and with none
//   kept      the same, as ComputeCandidatePattern makes them (each element's
//             configurations kept from one formula to the next)
//   ranking   all 4519 hits of Q3 (800.3602, 2 mmu, C 0-80 H 0-150 N 0-15
//             O 0-30 S 0-4 P 0-3 Cl 0-4 Br 0-2; see engine_search.cpp), scored
//             against the theoretical pattern of the first hit

#include <benchmark/benchmark.h>

#include <fstream>
#include <vector>

#include "chem/hit_facts.h"
#include "chem/pattern_score.h"
#include "engine/search.h"

namespace quorva {
namespace {

IsotopeTable ShippedTable() {
  std::ifstream in(QUORVA_ELEMENTS_FILE);
  return IsotopeTable(ReadElementRecords(in));
}

struct Q3 {
  ElementSlotTable table = BuiltInSlotTable();
  SearchParameters params;
  std::vector<CompositionHit> hits;

  Q3() {
    for (ElementSlot& s : table.entries) s.maxCount = 0;
    const std::pair<int, int> maxima[] = {{0, 80}, {2, 150}, {4, 15}, {6, 30},
                                          {11, 4}, {10, 3},  {12, 4}, {13, 2}};
    for (auto [slot, max] : maxima) table[slot].maxCount = max;
    params.measuredMass = 800.3602;
    params.toleranceMmu = 2.0;
    params.minRdb = -1000.0;
    struct Collect : SearchObserver {
      std::vector<CompositionHit>* hits;
      void HitFound(int64_t, const CompositionHit& hit) override { hits->push_back(hit); }
    } collect;
    collect.hits = &hits;
    RunCompositionSearch(table, params, collect);
  }
};

void BM_OneHitPattern(benchmark::State& state) {
  const IsotopeTable table = ShippedTable();
  const Composition c = *ParseHitFormula("C40H63N5O12S2Cl", BuiltInSlotTable());
  size_t centroids = 0;
  for (auto _ : state) {
    const IsotopePattern p = ComputeIsotopePattern(table, c, 0.0);
    centroids = p.centroids.size();
    benchmark::DoNotOptimize(p);
  }
  state.counters["centroids"] = static_cast<double>(centroids);
}
BENCHMARK(BM_OneHitPattern)->Unit(benchmark::kMicrosecond);

// One of the high-mass candidates' patterns, over and over, made by `make`
// (a function with ComputeIsotopePattern's arguments).
template <class Make>
void RankingPattern(benchmark::State& state, Make make) {
  const IsotopeTable table = ShippedTable();
  // Iodine where the formula has D (its slot in the spectra's benchmark).
  const char* const formulas[] = {"C41H15NO7S4Cl6Br3", "C59H10DNO15F9PS", "C63H121O24P2"};
  Composition c = *ParseHitFormula(formulas[state.range(0)], BuiltInSlotTable());
  for (FormulaPart& part : c) {
    if (part.symbol == "D") part.symbol = std::string(1, 'I');
  }
  size_t centroids = 0;
  for (auto _ : state) {
    const IsotopePattern p =
        make(table, c, 1.0, kDefaultResolvingPower, kElectronMass, kRankingFineStructureThreshold);
    centroids = p.centroids.size();
    benchmark::DoNotOptimize(p);
  }
  state.counters["centroids"] = static_cast<double>(centroids);
}

void BM_RankingPatternHighMass(benchmark::State& state) {
  RankingPattern(state, ComputeIsotopePattern);
}
BENCHMARK(BM_RankingPatternHighMass)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

// The same patterns as a ranking makes them, each element's configurations
// kept from the formula before (ComputeCandidatePattern).
void BM_RankingPatternKept(benchmark::State& state) {
  RankingPattern(state, ComputeCandidatePattern);
}
BENCHMARK(BM_RankingPatternKept)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

void BM_RankQ3(benchmark::State& state) {
  const IsotopeTable table = ShippedTable();
  const Q3 q3;
  const std::vector<Centroid> measured =
      ComputeIsotopePattern(table, *ParseHitFormula(q3.hits[0].formula, q3.table), 0.0).centroids;
  const PreparedPattern prepared(measured, ScoreSettings{});
  double best = 0.0;
  for (auto _ : state) {
    std::vector<double> scores;
    scores.reserve(q3.hits.size());
    for (const CompositionHit& hit : q3.hits) {
      const Composition c = *ParseHitFormula(hit.formula, q3.table);
      const HitFacts facts =
          ComputeHitFacts(c, hit.calcMass, q3.params.measuredMass, q3.params.charge);
      benchmark::DoNotOptimize(facts);
      const IsotopePattern p = ComputeIsotopePattern(table, c, q3.params.charge);
      scores.push_back(prepared.Score(p.centroids).Total());
    }
    best = *std::max_element(scores.begin(), scores.end());
    benchmark::DoNotOptimize(EvidenceShares(scores));
  }
  state.counters["hits"] = static_cast<double>(q3.hits.size());
  state.counters["best"] = best;
}
BENCHMARK(BM_RankQ3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorva
