// The main window's search: what its worker thread and live counts cost over
// the search session alone, how soon Stop leaves the window idle, and the
// memory of a window search with ten million hits.
//
//   Q3, Q4/session   the session alone, keeping its records as the window does
//   Q3, Q4/window    "Calculate" in the window until its list shows the hits,
//                    with the event loop running (live counts included)
//   StopToIdle       from Stop to the window idle, during a literal search
//                    that would run for hours (manual time)
//   TenMillionHits   a window search of about 10^7 hits; peak_rss_mb is the
//                    process's peak: run it alone for a clean figure
//                    (--benchmark_filter=TenMillionHits)
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <chrono>
#include <memory>
#include <string>

#include "app/quorva_dlg.h"
#include "bench/bench_queries.h"
#include "bench/peak_rss.h"
#include "engine/profile.h"
#include "engine/search_session.h"
#include "engine/stored_settings.h"
#include "listctrl/list_ctrl.h"
#include "tests/support/scripted_ui.h"

namespace quorva {
namespace {

// A main window whose fields hold the query's texts.
struct Window {
  testing::ScriptedUi ui;  // messages (more hits than are listed) are recorded, not shown
  MemoryProfileStore profile;
  ElementSlotTable table;
  std::unique_ptr<CQuorvaDlg> dlg;

  explicit Window(const BenchQuery& q) : table(q.table) {
    SaveStoredSearchSettings(profile, q.texts);
    dlg = std::make_unique<CQuorvaDlg>(profile, table);
    dlg->show();
    QCoreApplication::processEvents();
  }
  // Runs the event loop until the search has ended and is shown.
  void WaitIdle() {
    while (dlg->Searching()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
};

void BM_Session(benchmark::State& state, int query) {
  const BenchQuery q = MakeBenchQuery(query);
  int64_t hits = 0;
  for (auto _ : state) {
    SearchSession session(ReadSearchTexts(q.texts, q.table), q.texts);
    session.Run(SearchStrategy::Fast, CQuorvaDlg::kListedRowLimit);
    hits = session.HitCount();
  }
  state.counters["hits"] = static_cast<double>(hits);
}

void BM_Window(benchmark::State& state, int query) {
  Window w(MakeBenchQuery(query));
  for (auto _ : state) {
    w.dlg->OnCalculate();
    w.WaitIdle();
  }
  state.counters["hits"] = static_cast<double>(w.dlg->Session().HitCount());
}

// A literal search of some 10^14 combinations, stopped after a moment.
void BM_StopToIdle(benchmark::State& state) {
  BenchQuery q = MakeBenchQuery("1200.52", "5000",
                                {{"C_max", 500},
                                 {"H_max", 1000},
                                 {"N_max", 100},
                                 {"O_max", 100},
                                 {"F_max", 50},
                                 {"S_max", 50},
                                 {"Cl_max", 50}});
  Window w(q);
  w.dlg->SetSearchStrategy(SearchStrategy::Exhaustive);
  w.dlg->SetListedRowLimit(100000);
  for (auto _ : state) {
    w.dlg->OnCalculate();
    QElapsedTimer running;
    running.start();
    while (running.elapsed() < 300) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    const auto stop = std::chrono::steady_clock::now();
    w.dlg->StopSearch();
    w.WaitIdle();
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - stop).count());
    if (!w.dlg->Session().Stopped()) state.SkipWithError("the search was not stopped");
  }
}

// A wide search of about 10^7 hits (C 0-100 H 0-200 N 0-20 O 0-40 F S Cl 0-5).
void BM_TenMillionHits(benchmark::State& state) {
  BenchQuery q = MakeBenchQuery("1200.52", "1650",
                                {{"C_max", 100},
                                 {"H_max", 200},
                                 {"N_max", 20},
                                 {"O_max", 40},
                                 {"F_max", 5},
                                 {"S_max", 5},
                                 {"Cl_max", 5}});
  const double before = PeakRssMb();
  Window w(q);
  for (auto _ : state) {
    w.dlg->OnCalculate();
    w.WaitIdle();
  }
  state.counters["hits"] = static_cast<double>(w.dlg->Session().HitCount());
  state.counters["listed"] = static_cast<double>(w.dlg->ResultList()->RowCount());
  state.counters["peak_rss_mb"] = PeakRssMb();
  state.counters["rss_before_mb"] = before;
}

void Register() {
  for (int query : {3, 4}) {
    const std::string name = "Q" + std::to_string(query);
    benchmark::RegisterBenchmark((name + "/session").c_str(), BM_Session, query)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((name + "/window").c_str(), BM_Window, query)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("StopToIdle", BM_StopToIdle)
      ->UseManualTime()
      ->Iterations(5)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("TenMillionHits", BM_TenMillionHits)
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
}

}  // namespace
}  // namespace quorva

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  quorva::Register();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
