#pragma once
// SearchSession: one "Calculate" from a typed request (search_request.h) to
// the texts that hand its results on, shared by the window, the command line,
// the benchmarks and the tests. The request is what is searched; the field
// texts are only what the reports echo (the Mass, Charge and Tolerance as
// typed, in the CSV report's head, the print title and the file name).
//
// A session keeps its own copy of the request and the texts. Before Run it
// describes the state before any search: the request's slot table with its
// ranges as given, the initial parameters, no rows. Run searches the request,
// caps the ranges, enumerates and keeps the hits as compact records (counts,
// mass, RDB); every text (formula, "%.1f", "%.6f", "%.3f", the reports) is
// made from them when asked for. The listed rows are the kept hits in the
// order found, or the single row "No matches" after a search that found
// none; a display order is a permutation of the listed rows' indexes. With
// ion types the hits of each ion type follow those of the one before, in the
// order of the request's ion types; the counts are the sums of theirs.
//
// Threads: Run may run on another thread than the one that made the session;
// RequestStop and the Live* counts may be called from any thread meanwhile.
// Everything else is read once Run has returned.
//
// search_session.cpp runs the search and keeps its results (hit_records.h);
// session_texts.cpp makes every text of them.

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/hit_records.h"
#include "engine/ion_report.h"
#include "engine/report.h"
#include "engine/search.h"
#include "engine/search_request.h"
#include "engine/slots.h"
#include "engine/stored_settings.h"

namespace quorva {

// Hears of the hits while the search runs, on the search's thread, in the
// order found; the record's texts are available from the session at once.
class HitListener {
 public:
  virtual ~HitListener() = default;
  virtual void OnHit(const HitRecord& hit) = 0;
  // The search ends early when this answers true (polled now and then).
  virtual bool ShouldStop() { return false; }
};

// The row the hit list shows for a hit reported with its formula text.
ResultRow HitRow(const CompositionHit& hit);

// One ion type's own counts.
struct IonTypeCounts {
  std::optional<int64_t> searched;  // as SearchedText, for this ion type
  int64_t hits = 0;
  int64_t computed = 0;
  bool ran = false;  // false for ion types a stop left unsearched
};

class SearchSession {
 public:
  static constexpr int64_t kKeepAll = std::numeric_limits<int64_t>::max();

  // request: what is searched; texts: the field texts its reports echo.
  SearchSession(SearchRequest request, const StoredSearchSettings& texts);

  // Runs the search. At most keepLimit hits are kept as listed rows (0: none,
  // for callers that take them from the listener); the counts go on past it.
  void Run(SearchStrategy strategy = SearchStrategy::Fast, int64_t keepLimit = kKeepAll,
           HitListener* listener = nullptr);

  // Any thread: ends a running search soon (its rows so far are kept), and
  // what the search has counted so far.
  void RequestStop() { stopRequested_.store(true, std::memory_order_relaxed); }
  int64_t LiveSearched() const { return liveSearched_.load(std::memory_order_relaxed); }
  int64_t LiveHits() const { return liveHits_.load(std::memory_order_relaxed); }
  // Share of the enumeration done (0 to 1), or a negative value while the
  // strategy cannot tell.
  double LiveProgress() const { return liveProgress_.load(std::memory_order_relaxed); }

  // The result.
  bool HasRun() const { return hasRun_; }
  bool Stopped() const { return stopped_; }
  int64_t HitCount() const { return hits_; }
  int64_t Computed() const { return computed_; }
  const HitRecords& Hits() const { return kept_; }
  // The hits not kept because of the keep limit (0 when all are listed).
  int64_t UnlistedHits() const { return hits_ - static_cast<int64_t>(kept_.size()); }
  // "Searched": the count at the last combination inside the window, "0" if none.
  std::string SearchedText() const;
  std::string HitsText() const;

