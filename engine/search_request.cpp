#include "engine/search_request.h"

#include <cmath>
#include <cstdio>
#include <optional>

#include "engine/prepared_search.h"
#include "engine/search_plan.h"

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

namespace {

// The first slot that may hold atoms whose range cap under upper (the most
// atoms of it that fit) is beyond a count, which empties its range.
const ElementSlot* SlotBeyondCounts(const ElementSlotTable& table, const SearchParameters& params,
                                    double upper) {
  const int n = VisitedSlotCount(params);
  for (int i = 0; i < n; ++i) {
    const ElementSlot& s = table[i];
    if (s.maxCount == 0) continue;
    const double q = std::trunc(upper / s.exactMass);
    if (!(q >= -2147483648.0 && q <= 2147483647.0)) return &s;
  }
  return nullptr;
}

std::string ShortNumber(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3g", value);
  return text;
}

}  // namespace

std::optional<std::string> WindowBeyondCounts(const ElementSlotTable& table,
                                              const SearchParameters& params,
                                              const std::vector<ResolvedIonType>& ions,
                                              double measuredMz, const MassWindow& mzWindow) {
  const MassWindow alone{measuredMz, measuredMz};
  const auto judge = [&](const MassWindow& window,
                         const MassWindow& without) -> std::optional<std::string> {
    const ElementSlot* slot = SlotBeyondCounts(table, params, window.upper);
    if (!slot || SlotBeyondCounts(table, params, without.upper)) return std::nullopt;
    return "its window reaches " + ShortNumber(window.upper) + " u, where more than 2147483647 " +
           "atoms of " + slot->symbol + " would fit: wider than the search can count";
  };
  if (ions.empty()) return judge(mzWindow, alone);
  for (const ResolvedIonType& ion : ions) {
    if (auto why = judge(MoleculeWindow(ion, mzWindow, params.electronMass),
                         MoleculeWindow(ion, alone, params.electronMass))) {
      return why;
    }
  }
  return std::nullopt;
}

std::optional<std::string> PpmWindowBeyondCounts(const SearchRequest& request) {
  if (request.toleranceUnit != ToleranceUnit::Ppm) return std::nullopt;
  return WindowBeyondCounts(request.slotTable, request.Parameters(), request.ions,
                            request.measuredMz, request.Window());
}

namespace {

// Measured: the small tables that the ion types of one m/z share cost about
// as much to build as a single search of this cost (in the plan's units, the
// outer prefixes it looks up) takes; below it each ion type's own search is
// the quicker.
constexpr double kSharedTablesCost = 5000.0;

bool SharedTablesPay(const SearchRequest& request, const SearchParameters& params,
                     const MassWindow& window) {
  ElementSlotTable table = request.slotTable;
  CapSlotRanges(table, params, window.upper);
  detail::SearchPlan plan(table, params, window);
  return !plan.AnyRangeEmpty() && plan.Prepare(-1) && plan.cost >= kSharedTablesCost;
}

}  // namespace

namespace {

// Hands a search's hits, counts and polls on to a request's observer.
class HeardByRequest final : public SearchObserver {
 public:
  explicit HeardByRequest(RequestObserver& to) : to_(to) {}
  void CandidateInWindow(int64_t searched) override { to_.CandidateInWindow(searched); }
  void HitFound(int64_t hitIndex, const CompositionHit& hit) override {
    to_.HitFound(hitIndex, hit);
  }
  bool ShouldStop() override { return to_.ShouldStop(); }
  void Progress(double fraction) override { to_.Progress(fraction); }

 private:
  RequestObserver& to_;
};

// Each ion type's search in the request's order, announced to the observer;
// a stop ends them all.
template <class RunOne>
RequestOutcome RunEachIonType(const SearchRequest& request, RequestObserver& observer,
                              RunOne runOne) {
  RequestOutcome outcome;
  for (size_t i = 0; i < request.ions.size(); ++i) {
    observer.IonTypeStarted(i);
    const SearchOutcome o = runOne(request.ions[i]);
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

}  // namespace

RequestOutcome RunSearchRequest(const SearchRequest& request, RequestObserver& observer,
                                SearchStrategy strategy, ElementSlotTable* cappedSlots) {
  const SearchParameters params = request.Parameters();
  HeardByRequest heard(observer);
  if (request.ions.empty()) {
    ElementSlotTable table = request.slotTable;
    const SearchOutcome o =
        RunCompositionSearchInWindow(table, params, request.Window(), heard, strategy);
    if (cappedSlots) *cappedSlots = table;
    return {o.hits, o.computed, o.stopped, {}};
  }
  if (cappedSlots) *cappedSlots = request.slotTable;
  const MassWindow window = request.Window();
  // The ion types' searches differ in their windows alone: where one walk
  // is long enough to pay for building small tables, they share those of one
  // prepared search (the exhaustive strategy runs each one literally).
  std::optional<PreparedSearch> prepared;
  if (strategy == SearchStrategy::Fast && SharedTablesPay(request, params, window))
    prepared.emplace(request.slotTable, params, PreparedSearch::Tables::SmallFromTheFirst);
  return RunEachIonType(request, observer, [&](const ResolvedIonType& ion) {
    if (prepared) {
      return RunIonTypeSearch(*prepared, params, ion, request.measuredMz, window, heard);
    }
    ElementSlotTable table = request.slotTable;
    return RunIonTypeSearch(table, params, ion, request.measuredMz, window, heard, strategy);
  });
}

RequestOutcome RunSearchRequest(const SearchRequest& request, RequestObserver& observer,
                                const PreparedSearch& prepared, bool exactCounts) {
  const SearchParameters params = request.Parameters();
  const MassWindow window = request.Window();
  HeardByRequest heard(observer);
  if (request.ions.empty()) {
    const SearchOutcome o = prepared.RunInWindow(params, window, heard, exactCounts);
    return {o.hits, o.computed, o.stopped, {}};
  }
  RequestOutcome outcome = RunEachIonType(request, observer, [&](const ResolvedIonType& ion) {
    return RunIonTypeSearch(prepared, params, ion, request.measuredMz, window, heard,
                            exactCounts);
  });
  if (!exactCounts) outcome.computed = -1;
  return outcome;
}

}  // namespace quorva
