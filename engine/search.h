#pragma once
// The composition search: every combination of counts within the slots' ranges
// whose mass lies within the tolerance window and whose RDB reaches the minimum.

#include <array>
#include <cstdint>
#include <string>

#include "engine/slots.h"

namespace quorva {

struct CompositionHit {
  std::string formula;  // empty when the parameters ask for no formula text
  float rdb = 0.0f;
  double calcMass = 0.0;
  double deviationMmu = 0.0;  // (measured - calculated) x 1000
  // The combination: counts of the visited slots, 0 in the others. The
  // formula text is made of these and the slots' symbols.
  std::array<int32_t, kSlotCount> counts{};

  std::string RdbText() const;        // "%.1f"
  std::string CalcMassText() const;   // "%.6f"
  std::string DeviationText() const;  // "%.3f"
};

inline constexpr const char* kNoMatchesText = "No matches";

// Notifications of one search, in this order: SearchStarted once; for every
// combination inside the window CandidateInWindow with the running "searched"
// count, and HitFound for each hit; NoMatches when there was no hit; then
// SearchFinished once with the number of hits.
class SearchObserver {
 public:
  virtual ~SearchObserver() = default;
  virtual void SearchStarted() {}
  virtual void CandidateInWindow(int64_t searched) { (void)searched; }
  virtual void HitFound(int64_t hitIndex, const CompositionHit& hit) { (void)hitIndex, (void)hit; }
  virtual void NoMatches() {}
  virtual void SearchFinished(int64_t hits) { (void)hits; }

  // Stopping and progress, for searches that run long. ShouldStop is polled
  // at every combination inside the window and, by the literal enumeration,
  // every 65536 combinations; once it answers true the search ends at once:
  // SearchStoppedEarly comes in place of NoMatches and SearchFinished, with
  // the number of hits reported so far. Progress, the share of the
  // enumeration done (0 to 1), comes with the literal enumeration's polls
  // and, from the fast one, as the two-core walk takes each group of values.
  // Polling may happen on whatever thread runs the search.
  virtual bool ShouldStop() { return false; }
  virtual void Progress(double fraction) { (void)fraction; }
  virtual void SearchStoppedEarly(int64_t hits) { (void)hits; }
};

enum class SearchStrategy {
  Fast,        // counts and skips whole subtrees; same observable behaviour
  Exhaustive,  // the literal fourteen nested loops
};

struct SearchOutcome {
  int64_t hits = 0;
  int64_t computed = 0;  // combinations whose mass the literal enumeration computes
  bool stopped = false;  // ended early on ShouldStop; hits then counts the hits reported
};

// The mass window [lower, upper] of a search, computed as the search does.
struct MassWindow {
  double lower = 0.0;
  double upper = 0.0;
};
MassWindow ComputeMassWindow(const SearchParameters& params);

// Lowers every slot's maxCount to the most atoms of that element alone that fit
// under the window's upper limit (the search's first step after the window).
void CapSlotRanges(ElementSlotTable& table, const SearchParameters& params, double upper);

// Runs the search. Leaves the capped maxCount values in the table, as the
// dialog's report header shows them; count fields end at an unspecified
// combination.
SearchOutcome RunCompositionSearch(ElementSlotTable& table, const SearchParameters& params,
                                   SearchObserver& observer,
                                   SearchStrategy strategy = SearchStrategy::Fast);

// The same search over a window given in place of the one the parameters
// make (their measured mass and tolerance are not read): a search of the
// neutral molecule behind an ion, or with a tolerance in ppm.
SearchOutcome RunCompositionSearchInWindow(ElementSlotTable& table, const SearchParameters& params,
                                           const MassWindow& window, SearchObserver& observer,
                                           SearchStrategy strategy = SearchStrategy::Fast);

// Symbols of the slots with a count above 0, in slot order; a count of 1 is
// written as the symbol alone.
std::string BuildFormulaText(const ElementSlotTable& table, const SearchParameters& params);

}  // namespace quorva
