// Reading spectra files, beside OpenMS reading the same files, in one run; and
// quorva-cli spectra over the Orbitrap run's 381 MS2 spectra with the
// benchmark's element ranges at 5 ppm.
//
//   ReadSpectra/<file>      every spectrum through SpectrumReader (peaks decoded,
//                           cleaned, centroided where profile)
//   OpenMSFileInfo/<file>   OpenMS's FileInfo -in <file> (Debian's openms; a
//                           process of its own, which reads and summarises the
//                           whole file), skipped when it is not installed
//   SpectraRun              quorva-cli spectra, every core, --top 5, C 0-80,
//                           H 0-150, N 0-12, O 0-25, P 0-3, S 0-4, F 0-12,
//                           Cl 0-6, Br 0-3, I 0-3 (in the D slot); peak_rss_mb
//                           is the process's peak memory so far
//
// The files are QUORVA_SPECTRA_DATA's (tests/spectra/CMakeLists.txt).

#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "bench/peak_rss.h"
#include "cli/cli.h"
#include "spectra/spectrum_reader.h"

namespace quorva {
namespace {

const char* const kFiles[] = {"171103_PMA_TK_QC_04-4to5min.mzML", "DOM_b.mzXML"};

std::string PathOf(int64_t file) {
  return std::string(QUORVA_SPECTRA_DATA) + "/" + kFiles[file];
}

void ReadSpectra(benchmark::State& state) {
  const std::string path = PathOf(state.range(0));
  state.SetLabel(kFiles[state.range(0)]);
  int64_t spectra = 0, peaks = 0;
  for (auto _ : state) {
    SpectrumReadError error;
    auto reader = SpectrumReader::Open(path, error);
    if (!reader) {
      state.SkipWithError(error.Message().c_str());
      return;
    }
    Spectrum s;
    spectra = peaks = 0;
    while (reader->Next(s, error) == SpectrumReader::Status::Spectrum) {
      ++spectra;
      peaks += static_cast<int64_t>(s.mz.size());
    }
  }
  state.counters["spectra"] = static_cast<double>(spectra);
  state.counters["peaks"] = static_cast<double>(peaks);
}
BENCHMARK(ReadSpectra)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

std::string FindFileInfo() {
  for (const char* candidate : {"/usr/bin/FileInfo", "/usr/lib/openms/bin/FileInfo"}) {
    if (std::filesystem::exists(candidate)) return candidate;
  }
  return {};
}

void OpenMSFileInfo(benchmark::State& state) {
  const std::string tool = FindFileInfo();
  state.SetLabel(kFiles[state.range(0)]);
  if (tool.empty()) {
    state.SkipWithError("OpenMS's FileInfo is not installed (Debian: openms)");
    return;
  }
  const std::string path = PathOf(state.range(0));
  for (auto _ : state) {
    const pid_t child = fork();
    if (child == 0) {
      if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr)) _exit(126);
      execl(tool.c_str(), tool.c_str(), "-in", path.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("FileInfo failed");
      return;
    }
  }
}
BENCHMARK(OpenMSFileInfo)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void SpectraRun(benchmark::State& state) {
  const std::vector<std::string> args = {
      "spectra", PathOf(0), "--ppm", "5", "--slot", "3=I,126.904473,1", "C_max=80",
      "H_max=150", "N_max=12", "O_max=25", "P_max=3", "S_max=4", "F_max=12", "Cl_max=6",
      "Br_max=3", "D_max=3"};
  // The shipped element and ion tables, as quorva-cli finds them in its start folder.
  if (chdir(QUORVA_RES_DIR) != 0) {
    state.SkipWithError("cannot enter " QUORVA_RES_DIR);
    return;
  }
  int64_t lines = 0;
  for (auto _ : state) {
    std::ostringstream out, err;
    if (RunCli(args, out, err) != 0) {
      state.SkipWithError(err.str().c_str());
      return;
    }
    const std::string text = out.str();
    lines = static_cast<int64_t>(std::count(text.begin(), text.end(), '\n'));
  }
  state.counters["records"] = static_cast<double>(lines - 1);
  state.counters["peak_rss_mb"] = PeakRssMb();
}
BENCHMARK(SpectraRun)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

}  // namespace
}  // namespace quorva
