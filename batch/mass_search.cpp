#include "batch/mass_search.h"

#include <optional>

#include "engine/search.h"
#include "engine/textconv.h"

namespace quorva {
namespace {

// Collects a search's results as the main window's list and labels show them.
class ResultCollector : public SearchObserver {
 public:
  explicit ResultCollector(MassResult& result) : result_(result) {}

  void CandidateInWindow(int64_t searched) override { searched_ = searched; }
  void HitFound(int64_t, const CompositionHit& hit) override {
    result_.rows.push_back({hit.formula, hit.RdbText(), hit.CalcMassText(), hit.DeviationText()});
    result_.calcMasses.push_back(hit.calcMass);
  }
  void NoMatches() override { result_.rows.push_back({kNoMatchesText, "", "", ""}); }
  void SearchFinished(int64_t hits) override {
    // "Searched" shows the count at the last combination inside the window.
    if (searched_) result_.searchedText = FormatInt(*searched_);
    result_.hitsText = FormatInt(hits);
    result_.hits = hits;
  }

 private:
  MassResult& result_;
  std::optional<int64_t> searched_;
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

MassResult MassSearch::Run(const PeakEntry& entry, bool exactCounts) const {
  MassResult result;
  ResultCollector collector(result);
  const SearchParameters params = ParametersFor(entry);
  result.computed =
      prepared_
          ->Run(params.measuredMass, params.toleranceMmu, params.charge, collector, exactCounts)
          .computed;
  return result;
}

}  // namespace quorva
