// Ion types against the plain search, as quorva-cli and the window run them.
//
// BM_PositiveIonTypes/N: the bench query QN (bench_queries.h) searched as the
// ion as typed and, in the same iteration, behind every positive ion type of
// the shipped ions.txt (ten of them) at the same m/z, exact counts kept;
// "ratio" is the time of the ion types over the time of the plain search.
//
// BM_BatchIonTypes: quorva-cli batch over the benchmark list (10 000 masses
// as m/z, +-1 mmu, C H N O P S each 0-10 000 with the list's element masses,
// no RDB limit) with --ion [M+H]+,[M+Na]+,[M+NH4]+, its whole path in the
// process: reading the tables and the list, the searches, the CSV output (to
// a sink that counts its lines); "ratio" against the same batch without ion
// types, run in the same iteration.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "bench/bench_queries.h"
#include "bench/chnops_batch.h"
#include "elements/element_file.h"
#include "elements/ion_loader.h"
#include "engine/search_session.h"

namespace quorva {
namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from) {
  return std::chrono::duration<double>(Clock::now() - from).count();
}

std::vector<ResolvedIonType> PositiveIonTypes(const ElementSlotTable& slots) {
  std::ifstream ions(QUORVA_IONS_FILE, std::ios::binary);
  const IonTable table = ReadIonTable(ions);
  std::vector<size_t> chosen;
  SelectIonTypes(kPositiveIons, table.types, chosen);
  std::vector<IonType> types;
  for (const size_t i : chosen) types.push_back(table.types[i]);
  std::ifstream elements(QUORVA_ELEMENTS_FILE, std::ios::binary);
  std::vector<ResolvedIonType> out;
  ResolveIonTypes(types, AtomMassesOf(ReadElementRecords(elements)), slots, kSlotCount, out);
  return out;
}

void BM_PositiveIonTypes(benchmark::State& state) {
  const BenchQuery q = MakeBenchQuery(static_cast<int>(state.range(0)));
  SearchRequest ions = ReadSearchTexts(q.texts, q.table);
  ions.ions = PositiveIonTypes(q.table);
  double plain = 0.0, typed = 0.0;
  int64_t plainHits = 0, ionHits = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    SearchSession one(ReadSearchTexts(q.texts, q.table), q.texts);
    one.Run(SearchStrategy::Fast, 0);
    plain += Seconds(start);
    start = Clock::now();
    SearchSession all(ions, q.texts);
    all.Run(SearchStrategy::Fast, 0);
    typed += Seconds(start);
    plainHits = one.HitCount();
    ionHits = all.HitCount();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["ion_types"] = static_cast<double>(ions.ions.size());
  state.counters["plain_ms"] = plain / n * 1e3;
  state.counters["ion_types_ms"] = typed / n * 1e3;
  state.counters["ratio"] = typed / plain;
  state.counters["plain_hits"] = static_cast<double>(plainHits);
  state.counters["ion_hits"] = static_cast<double>(ionHits);
}
BENCHMARK(BM_PositiveIonTypes)->DenseRange(1, 4)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BatchIonTypes(benchmark::State& state) {
  // The ion and element tables of the source tree, as a user's in the start folder.
  std::filesystem::current_path(std::filesystem::path(QUORVA_IONS_FILE).parent_path());
  const std::vector<std::string> args = ChnopsArgs(state.range(0));
  std::vector<std::string> withIons = args;
  withIons.insert(withIons.end(), {"--ion", "[M+H]+,[M+Na]+,[M+NH4]+"});
  double plain = 0.0, typed = 0.0;
  int64_t plainRows = 0, ionRows = 0;
  for (auto _ : state) {
    const auto [ionLines, ionSeconds] = TimedBatch(withIons, state);
    const auto [plainLines, plainSeconds] = TimedBatch(args, state);
    ionRows = ionLines - 1;  // less the header
    plainRows = plainLines - 1;
    typed += ionSeconds;
    plain += plainSeconds;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["ion_types_s"] = typed / n;
  state.counters["plain_s"] = plain / n;
  state.counters["ratio"] = typed / plain;
  state.counters["ion_rows"] = static_cast<double>(ionRows);
  state.counters["plain_rows"] = static_cast<double>(plainRows);
}
BENCHMARK(BM_BatchIonTypes)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
}  // namespace quorva
