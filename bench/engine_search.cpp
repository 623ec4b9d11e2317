// The composition search on four queries of growing size, both strategies,
// run through the search session as the window and the command line run it.
// Each run builds the four texts of every hit, as the hit list would; the
// texts are dropped at once so that memory reflects the search itself.
//
// The queries Q1 to Q4 are in bench_queries.h. The literal enumeration runs
// where it finishes within a minute (not Q4).

#include <benchmark/benchmark.h>

#include <string>
#include <utility>
#include <vector>

#include "bench/bench_queries.h"
#include "engine/search_session.h"
#include "engine/slots.h"
#include "engine/stored_settings.h"

namespace quorva {
namespace {

// Makes the four texts of every hit, as the hit list would show them, and
// drops them at once, so that memory reflects the search itself.
class RowTexts : public HitListener {
 public:
  explicit RowTexts(const SearchSession& session) : session_(session) {}
  void OnHit(const HitRecord& hit) override {
    session_.FillRow(hit, row_);
    benchmark::DoNotOptimize(row_);
  }

 private:
  const SearchSession& session_;
  ResultRow row_;
};

void BM_Search(benchmark::State& state, int query, SearchStrategy strategy) {
  const BenchQuery q = MakeBenchQuery(query);
  int64_t hits = 0;
  int64_t computed = 0;
  for (auto _ : state) {
    SearchSession session(ReadSearchTexts(q.texts, q.table), q.texts);
    RowTexts texts(session);
    session.Run(strategy, /*keepLimit=*/0, &texts);
    hits = session.HitCount();
    computed = session.Computed();
  }
  state.counters["hits"] = static_cast<double>(hits);
  state.counters["computed"] = static_cast<double>(computed);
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
