/*
 * Finds the compositions of a neutral molecule M from the m/z of its ion by turning the question
 * into a plain mass search. ResolveIonTypes first gives the ion types their masses and the atoms M
 * must supply. MoleculeWindow then maps the m/z window back to masses of M, the plain search runs
 * over that window, and IonHitObserver turns its hits into m/z values and drops those lacking the
 * atoms taken away. IonMz serves both directions, so the window and the reported values share the
 * same rounding.
 */
#include "engine/ion_search.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace quorva {
namespace {

// Doubles in the order of their values as unsigned numbers (-0 just below +0).
uint64_t OrderKey(double x) {
  const auto u = std::bit_cast<uint64_t>(x);
  // The bits of negative doubles grow with their magnitude, so all are flipped; the others get the
  // top bit set to land above them. Neighbouring keys are thus neighbouring doubles.
  return (u >> 63) ? ~u : u | (uint64_t{1} << 63);
}
double FromOrderKey(uint64_t key) {
  return std::bit_cast<double>((key >> 63) ? key & ~(uint64_t{1} << 63) : ~key);
}

// The least finite double m at which holds(m) is true, holds being false up
// to some value and true from it on; nothing when it is never true.
template <class Predicate>
std::optional<double> FirstDoubleWhere(Predicate holds) {
  // Bisecting keys rather than values halves the number of doubles left, so about 64 steps reach
  // the exact one at any magnitude. The check at DBL_MAX makes sure that hi satisfies holds from
  // the start.
  uint64_t lo = OrderKey(-DBL_MAX), hi = OrderKey(DBL_MAX);
  if (!holds(DBL_MAX)) return std::nullopt;
  while (lo < hi) {
    const uint64_t mid = lo + (hi - lo) / 2;
    if (holds(FromOrderKey(mid))) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  return FromOrderKey(lo);
}

double MassOfSymbol(const std::string& symbol, const AtomMassLookup& atomMass, bool& found) {
  found = true;
  if (atomMass) {
    if (const std::optional<double> mass = atomMass(symbol)) return *mass;
  }
  const ElementSlotTable builtIn = BuiltInSlotTable();
  for (const ElementSlot& s : builtIn.entries) {
    if (s.symbol == symbol) return s.exactMass;
  }
  found = false;
  return 0.0;
}

}  // namespace

std::optional<std::string> ResolveIonTypes(const std::vector<IonType>& types,
                                           const AtomMassLookup& atomMass,
                                           const ElementSlotTable& slots, int visitedSlots,
                                           std::vector<ResolvedIonType>& out) {
  out.clear();
  for (const IonType& type : types) {
    ResolvedIonType ion;
    ion.name = type.name;
    ion.molecules = type.molecules;
    ion.charge = type.charge;
    for (const auto& [atoms, sum] :
         {std::pair{&type.added, &ion.addedMass}, std::pair{&type.removed, &ion.removedMass}}) {
      for (const AtomCount& a : *atoms) {
        bool found = false;
        const double mass = MassOfSymbol(a.symbol, atomMass, found);
        if (!found || !std::isfinite(mass)) {
          return "ion type " + type.name + ": the element table has no mass for " + a.symbol;
        }
        *sum += a.count * mass;
      }
    }
    // The net loss is what counts: taking away H2O while adding H leaves a need of one H and one
    // O. A symbol found in no visited slot gives a need without slots, which no composition can
    // meet.
    for (const AtomCount& removed : type.removed) {
      int64_t atoms = removed.count;
      for (const AtomCount& added : type.added) {
        if (added.symbol == removed.symbol) atoms -= added.count;
      }
      if (atoms <= 0) continue;
      ResolvedIonType::Need need;
      need.atoms = atoms;
      for (int i = 0; i < std::clamp(visitedSlots, 0, kSlotCount); ++i) {
        if (slots[i].symbol == removed.symbol) need.slotIndexes.push_back(i);
      }
      ion.needs.push_back(std::move(need));
    }
    out.push_back(std::move(ion));
  }
  return std::nullopt;
}

// The charge must not be 0; a negative one makes the electron term add mass. Two molecules of 100,
// 1.0078 added, charge 1 and an electron of 0.0005 give (200 + 1.0078 - 0.0005) / 1 = 201.0073.
double IonMz(const ResolvedIonType& ion, double moleculeMass, double electronMass) {
  return (ion.molecules * moleculeMass + ion.addedMass - ion.removedMass -
          ion.charge * electronMass) /
         std::abs(ion.charge);
}

MassWindow MoleculeWindow(const ResolvedIonType& ion, const MassWindow& mzWindow,
                          double electronMass) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  // A NaN upper end would never be exceeded and so pass for a window without an upper limit.
  if (std::isnan(mzWindow.lower) || std::isnan(mzWindow.upper)) return {nan, nan};
  const std::optional<double> lower = FirstDoubleWhere(
      [&](double m) { return IonMz(ion, m, electronMass) >= mzWindow.lower; });
  const std::optional<double> above = FirstDoubleWhere(
      [&](double m) { return IonMz(ion, m, electronMass) > mzWindow.upper; });
  // Nothing reaches the window, or everything lies above it.
  if (!lower || (above && *above == -DBL_MAX)) return {1.0, 0.0};
  // The last double inside is the one just before the first above the window. If no double falls
  // inside, above equals lower and the interval comes out empty, with upper < lower. The test
  // before this keeps out -DBL_MAX, whose predecessor is minus infinity.
  const double upper = above ? FromOrderKey(OrderKey(*above) - 1) : DBL_MAX;
  return {*lower, upper};
}

// Slots that share a symbol are summed before the number of molecules multiplies them: with two
// molecules, one atom in M meets a need of 2.
bool HoldsRemovedAtoms(const ResolvedIonType& ion, const std::array<int32_t, kSlotCount>& counts) {
  for (const ResolvedIonType::Need& need : ion.needs) {
    int64_t inM = 0;
    for (const int slot : need.slotIndexes) inM += counts[static_cast<size_t>(slot)];
    if (ion.molecules * inM < need.atoms) return false;
  }
  return true;
}

MassWindow MzWindow(double measuredMz, double tolerance, ToleranceUnit unit) {
  const double t =
      unit == ToleranceUnit::Ppm ? tolerance * 1e-6 * measuredMz : tolerance / kMmuPerU;
  return {measuredMz - t, t + measuredMz};
}

// The index from M's search is ignored, as dropped hits would leave gaps in it. hit_ is
// overwritten by the next hit, so the target must copy what it wants to keep.
void IonHitObserver::HitFound(int64_t, const CompositionHit& hit) {
  if (!HoldsRemovedAtoms(ion_, hit.counts)) return;
  hit_.formula = hit.formula;
  hit_.rdb = hit.rdb;
  hit_.counts = hit.counts;
  hit_.calcMass = IonMz(ion_, hit.calcMass, electronMass_);
  hit_.deviationMmu = (measuredMz_ - hit_.calcMass) * kMmuPerU;
  target_.HitFound(hits_++, hit_);
}

// M's search may have had hits that were all dropped here, so its own NoMatches is swallowed and
// hits_ decides at the end.
void IonHitObserver::SearchFinished(int64_t) {
  if (hits_ == 0) target_.NoMatches();
  target_.SearchFinished(hits_);
}

void IonHitObserver::SearchStoppedEarly(int64_t) {
  target_.SearchStoppedEarly(hits_);
}

// The ends are halved before they are combined because the upper one can be DBL_MAX, where a plain
// sum could overflow. A window from 99.9 to 100.1 gives the mass 100 and a tolerance of 100 mmu.
SearchParameters MoleculeParameters(const SearchParameters& params, const MassWindow& window) {
  SearchParameters m = params;
  m.charge = 0.0;
  m.measuredMass = window.lower / 2 + window.upper / 2;
  m.toleranceMmu = (window.upper / 2 - window.lower / 2) * kMmuPerU;
  return m;
}

SearchOutcome RunIonTypeSearch(ElementSlotTable& table, const SearchParameters& params,
                               const ResolvedIonType& ion, double measuredMz,
                               const MassWindow& mzWindow, SearchObserver& observer,
                               SearchStrategy strategy) {
  const MassWindow window = MoleculeWindow(ion, mzWindow, params.electronMass);
  const SearchParameters molecule = MoleculeParameters(params, window);
  IonHitObserver ions(ion, measuredMz, params.electronMass, observer);
  SearchOutcome outcome = RunCompositionSearchInWindow(table, molecule, window, ions, strategy);
  // The search counted hits before the check for the atoms taken away, so its number is replaced;
  // the rest of the outcome stays as M's search gave it.
  outcome.hits = ions.Hits();
  return outcome;
}

SearchOutcome RunIonTypeSearch(const PreparedSearch& prepared, const SearchParameters& params,
                               const ResolvedIonType& ion, double measuredMz,
                               const MassWindow& mzWindow, SearchObserver& observer,
                               bool exactCounts) {
  const MassWindow window = MoleculeWindow(ion, mzWindow, params.electronMass);
  IonHitObserver ions(ion, measuredMz, params.electronMass, observer);
  SearchOutcome outcome =
      prepared.RunInWindow(MoleculeParameters(params, window), window, ions, exactCounts);
  outcome.hits = ions.Hits();
  return outcome;
}

}  // namespace quorva
