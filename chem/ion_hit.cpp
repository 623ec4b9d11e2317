/*
 * Reads a molecule found for an ion type as the ion itself. IonAtomsOf gives the type's atoms
 * masses and factors, IonComposition applies them to the molecule, and ExplainIonHit has the
 * result explained at the type's charge. It then puts the molecule's own rule checks in place of
 * those derived from the ion.
 */
#include "chem/ion_hit.h"

#include <algorithm>
#include <cstdlib>

namespace quorva {
namespace {

// The first matching record wins over the built-in slots. A symbol found in neither keeps mass 0
// and factor 0.
FormulaPart PartOf(const AtomCount& a, const std::vector<ElementRecord>& records) {
  FormulaPart p{a.symbol, a.count, 0.0, 0.0f};
  for (const ElementRecord& r : records) {
    if (r.symbol != a.symbol) continue;
    p.exactMass = r.exactMass;
    p.rdbFactor = static_cast<float>(int64_t{r.valence} - 2);
    return p;
  }
  for (const ElementSlot& s : BuiltInSlotTable().entries) {
    if (s.symbol != a.symbol) continue;
    p.exactMass = s.exactMass;
    p.rdbFactor = s.rdbFactor;
  }
  return p;
}

}  // namespace

IonAtoms IonAtomsOf(const IonType& type, const std::vector<ElementRecord>& records) {
  IonAtoms atoms;
  for (const AtomCount& a : type.added) atoms.added.push_back(PartOf(a, records));
  for (const AtomCount& a : type.removed) atoms.removed.push_back(PartOf(a, records));
  return atoms;
}

Composition IonComposition(const Composition& molecule, int32_t molecules, const IonAtoms& atoms) {
  Composition ion = molecule;
  // Multiplying comes before adding, so the type's atoms count once per ion: two C6H6 with one Na
  // give C12H12Na.
  for (FormulaPart& p : ion) p.count *= molecules;
  const auto find = [&ion](const std::string& symbol) {
    return std::find_if(ion.begin(), ion.end(),
                        [&](const FormulaPart& p) { return p.symbol == symbol; });
  };
  for (const FormulaPart& a : atoms.added) {
    const auto same = find(a.symbol);
    if (same == ion.end()) {
      ion.push_back(a);
    } else {
      same->count += a.count;
    }
  }
  for (const FormulaPart& r : atoms.removed) {
    const auto same = find(r.symbol);
    // Atoms the ion lacks are passed over and shortfalls are dropped below without an error, so
    // the caller has to know that the molecule can lose them.
    if (same != ion.end()) same->count -= r.count;
  }
  std::erase_if(ion, [](const FormulaPart& p) { return p.count <= 0; });
  return ion;
}

HitEvidence ExplainIonHit(const Composition& molecule, const ResolvedIonType& ion,
                          const IonAtoms& atoms, const HitContext& context,
                          const PreparedPattern* measured) {
  HitContext ionContext = context;
  // Set before CompositionMass runs, which takes the electron masses from this charge.
  ionContext.params.charge = ion.charge;
  // The facts compare masses of the whole ion.
  ionContext.params.measuredMass = context.params.measuredMass * std::abs(ion.charge);
  Composition composition = IonComposition(molecule, ion.molecules, atoms);
  const double mass = CompositionMass(composition, ionContext.params);
  HitEvidence e = ExplainComposition(std::move(composition), mass, ionContext, measured);
  SearchParameters neutral = context.params;
  neutral.charge = 0.0;
  const double moleculeMass = CompositionMass(molecule, neutral);
  // The molecule's mass serves as both masses because only the Hill formula and the rules are
  // used. Charge 0 makes the rules judge the formula as it stands.
  const HitFacts m = ComputeHitFacts(molecule, moleculeMass, moleculeMass, 0.0);
  // ExplainComposition took an even-electron ion as protonated or deprotonated, so for a sodium
  // adduct it judged the ion less one H, with Na still in it.
  e.facts.molecule = {ion.name, molecule, m.hill};
  e.facts.rules = m.rules;
  return e;
}

}  // namespace quorva
