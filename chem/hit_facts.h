#pragma once
// What can be said about a hit beyond its mass: the facts a mass spectrometrist
// checks before believing a formula. None of them hides a hit.
//
// Terms and sources
//   Hill order      see HillFormula (composition.h).
//   m/z             the ion's mass (as the search computes it) / |charge| when
//                   |charge| >= 1; see isotope_pattern.h.
//   ppm             deviation in parts per million:
//                   (measured - calculated) / calculated x 1e6.
//   electron parity whether the ion has an even or odd number of electrons. For a
//                   neutral formula a whole RDB (rings plus double bonds) means
//                   even-electron and a half one odd-electron (a radical); each
//                   unit of charge flips it, so a singly charged ion with a whole
//                   RDB is odd-electron (a radical ion such as [M]+.) and one with
//                   a half RDB even-electron (such as [M+H]+). Not stated for a
//                   charge that is not a whole number.
//   molecule M      the neutral molecule the rules judge. Charge 0: the formula
//                   itself. An even-electron ion is taken as protonated or
//                   deprotonated, [M+H]+ (M = ion - H) or [M-H]- (M = ion + H),
//                   [M+zH]z+ and [M-zH]z- for a charge z of 2 or more; an
//                   odd-electron ion as [M]+. or [M]-. (M = the ion's formula),
//                   [M+(z-1)H]z+. and [M-(z-1)H]z-. beyond. Not formed for a charge
//                   that is not a whole number, or an ion without the hydrogens
//                   to take away: the rules then judge the formula as written.
//   nitrogen rule   a neutral even-electron molecule of odd nominal mass has an
//                   odd number of nitrogen atoms, one of even nominal mass an even
//                   number (McLafferty and Turecek, Interpretation of Mass Spectra,
//                   4th ed., 1993). Checked on M; the nominal mass adds each slot's
//                   mass rounded to a whole number, so a labelled slot ([13]C, D)
//                   counts with its own mass number. Nitrogen counts N and its
//                   isotopes.
//   SENIOR rules    the valence conditions for a molecular graph to exist
//                   (Senior, Am. J. Math. 73 (1951) 663; as stated by Kind and
//                   Fiehn, BMC Bioinformatics 8 (2007) 105, rule 2), with each
//                   slot's valence (its RDB factor + 2), checked on M:
//                     1. the sum of valences is even;
//                     2. the sum of valences is at least twice the highest valence;
//                     3. the sum of valences is at least twice the number of atoms
//                        less one.
//   element ratios  Kind and Fiehn, "Seven Golden Rules for heuristic filtering of
//                   molecular formulas obtained by accurate mass spectrometry",
//                   BMC Bioinformatics 8 (2007) 105, rule 4 (the range that covers
//                   99.7% of their databases): H/C 0.2-3.1, F/C <= 6, Cl/C <= 0.8,
//                   Br/C <= 0.8, N/C <= 1.3, O/C <= 1.2, P/C <= 0.3, S/C <= 0.8,
//                   Si/C <= 0.5. Counted on M with isotopes (C includes [13]C, H
//                   includes D). Checked only for formulas with carbon; H/C always
//                   then, the others when the element is present.
//   ion forms       the neutral molecule M a singly or doubly charged ion would
//                   come from, by its electron parity: an odd-electron ion is
//                   [M]+. or [M]-.; an even-electron one [M+H]+, [M+Na]+, [M+K]+,
//                   [M+NH4]+ (charge +1), [M+2H]2+ (+2), [M-H]-, [M+Cl]-,
//                   [M+HCOO]-, [M+CH3COO]- (-1) or [M-2H]2- (-2). A form that adds
//                   atoms is listed only when the ion holds them (as plain element
//                   slots) and M keeps at least one atom.

#include <optional>
#include <string>
#include <vector>

#include "chem/composition.h"

namespace quorva {

enum class ElectronParity { Even, Odd };

struct RuleCheck {
  std::string name;   // the stable key: "nitrogen rule", "SENIOR 1", ..., "H/C", ...
  std::string label;  // for people: "Nitrogen rule", "SENIOR 1", ..., "H/C", ...
  bool pass = false;
  std::string detail;  // the value checked and the limit, for people
};

// The neutral molecule the rules judged.
struct JudgedMolecule {
  std::string form;  // "M" (charge 0), "[M+H]+", "[M-H]-", "[M]+.", ...; empty: the formula as written
  Composition composition;
  std::string hill;
};

struct IonForm {
  std::string name;     // "[M+H]+"
  std::string neutral;  // M in Hill order
};

struct HitFacts {
  std::string hill;
  double mz = 0.0;
  double ppm = 0.0;
  std::optional<ElectronParity> parity;
  JudgedMolecule molecule;
  std::vector<RuleCheck> rules;  // judged on molecule
  std::vector<IonForm> ions;
};

// The molecule M the rules judge for an ion of this composition and charge
// (see "molecule M" above).
JudgedMolecule MoleculeOfIon(const Composition& ion, double charge);

// Whether the SENIOR rules all pass.
bool PassesValenceRules(const std::vector<RuleCheck>& rules);

// The facts of a hit: its composition, its calculated ion mass (as listed),
// the measured mass and the charge of the search.
HitFacts ComputeHitFacts(const Composition& composition, double calcMass, double measuredMass,
                         double charge);

// "even" or "odd".
const char* ParityName(ElectronParity parity);

// The electron parity of an ion of this composition and charge (as
// ComputeHitFacts gives it); nothing for a charge that is not whole.
std::optional<ElectronParity> ElectronParityOf(const Composition& composition, double charge);

}  // namespace quorva
