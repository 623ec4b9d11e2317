#include "chem/isotope_pattern.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace quorva {
namespace {

std::vector<ElementRecord> ShippedRecords() {
  std::ifstream in(QUORVA_ELEMENTS_FILE);
  return ReadElementRecords(in);
}

// ---- An independent reference: multiply out (sum of p_i x^m_i)^n atom by atom.

struct Isotope {
  double mass;
  double abundance;
};

// An element's natural isotopes straight from the records, or the one record
// of a bracketed symbol.
std::vector<Isotope> ReferenceIsotopes(const std::vector<ElementRecord>& records,
                                       const std::string& symbol) {
  std::vector<Isotope> out;
  if (symbol[0] == '[' || symbol == "D") {
    const std::string wanted = symbol == "D" ? "[2]H" : symbol;
    for (const ElementRecord& r : records) {
      if (r.symbol == wanted) return {{r.exactMass, 1.0}};
    }
    return out;
  }
  double sum = 0.0;
  for (const ElementRecord& r : records) {
    const bool plain = r.symbol == symbol;
    const bool bracketed = r.symbol.size() > symbol.size() && r.symbol[0] == '[' &&
                           r.symbol.substr(r.symbol.size() - symbol.size() - 1) == "]" + symbol;
    if ((plain || bracketed) && r.abundance > 0) {
      out.push_back({r.exactMass, r.abundance});
      sum += r.abundance;
    }
  }
  for (Isotope& i : out) i.abundance /= sum;
  return out;
}

std::vector<Centroid> ReferencePattern(const std::vector<ElementRecord>& records,
                                       const Composition& composition, double charge,
                                       double resolvingPower) {
  // Terms of the whole formula: (mass, probability).
  std::vector<std::pair<double, double>> terms = {{0.0, 1.0}};
  for (const FormulaPart& part : composition) {
    const std::vector<Isotope> isotopes = ReferenceIsotopes(records, part.symbol);
    // The element's polynomial, raised atom by atom; a term is a count of each isotope.
    std::map<std::vector<int>, double> power = {{std::vector<int>(isotopes.size(), 0), 1.0}};
    for (int atom = 0; atom < part.count; ++atom) {
      std::map<std::vector<int>, double> next;
      for (const auto& [counts, p] : power) {
        for (size_t i = 0; i < isotopes.size(); ++i) {
          std::vector<int> more = counts;
          ++more[i];
          next[more] += p * isotopes[i].abundance;
        }
      }
      power = std::move(next);
    }
    std::vector<std::pair<double, double>> product;
    for (const auto& [mass, p] : terms) {
      for (const auto& [counts, q] : power) {
        double m = mass;
        for (size_t i = 0; i < isotopes.size(); ++i) m += counts[i] * isotopes[i].mass;
        product.push_back({m, p * q});
      }
    }
    terms = std::move(product);
  }
  double top = 0.0;
  for (const auto& t : terms) top = std::max(top, t.second);
  std::vector<std::pair<double, double>> kept;
  const double z = std::fabs(charge);
  for (const auto& [mass, p] : terms) {
    if (p < 1e-6 * top) continue;
    const double ion = mass - 0.000549 * charge;
    kept.push_back({z >= 1 ? ion / z : ion, p});
  }
  std::sort(kept.begin(), kept.end());
  // Peaks closer than m/R to the one before run together.
  std::vector<Centroid> groups;
  double last = -1.0;
  for (const auto& [mz, p] : kept) {
    if (groups.empty() || mz - last >= mz / resolvingPower) {
      groups.push_back({mz * p, p});
    } else {
      groups.back().mz += mz * p;
      groups.back().intensity += p;
    }
    last = mz;
  }
  double highest = 0.0;
  for (const Centroid& g : groups) highest = std::max(highest, g.intensity);
  std::vector<Centroid> out;
  for (const Centroid& g : groups) {
    const double relative = 100.0 * g.intensity / highest;
    if (relative >= 0.01) out.push_back({g.mz / g.intensity, relative});
  }
  return out;
}

Composition Parts(const std::vector<std::pair<const char*, int>>& counts) {
  const ElementSlotTable slots = BuiltInSlotTable();
  Composition out;
  for (const auto& [symbol, count] : counts) {
    FormulaPart part{symbol, count, 0.0, 0.0f};
    for (const ElementSlot& s : slots.entries) {
      if (s.symbol == symbol) part = {symbol, count, s.exactMass, s.rdbFactor};
    }
    out.push_back(part);
  }
  return out;
}

TEST(IsotopePattern, AgreesWithPolynomialExpansion) {
  const std::vector<ElementRecord> records = ShippedRecords();
  const IsotopeTable table(records);
  const struct {
    const char* name;
    Composition composition;
    double charge;
  } cases[] = {
      {"C7H8NO2", Parts({{"C", 7}, {"H", 8}, {"N", 1}, {"O", 2}}), 0.0},
      {"C7H8NO2+", Parts({{"C", 7}, {"H", 8}, {"N", 1}, {"O", 2}}), 1.0},
      {"C6H4Cl2", Parts({{"C", 6}, {"H", 4}, {"Cl", 2}}), 0.0},
      {"C6H4Br2", Parts({{"C", 6}, {"H", 4}, {"Br", 2}}), 0.0},
      {"C10H12N2O3S", Parts({{"C", 10}, {"H", 12}, {"N", 2}, {"O", 3}, {"S", 1}}), 1.0},
      {"C6[13]CH8NO2", Parts({{"C", 6}, {"[13]C", 1}, {"H", 8}, {"N", 1}, {"O", 2}}), 0.0},
      {"C2H3D3O 2-", Parts({{"C", 2}, {"H", 3}, {"D", 3}, {"O", 1}}), -2.0},
  };
  for (const auto& c : cases) {
    for (const double resolvingPower : {60000.0, 5000.0, 1e7}) {
      SCOPED_TRACE(std::string(c.name) + " R=" + std::to_string(resolvingPower));
      const IsotopePattern pattern =
          ComputeIsotopePattern(table, c.composition, c.charge, resolvingPower);
      const std::vector<Centroid> expected =
          ReferencePattern(records, c.composition, c.charge, resolvingPower);
      EXPECT_TRUE(pattern.missing.empty());
      EXPECT_GE(expected.size(), 2u);
      ASSERT_EQ(pattern.centroids.size(), expected.size());
      for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(pattern.centroids[i].mz, expected[i].mz, 1e-6) << i;
        EXPECT_NEAR(pattern.centroids[i].intensity, expected[i].intensity, 1e-4) << i;
      }
    }
  }
}

