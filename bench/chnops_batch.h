#pragma once
// The batch benchmarks' list and search: the benchmark list (10 000 masses of
// CHNOPS formulas) at +-1 mmu, C H N O P S each 0-10 000 with the list's
// element masses, no RDB limit; and quorva-cli batch run in the process with
// its output to a sink that counts the lines.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "bench/line_counter.h"
#include "cli/batch_cli.h"

namespace quorva {

// The search fields (KEY=TEXT) and the slots (--slot INDEX=SYMBOL,MASS,VALENCE).
inline const std::vector<std::string> kChnopsSettings = {
    "Tolerance=1", "RDB=-1000000", "C_max=10000", "H_max=10000",
    "N_max=10000", "O_max=10000",  "P_max=10000", "S_max=10000"};
inline const std::vector<std::string> kChnopsSlots = {
    "2=H,1.00782503207,1", "4=N,14.0030740048,3", "6=O,15.99491461956,2", "10=P,30.97376163,3",
    "11=S,31.97207100,2"};

// quorva-cli batch's arguments for the benchmark list, on `jobs` cores
// (none: the default).
inline std::vector<std::string> ChnopsArgs(int64_t jobs = 0) {
  std::vector<std::string> args = {QUORVA_CHNOPS_FILE};
  args.insert(args.end(), kChnopsSettings.begin(), kChnopsSettings.end());
  for (const std::string& slot : kChnopsSlots) args.insert(args.end(), {"--slot", slot});
  if (jobs > 0) args.insert(args.end(), {"--jobs", std::to_string(jobs)});
  return args;
}

// Lines written by quorva-cli batch with these arguments and the seconds it took.
inline std::pair<int64_t, double> TimedBatch(const std::vector<std::string>& args,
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

}  // namespace quorva
