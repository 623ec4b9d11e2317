/*
 * Checks the search for a formula's isotope configurations, and the candidate patterns computed
 * with kept intermediate results, against slower or separate calculations. Element records become
 * a table, a formula becomes pairs of isotope set and atom count, and those pairs go both to the
 * threshold search and to a plain enumeration whose lists are compared by mass. Whole patterns are
 * compared between the candidate path and the general one. Kept results belong to a thread, so the
 * order of calls within a test matters.
 */
#include "chem/isotope_configurations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace quorva {
namespace {

std::vector<ElementRecord> ShippedRecords() {
  std::ifstream in(QUORVA_ELEMENTS_FILE);
  return ReadElementRecords(in);
}

// The two zeros are the exact mass and the ring and double bond factor. Masses here come from the
// isotope table by symbol, so these fields can stay empty.
Composition Parts(std::initializer_list<std::pair<const char*, int64_t>> parts) {
  Composition c;
  for (const auto& [symbol, n] : parts) c.push_back({symbol, n, 0.0, 0.0f});
  return c;
}

// Every configuration of n atoms over the isotopes of set, by brute force.
void AllOfElement(const IsotopeSet& set, int64_t n, size_t isotope, double logP, double mass,
                  std::vector<IsotopeConfiguration>& out) {
  // Needs a set with at least one isotope: with none, the test below would not end the recursion
  // before the arrays are read.
  const size_t k = set.masses.size();
  if (isotope + 1 == k) {
    // The last isotope takes all n atoms left, so the counts add up to the whole. The caller
    // starts logP at ln n!, and each level adds c ln p - ln c!. For two atoms split 1 and 1 over
    // two isotopes this gives exp(ln 2! + ln p0 + ln p1) = 2 p0 p1. Working in logarithms keeps
    // the factorials from overflowing.
    const double p = std::exp(logP + static_cast<double>(n) * std::log(set.probabilities[isotope]) -
                              std::lgamma(static_cast<double>(n) + 1.0));
    out.push_back({mass + static_cast<double>(n) * set.masses[isotope], p});
    return;
  }
  for (int64_t c = 0; c <= n; ++c) {
    AllOfElement(set, n - c, isotope + 1,
                 logP + static_cast<double>(c) * std::log(set.probabilities[isotope]) -
                     std::lgamma(static_cast<double>(c) + 1.0),
                 mass + static_cast<double>(c) * set.masses[isotope], out);
  }
}

// Every configuration of the formula, the products of its elements', then
// those at or above threshold x the most likely, by mass.
std::vector<IsotopeConfiguration> BruteForce(
    const std::vector<std::pair<const IsotopeSet*, int64_t>>& parts, double threshold) {
  // One empty configuration of mass 0 and probability 1, the neutral start for the products; an
  // empty list would leave every product empty.
  std::vector<IsotopeConfiguration> all = {{0.0, 1.0}};
  for (const auto& [set, n] : parts) {
    std::vector<IsotopeConfiguration> element;
    AllOfElement(*set, n, 0, std::lgamma(static_cast<double>(n) + 1.0), 0.0, element);
    std::vector<IsotopeConfiguration> product;
    for (const IsotopeConfiguration& a : all) {
      for (const IsotopeConfiguration& b : element) {
        product.push_back({a.mass + b.mass, a.probability * b.probability});
      }
    }
    all = std::move(product);
  }
  double top = 0.0;
  for (const IsotopeConfiguration& c : all) top = std::max(top, c.probability);
  std::erase_if(all, [&](const IsotopeConfiguration& c) {
    // The small slack keeps configurations that tie with the cut but come out a few rounding
    // errors lower, which matters most at threshold 1.0, where the cut is the top itself.
    return c.probability < threshold * top * (1.0 - 1e-12);
  });
  std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.mass < b.mass; });
  return all;
}

std::vector<std::pair<const IsotopeSet*, int64_t>> PartsOf(const IsotopeTable& table,
                                                           const Composition& c) {
  std::vector<std::pair<const IsotopeSet*, int64_t>> parts;
  // Find gives nullptr for a symbol without usable isotopes, and BruteForce dereferences each
  // pointer, so formulas passed here must use symbols the table holds.
  for (const FormulaPart& p : c) parts.emplace_back(table.Find(p.symbol), p.count);
  return parts;
}

TEST(IsotopeConfigurations, TheSetABruteForceFinds) {
  const IsotopeTable table(ShippedRecords());
  const struct {
    Composition formula;
    double threshold;
  } cases[] = {
      {Parts({{"C", 6}, {"H", 12}, {"O", 6}}), 1e-3},
      {Parts({{"C", 6}, {"H", 12}, {"O", 6}}), 1e-6},
      {Parts({{"C", 9}, {"H", 6}, {"S", 2}, {"Cl", 3}, {"Br", 2}}), 1e-3},
      {Parts({{"C", 20}, {"H", 9}, {"N", 3}, {"O", 4}, {"S", 1}, {"F", 3}}), 1e-4},
      {Parts({{"C", 2}, {"H", 2}}), 1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.threshold);
    const auto parts = PartsOf(table, c.formula);
    std::vector<IsotopeConfiguration> found;
    ASSERT_TRUE(ThresholdConfigurations(parts, c.threshold, 1000000, found));
    // The search's own order is not under test; sorting both lists by mass lets them be compared
    // index by index.
    std::sort(found.begin(), found.end(),
              [](const auto& a, const auto& b) { return a.mass < b.mass; });
    const std::vector<IsotopeConfiguration> expected = BruteForce(parts, c.threshold);
    ASSERT_EQ(found.size(), expected.size());
    for (size_t i = 0; i < found.size(); ++i) {
      EXPECT_NEAR(found[i].mass, expected[i].mass, 1e-9) << i;
      EXPECT_NEAR(found[i].probability, expected[i].probability, 1e-12 * expected[i].probability)
          << i;
      // The lightest configuration is among them here: shifts count from it.
      EXPECT_EQ(found[i].shift, std::llround(found[i].mass - found[0].mass)) << i;
    }
  }
}