TEST(IsotopePattern, KnownValues) {
  const IsotopeTable table(ShippedRecords());
  // Two chlorines: M, M+2, M+4 about 100 : 64 : 10 at low resolving power.
  const IsotopePattern cl2 = ComputeIsotopePattern(table, Parts({{"Cl", 2}}), 0.0, 1000.0);
  ASSERT_EQ(cl2.centroids.size(), 3u);
  EXPECT_NEAR(cl2.centroids[0].mz, 2 * 34.96885271, 1e-9);
  EXPECT_NEAR(cl2.centroids[1].intensity, 100.0 * 2 * 24.22 / 75.78, 1e-9);
  EXPECT_NEAR(cl2.centroids[2].intensity, 100.0 * (24.22 / 75.78) * (24.22 / 75.78), 1e-9);
  // The charge: electrons off the mass, then divided by |charge|.
  const IsotopePattern ion = ComputeIsotopePattern(table, Parts({{"C", 2}, {"H", 6}}), 2.0);
  ASSERT_FALSE(ion.centroids.empty());
  EXPECT_NEAR(ion.centroids[0].mz, (24.0 + 6 * 1.0078250321 - 2 * 0.000549) / 2, 1e-12);
  // A fractional charge below 1 leaves the mass undivided.
  EXPECT_DOUBLE_EQ(MassToCharge(100.0, 0.5), 100.0);
  EXPECT_DOUBLE_EQ(MassToCharge(100.0, -2.0), 50.0);
  // A pure isotope has one peak.
  const IsotopePattern pure = ComputeIsotopePattern(table, Parts({{"[13]C", 3}, {"D", 2}}), 0.0);
  ASSERT_EQ(pure.centroids.size(), 1u);
  EXPECT_DOUBLE_EQ(pure.centroids[0].intensity, 100.0);
}

TEST(IsotopePattern, ElementsTheTableLacksAreNamed) {
  const IsotopeTable table(ShippedRecords());
  const IsotopePattern pattern = ComputeIsotopePattern(
      table, {{"C", 2, 24.0, 2.0f}, {"Xq", 1, 50.0, 0.0f}, {"Tc", 1, 98.9, 5.0f}}, 0.0);
  EXPECT_TRUE(pattern.centroids.empty());
  EXPECT_EQ(pattern.missing, (std::vector<std::string>{"Xq", "Tc"}));  // Tc: no natural isotope
  // A radionuclide in a slot of its own is that isotope.
  const IsotopePattern label = ComputeIsotopePattern(table, {{"[14]C", 1, 14.0, 2.0f}}, 0.0);
  ASSERT_EQ(label.centroids.size(), 1u);
  EXPECT_DOUBLE_EQ(label.centroids[0].mz, 14.003241988);
  // An empty table lacks everything, "D" included.
  const IsotopePattern none = ComputeIsotopePattern(IsotopeTable(), Parts({{"D", 1}}), 0.0);
  EXPECT_EQ(none.missing, std::vector<std::string>{"D"});
}

TEST(IsotopePattern, TableFromOwnRecords) {
  // Abundances are renormalised; "D" reads the "[2]H" record.
  const std::vector<ElementRecord> records = {
      {1, "H", 1.0, 60.0, 1}, {2, "[2]H", 2.0, 20.0, 1}, {35, "Q", 35.0, 0.0, 1}};
  const IsotopeTable table(records);
  const IsotopeSet* h = table.Find("H");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->probabilities, (std::vector<double>{0.75, 0.25}));
  ASSERT_NE(table.Find("D"), nullptr);
  EXPECT_EQ(table.Find("D")->masses, std::vector<double>{2.0});
  EXPECT_EQ(table.Find("Q"), nullptr);
  const IsotopePattern h2 = ComputeIsotopePattern(table, Parts({{"H", 2}}), 0.0, 100.0);
  ASSERT_EQ(h2.centroids.size(), 3u);
  EXPECT_NEAR(h2.centroids[1].intensity, 100.0 * 2 * 0.25 / 0.75, 1e-9);
}

}  // namespace
}  // namespace quorva
