#pragma once
// A hit of an ion type (engine/ion_search.h) as the ion it stands for: the
// ion's composition, k x M with the atoms the ion type adds and less those it
// takes away, and its evidence: the ion's facts, m/z and isotope pattern at
// the ion type's charge, with the rules judged on the molecule M, which the
// facts name by the ion type ("molecule": {"form": "[M+Na]+", ...}).

#include <vector>

#include "chem/composition.h"
#include "chem/hit_evidence.h"
#include "elements/element_file.h"
#include "engine/ion_search.h"
#include "engine/ion_types.h"

namespace quorva {

// The atoms an ion type adds and takes away as parts of a composition, with
// the element table's masses and valences (else the built-in slots').
struct IonAtoms {
  Composition added;
  Composition removed;
};
IonAtoms IonAtomsOf(const IonType& type, const std::vector<ElementRecord>& records);

// What a hit needs to be read as an ion: its ion type and the type's atoms.
struct IonHitInfo {
  ResolvedIonType type;
  IonAtoms atoms;
};

// k x molecule, with the atoms added and less those taken away (parts that
// reach 0 are left out).
Composition IonComposition(const Composition& molecule, int32_t molecules, const IonAtoms& atoms);

// The evidence of the hit M of an ion type. context.params.measuredMass is
// the measured m/z; its charge is not read (the ion type's counts).
HitEvidence ExplainIonHit(const Composition& molecule, const ResolvedIonType& ion,
                          const IonAtoms& atoms, const HitContext& context,
                          const PreparedPattern* measured = nullptr);

}  // namespace quorva
