/*
 * Works out the facts of a hit from its composition, masses and charge. ComputeHitFacts drives the
 * rest: it finds the ion's electron parity, derives the neutral molecule from it, judges the rules
 * on that molecule and lists the ion forms that fit the ion itself. Adjust undoes an ionisation by
 * taking atoms away or giving hydrogens back, and serves both the judged molecule and the ion
 * forms. No state changes between calls; the tables of limits and forms are constant.
 */
#include "chem/hit_facts.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "chem/isotope_pattern.h"
#include "engine/textconv.h"

namespace quorva {
namespace {

// Hydrogen for a molecule or an ion form that adds one, when the ion has no
// hydrogen slot to take it from.
constexpr double kHydrogenMass = 1.0078250321;

// Infinity equals its own floor, so the finite test is needed to turn it down.
bool IsWhole(double value) {
  return std::isfinite(value) && value == std::floor(value);
}

// An ion is even-electron when exactly one of "whole RDB" and "odd charge" holds. With factors C 2
// and H -1, C6H7 at +1 sums to 12 - 7 = 5, a half RDB with an odd charge: even. C6H6 at +1 sums to
// 6, a whole RDB with an odd charge: odd.
std::optional<ElectronParity> Parity(const Composition& composition, double charge) {
  if (!IsWhole(charge)) return std::nullopt;
  int64_t sum = 0;  // twice (RDB - 1)
  for (const FormulaPart& p : composition)
    sum += p.count * static_cast<int64_t>(p.rdbFactor);
  const bool wholeRdb = sum % 2 == 0;
  const bool oddCharge = std::fmod(std::fabs(charge), 2.0) == 1.0;
  return wholeRdb != oddCharge ? ElectronParity::Even : ElectronParity::Odd;
}

void AddNitrogenRule(const Composition& composition, std::vector<RuleCheck>& rules) {
  int64_t nominal = 0;
  // Each mass is rounded before it is multiplied, so mass defects do not add up: 100 H count as
  // 100, though they weigh about 100.78.
  for (const FormulaPart& p : composition) nominal += p.count * std::llround(p.exactMass);
  const int64_t nitrogen = CountElement(composition, "N");
  // The difference is even just when both numbers have the same parity. C5H5N has nominal mass 79
  // and 1 N, and 78 is even: pass.
  const bool pass = (nominal - nitrogen) % 2 == 0;
  const auto parity = [](int64_t n) { return n % 2 == 0 ? "even" : "odd"; };
  rules.push_back({"nitrogen rule", "Nitrogen rule", pass,
                   "nominal mass " + FormatInt(nominal) + " " + parity(nominal) + ", " +
                       FormatInt(nitrogen) + " N " + parity(nitrogen) +
                       (pass ? "" : " (must match)")});
}

// Methane meets two limits exactly: its valence sum is 4 + 4 x 1 = 8, which is even, equals 2 x 4
// for the highest valence and equals 2 x (5 - 1) for its atoms. Both comparisons must therefore
// include equality.
void AddSeniorRules(const Composition& composition, std::vector<RuleCheck>& rules) {
  int64_t sum = 0;
  int64_t atoms = 0;
  int highest = 0;
  for (const FormulaPart& p : composition) {
    sum += p.count * p.Valence();
    atoms += p.count;
    highest = std::max(highest, p.Valence());
  }
  const std::string sumText = "valence sum " + FormatInt(sum);
  const bool even = sum % 2 == 0;
  rules.push_back({"SENIOR 1", "SENIOR 1", even,
                   sumText + (even ? " is even" : " is odd (must be even)")});
  const bool second = sum >= 2 * int64_t{highest};
  rules.push_back({"SENIOR 2", "SENIOR 2", second,
                   sumText + (second ? " >= " : " < ") + "2 x highest valence " +
                       FormatInt(highest)});
  const bool third = sum >= 2 * (atoms - 1);
  rules.push_back({"SENIOR 3", "SENIOR 3", third,
                   sumText + (third ? " >= " : " < ") + "2 x (" + FormatInt(atoms) +
                       " atoms - 1)"});
}

void AddElementRatios(const Composition& composition, std::vector<RuleCheck>& rules) {
  const int64_t carbon = CountElement(composition, "C");
  // Without carbon there is no ratio to form, and the division below would be by 0.
  if (carbon <= 0) return;
  struct Limit {
    const char* element;
    double low;
    double high;
    const char* text;
  };
  static constexpr Limit limits[] = {
      {"H", 0.2, 3.1, "0.2-3.1"}, {"F", 0.0, 6.0, "<= 6"},   {"Cl", 0.0, 0.8, "<= 0.8"},
      {"Br", 0.0, 0.8, "<= 0.8"}, {"N", 0.0, 1.3, "<= 1.3"}, {"O", 0.0, 1.2, "<= 1.2"},
      {"P", 0.0, 0.3, "<= 0.3"},  {"S", 0.0, 0.8, "<= 0.8"}, {"Si", 0.0, 0.5, "<= 0.5"},
  };
  for (const Limit& limit : limits) {
    const int64_t n = CountElement(composition, limit.element);
    // H is the one entry here that starts with this letter. It is checked even at 0 atoms because
    // it alone has a lower limit above 0: CCl4 fails with H/C 0.
    const bool hydrogen = limit.element[0] == 'H';
    if (n == 0 && !hydrogen) continue;
    const double ratio = static_cast<double>(n) / static_cast<double>(carbon);
    const std::string name = std::string(limit.element) + "/C";
    rules.push_back({name, name, ratio >= limit.low && ratio <= limit.high,
                     name + " " + FormatFixed(ratio, 2) + ", " + limit.text});
  }
}

using Atoms = std::vector<std::pair<std::string_view, int64_t>>;

// The composition less `removed` atoms of plain element slots and plus `added`
// hydrogens; nothing when a slot would go below 0 or nothing would remain.
std::optional<Composition> Adjust(Composition c, const Atoms& removed, int64_t addedHydrogens) {
  for (const auto& removal : removed) {
    const std::string_view symbol = removal.first;
    const int64_t count = removal.second;
    auto it =
        std::find_if(c.begin(), c.end(), [symbol](const FormulaPart& p) { return p.symbol == symbol; });
    // Symbols are compared exactly, so a labelled slot does not stand in for the plain element.
    // The composition is a copy, so giving up halfway leaves the caller's untouched.
    if (it == c.end() || it->count < count) return std::nullopt;
    it->count -= count;
  }
  if (addedHydrogens > 0) {
    auto it =
        std::find_if(c.begin(), c.end(), [](const FormulaPart& p) { return p.symbol == "H"; });
    if (it != c.end()) {
      it->count += addedHydrogens;
    } else {
      // The factor -1 is hydrogen's valence 1 less 2, as for the other slots.
      c.push_back({"H", addedHydrogens, kHydrogenMass, -1.0f});
    }
  }
  // Emptied parts go last, once hydrogens have been given back. A lone H less one H ends up empty
  // and gives no molecule.
  std::erase_if(c, [](const FormulaPart& p) { return p.count <= 0; });
  if (c.empty()) return std::nullopt;
  return c;
}

std::vector<IonForm> IonForms(const Composition& composition, double charge,
                              std::optional<ElectronParity> parity) {
  struct Form {
    const char* name;
    double charge;
    ElectronParity parity;
    Atoms removed;
    int64_t addedHydrogens;
  };
  // Each row holds what undoes the form: the atoms the ion has beyond M, or the hydrogens it
  // lacks. One ion can fit several rows: C2H8N at +1 gives C2H7N as [M+H]+ and C2H4 as [M+NH4]+.
  static const Form forms[] = {
      {"[M]+.", 1, ElectronParity::Odd, {}, 0},
      {"[M+H]+", 1, ElectronParity::Even, {{"H", 1}}, 0},
      {"[M+Na]+", 1, ElectronParity::Even, {{"Na", 1}}, 0},
      {"[M+K]+", 1, ElectronParity::Even, {{"K", 1}}, 0},
      {"[M+NH4]+", 1, ElectronParity::Even, {{"N", 1}, {"H", 4}}, 0},
      {"[M+2H]2+", 2, ElectronParity::Even, {{"H", 2}}, 0},
      {"[M]-.", -1, ElectronParity::Odd, {}, 0},
      {"[M-H]-", -1, ElectronParity::Even, {}, 1},
      {"[M+Cl]-", -1, ElectronParity::Even, {{"Cl", 1}}, 0},
      {"[M+HCOO]-", -1, ElectronParity::Even, {{"C", 1}, {"H", 1}, {"O", 2}}, 0},
      {"[M+CH3COO]-", -1, ElectronParity::Even, {{"C", 2}, {"H", 3}, {"O", 2}}, 0},
      {"[M-2H]2-", -2, ElectronParity::Even, {}, 2},
  };
  std::vector<IonForm> out;
  if (!parity) return out;
  for (const Form& form : forms) {
    // Exact comparison of the charges is enough, as a parity is only set for a whole charge.
    if (form.charge != charge || form.parity != *parity) continue;
    if (auto neutral = Adjust(composition, form.removed, form.addedHydrogens)) {
      out.push_back({form.name, HillFormula(*neutral)});
    }
  }
  return out;
}

// "[M+2H]2+", "[M-H]-", "[M]+.", "[M+H]2+." for h hydrogens taken from (h > 0)
// or given to (h < 0) the ion, at charge z.
std::string MoleculeFormName(int64_t h, int64_t z, bool odd) {
  std::string name = "[M";
  if (h != 0) {
    name += h > 0 ? "+" : "-";
    const int64_t n = h > 0 ? h : -h;
    if (n != 1) name += FormatInt(n);
    name += "H";
  }
  name += "]";
  // z is not 0 here, because MoleculeOfIon deals with charge 0 before it asks for a name.
  const int64_t size = z > 0 ? z : -z;
  if (size != 1) name += FormatInt(size);
  name += z > 0 ? "+" : "-";
  if (odd) name += ".";
  return name;
}

}  // namespace

std::optional<ElectronParity> ElectronParityOf(const Composition& composition, double charge) {
  return Parity(composition, charge);
}

const char* ParityName(ElectronParity parity) {
  return parity == ElectronParity::Even ? "even" : "odd";
}

// Falls back to the ion's own formula with an empty form when no molecule can be made, so the
// composition and Hill formula are filled in either way.
JudgedMolecule MoleculeOfIon(const Composition& ion, double charge) {
  JudgedMolecule m;
  if (charge == 0.0) {
    m.form = "M";
    m.composition = ion;
    m.hill = HillFormula(ion);
    return m;
  }
  const std::optional<ElectronParity> parity = Parity(ion, charge);
  // A set parity means a whole charge, so within this bound the cast below is exact.
  if (parity && std::fabs(charge) < 1e6) {
    const int64_t z = static_cast<int64_t>(charge);
    const bool odd = *parity == ElectronParity::Odd;
    // Hydrogens the charge brought: z for an even-electron ion, one fewer for
    // an odd-electron one (its last charge is the lost or gained electron).
    const int64_t h = odd ? (z > 0 ? z - 1 : z + 1) : z;
    // At h = 0, as for [M]+., the second branch adds nothing and M keeps the ion's atoms. Charge
    // -2 with even parity has h = -2 and gains two hydrogens.
    std::optional<Composition> molecule =
        h > 0 ? Adjust(ion, {{"H", h}}, 0) : Adjust(ion, {}, -h);
    if (molecule) {
      m.form = MoleculeFormName(h, z, odd);
      m.composition = std::move(*molecule);
      m.hill = HillFormula(m.composition);
      return m;
    }
  }
  m.composition = ion;
  m.hill = HillFormula(ion);
  return m;
}

// Finds the checks by the name prefix that AddSeniorRules gives them; a list without any passes.
bool PassesValenceRules(const std::vector<RuleCheck>& rules) {
  for (const RuleCheck& rule : rules) {
    if (rule.name.rfind("SENIOR ", 0) == 0 && !rule.pass) return false;
  }
  return true;
}

HitFacts ComputeHitFacts(const Composition& composition, double calcMass, double measuredMass,
                         double charge) {
  HitFacts facts;
  facts.hill = HillFormula(composition);
  facts.mz = MassToCharge(calcMass, charge);
  // Measured 200.001 against calculated 200 gives 5 ppm; a calculated mass of 0 gives 0 instead of
  // a division by zero.
  facts.ppm = calcMass != 0.0 ? (measuredMass - calcMass) / calcMass * 1e6 : 0.0;
  facts.parity = Parity(composition, charge);
  facts.molecule = MoleculeOfIon(composition, charge);
  // The rules need the molecule, not the ion: C6H7 at +1 has nominal mass 79 without N and valence
  // sum 31, failing two rules that its molecule C6H6 passes.
  AddNitrogenRule(facts.molecule.composition, facts.rules);
  AddSeniorRules(facts.molecule.composition, facts.rules);
  AddElementRatios(facts.molecule.composition, facts.rules);
  facts.ions = IonForms(composition, charge, facts.parity);
  return facts;
}

}  // namespace quorva
