// The whole batch path of quorva-cli batch over the benchmark list: 10 000
// masses of random CHNOPS formulas under 500 u, +-1 mmu, C H N O P S each
// 0-10 000 with the list's element masses, no RDB limit; reading the list,
// the searches and the CSV output (to a sink that counts its lines), with one
// and with two threads. All masses together give 885 086 hits.
//
// BM_BatchChnopsJsonAgainstCsv/J/B: the same list written as JSON Lines, with
// every mass's exact "searched" and "computed" counts, and as CSV in the same
// iteration, on J threads; "ratio" is JSON's time over CSV's. B is the top of
// the last slot's (Br's) range: with 0 the counts come from the enumeration
// order, with a range each mass takes a single search of its own for them.

#include <benchmark/benchmark.h>

#include <chrono>
#include <sstream>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

#include "bench/chnops_batch.h"

namespace quorva {
namespace {

void BM_BatchChnops(benchmark::State& state) {
  const std::vector<std::string> args = ChnopsArgs(state.range(0));
  int64_t hits = 0;
  for (auto _ : state) {
    hits = TimedBatch(args, state).first - 1;  // less the header; every mass has hits
  }
  state.counters["hits"] = static_cast<double>(hits);
  state.counters["ms_per_mass"] =
      benchmark::Counter(10000.0 * static_cast<double>(state.iterations()) / 1000.0,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  if (hits != 885086) state.SkipWithError("the hit count differs from 885 086");
}
BENCHMARK(BM_BatchChnops)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_BatchChnopsJsonAgainstCsv(benchmark::State& state) {
  std::vector<std::string> csv = ChnopsArgs(state.range(0));
  csv.push_back("Br_max=" + std::to_string(state.range(1)));
  std::vector<std::string> json = csv;
  json.insert(json.end(), {"--format", "json"});
  double jsonSeconds = 0.0, csvSeconds = 0.0;
  int64_t masses = 0;
  for (auto _ : state) {
    const auto [jsonLines, jsonTime] = TimedBatch(json, state);
    const auto [csvLines, csvTime] = TimedBatch(csv, state);
    jsonSeconds += jsonTime;
    csvSeconds += csvTime;
    masses = jsonLines;
    if (state.range(1) == 0 && csvLines - 1 != 885086)
      state.SkipWithError("the hit count differs from 885 086");
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["json_s"] = jsonSeconds / n;
  state.counters["csv_s"] = csvSeconds / n;
  state.counters["ratio"] = jsonSeconds / csvSeconds;
  if (masses != 10000) state.SkipWithError("JSON Lines should hold 10 000 masses");
}
BENCHMARK(BM_BatchChnopsJsonAgainstCsv)
    ->Args({1, 0})
    ->Args({2, 0})
    ->Args({2, 2})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
}  // namespace quorva
