// Many masses with the same slots and ranges: single searches against a
// prepared search, one and two threads.
//
// The masses: the file named by QUORVA_MASS_LIST (a CSV whose last column is
// the mass, one header line), or else 10 000 masses of seeded random CHNOPS
// formulas under 500 Da. Searched at +-1 mmu with C, H, N, O, P and S each
// 0-10 000 (C 12, H 1.00782503207, N 14.0030740048, O 15.99491461956,
// P 30.97376163, S 31.97207100), neutral, no RDB limit. Every hit's four
// texts are built, as a hit list would.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/prepared_search.h"
#include "engine/search.h"
#include "engine/slots.h"

namespace quorva {
namespace {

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

SearchParameters Base() {
  SearchParameters p;
  p.toleranceMmu = 1.0;
  p.charge = 0.0;
  p.minRdb = -1e9;
  return p;
}

std::vector<double> Masses() {
  std::vector<double> masses;
  if (const char* path = std::getenv("QUORVA_MASS_LIST")) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
      masses.push_back(std::strtod(line.c_str() + line.rfind(',') + 1, nullptr));
    }
    return masses;
  }
  std::mt19937_64 rng(20250101);
  ElementSlotTable t = Chnops();
  const SearchParameters p = Base();
  while (masses.size() < 10000) {
    for (int slot : {0, 2, 4, 6, 10, 11}) t[slot].count = static_cast<int32_t>(rng() % 41);
    const double m = CalcCombinationMass(t, p);
    if (m > 0.0 && m < 500.0) masses.push_back(m);
  }
  return masses;
}

const std::vector<double>& TheMasses() {
  static const std::vector<double> masses = Masses();
  return masses;
}

class RowTextObserver : public SearchObserver {
 public:
  void HitFound(int64_t, const CompositionHit& hit) override {
    std::string texts[4] = {hit.formula, hit.RdbText(), hit.CalcMassText(), hit.DeviationText()};
    benchmark::DoNotOptimize(texts);
    ++hits;
  }
  int64_t hits = 0;
};

void Report(benchmark::State& state, int64_t hits) {
  const auto n = static_cast<double>(TheMasses().size());
  state.counters["hits"] = static_cast<double>(hits);
  state.counters["masses"] = n;
  state.counters["per_mass"] =
      benchmark::Counter(n * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_SingleSearches(benchmark::State& state) {
  const ElementSlotTable table = Chnops();
  int64_t hits = 0;
  for (auto _ : state) {
    RowTextObserver observer;
    for (double mass : TheMasses()) {
      ElementSlotTable copy = table;
      SearchParameters p = Base();
      p.measuredMass = mass;
      RunCompositionSearch(copy, p, observer);
    }
    hits = observer.hits;
  }
  Report(state, hits);
}

// Every mass through `prepared`, by `threads` threads taking masses in turn;
// the number of hits.
int64_t RunAll(const PreparedSearch& prepared, size_t threads, bool exactCounts) {
  std::atomic<int64_t> total{0};
  std::atomic<size_t> next{0};
  const auto work = [&] {
    RowTextObserver observer;
    const std::vector<double>& masses = TheMasses();
    for (size_t i; (i = next.fetch_add(16)) < masses.size();) {
      for (size_t j = i; j < std::min(i + 16, masses.size()); ++j)
        prepared.Run(masses[j], 1.0, 0.0, observer, exactCounts);
    }
    total += observer.hits;
  };
  std::vector<std::thread> others;
  for (size_t t = 1; t < threads; ++t) others.emplace_back(work);
  work();
  for (std::thread& t : others) t.join();
  return total;
}

// A prepared search made in every iteration (its tables built anew).
void BM_Prepared(benchmark::State& state, bool exactCounts) {
  const auto threads = static_cast<size_t>(state.range(0));
  int64_t hits = 0;
  for (auto _ : state) {
    const PreparedSearch prepared(Chnops(), Base());
    hits = RunAll(prepared, threads, exactCounts);
  }
  Report(state, hits);
}

// The searches alone: one prepared search, its tables built before timing.
void BM_PreparedSearchesOnly(benchmark::State& state) {
  const auto threads = static_cast<size_t>(state.range(0));
  const PreparedSearch prepared(Chnops(), Base());
  int64_t hits = RunAll(prepared, 1, false);
  for (auto _ : state) hits = RunAll(prepared, threads, false);
  Report(state, hits);
}

BENCHMARK(BM_SingleSearches)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(BM_Prepared, hits_only, false)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_PreparedSearchesOnly)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Prepared, exact_counts, true)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace
}  // namespace quorva
