#include "chem/hit_facts.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "chem/isotope_pattern.h"
#include "engine/textconv.h"

namespace quorva {
namespace {

// Hydrogen for [M-H]-, when the ion has no hydrogen slot to take it from.
constexpr double kHydrogenMass = 1.0078250321;

bool IsWhole(double value) {
  return std::isfinite(value) && value == std::floor(value);
}

std::optional<ElectronParity> Parity(const Composition& composition, double charge) {
  if (!IsWhole(charge)) return std::nullopt;
  int64_t sum = 0;  // twice (RDB - 1)
  for (const FormulaPart& p : composition)
    sum += int64_t{p.count} * static_cast<int64_t>(p.rdbFactor);
  const bool wholeRdb = sum % 2 == 0;
  const bool oddCharge = std::fmod(std::fabs(charge), 2.0) == 1.0;
  return wholeRdb != oddCharge ? ElectronParity::Even : ElectronParity::Odd;
}

void AddNitrogenRule(const Composition& composition, std::vector<RuleCheck>& rules) {
  int64_t nominal = 0;
  for (const FormulaPart& p : composition) nominal += p.count * std::llround(p.exactMass);
  const int64_t nitrogen = CountElement(composition, "N");
  rules.push_back({"nitrogen rule", (nominal - nitrogen) % 2 == 0,
                   "nominal mass " + FormatInt(nominal) + ", " + FormatInt(nitrogen) + " N"});
}

void AddSeniorRules(const Composition& composition, std::vector<RuleCheck>& rules) {
  int64_t sum = 0;
  int64_t atoms = 0;
  int highest = 0;
  for (const FormulaPart& p : composition) {
    sum += int64_t{p.count} * p.Valence();
    atoms += p.count;
    highest = std::max(highest, p.Valence());
  }
  const std::string sumText = "valence sum " + FormatInt(sum);
  rules.push_back({"SENIOR 1", sum % 2 == 0, sumText + ", even"});
  rules.push_back({"SENIOR 2", sum >= 2 * int64_t{highest},
                   sumText + " >= 2 x highest valence " + FormatInt(highest)});
  rules.push_back({"SENIOR 3", sum >= 2 * (atoms - 1),
                   sumText + " >= 2 x (" + FormatInt(atoms) + " atoms - 1)"});
}

void AddElementRatios(const Composition& composition, std::vector<RuleCheck>& rules) {
  const int64_t carbon = CountElement(composition, "C");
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
    const bool hydrogen = limit.element[0] == 'H';
    if (n == 0 && !hydrogen) continue;
    const double ratio = static_cast<double>(n) / static_cast<double>(carbon);
    const std::string name = std::string(limit.element) + "/C";
    rules.push_back({name, ratio >= limit.low && ratio <= limit.high,
                     name + " " + FormatFixed(ratio, 2) + ", " + limit.text});
  }
}

// The ion less `removed` atoms of plain element slots and plus `added` ones;
// nothing when a slot would go below 0 or nothing would remain.
std::optional<Composition> Adjust(Composition c,
                                  const std::vector<std::pair<const char*, int>>& removed,
                                  const char* added) {
  for (const auto& removal : removed) {
    const std::string_view symbol = removal.first;
    const int count = removal.second;
    auto it =
        std::find_if(c.begin(), c.end(), [&](const FormulaPart& p) { return p.symbol == symbol; });
    if (it == c.end() || it->count < count) return std::nullopt;
    it->count -= count;
  }
  if (added) {
    auto it =
        std::find_if(c.begin(), c.end(), [&](const FormulaPart& p) { return p.symbol == added; });
    if (it != c.end()) {
      ++it->count;
    } else {
      c.push_back({added, 1, kHydrogenMass, -1.0f});
    }
  }
  std::erase_if(c, [](const FormulaPart& p) { return p.count <= 0; });
  if (c.empty()) return std::nullopt;
  return c;
}

std::vector<IonForm> IonForms(const Composition& composition, double charge) {
  struct Form {
    const char* name;
    double charge;
    std::vector<std::pair<const char*, int>> removed;
    const char* added;
  };
  static const Form forms[] = {
      {"[M]+.", 1, {}, nullptr},
      {"[M+H]+", 1, {{"H", 1}}, nullptr},
      {"[M+Na]+", 1, {{"Na", 1}}, nullptr},
      {"[M+K]+", 1, {{"K", 1}}, nullptr},
      {"[M+NH4]+", 1, {{"N", 1}, {"H", 4}}, nullptr},
      {"[M-H]-", -1, {}, "H"},
      {"[M+Cl]-", -1, {{"Cl", 1}}, nullptr},
  };
  std::vector<IonForm> out;
  for (const Form& form : forms) {
    if (form.charge != charge) continue;
    if (auto neutral = Adjust(composition, form.removed, form.added)) {
      out.push_back({form.name, HillFormula(*neutral)});
    }
  }
  return out;
}

}  // namespace

const char* ParityName(ElectronParity parity) {
  return parity == ElectronParity::Even ? "even" : "odd";
}

HitFacts ComputeHitFacts(const Composition& composition, double calcMass, double measuredMass,
                         double charge) {
  HitFacts facts;
  facts.hill = HillFormula(composition);
  facts.mz = MassToCharge(calcMass, charge);
  facts.ppm = calcMass != 0.0 ? (measuredMass - calcMass) / calcMass * 1e6 : 0.0;
  facts.parity = Parity(composition, charge);
  AddNitrogenRule(composition, facts.rules);
  AddSeniorRules(composition, facts.rules);
  AddElementRatios(composition, facts.rules);
  facts.ions = IonForms(composition, charge);
  return facts;
}

}  // namespace quorva
