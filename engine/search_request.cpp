#include "engine/search_request.h"

namespace quorva {

SearchParameters SearchRequest::Parameters() const {
  SearchParameters params;
  params.charge = charge;
  params.minRdb = minRdb;
  params.measuredMass = measuredMz;
  params.slotCount = slotCount;
  params.electronMass = electronMass;
  params.hitFormulaText = hitFormulaText;
  params.threads = threads;
  params.toleranceMmu =
      toleranceUnit == ToleranceUnit::Ppm ? tolerance * 1e-6 * measuredMz * kMmuPerU : tolerance;
  return params;
}

MassWindow SearchRequest::Window() const {
  if (toleranceUnit == ToleranceUnit::Mmu) return ComputeMassWindow(Parameters());
  return MzWindow(measuredMz, tolerance, toleranceUnit);
}

SearchRequest ReadSearchTexts(const StoredSearchSettings& texts, const ElementSlotTable& table,
                              ToleranceUnit unit) {
  SearchRequest request;
  request.slotTable = table;
  SearchParameters params;
  ApplySearchTexts(texts, request.slotTable, params);
  request.measuredMz = params.measuredMass;
  request.tolerance = params.toleranceMmu;
  request.toleranceUnit = unit;
  request.charge = params.charge;
  request.minRdb = params.minRdb;
  request.slotCount = params.slotCount;
  request.electronMass = params.electronMass;
  return request;
}

RequestOutcome RunSearchRequest(const SearchRequest& request, RequestObserver& observer,
                                SearchStrategy strategy, ElementSlotTable* cappedSlots) {
  const SearchParameters params = request.Parameters();
  RequestOutcome outcome;
  if (request.ions.empty()) {
    ElementSlotTable table = request.slotTable;
    const SearchOutcome o =
        RunCompositionSearchInWindow(table, params, request.Window(), observer, strategy);
    if (cappedSlots) *cappedSlots = table;
    return {o.hits, o.computed, o.stopped, {}};
  }
  if (cappedSlots) *cappedSlots = request.slotTable;
  const MassWindow window = request.Window();
  for (size_t i = 0; i < request.ions.size(); ++i) {
    observer.IonTypeStarted(i);
    ElementSlotTable table = request.slotTable;
    const SearchOutcome o = RunIonTypeSearch(table, params, request.ions[i], request.measuredMz,
                                             window, observer, strategy);
    outcome.ions.push_back(o);
    outcome.hits += o.hits;
    outcome.computed += o.computed;
    if (o.stopped) {
      outcome.stopped = true;
      break;
    }
  }
  return outcome;
}

}  // namespace quorva
