// The batch window against the command line on the same list and settings:
// the benchmark list (10 000 masses, 885 086 hits) with the benchmark's
// search, both on every core.
//
//   CommandLine   quorva-cli batch's whole work in the process: reading the
//                 list, the searches, the CSV rows (to a sink that counts them)
//   Window        the batch window from Run to "Done" with the results dialog
//                 shown, its event loop running
//
// Compare the two in one run: the window is meant to stay within 1.5 x the
// command line. peak_rss_mb is the process's peak so far (run Window alone
// for its own: --benchmark_filter=Window).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLabel>
#include <fstream>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "app/batch_window.h"
#include "bench/chnops_batch.h"
#include "bench/peak_rss.h"
#include "cli/cli_common.h"
#include "engine/profile.h"
#include "listctrl/list_ctrl.h"
#include "tests/support/scripted_ui.h"

namespace quorva {
namespace {

void BM_CommandLine(benchmark::State& state) {
  const std::vector<std::string> args = ChnopsArgs();
  int64_t rows = 0;
  for (auto _ : state) rows = TimedBatch(args, state).first - 1;
  state.counters["rows"] = static_cast<double>(rows);
}

void BM_Window(benchmark::State& state) {
  testing::ScriptedUi ui;
  MemoryProfileStore profile;
  BatchSearchSettings settings{StoredSearchSettings::Defaults(), BuiltInSlotTable(), {}, {}, {},
                               {}};
  for (const std::string& key : kChnopsSettings) ApplyKeyText(key, settings.texts);
  for (const std::string& slot : kChnopsSlots) {
    if (ApplySlot(slot, settings.table)) state.SkipWithError("a slot cannot be set");
  }
  BatchWindow window(profile, [&] { return settings; });
  window.show();
  std::ifstream file(QUORVA_CHNOPS_FILE, std::ios::binary);
  std::stringstream bytes;
  bytes << file.rdbuf();
  window.SetListText(bytes.str(), "chnops10000.csv");
  QCoreApplication::processEvents();
  int64_t rows = 0;
  for (auto _ : state) {
    window.OnRun();
    while (window.IsRunning()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QCoreApplication::processEvents();  // the results dialog shown
    if (!window.ResultsDialog() || !window.ResultsDialog()->isVisible()) {
      state.SkipWithError("no results dialog");
      break;
    }
    rows = window.ResultsDialog()->m_List->RowCount();
  }
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["peak_rss_mb"] = PeakRssMb();
}

}  // namespace
}  // namespace quorva

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::RegisterBenchmark("CommandLine", quorva::BM_CommandLine)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->Iterations(3);
  benchmark::RegisterBenchmark("Window", quorva::BM_Window)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->Iterations(3);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
