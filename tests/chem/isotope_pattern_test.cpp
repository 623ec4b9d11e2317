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

// ---- An independent profile: each line a Gaussian of FWHM m/R, summed by brute
// force on a fine grid around the lines; a centroid for each local maximum of
// the grid (its apex as the grid point, refined by a parabola), holding the lines
// between the lowest grid points on either side.

double Sigma(double mz, double resolvingPower) {
  return mz / resolvingPower / (2.0 * std::sqrt(2.0 * std::log(2.0)));
}

std::vector<Centroid> ReferenceCentroids(std::vector<Centroid> lines, double resolvingPower) {
  std::sort(lines.begin(), lines.end(),
            [](const Centroid& a, const Centroid& b) { return a.mz < b.mz; });
  const auto profile = [&](double x) {
    double f = 0.0;
    for (const Centroid& l : lines) {
      const double s = Sigma(l.mz, resolvingPower);
      f += l.intensity / s * std::exp(-0.5 * (x - l.mz) * (x - l.mz) / (s * s));
    }
    return f;
  };
  // Grid points within 6 sigma of some line; where windows do not touch, the
  // profile between them is taken as 0 (a minimum).
  std::vector<std::pair<double, double>> grid;  // x, f
  std::vector<double> gaps;                     // x of each break between windows
  for (size_t i = 0; i < lines.size();) {
    size_t j = i + 1;
    while (j < lines.size() &&
           lines[j].mz - lines[j - 1].mz < 12.0 * Sigma(lines[j].mz, resolvingPower)) {
      ++j;
    }
    const double s = Sigma(lines[i].mz, resolvingPower);
    const double step = s / 50.0;
    if (!grid.empty()) grid.push_back({lines[i].mz - 7.0 * s, 0.0});
    for (double x = lines[i].mz - 6.0 * s; x <= lines[j - 1].mz + 6.0 * s; x += step) {
      grid.push_back({x, profile(x)});
    }
    i = j;
  }
  std::vector<Centroid> out;
  std::vector<size_t> maxima;
  for (size_t k = 1; k + 1 < grid.size(); ++k) {
    if (grid[k].second > grid[k - 1].second && grid[k].second >= grid[k + 1].second) {
      maxima.push_back(k);
    }
  }
  size_t line = 0;
  for (size_t m = 0; m < maxima.size(); ++m) {
    double border = 1e300;
    if (m + 1 < maxima.size()) {
      size_t low = maxima[m];
      for (size_t k = maxima[m]; k < maxima[m + 1]; ++k) {
        if (grid[k].second < grid[low].second) low = k;
      }
      // The minimum between grid points, by a parabola.
      const double y0 = grid[low - 1].second, y1 = grid[low].second, y2 = grid[low + 1].second;
      const double d = y0 - 2.0 * y1 + y2;
      border = grid[low].first +
               (d > 0.0 ? 0.5 * (grid[low + 1].first - grid[low].first) * (y0 - y2) / d : 0.0);
    }
    double p = 0.0;
    while (line < lines.size() && lines[line].mz < border) p += lines[line++].intensity;
    const size_t k = maxima[m];
    const double y0 = grid[k - 1].second, y1 = grid[k].second, y2 = grid[k + 1].second;
    const double h = grid[k + 1].first - grid[k].first;
    const double denominator = y0 - 2.0 * y1 + y2;
    const double apex = grid[k].first + (denominator < 0.0 ? 0.5 * h * (y0 - y2) / denominator : 0.0);
    out.push_back({apex, p});
  }
  double highest = 0.0;
  for (const Centroid& c : out) highest = std::max(highest, c.intensity);
  std::erase_if(out, [&](const Centroid& c) { return 100.0 * c.intensity / highest < 0.01; });
  for (Centroid& c : out) c.intensity = 100.0 * c.intensity / highest;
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
  std::vector<Centroid> lines;
  for (const auto& [mz, p] : kept) lines.push_back({mz, p});
  return ReferenceCentroids(lines, resolvingPower);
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
        // The reference's apex is a parabola through grid points sigma/50 apart.
        EXPECT_NEAR(pattern.centroids[i].mz, expected[i].mz,
                    Sigma(expected[i].mz, resolvingPower) / 200.0 + 1e-9)
            << i;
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

// What a spectrum shows: resolved peaks stay apart whatever weak lines lie
// between them; a weak line on the flank of a strong one merges into it.
TEST(IsotopePattern, CentroidsAsTheProfileShowsThem) {
  const double r = 60000.0;
  const double fwhm = 300.0 / r;
  const struct {
    const char* name;
    std::vector<Centroid> lines;
    size_t centroids;
  } cases[] = {
      {"one line", {{300.0, 1.0}}, 1},
      {"equal lines 1.3 FWHM apart", {{300.0, 1.0}, {300.0 + 1.3 * fwhm, 1.0}}, 2},
      {"equal lines 0.8 FWHM apart", {{300.0, 1.0}, {300.0 + 0.8 * fwhm, 1.0}}, 1},
      {"a line six times weaker 1.3 FWHM beside", {{300.0, 6.0}, {300.0 + 1.3 * fwhm, 1.0}}, 1},
      {"a chain of weak lines between two resolved peaks",
       {{300.0, 0.71},
        {300.0 + 0.4 * fwhm, 0.01},
        {300.0 + 0.8 * fwhm, 0.01},
        {300.0 + 1.2 * fwhm, 0.01},
        {300.0 + 1.66 * fwhm, 2.77}},
       2},
      {"lines far apart", {{300.0, 1.0}, {301.0, 0.5}, {302.0, 0.1}}, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Centroid> got = CentroidPeaks(c.lines, r);
    const std::vector<Centroid> expected = ReferenceCentroids(c.lines, r);
    ASSERT_EQ(expected.size(), c.centroids);
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_NEAR(got[i].mz, expected[i].mz, Sigma(300.0, r) / 200.0) << i;
      EXPECT_NEAR(got[i].intensity, expected[i].intensity, 1e-9) << i;
    }
  }
  // The apex of a single line is the line; lines in any order.
  const std::vector<Centroid> two = CentroidPeaks({{301.0, 0.5}, {300.0, 1.0}}, r);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_DOUBLE_EQ(two[0].mz, 300.0);
  EXPECT_DOUBLE_EQ(two[1].intensity, 50.0);
}

// Cases seen in real formulas: peaks a spectrum at R 60000 separates.
TEST(IsotopePattern, ResolvedFineStructureOfRealFormulas) {
  const IsotopeTable table(ShippedRecords());
  const auto near = [](const IsotopePattern& p, double mz) {
    return std::any_of(p.centroids.begin(), p.centroids.end(),
                       [mz](const Centroid& c) { return std::fabs(c.mz - mz) < 3e-4; });
  };
  const auto between = [](const IsotopePattern& p, double low, double high) {
    return std::count_if(p.centroids.begin(), p.centroids.end(),
                         [&](const Centroid& c) { return c.mz > low && c.mz < high; });
  };
  // C4H2N3O4Cl2: 37Cl 13C and 37Cl 15N lines 1.66 FWHM apart stay two.
  const IsotopePattern a = ComputeIsotopePattern(
      table, Parts({{"C", 4}, {"H", 2}, {"N", 3}, {"O", 4}, {"Cl", 2}}), 0.0, 60000.0);
  EXPECT_TRUE(near(a, 228.936321));
  EXPECT_TRUE(near(a, 228.942641));
  EXPECT_EQ(between(a, 228.9366, 228.9423), 0);
  // C20H23O10S+: the M+2 of 34S and of 13C2/18O are two peaks.
  const IsotopePattern b = ComputeIsotopePattern(
      table, Parts({{"C", 20}, {"H", 23}, {"O", 10}, {"S", 1}}), 1.0, 60000.0);
  EXPECT_TRUE(near(b, 457.0968));
  EXPECT_TRUE(near(b, 457.1061));
  EXPECT_EQ(between(b, 457.0975, 457.1055), 0);
}

// Work is bounded: past the fine structure's limit the pattern is coarse, one
// centroid per nominal mass, and says so; past the atoms' limit there is none.
TEST(IsotopePattern, BoundedWork) {
  const IsotopeTable table(ShippedRecords());
  const IsotopePattern big = ComputeIsotopePattern(
      table, Parts({{"C", 20000}, {"H", 32000}, {"N", 5600}, {"O", 6000}, {"S", 160}}), 0.0);
  EXPECT_TRUE(big.coarse);
  EXPECT_FALSE(big.note.empty());
  ASSERT_GT(big.centroids.size(), 10u);
  // Nominal masses one apart; the most likely near the mean mass.
  for (size_t i = 1; i < big.centroids.size(); ++i) {
    EXPECT_NEAR(big.centroids[i].mz - big.centroids[i - 1].mz, 1.0, 0.01) << i;
  }
  // A table of sixty carbon isotopes: too many combinations for the fine structure.
  std::vector<ElementRecord> records = ShippedRecords();
  for (int extra = 0; extra < 58; ++extra) {
    records.push_back({40 + extra, "[" + std::to_string(40 + extra) + "]C", 40.0 + extra, 1.0, 4});
  }
  const IsotopeTable wide(records);
  const IsotopePattern many = ComputeIsotopePattern(wide, Parts({{"C", 30}}), 0.0);
  EXPECT_TRUE(many.coarse);
  EXPECT_FALSE(many.centroids.empty());
  // Isotopes far apart (a table's error) make no coarse pattern either: none, with the reason.
  std::vector<ElementRecord> far = ShippedRecords();
  for (int extra = 0; extra < 58; ++extra) {
    far.push_back({40 + extra, "[" + std::to_string(40 + extra) + "]C", 1e30 * (extra + 1), 1.0, 4});
  }
  const IsotopePattern apart = ComputeIsotopePattern(IsotopeTable(far), Parts({{"C", 30}}), 0.0);
  EXPECT_TRUE(apart.centroids.empty());
  EXPECT_FALSE(apart.coarse);
  EXPECT_FALSE(apart.note.empty());
  const IsotopePattern none =
      ComputeIsotopePattern(table, Parts({{"C", 2000000}}), 0.0);
  EXPECT_TRUE(none.centroids.empty());
  EXPECT_FALSE(none.note.empty());
  // Counts past 32 bits add up without wrapping.
  const IsotopePattern huge = ComputeIsotopePattern(
      table, {{"C", int64_t{4200000000}, 12.0, 2.0f}}, 0.0);
  EXPECT_TRUE(huge.centroids.empty());
  EXPECT_FALSE(huge.note.empty());
}

// The coarse pattern agrees with the fine one summed by nominal mass.
TEST(IsotopePattern, CoarseAgreesWithFineByNominalMass) {
  const IsotopeTable table(ShippedRecords());
  const Composition c = Parts({{"C", 10}, {"H", 12}, {"S", 1}, {"Cl", 1}, {"Br", 1}});
  const IsotopePattern fine = ComputeIsotopePattern(table, c, -1.0, 1e6);
  std::map<long, std::pair<double, double>> byNominal;  // intensity, intensity x m/z
  for (const Centroid& f : fine.centroids) {
    auto& [p, pm] = byNominal[std::lround(f.mz - fine.centroids[0].mz)];
    p += f.intensity;
    pm += f.intensity * f.mz;
  }
  double top = 0.0;
  for (const auto& [n, v] : byNominal) top = std::max(top, v.first);
  const std::vector<Centroid> coarse = NominalIsotopePattern(table, c, -1.0);
  ASSERT_GE(coarse.size(), byNominal.size());
  for (const auto& [n, v] : byNominal) {
    SCOPED_TRACE(n);
    ASSERT_LT(static_cast<size_t>(n), coarse.size());
    // The fine pattern leaves out its weakest lines: the sums agree to about 1 %.
    const double expected = 100.0 * v.first / top;
    EXPECT_NEAR(coarse[static_cast<size_t>(n)].intensity, expected, 0.01 * expected + 0.01);
    if (expected > 1.0) {
      EXPECT_NEAR(coarse[static_cast<size_t>(n)].mz, v.second / v.first, 1e-4);
    }
  }
}

}  // namespace
}  // namespace quorva