// Patterns made from the kept configurations are those of IsoSpec++'s
// generator, for formulas of a ranking and of a single hit, and again from a
// second table made where the first one was (nothing kept of the first).
TEST(IsotopeConfigurations, CandidatePatternsEqualTheGenerators) {
  const std::vector<ElementRecord> shipped = ShippedRecords();
  const Composition formulas[] = {
      Parts({{"C", 41}, {"H", 15}, {"N", 1}, {"O", 7}, {"S", 4}, {"Cl", 6}, {"Br", 3}}),
      Parts({{"C", 59}, {"H", 10}, {"N", 1}, {"O", 15}, {"F", 9}, {"P", 1}, {"S", 1}, {"I", 1}}),
      Parts({{"C", 63}, {"H", 121}, {"O", 24}, {"P", 2}}),
      Parts({{"C", 8}, {"H", 10}, {"N", 4}, {"O", 2}}),
      Parts({{"C", 12}, {"D", 3}, {"H", 5}, {"Se", 1}}),
  };
  for (int variant = 0; variant < 3; ++variant) {
    std::vector<ElementRecord> records = shipped;
    // Each table its own carbon: 13C at 1.07 %, then 5 %, then 20 %.
    for (ElementRecord& r : records) {
      // Abundances are weights that the table renormalises, so the raised values are not the final
      // shares. Changing them makes anything wrongly carried over from the previous table show up
      // as different intensities.
      if (r.symbol == "[13]C") r.abundance = variant == 0 ? r.abundance : variant == 1 ? 5.0 : 20.0;
    }
    const IsotopeTable table(records);
    for (const double threshold : {kRankingFineStructureThreshold, kFineStructureThreshold}) {
      // The two charges cover both signs of the electron correction, and division by 1 and by 2.
      for (const double charge : {1.0, -2.0}) {
        for (const Composition& f : formulas) {
          const IsotopePattern a =
              ComputeIsotopePattern(table, f, charge, 60000.0, kElectronMass, threshold);
          const IsotopePattern b =
              ComputeCandidatePattern(table, f, charge, 60000.0, kElectronMass, threshold);
          ASSERT_EQ(a.centroids.size(), b.centroids.size()) << variant << ' ' << threshold;
          for (size_t i = 0; i < a.centroids.size(); ++i) {
            EXPECT_NEAR(a.centroids[i].mz, b.centroids[i].mz, 1e-9);
            EXPECT_NEAR(a.centroids[i].intensity, b.centroids[i].intensity, 1e-9);
          }
          EXPECT_EQ(a.coarse, b.coarse);
          EXPECT_EQ(a.missing, b.missing);
        }
      }
    }
  }
}

TEST(IsotopeConfigurations, BoundsAsTheGenerators) {
  const IsotopeTable table(ShippedRecords());
  // Too many configurations: the coarse pattern, as without the kept ones.
  std::vector<ElementRecord> records = ShippedRecords();
  for (int extra = 0; extra < 58; ++extra) {
    // With 12C and 13C these make 60 carbon isotopes, so even six atoms have C(65, 6) = 82,598,880
    // configurations before any threshold.
    records.push_back({40 + extra, "[" + std::to_string(40 + extra) + "]C", 40.0 + extra, 1.0, 4});
  }
  const IsotopeTable wide(records);
  const Composition tooMany[] = {Parts({{"C", 30}}), Parts({{"C", 6}, {"O", 2}})};
  for (const Composition& f : tooMany) {
    const IsotopePattern a = ComputeIsotopePattern(wide, f, 1.0);
    const IsotopePattern b = ComputeCandidatePattern(wide, f, 1.0, kDefaultResolvingPower,
                                                     kElectronMass, kFineStructureThreshold);
    EXPECT_EQ(a.coarse, b.coarse);
    ASSERT_EQ(a.centroids.size(), b.centroids.size());
  }
  std::vector<IsotopeConfiguration> out;
  // Same formula and threshold twice, only the limit differs: more than 5 configurations must
  // fail, while a limit of 1000 has room for them.
  EXPECT_FALSE(
      ThresholdConfigurations(PartsOf(table, Parts({{"C", 60}, {"H", 100}})), 1e-6, 5, out));
  EXPECT_TRUE(
      ThresholdConfigurations(PartsOf(table, Parts({{"C", 60}, {"H", 100}})), 1e-6, 1000, out));
  // Kept per thread: a new thread starts with none.
  size_t there = 1;
  // Starting at 1 means the check fails if the thread does not write its count. The join comes
  // before the read, so the two threads do not touch the variable at once.
  std::thread([&] { there = KeptMarginalCount(); }).join();
  EXPECT_EQ(there, 0u);
  // Relies on the calls above having run on this thread, so it has to stay after them.
  EXPECT_GT(KeptMarginalCount(), 0u);
}

}  // namespace
}  // namespace quorva
