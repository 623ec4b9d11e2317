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

#include "bench/line_counter.h"
#include "cli/batch_cli.h"

namespace quorva {
namespace {

// The benchmark list's settings, on `jobs` threads.
std::vector<std::string> ChnopsArgs(int64_t jobs) {
  return {QUORVA_CHNOPS_FILE,
          "Tolerance=1",
          "RDB=-1000000",
          "C_max=10000",
          "H_max=10000",
          "N_max=10000",
          "O_max=10000",
          "P_max=10000",
          "S_max=10000",
          "--slot",
          "2=H,1.00782503207,1",
          "--slot",
          "4=N,14.0030740048,3",
          "--slot",
          "6=O,15.99491461956,2",
          "--slot",
          "10=P,30.97376163,3",
          "--slot",
          "11=S,31.97207100,2",
          "--jobs",
          std::to_string(jobs)};
}

void BM_BatchChnops(benchmark::State& state) {
  const std::vector<std::string> args = ChnopsArgs(state.range(0));
  int64_t hits = 0;
  for (auto _ : state) {
    LineCounter counter;
    std::ostream out(&counter);
    std::istringstream in;
    std::ostringstream err;
    if (RunBatchCli(args, in, out, err) != 0) state.SkipWithError(err.str().c_str());
    hits = counter.lines - 1;  // less the header; every mass has hits
  }
  state.counters["hits"] = static_cast<double>(hits);
  state.counters["ms_per_mass"] =
      benchmark::Counter(10000.0 * static_cast<double>(state.iterations()) / 1000.0,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  if (hits != 885086) state.SkipWithError("the hit count differs from 885 086");
}
BENCHMARK(BM_BatchChnops)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// Lines written by quorva-cli batch with these arguments (to a sink that
// counts them) and the seconds it took.
std::pair<int64_t, double> TimedBatch(const std::vector<std::string>& args,
                                      benchmark::State& state) {
  LineCounter counter;
  std::ostream out(&counter);
  std::istringstream in;
  std::ostringstream err;
  const auto start = std::chrono::steady_clock::now();
  if (RunBatchCli(args, in, out, err) != 0) state.SkipWithError(err.str().c_str());
  return {counter.lines,
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()};
}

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
