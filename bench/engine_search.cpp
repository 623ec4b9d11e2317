// The composition search on four queries of growing size, both strategies.
// Each run builds the four texts of every hit, as the hit list would; the
// texts are dropped at once so that memory reflects the search itself.
//
//   Q1  138.0552, 10 mmu, the built-in ranges
//   Q2  447.1501,  5 mmu, C 0-60 H 0-100 N 0-10 O 0-20 S 0-3 P 0-2
//   Q3  800.3602,  2 mmu, C 0-80 H 0-150 N 0-15 O 0-30 S 0-4 P 0-3 Cl 0-4 Br 0-2
//   Q4  1200.52,   1 mmu, C 0-100 H 0-200 N 0-20 O 0-40 F 0-5 Na 0-1 Si 0-2
//                         P 0-4 S 0-5 Cl 0-5 Br 0-3, iodine 0-2 in slot 1
// All neutral, minimums 0, no RDB filter (minimum -1000), other slots 0-0.
// The literal enumeration runs where it finishes within a minute (not Q4).

#include <benchmark/benchmark.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/search.h"
#include "engine/slots.h"

namespace quorva {
namespace {

struct Query {
  ElementSlotTable table;
  SearchParameters params;
};

Query MakeQuery(double mass, double toleranceMmu, std::vector<std::pair<int, int>> maxima) {
  Query q;
  q.table = BuiltInSlotTable();
  for (ElementSlot& s : q.table.entries) s.maxCount = 0;
  for (auto [slot, max] : maxima) q.table[slot].maxCount = max;
  q.params.measuredMass = mass;
  q.params.toleranceMmu = toleranceMmu;
  q.params.charge = 0.0;
  q.params.minRdb = -1000.0;
  return q;
}

Query MakeQuery(int number) {
  switch (number) {
    case 1: {
      Query q = MakeQuery(138.0552, 10.0, {});
      q.table = BuiltInSlotTable();
      return q;
    }
    case 2:
      return MakeQuery(447.1501, 5.0, {{0, 60}, {2, 100}, {4, 10}, {6, 20}, {11, 3}, {10, 2}});
    case 3:
      return MakeQuery(800.3602, 2.0,
                       {{0, 80}, {2, 150}, {4, 15}, {6, 30}, {11, 4}, {10, 3}, {12, 4}, {13, 2}});
    default: {
      Query q = MakeQuery(1200.52, 1.0,
                          {{0, 100},
                           {2, 200},
                           {4, 20},
                           {6, 40},
                           {7, 5},
                           {8, 1},
                           {9, 2},
                           {10, 4},
                           {11, 5},
                           {12, 5},
                           {13, 3},
                           {1, 2}});
      q.table[1].symbol = "I";
      q.table[1].exactMass = 126.904473;
      q.table[1].rdbFactor = -1.0f;  // valence 1
      return q;
    }
  }
}

class RowTextObserver : public SearchObserver {
 public:
  void HitFound(int64_t, const CompositionHit& hit) override {
    std::string texts[4] = {hit.formula, hit.RdbText(), hit.CalcMassText(), hit.DeviationText()};
    benchmark::DoNotOptimize(texts);
  }
};

void BM_Search(benchmark::State& state, int query, SearchStrategy strategy) {
  const Query q = MakeQuery(query);
  SearchOutcome outcome;
  for (auto _ : state) {
    ElementSlotTable table = q.table;  // the search lowers the maxima
    RowTextObserver observer;
    outcome = RunCompositionSearch(table, q.params, observer, strategy);
  }
  state.counters["hits"] = static_cast<double>(outcome.hits);
  state.counters["computed"] = static_cast<double>(outcome.computed);
}

void Register() {
  for (int query = 1; query <= 4; ++query) {
    const std::string name = "Q" + std::to_string(query);
    benchmark::RegisterBenchmark((name + "/fast").c_str(), BM_Search, query, SearchStrategy::Fast)
        ->Unit(benchmark::kMillisecond);
    if (query == 4) continue;  // about 4.9e11 combinations the literal way
    auto* literal = benchmark::RegisterBenchmark((name + "/literal").c_str(), BM_Search, query,
                                                 SearchStrategy::Exhaustive);
    literal->Unit(benchmark::kMillisecond);
    if (query == 3) literal->Iterations(1);  // tens of seconds
  }
}

const int registered = (Register(), 0);

}  // namespace
}  // namespace quorva
