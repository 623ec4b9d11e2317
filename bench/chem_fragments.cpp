// Fragment spectra scored for every candidate of one precursor: the
// subformula searches shared by the candidates (PreparedFragments) against
// each candidate's own searches, and the cost per candidate of the shared way.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "chem/fragment_annotation.h"
#include "engine/search.h"

namespace quorva {
namespace {

// Both benchmarks score the same candidates against the same peaks, which TheCase builds once, on
// first use, outside the timed loops. It searches a narrow window through Keep, which turns each
// hit into a Composition, and then draws random peaks below the precursor. The bound holds each
// element at its largest allowed count, so one preparation can serve all candidates.
struct Case {
  std::vector<Composition> candidates;  // precursor ions [M+H]+, within 5 ppm of 400.2
  std::vector<Centroid> peaks;
  Composition bound;
  double low = 0.0, high = 0.0;
};

class Keep : public SearchObserver {
 public:
  Keep(const ElementSlotTable& table, std::vector<Composition>& out) : table_(table), out_(out) {}
  void HitFound(int64_t, const CompositionHit& hit) override {
    out_.push_back(CompositionOfCounts(hit.counts, table_));
  }

 private:
  const ElementSlotTable& table_;
  std::vector<Composition>& out_;
};

const Case& TheCase() {
  static const Case c = [] {
    Case out;
    ElementSlotTable table = BuiltInSlotTable();
    const int most[] = {40, 0, 80, 0, 6, 0, 10, 0, 0, 0, 2, 2, 2, 0};
    for (int i = 0; i < kSlotCount; ++i) {
      table[i].minCount = 0;
      table[i].maxCount = most[i];
    }
    SearchParameters params;
    params.charge = 1;
    params.minRdb = -0.5;
    params.hitFormulaText = false;
    // 5 ppm of 400.2 is 0.002001, so the window runs from 400.197999 to 400.202001.
    const double mz = 400.2, t = 5e-6 * mz;
    out.low = mz - t;
    out.high = mz + t;
    Keep keep(table, out.candidates);
    // Keep reads the first table during the search, so the search works on a copy.
    ElementSlotTable searched = table;
    RunCompositionSearchInWindow(searched, params, {out.low, out.high}, keep);
    // Slots with a maximum of 0 are left out, which leaves seven elements, from 40 of slot 0 to 2
    // of slot 12.
    for (int i = 0; i < kSlotCount; ++i) {
      if (most[i] > 0) out.bound.push_back({table[i].symbol, most[i], table[i].exactMass, table[i].rdbFactor});
    }
    // The fixed seed repeats the same peaks from run to run.
    std::mt19937 random(11);
    std::uniform_real_distribution<double> where(40.0, mz), height(1.0, 100.0);
    for (int i = 0; i < 40; ++i) out.peaks.push_back({where(random), height(random)});
    return out;
  }();
  return c;
}

void SharedSearches(benchmark::State& state) {
  const Case& c = TheCase();
  for (auto _ : state) {
    // Built inside the loop, so the time includes the shared searches as well as the scoring.
    const PreparedFragments prepared(c.peaks, c.bound, c.low, c.high, 1, {});
    double sum = 0.0;
    for (const Composition& ion : c.candidates) sum += prepared.Score(ion).Total();
    benchmark::DoNotOptimize(sum);
  }
  state.counters["candidates"] = static_cast<double>(c.candidates.size());
}
BENCHMARK(SharedSearches)->Unit(benchmark::kMillisecond);

void OwnSearches(benchmark::State& state) {
  const Case& c = TheCase();
  for (auto _ : state) {
    double sum = 0.0;
    for (const Composition& ion : c.candidates) sum += AnnotateFragments(ion, 1, c.peaks).score.Total();
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(OwnSearches)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorva
