// The hit list with 100 000 rows: filling it (in bulk and row by row, as hits
// arrive) and sorting it by each of its columns through the header click.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "listctrl/list_ctrl.h"

namespace {

using Rows = std::vector<std::vector<std::string>>;

// Hit-like rows: formula, RDB, calc mass, deviation, in random order.
Rows MakeHits(int count) {
  std::mt19937 rng(42);
  Rows rows;
  rows.reserve(static_cast<size_t>(count));
  char buf[64];
  for (int i = 0; i < count; ++i) {
    std::vector<std::string> row;
    std::snprintf(buf, sizeof buf, "C%uH%uN%uO%uS%u", unsigned(rng() % 40), unsigned(rng() % 80),
                  unsigned(rng() % 6), unsigned(rng() % 10), unsigned(rng() % 3));
    row.emplace_back(buf);
    std::snprintf(buf, sizeof buf, "%.1f", static_cast<double>(rng() % 60) / 2.0 - 0.5);
    row.emplace_back(buf);
    std::snprintf(buf, sizeof buf, "%.6f", 400.0 + static_cast<double>(rng() % 1000000) / 1e6);
    row.emplace_back(buf);
    std::snprintf(buf, sizeof buf, "%.3f", static_cast<double>(rng() % 10001) / 1000.0 - 5.0);
    row.emplace_back(buf);
    rows.push_back(std::move(row));
  }
  return rows;
}

const Rows& Hits() {
  static const Rows rows = MakeHits(100000);
  return rows;
}

struct HitList {
  quorva::MyListCtrl list;
  HitList() {
    list.InsertColumn(0, "Formula:  ", 150, quorva::ColumnAlignment::Left);
    list.InsertColumn(1, "RDB", 60, quorva::ColumnAlignment::Left);
    list.InsertColumn(2, "Calc Mass", 110, quorva::ColumnAlignment::Left);
    list.InsertColumn(3, "Deviation mmu", 110, quorva::ColumnAlignment::Left);
    for (unsigned c : {1u, 2u, 3u}) list.AddFloatColumn(c);
    list.resize(500, 600);
    list.show();
  }
};

void BM_FillInBulk(benchmark::State& state) {
  HitList hits;
  for (auto _ : state) {
    hits.list.DeleteAllRows();
    hits.list.AppendRows(Hits());
    QCoreApplication::processEvents();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(Hits().size()));
}
BENCHMARK(BM_FillInBulk)->Unit(benchmark::kMillisecond);

// As the search reports hits: insert the row, then set its other cells.
void BM_FillRowByRow(benchmark::State& state) {
  HitList hits;
  for (auto _ : state) {
    hits.list.DeleteAllRows();
    int r = 0;
    for (const auto& row : Hits()) {
      hits.list.InsertRow(r, row[0]);
      for (int c = 1; c < 4; ++c) hits.list.SetCellText(r, c, row[static_cast<size_t>(c)]);
      ++r;
    }
    QCoreApplication::processEvents();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(Hits().size()));
}
BENCHMARK(BM_FillRowByRow)->Unit(benchmark::kMillisecond);

// One header click on unsorted rows, with a row selected.
void BM_SortByColumn(benchmark::State& state) {
  const int column = static_cast<int>(state.range(0));
  HitList hits;
  for (auto _ : state) {
    state.PauseTiming();
    hits.list.DeleteAllRows();
    hits.list.AppendRows(Hits());
    hits.list.SelectRow(500);
    QCoreApplication::processEvents();
    state.ResumeTiming();
    hits.list.OnHeaderItemClick(column);
    QCoreApplication::processEvents();
  }
}
BENCHMARK(BM_SortByColumn)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// The second click on the same column: the rows are already in the reverse order.
void BM_SortReverse(benchmark::State& state) {
  HitList hits;
  hits.list.AppendRows(Hits());
  for (auto _ : state) {
    hits.list.OnHeaderItemClick(3);
    QCoreApplication::processEvents();
  }
}
BENCHMARK(BM_SortReverse)->Unit(benchmark::kMillisecond);

void BM_AutoSizeColumn(benchmark::State& state) {
  HitList hits;
  hits.list.AppendRows(Hits());
  for (auto _ : state) {
    hits.list.setColumnWidth(0, 10);
    hits.list.AutoSizeColumn(0);
  }
}
BENCHMARK(BM_AutoSizeColumn)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
