#include "chem/hit_facts.h"

#include <gtest/gtest.h>

#include <map>

namespace quorva {
namespace {

Composition Parse(const char* text) {
  ElementSlotTable table = BuiltInSlotTable();
  table[5].symbol = "K";  // a reassigned slot (after N) for the [M+K]+ form
  table[5].rdbFactor = -1.0f;
  if (auto parts = ParseHitFormula(text, table)) return *parts;
  table = BuiltInSlotTable();
  return ParseHitFormula(text, table).value();
}

std::map<std::string, bool> Rules(const HitFacts& facts) {
  std::map<std::string, bool> out;
  for (const RuleCheck& r : facts.rules) out[r.name] = r.pass;
  return out;
}

std::map<std::string, std::string> Ions(const HitFacts& facts) {
  std::map<std::string, std::string> out;
  for (const IonForm& i : facts.ions) out[i.name] = i.neutral;
  return out;
}

TEST(HitFacts, MzPpmAndParity) {
  const struct {
    const char* formula;
    double charge;
    std::optional<ElectronParity> parity;
  } cases[] = {
      {"C7H7NO2", 0.0, ElectronParity::Even},  // whole RDB, neutral
      {"C7H8NO2", 0.0, ElectronParity::Odd},   // half RDB: a radical
      {"C7H8NO2", 1.0, ElectronParity::Even},  // [M+H]+
      {"C7H7NO2", 1.0, ElectronParity::Odd},   // [M]+.
      {"C7H7NO2", -1.0, ElectronParity::Odd},  {"C7H7NO2", 2.0, ElectronParity::Even},
      {"C7H8NO2", -3.0, ElectronParity::Even}, {"C7H7NO2", 0.5, std::nullopt},
  };
  for (const auto& c : cases) {
    const HitFacts facts = ComputeHitFacts(Parse(c.formula), 138.0, 138.0552, c.charge);
    EXPECT_EQ(facts.parity, c.parity) << c.formula << " " << c.charge;
  }
  const HitFacts facts = ComputeHitFacts(Parse("C7H8NO2"), 138.05495, 138.0552, 2.0);
  EXPECT_DOUBLE_EQ(facts.mz, 138.05495 / 2);
  EXPECT_NEAR(facts.ppm, (138.0552 - 138.05495) / 138.05495 * 1e6, 1e-9);
  EXPECT_EQ(facts.hill, "C7H8NO2");
}

TEST(HitFacts, Rules) {
  const struct {
    const char* formula;
    std::map<std::string, bool> expected;  // rules not named here are not listed
  } cases[] = {
      // Nicotinic acid methyl ester-like C7H7NO2: a sound molecule.
      {"C7H7NO2",
       {{"nitrogen rule", true},
        {"SENIOR 1", true},
        {"SENIOR 2", true},
        {"SENIOR 3", true},
        {"H/C", true},
        {"N/C", true},
        {"O/C", true}}},
      // The protonated form: odd valence sum, and even nominal mass with one N.
      {"C7H8NO2",
       {{"nitrogen rule", false},
        {"SENIOR 1", false},
        {"SENIOR 2", true},
        {"SENIOR 3", true},
        {"H/C", true},
        {"N/C", true},
        {"O/C", true}}},
      // Too many hydrogens for the valences: CH6 (valence sum 10 < 2 x 6).
      {"CH6",
       {{"nitrogen rule", true},
        {"SENIOR 1", true},
        {"SENIOR 2", true},
        {"SENIOR 3", false},
        {"H/C", false}}},
      // CCl4: H/C 0 fails, Cl/C 4 fails.
      {"CCl4",
       {{"nitrogen rule", true},
        {"SENIOR 1", true},
        {"SENIOR 2", true},
        {"SENIOR 3", true},
        {"H/C", false},
        {"Cl/C", false}}},
      // No carbon: no element ratios. H2 passes SENIOR 2 (2 >= 2).
      {"H2", {{"nitrogen rule", true}, {"SENIOR 1", true}, {"SENIOR 2", true}, {"SENIOR 3", true}}},
      // Isotopes count with their element: [13]C for C, D for H, [15]N for N.
      // The nominal mass takes each slot's own mass number: 51 with two N.
      {"[13]CD4[15]N2",
       {{"nitrogen rule", false},
        {"SENIOR 1", true},
        {"SENIOR 2", true},
        {"SENIOR 3", true},
        {"H/C", false},
        {"N/C", false}}},
      // Every ratio element present; H/C at its lower limit.
      {"C10H2OFSiPS",
       {{"nitrogen rule", true},
        {"SENIOR 1", true},
        {"SENIOR 2", true},
        {"SENIOR 3", true},
        {"F/C", true},
        {"P/C", true},
        {"S/C", true},
        {"Si/C", true},
        {"O/C", true},
        {"H/C", true}}},
  };
  for (const auto& c : cases) {
    const HitFacts facts = ComputeHitFacts(Parse(c.formula), 100.0, 100.0, 0.0);
    std::map<std::string, bool> got = Rules(facts);
    for (const auto& [name, pass] : c.expected) {
      ASSERT_TRUE(got.count(name)) << c.formula << " lacks " << name;
      EXPECT_EQ(got[name], pass) << c.formula << " " << name;
    }
    EXPECT_EQ(got.size(), c.expected.size()) << c.formula;
  }
  // The details say what was checked.
  const HitFacts facts = ComputeHitFacts(Parse("C7H7NO2"), 137.0, 137.0, 0.0);
  EXPECT_EQ(facts.rules[0].label, "Nitrogen rule");
  EXPECT_EQ(facts.rules[0].detail, "nominal mass 137 odd, 1 N odd");
  EXPECT_EQ(facts.rules[1].detail, "valence sum 42 is even");
  EXPECT_EQ(facts.rules[4].detail, "H/C 1.00, 0.2-3.1");
  const HitFacts radical = ComputeHitFacts(Parse("C7H8NO2"), 138.0, 138.0, 0.0);
  EXPECT_EQ(radical.rules[0].detail, "nominal mass 138 even, 1 N odd (must match)");
  EXPECT_EQ(radical.rules[1].detail, "valence sum 43 is odd (must be even)");
  EXPECT_EQ(ComputeHitFacts(Parse("CH6"), 1, 1, 0).rules[3].detail,
            "valence sum 10 < 2 x (7 atoms - 1)");
}

TEST(HitFacts, ElementRatioBoundaries) {
  const struct {
    const char* formula;
    const char* rule;
    bool pass;
  } cases[] = {
      {"C5H", "H/C", true},     {"C10H", "H/C", false},   {"C10H31", "H/C", true},
      {"C10H32", "H/C", false}, {"C5O6", "O/C", true},    {"C5O7", "O/C", false},
      {"C10P3", "P/C", true},   {"C10P4", "P/C", false},  {"C5Cl4", "Cl/C", true},
      {"C5Cl5", "Cl/C", false}, {"C2Si", "Si/C", true},   {"C2Si2", "Si/C", false},
      {"CN", "N/C", true},      {"C10N14", "N/C", false}, {"CF6", "F/C", true},
      {"CF7", "F/C", false},    {"C5Br4", "Br/C", true},  {"C5S5", "S/C", false},
  };
  for (const auto& c : cases) {
    std::map<std::string, bool> got = Rules(ComputeHitFacts(Parse(c.formula), 1, 1, 0));
    ASSERT_TRUE(got.count(c.rule)) << c.formula;
    EXPECT_EQ(got[c.rule], c.pass) << c.formula;
  }
}

TEST(HitFacts, IonFormsFollowTheElectronParity) {
  using Forms = std::map<std::string, std::string>;
  const struct {
    const char* formula;
    double charge;
    Forms forms;
  } cases[] = {
      // Even-electron cations: adducts; odd-electron ones: the radical cation.
      {"C7H8NO2", 1.0, {{"[M+H]+", "C7H7NO2"}, {"[M+NH4]+", "C7H4O2"}}},
      {"C7H9NO2", 1.0, {{"[M]+.", "C7H9NO2"}}},
      {"C6H12O6Na", 1.0, {{"[M+H]+", "C6H11NaO6"}, {"[M+Na]+", "C6H12O6"}}},
      {"C6H12KO6", 1.0, {{"[M+H]+", "C6H11KO6"}, {"[M+K]+", "C6H12O6"}}},
      {"C7H6NO2",
       -1.0,
       {{"[M-H]-", "C7H7NO2"}, {"[M+HCOO]-", "C6H5N"}, {"[M+CH3COO]-", "C5H3N"}}},
      {"CH2Cl", -1.0, {{"[M-H]-", "CH3Cl"}, {"[M+Cl]-", "CH2"}}},
      {"CCl4", -1.0, {{"[M]-.", "CCl4"}}},
      {"H", 1.0, {}},  // [M+H]+ would leave nothing
      {"C7H8NO2", 0.0, {}},
      {"C7H9NO2", 2.0, {{"[M+2H]2+", "C7H7NO2"}}},
      {"C7H5NO2", -2.0, {{"[M-2H]2-", "C7H7NO2"}}},
      {"C7H8NO2", 2.0, {}},  // odd-electron, doubly charged
      {"CH4N", 1.0, {{"[M+H]+", "CH3N"}, {"[M+NH4]+", "C"}}},
      {"C7D8NO2", 1.0, {}},  // D is not H
      {"C7H8NO2", 0.5, {}},  // no parity
  };
  for (const auto& c : cases) {
    const Forms got = Ions(ComputeHitFacts(Parse(c.formula), 1, 1, c.charge));
    EXPECT_EQ(got, c.forms) << c.formula << " " << c.charge;
  }
}

TEST(HitFacts, TheRulesJudgeTheNeutralMolecule) {
  const struct {
    const char* formula;
    double charge;
    const char* form;
    const char* molecule;
  } cases[] = {
      {"C7H8NO2", 1.0, "[M+H]+", "C7H7NO2"},  {"C7H9NO2", 1.0, "[M]+.", "C7H9NO2"},
      {"C7H6NO2", -1.0, "[M-H]-", "C7H7NO2"}, {"CCl4", -1.0, "[M]-.", "CCl4"},
      {"C7H9NO2", 0.0, "M", "C7H9NO2"},        {"C7H9NO2", 2.0, "[M+2H]2+", "C7H7NO2"},
      {"C7H8NO2", 2.0, "[M+H]2+.", "C7H7NO2"}, {"C7H5NO2", -2.0, "[M-2H]2-", "C7H7NO2"},
      {"C7H8NO2", -3.0, "[M-3H]3-", "C7H11NO2"},
      // No hydrogen to take away, or no parity: the formula as written.
      {"C7D8NO2", 1.0, "", "C7D8NO2"},          {"C7H8NO2", 0.5, "", "C7H8NO2"},
  };
  for (const auto& c : cases) {
    const HitFacts facts = ComputeHitFacts(Parse(c.formula), 1, 1, c.charge);
    EXPECT_EQ(facts.molecule.form, c.form) << c.formula << " " << c.charge;
    EXPECT_EQ(facts.molecule.hill, c.molecule) << c.formula << " " << c.charge;
  }
  // Every rule holds for the true [M+H]+ and [M-H]- of sound molecules, the
  // saturated acyclic ethanol among them; on the ion itself they would fail.
  for (const auto& [formula, charge] : std::vector<std::pair<const char*, double>>{
           {"C7H8NO2", 1.0}, {"C2H7O", 1.0}, {"C6H13O6", 1.0}, {"C6H11O6", -1.0}, {"C2H5O", -1.0}}) {
    const HitFacts facts = ComputeHitFacts(Parse(formula), 1, 1, charge);
    for (const RuleCheck& rule : facts.rules) {
      EXPECT_TRUE(rule.pass) << formula << " " << rule.name << ": " << rule.detail;
    }
    EXPECT_TRUE(PassesValenceRules(facts.rules)) << formula;
  }
  EXPECT_FALSE(PassesValenceRules(ComputeHitFacts(Parse("CH6"), 1, 1, 0.0).rules));
}

// Counts of one symbol in two slots add up in 64 bits.
TEST(HitFacts, CountsPastThirtyTwoBits) {
  ElementSlotTable table = BuiltInSlotTable();
  table[1].symbol = "C";
  table[1].exactMass = 12.0;
  const std::optional<Composition> c =
      ParseHitFormula("C2100000000C2100000000", table, 2);
  ASSERT_TRUE(c.has_value());
  ASSERT_EQ(c->size(), 1u);
  EXPECT_EQ((*c)[0].count, int64_t{4200000000});
  EXPECT_EQ(ComputeHitFacts(*c, 1, 1, 0).hill, "C4200000000");
}

}  // namespace
}  // namespace quorva
