#pragma once
// Many searches that differ only in the measured mass, the tolerance and the
// charge, with the same slots, ranges, minimum RDB and slot count.
//
// What it guarantees: Run(mass, tolerance, charge, observer, true) reports to
// the observer exactly the calls, in the same order, and returns the same
// outcome as RunCompositionSearch on a copy of the table with those three
// parameters set in `base` (hits bit for bit, "searched" values, computed).
// Where the last slot holds one value (as it does unless its range is used)
// those counts are read off the enumeration order at next to no cost; other
// searches with exact counts run the single search. With exactCounts false the hits and their order
// are the same, but CandidateInWindow is not called and the outcome's computed is -1: counting what
// the literal enumeration computes costs work that a hit list does not need. Either way the
// observer's ShouldStop is polled (every 1024 steps of the outer walk, a step being a value of an
// outer slot or a group of up to 64 prefixes looked up together, and every 256 hits; with exact
// counts at every combination inside the window), and a true answer ends the search as it ends
// RunCompositionSearch: SearchStoppedEarly, and an outcome marked stopped. The table given to the
// constructor is copied and never written. Run is const and safe to call from several threads at
// once; what can be shared between masses (tables of the inner slots) is built once, on first use.

#include <memory>

#include "engine/search.h"
#include "engine/slots.h"

namespace quorva {

class PreparedSearch {
 public:
  // How the shared tables come: for a batch of many masses they grow with
  // the searches, once a few have run without them; for the few searches
  // of one request (the ion types of one m/z) small ones serve from the
  // first search on.
  enum class Tables { GrowWithTheSearches, SmallFromTheFirst };

  PreparedSearch(const ElementSlotTable& table, const SearchParameters& base,
                 Tables tables = Tables::GrowWithTheSearches);
  ~PreparedSearch();
  PreparedSearch(const PreparedSearch&) = delete;
  PreparedSearch& operator=(const PreparedSearch&) = delete;

  SearchOutcome Run(double measuredMass, double toleranceMmu, double charge,
                    SearchObserver& observer, bool exactCounts) const;
  // The same over a window given in place of the one the mass and tolerance
  // make, as RunCompositionSearchInWindow; params are ParametersFor's with
  // any measured mass, tolerance and charge.
  SearchOutcome RunInWindow(const SearchParameters& params, const MassWindow& window,
                            SearchObserver& observer, bool exactCounts) const;

  // The parameters of a search with this mass, tolerance and charge.
  SearchParameters ParametersFor(double measuredMass, double toleranceMmu, double charge) const;

 private:
  class Shared;
  ElementSlotTable table_;
  SearchParameters base_;
  std::unique_ptr<Shared> shared_;
};

}  // namespace quorva
