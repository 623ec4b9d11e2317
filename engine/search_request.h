#pragma once
// The typed search request: what every front end asks the search for, with
// typed values, and the one place that runs it.
//
// A request holds the measured m/z (the Mass field), the tolerance with its
// unit, the charge of the ion as typed, the minimum RDB, the slots with their
// elements and count ranges, and the ion types. Without ion types it is the
// plain search of the ion's own formula, as "Calculate" has always run it;
// with them, one search of the neutral molecule M for each ion type, in the
// order given (see ion_search.h), the request's charge unread.
//
// The window's 32 field texts are read into a request by ReadSearchTexts,
// exactly as "Calculate" reads them; the command line, the batch and the
// Python module build the same request.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/ion_search.h"
#include "engine/prepared_search.h"
#include "engine/search.h"
#include "engine/slots.h"
#include "engine/stored_settings.h"

namespace quorva {

struct SearchRequest {
  double measuredMz = 0.0;  // the ion's mass for the plain search, its m/z for ion types
  double tolerance = 0.0;
  ToleranceUnit toleranceUnit = ToleranceUnit::Mmu;
  double charge = 0.0;  // the plain search's; ion types bring their own
  double minRdb = 0.0;
  ElementSlotTable slotTable;  // elements, masses and count ranges
  int32_t slotCount = kSlotCount;
  double electronMass = kElectronMass;
  std::vector<ResolvedIonType> ions;  // empty: the plain search
  bool hitFormulaText = true;         // as SearchParameters::hitFormulaText
  int threads = 0;                    // as SearchParameters::threads

  // The parameters of the plain search (a ppm tolerance as the mmu of this
  // m/z), and the base of each ion type's search.
  SearchParameters Parameters() const;
  // [m/z - t, t + m/z]: in mmu as the plain search has always computed it.
  MassWindow Window() const;
};

// The field texts and the slots' elements, read as "Calculate" reads them
// (ApplySearchTexts), with the tolerance text in the unit given.
SearchRequest ReadSearchTexts(const StoredSearchSettings& texts, const ElementSlotTable& table,
                              ToleranceUnit unit = ToleranceUnit::Mmu);

// Hears a request's searches as they run: the hits, the counts and the
// stop. Without ion types one search; with them each ion type's search,
// announced by IonTypeStarted (its index in the request's ion types), with
// hit indexes and "searched" counts of its own. CandidateInWindow comes for
// every combination inside the window with the running "searched" count
// (not without exact counts); ShouldStop and Progress are polled as the
// SearchObserver's are. How each search ended (its hits, whether a stop
// ended it, and so whether it found nothing) is the RequestOutcome's.
class RequestObserver {
 public:
  virtual ~RequestObserver() = default;
  virtual void IonTypeStarted(size_t ion) { (void)ion; }
  virtual void CandidateInWindow(int64_t searched) { (void)searched; }
  virtual void HitFound(int64_t hitIndex, const CompositionHit& hit) = 0;
  virtual bool ShouldStop() { return false; }
  virtual void Progress(double fraction) { (void)fraction; }
};

struct RequestOutcome {
  int64_t hits = 0;
  int64_t computed = 0;
  bool stopped = false;
  std::vector<SearchOutcome> ions;  // one for each ion type searched (started)
  // No hit, and no stop: the searches' "No matches".
  bool NoMatches() const { return hits == 0 && !stopped; }
};

// Why the searches of a measured m/z within mzWindow cannot be run as
// asked: a window whose top holds more atoms of an element than a count
// can (2147483647; such a range cap empties the search, which would answer
// "No matches") where the m/z alone does not. Each ion type's molecule
// window is judged, or the m/z window itself without ion types. Nothing
// when every window can be searched.
std::optional<std::string> WindowBeyondCounts(const ElementSlotTable& table,
                                              const SearchParameters& params,
                                              const std::vector<ResolvedIonType>& ions,
                                              double measuredMz, const MassWindow& mzWindow);

// The same for a request with a tolerance in ppm; nothing for one in mmu,
// whose search empties as "Calculate" has always done.
std::optional<std::string> PpmWindowBeyondCounts(const SearchRequest& request);

// Runs the request. With cappedSlots, the plain search's slots with their
// ranges capped (what the report header shows); the ion types' leave the
// ranges as given. A stop ends the whole request.
RequestOutcome RunSearchRequest(const SearchRequest& request, RequestObserver& observer,
                                SearchStrategy strategy = SearchStrategy::Fast,
                                ElementSlotTable* cappedSlots = nullptr);

// The same over the tables of a prepared search of the request's slots and
// parameters (PreparedSearch's guarantee: any measured m/z, tolerance and
// charge), which the masses of a batch share. Without exactCounts no
// CandidateInWindow comes and every computed count of the outcome is -1; the
// hits are the same.
RequestOutcome RunSearchRequest(const SearchRequest& request, RequestObserver& observer,
                                const PreparedSearch& prepared, bool exactCounts);

}  // namespace quorva
