#pragma once
// The search of the neutral molecule M behind an ion of a given type.
//
// For an ion type of k molecules, charge z, atoms added and taken away (see
// ion_types.h), the ion's m/z is
//
//   IonMz(M) = (k x mass(M) + mass(added) - mass(taken away) - z x electron) / |z|
//
// computed in that order in double arithmetic, with mass(M) the literal sum
// of the slots (CalcCombinationMass at charge 0). An M is a hit of the ion
// type when IonMz(M) lies within the m/z window [measured - t, t + measured]
// (t the tolerance in u), its RDB reaches the minimum, its counts lie within
// the ranges, and k x M with the atoms added holds the atoms taken away.
//
// IonMz never decreases as mass(M) grows (each step rounds monotonically), so
// the masses of M whose m/z lies within the window form one interval of
// doubles: MoleculeWindow finds its ends exactly, and the plain search of M
// with charge 0 over that interval decides the window exactly as the ion's
// m/z does. Its "searched" and "computed" counts are the ion type's own.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/ion_types.h"
#include "engine/prepared_search.h"
#include "engine/search.h"
#include "engine/slots.h"

namespace quorva {

// An ion type with its masses, ready for the search over one slot table.
struct ResolvedIonType {
  std::string name;
  int32_t molecules = 1;
  int32_t charge = 1;
  double addedMass = 0.0;    // u
  double removedMass = 0.0;  // u
  // The atoms taken away that the atoms added do not cover: k x (the counts
  // of M in these slots) must reach `atoms`. No slots: M never has them.
  struct Need {
    std::vector<int> slotIndexes;
    int64_t atoms = 0;
  };
  std::vector<Need> needs;
};

// The exact mass of an atom symbol, or nothing when it has none.
using AtomMassLookup = std::function<std::optional<double>(std::string_view symbol)>;

// Gives the ion types their masses: each symbol's from atomMass, else, when
// the symbol is one of the built-in slots', that slot's. The atoms taken away
// are matched to the slots (of the first visitedSlots) with the same symbol.
// An error text names the first ion type and symbol without a mass.
std::optional<std::string> ResolveIonTypes(const std::vector<IonType>& types,
                                           const AtomMassLookup& atomMass,
                                           const ElementSlotTable& slots, int visitedSlots,
                                           std::vector<ResolvedIonType>& out);

double IonMz(const ResolvedIonType& ion, double moleculeMass, double electronMass);

// The masses of M whose ion m/z lies within the m/z window, as an interval
// (lower > upper when there are none).
MassWindow MoleculeWindow(const ResolvedIonType& ion, const MassWindow& mzWindow,
                          double electronMass);

// Whether k x M and the atoms added hold the atoms the ion type takes away.
bool HoldsRemovedAtoms(const ResolvedIonType& ion, const std::array<int32_t, kSlotCount>& counts);

// The m/z window of a measured m/z: [mz - t, t + mz] with t the tolerance
// in u (a tolerance in mmu / 1000, or ppm x 1e-6 x mz).
enum class ToleranceUnit { Mmu, Ppm };
MassWindow MzWindow(double measuredMz, double tolerance, ToleranceUnit unit);

// Turns the hits of M's search into the ion type's: the hit keeps M's counts,
// formula and RDB; its calculated mass becomes the ion's m/z and its
// deviation (measured m/z - ion m/z) x 1000. Hits without the atoms taken
// away are left out (and hits renumbered); NoMatches comes when none is
// left. Everything else is passed on.
class IonHitObserver : public SearchObserver {
 public:
  IonHitObserver(const ResolvedIonType& ion, double measuredMz, double electronMass,
                 SearchObserver& target)
      : ion_(ion), measuredMz_(measuredMz), electronMass_(electronMass), target_(target) {}

  void SearchStarted() override { target_.SearchStarted(); }
  void CandidateInWindow(int64_t searched) override { target_.CandidateInWindow(searched); }
  void HitFound(int64_t hitIndex, const CompositionHit& hit) override;
  void NoMatches() override {}
  void SearchFinished(int64_t hits) override;
  bool ShouldStop() override { return target_.ShouldStop(); }
  void Progress(double fraction) override { target_.Progress(fraction); }
  void SearchStoppedEarly(int64_t hits) override;

  int64_t Hits() const { return hits_; }

 private:
  const ResolvedIonType& ion_;
  const double measuredMz_;
  const double electronMass_;
  SearchObserver& target_;
  CompositionHit hit_;
  int64_t hits_ = 0;
};

// One ion type's search: M with charge 0 and the parameters' minimum RDB,
// slot count and electron mass (their measured mass, tolerance and charge
// are not read) within the molecule window of mzWindow. The observer hears
// it as a plain search of its own. Leaves the table's ranges capped for that
// window, as RunCompositionSearch does.
SearchOutcome RunIonTypeSearch(ElementSlotTable& table, const SearchParameters& params,
                               const ResolvedIonType& ion, double measuredMz,
                               const MassWindow& mzWindow, SearchObserver& observer,
                               SearchStrategy strategy = SearchStrategy::Fast);
// The same over the tables of a prepared search of the slots (a
// PreparedSearch of the table and params), which the ion types of one m/z
// or the masses of a batch share; the table's ranges are not capped. Without
// exactCounts as PreparedSearch::RunInWindow has it (computed -1).
SearchOutcome RunIonTypeSearch(const PreparedSearch& prepared, const SearchParameters& params,
                               const ResolvedIonType& ion, double measuredMz,
                               const MassWindow& mzWindow, SearchObserver& observer,
                               bool exactCounts = true);

// The parameters of M's search for an ion type: charge 0, the measured mass
// at the middle of the molecule window.
SearchParameters MoleculeParameters(const SearchParameters& params, const MassWindow& window);

}  // namespace quorva