  // The slot table as the report shows it: after Run, with the capped ranges.
  const ElementSlotTable& Table() const { return table_; }
  const SearchParameters& Parameters() const { return params_; }
  const StoredSearchSettings& Texts() const { return texts_; }
  const SearchRequest& Request() const { return request_; }
  // Per ion type, in the request's order (empty for the plain search).
  const std::vector<IonTypeCounts>& IonCounts() const { return ionCounts_; }
  // The extra columns the rows and reports have: the ion type with ion
  // types, the deviation in ppm with a tolerance in ppm.
  ReportColumns Columns() const;
  // The ion type's name of a hit ("" for the plain search) and its deviation
  // in ppm of the measured m/z ("%.3f").
  const std::string& IonName(const HitRecord& hit) const;
  std::string PpmText(const HitRecord& hit) const;
  ReportTerms Terms() const;
  // A slot given another element after the search: the report header lists
  // it by the new symbol; the rows keep the formulas they were found with.
  void RenameSlot(int slot, const std::string& symbol);

  // Row texts. The listed rows: the kept hits, or "No matches" alone.
  size_t ListedRowCount() const;
  std::string CellText(size_t row, int column) const;  // formula, RDB, mass, deviation
  // The four texts of a hit into row (its strings are reused).
  void FillRow(const HitRecord& hit, ResultRow& row) const;
  // The same with the extra columns' texts.
  void FillRow(const HitRecord& hit, ExtendedRow& row) const;
  void AppendFormula(std::string& out, const HitRecord& hit) const;

  // The texts that hand the results on, rows in the given display order
  // (indexes of listed rows); the identity order when order is empty.
  ReportLines BuildReportLines(const std::vector<int>& order = {}) const;
  std::string ClipboardText(const std::vector<int>& order = {}) const;
  std::string CsvReport(const std::vector<int>& order = {}) const;
  std::string TextReport(const std::vector<int>& order = {}) const;
  std::vector<std::string> HeaderLines() const;  // the four parameter lines
  // The parts of the reports before the rows, for writers that stream them:
  // the column line of the copy text, the CSV and text reports' heads.
  std::string ColumnLine(size_t widestFormula) const;
  std::string CsvReportHead() const;
  std::string TextReportHead() const;
  // A row's line of the copy text (without its line end), the CSV and the
  // text report (with theirs); hit is null for the "No matches" row.
  void AppendReportLine(std::string& out, const ResultRow& row, const HitRecord* hit) const;
  void AppendCsvLine(std::string& out, const ResultRow& row, const HitRecord* hit) const;
  void AppendTextLine(std::string& out, const ResultRow& row, const HitRecord* hit) const;
  std::string PrintTitle() const;
  std::string DefaultReportFileName() const;

 private:
  class Recorder;
  template <typename Visit>
  void ForEachRow(const std::vector<int>& order, Visit visit) const;
  ExtendedRow Extended(const ResultRow& row, const HitRecord* hit) const;
  void PrepareSymbols();

  // The slots' symbols as formulas write them, kept ready for speed.
  struct Symbol {
    char text[kMaxSlotSymbolLength + 1];
    size_t length = 0;
    bool fits = true;
  };
  std::array<Symbol, kSlotCount> symbols_{};
  int visited_ = kSlotCount;

  StoredSearchSettings texts_;
  SearchRequest request_;
  ElementSlotTable table_;
  SearchParameters params_;
  double tolerance_ = 0.0;  // as searched, in the request's unit
  std::vector<IonTypeCounts> ionCounts_;
  std::array<std::string, kSlotCount> headerSymbols_;

  bool hasRun_ = false;
  bool stopped_ = false;
  bool noMatches_ = false;
  int64_t hits_ = 0;
  int64_t computed_ = 0;
  std::optional<int64_t> searched_;
  HitRecords kept_;

  std::atomic<bool> stopRequested_{false};
  std::atomic<int64_t> liveSearched_{0};
  std::atomic<int64_t> liveHits_{0};
  std::atomic<double> liveProgress_{-1.0};
};

}  // namespace quorva
