#include "engine/prepared_search.h"

namespace quorva {

class PreparedSearch::Shared {};

namespace {

// Passes everything on except the "searched" counts.
class WithoutCounts : public SearchObserver {
 public:
  explicit WithoutCounts(SearchObserver& to) : to_(to) {}
  void SearchStarted() override { to_.SearchStarted(); }
  void HitFound(int64_t hitIndex, const CompositionHit& hit) override {
    to_.HitFound(hitIndex, hit);
  }
  void NoMatches() override { to_.NoMatches(); }
  void SearchFinished(int64_t hits) override { to_.SearchFinished(hits); }

 private:
  SearchObserver& to_;
};

}  // namespace

PreparedSearch::PreparedSearch(const ElementSlotTable& table, const SearchParameters& base)
    : table_(table), base_(base), shared_(std::make_unique<Shared>()) {}

PreparedSearch::~PreparedSearch() = default;

SearchParameters PreparedSearch::ParametersFor(double measuredMass, double toleranceMmu,
                                               double charge) const {
  SearchParameters params = base_;
  params.measuredMass = measuredMass;
  params.toleranceMmu = toleranceMmu;
  params.charge = charge;
  return params;
}

SearchOutcome PreparedSearch::Run(double measuredMass, double toleranceMmu, double charge,
                                  SearchObserver& observer, bool exactCounts) const {
  ElementSlotTable table = table_;
  const SearchParameters params = ParametersFor(measuredMass, toleranceMmu, charge);
  if (exactCounts) return RunCompositionSearch(table, params, observer);
  WithoutCounts withoutCounts(observer);
  SearchOutcome outcome = RunCompositionSearch(table, params, withoutCounts);
  outcome.computed = -1;
  return outcome;
}

}  // namespace quorva
