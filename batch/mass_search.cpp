#include "batch/mass_search.h"

#include <optional>

#include "engine/search.h"
#include "engine/textconv.h"

namespace quorva {
namespace {

// Hands a search's rows on as the main window's list shows them, and keeps
// its counts as the labels show them.
class RowTexts : public SearchObserver {
 public:
  RowTexts(MassCounts& counts, MassRowSink& sink) : counts_(counts), sink_(sink) {}

  void CandidateInWindow(int64_t searched) override { searched_ = searched; }
  void HitFound(int64_t, const CompositionHit& hit) override {
    row_[0] = hit.formula;
    row_[1] = hit.RdbText();
    row_[2] = hit.CalcMassText();
    row_[3] = hit.DeviationText();
    sink_.Hit(row_, hit.calcMass);
  }
  void NoMatches() override { sink_.NoMatches({kNoMatchesText, "", "", ""}); }
  void SearchFinished(int64_t hits) override {
    // "Searched" shows the count at the last combination inside the window.
    if (searched_) counts_.searchedText = FormatInt(*searched_);
    counts_.hitsText = FormatInt(hits);
    counts_.hits = hits;
  }
  bool ShouldStop() override { return sink_.ShouldStop(); }
  void SearchStoppedEarly(int64_t hits) override {
    counts_.stopped = true;
    counts_.hits = hits;
  }

 private:
  MassCounts& counts_;
  MassRowSink& sink_;
  std::optional<int64_t> searched_;
  ResultRow row_;
};

// Keeps the rows.
class RowList : public MassRowSink {
 public:
  explicit RowList(MassResult& result) : result_(result) {}
  void Hit(const ResultRow& row, double calcMass) override {
    result_.rows.push_back(row);
    result_.calcMasses.push_back(calcMass);
  }
  void NoMatches(const ResultRow& row) override { result_.rows.push_back(row); }

 private:
  MassResult& result_;
};

}  // namespace

MassSearch::MassSearch(const StoredSearchSettings& texts, const ElementSlotTable& table) {
  ElementSlotTable ranged = table;
  ApplySearchTexts(texts, ranged, params_);
  prepared_ = std::make_unique<PreparedSearch>(ranged, params_);
}

SearchParameters MassSearch::ParametersFor(const PeakEntry& entry) const {
  SearchParameters params = params_;
  params.measuredMass = entry.mass;
  if (entry.toleranceMmu) params.toleranceMmu = *entry.toleranceMmu;
  if (entry.charge) params.charge = *entry.charge;
  return params;
}

MassCounts MassSearch::Run(const PeakEntry& entry, bool exactCounts, MassRowSink& sink) const {
  MassCounts counts;
  RowTexts texts(counts, sink);
  const SearchParameters params = ParametersFor(entry);
  const SearchOutcome outcome = prepared_->Run(params.measuredMass, params.toleranceMmu,
                                               params.charge, texts, exactCounts);
  counts.computed = outcome.computed;
  counts.stopped = counts.stopped || outcome.stopped;
  return counts;
}

MassResult MassSearch::Run(const PeakEntry& entry, bool exactCounts) const {
  MassResult result;
  RowList rows(result);
  static_cast<MassCounts&>(result) = Run(entry, exactCounts, rows);
  return result;
}

}  // namespace quorva
