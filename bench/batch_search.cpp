// The whole batch path of quorva-cli batch over the benchmark list: 10 000
// masses of random CHNOPS formulas under 500 u, +-1 mmu, C H N O P S each
// 0-10 000 with the list's element masses, no RDB limit; reading the list,
// the searches and the CSV output (to a sink that counts its lines), with one
// and with two threads. All masses together give 885 086 hits.

#include <benchmark/benchmark.h>

#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "bench/line_counter.h"
#include "cli/batch_cli.h"

namespace quorva {
namespace {

void BM_BatchChnops(benchmark::State& state) {
  const std::vector<std::string> args = {QUORVA_CHNOPS_FILE,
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
                                         std::to_string(state.range(0))};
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

}  // namespace
}  // namespace quorva
