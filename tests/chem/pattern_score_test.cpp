#include "chem/pattern_score.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>

namespace quorva {
namespace {

TEST(MeasuredPattern, ReadsTheUsualSeparators) {
  const MeasuredPattern p = ParseMeasuredPattern(
      "138.0550 100\r\n"
      "\n"
      "139.0584\t8.1\n"
      "  140.0600, 0.9 \n"
      "141.06;0\n"
      "1.42e2 , ;\t5e-1");
  ASSERT_TRUE(p.ok()) << p.error;
  ASSERT_EQ(p.peaks.size(), 5u);
  EXPECT_DOUBLE_EQ(p.peaks[1].mz, 139.0584);
  EXPECT_DOUBLE_EQ(p.peaks[1].intensity, 8.1);
  EXPECT_DOUBLE_EQ(p.peaks[3].intensity, 0.0);
  EXPECT_DOUBLE_EQ(p.peaks[4].mz, 142.0);
  EXPECT_DOUBLE_EQ(p.peaks[4].intensity, 0.5);
}

TEST(MeasuredPattern, RefusesWithTheLineNumber) {
  const struct {
    const char* text;
    int line;
    const char* says;
  } cases[] = {
      {"m/z intensity\n138.05 100", 1, "line 1: 'm/z intensity' is not an m/z and an intensity"},
      {"138.05 100\n\n139.05", 3, "line 3: '139.05'"},
      {"138.05 100 7", 1, "line 1:"},
      {"138.05 100\n139,05 8", 2, "line 2:"},  // three fields
      {"138.05 100\n139.05 8x", 2, "line 2:"},
      {"138.05 nan", 1, "line 1:"},
      {"138.05 inf", 1, "line 1:"},
      {"0x10 5", 1, "line 1:"},
      {"1e999 5", 1, "line 1:"},
      {"0 5", 1, "line 1: the m/z must be above 0"},
      {"-138 5", 1, "line 1: the m/z must be above 0"},
      {"138 -5", 1, "line 1: the intensity must not be negative"},
      {"", 0, "the pattern has no peaks"},
      {" \n\t\n", 0, "the pattern has no peaks"},
      {"138.05 0\n139.05 0.0\n140.05 -0", 0, "the pattern has no peaks above intensity 0"},
  };
  for (const auto& c : cases) {
    const MeasuredPattern p = ParseMeasuredPattern(c.text);
    EXPECT_FALSE(p.ok()) << c.text;
    EXPECT_EQ(p.errorLine, c.line) << c.text;
    EXPECT_EQ(p.error.rfind(c.says, 0), 0u) << c.text << " -> " << p.error;
    EXPECT_TRUE(p.peaks.empty()) << c.text;
  }
}

// Any text, however odd, reads without a fault: peaks or a line-numbered error.
TEST(MeasuredPattern, ArbitraryBytes) {
  uint32_t seed = 12345;
  const char alphabet[] = "0123456789.,;eE+- \t\r\nabc\0\xff";
  for (int run = 0; run < 2000; ++run) {
    std::string text;
    const int length = static_cast<int>((seed = seed * 1103515245 + 12345) >> 24) % 60;
    for (int i = 0; i < length; ++i) {
      seed = seed * 1103515245 + 12345;
      text += alphabet[(seed >> 16) % (sizeof alphabet - 1)];
    }
    const MeasuredPattern p = ParseMeasuredPattern(text);
    EXPECT_EQ(p.ok(), !p.peaks.empty()) << text;
    for (const Centroid& peak : p.peaks) {
      EXPECT_GT(peak.mz, 0.0);
      EXPECT_GE(peak.intensity, 0.0);
    }
  }
}

// The costs as the model states them, for the defined cases below.
double Cost(double measured, double expected, double relativeSd = 0.05) {
  const double sd = relativeSd * expected + kIntensityFloor;
  return 0.5 * (measured - expected) * (measured - expected) / (sd * sd);
}

TEST(PatternScore, DefinedCases) {
  const std::vector<Centroid> theory = {{100.0, 100.0}, {101.0, 50.0}, {102.0, 10.0}};
  const auto measured = [&](double ppm, double scale) {
    std::vector<Centroid> out = theory;
    for (Centroid& c : out) c = {c.mz * (1.0 + ppm * 1e-6), c.intensity * scale};
    return out;
  };
  const ScoreSettings settings{2.0, 5.0};
  const auto score = [&](const std::vector<Centroid>& m, const std::vector<Centroid>& t) {
    return PreparedPattern(m, settings).Score(t);
  };
  // Measured exactly as predicted, on any scale: 0.
  EXPECT_NEAR(score(theory, theory).Total(), 0.0, 1e-12);
  EXPECT_NEAR(score(measured(0.0, 3e5), theory).Total(), 0.0, 1e-9);
  EXPECT_EQ(score(theory, theory).matched, 3);
  // Every peak 2 ppm off (one mass accuracy): a shared error, counted once
  // against the mass accuracy and the mean's own error (1 ppm / sqrt(3)).
  const PatternScore off = score(measured(2.0, 1.0), theory);
  EXPECT_NEAR(off.mass, -0.5 * 4.0 / (4.0 + 1.0 / 3.0), 1e-6);
  EXPECT_NEAR(off.massRelative, 0.0, 1e-9);
  EXPECT_NEAR(off.pattern, 0.0, 1e-9);
  // Beyond 5 mass accuracies nothing matches: the measured peaks are
  // unexplained and the expected ones missing, each costing as a missing peak
  // of its height; the mass part is the first centroid's 11 ppm.
  const PatternScore apart = score(measured(11.0, 1.0), theory);
  EXPECT_EQ(apart.matched, 0);
  EXPECT_EQ(apart.missing, 3);
  EXPECT_EQ(apart.unexplained, 3);
  EXPECT_NEAR(apart.pattern, -2.0 * (Cost(0, 100) + Cost(0, 50) + Cost(0, 10)), 1e-6);
  EXPECT_NEAR(apart.mass, -0.5 * (11.0 / 2.0) * (11.0 / 2.0), 1e-6);
  // M+1 measured at half its height: the theory scaled to the matched sums.
  const double s = 135.0 / 160.0;
  EXPECT_NEAR(score({{100.0, 100.0}, {101.0, 25.0}, {102.0, 10.0}}, theory).pattern,
              -(Cost(100, 100 * s) + Cost(25, 50 * s) + Cost(10, 10 * s)), 1e-9);
  // M+1 missing where it should stand above the smallest measured peak.
  const PatternScore missing = score({{100.0, 100.0}, {102.0, 10.0}}, theory);
  EXPECT_EQ(missing.missing, 1);
  EXPECT_NEAR(missing.pattern, -Cost(0, 50), 1e-9);
  // An expected peak weaker than the smallest measured one may be below the
  // noise: not missing.
  std::vector<Centroid> longer = theory;
  longer.push_back({103.0, 1.0});
  EXPECT_NEAR(score(theory, longer).Total(), 0.0, 1e-9);
  // A measured peak nothing explains costs as a missing peak of its height.
  const PatternScore extra = score({{100.0, 100.0}, {100.5, 5.0}, {101.0, 50.0}, {102.0, 10.0}},
                                   theory);
  EXPECT_EQ(extra.unexplained, 1);
  EXPECT_NEAR(extra.pattern, -Cost(0, 5), 1e-9);
  // A measured peak serves one centroid: the reference (the first, 1 ppm
  // away) keeps its peak; the other is unmatched. One deviation: its shared
  // and its own error together, 0.5 x 1^2 / (2^2 + 1^2).
  const PatternScore shared = score({{100.0001, 100.0}}, {{100.0, 50.0}, {100.00011, 100.0}});
  EXPECT_EQ(shared.matched, 1);
  EXPECT_EQ(shared.unexplained, 0);
  EXPECT_NEAR(shared.mass, -0.1, 1e-3);
  // Intensities near the largest double do not overflow.
  EXPECT_NEAR(score({{100.0, 1e308}, {101.0, 5e307}, {102.0, 1e307}}, theory).Total(), 0.0, 1e-9);
  // Nothing measured: no pattern part; a measured pattern of zeros is empty.
  EXPECT_TRUE(PreparedPattern({{100.0, 0.0}}, settings).Empty());
  EXPECT_EQ(PreparedPattern({}, settings).Score(theory).Total(), 0.0);
}

// The mass part under the shared error, against the model's terms written out:
// each peak's deviation about the mean against s_r, the mean once against
// s_m (with the mean's own error, s_r^2 / n).
TEST(PatternScore, SharedMassErrorCountsOnce) {
  const std::vector<Centroid> theory = {
      {300.1000, 100.0}, {301.1034, 18.0}, {302.0958, 4.5}, {302.1068, 1.6}};
  const double own[] = {0.4, -0.7, 0.9, -0.3};  // each peak's own error, ppm
  const ScoreSettings settings{2.0, 5.0, true, 0.8};
  const auto measured = [&](double shared) {
    std::vector<Centroid> out = theory;
    for (size_t i = 0; i < out.size(); ++i) {
      out[i].mz *= 1.0 + (shared + own[i]) * 1e-6;
      out[i].intensity *= i % 2 ? 1.03 : 0.98;
    }
    return out;
  };
  const double ownMean = (own[0] + own[1] + own[2] + own[3]) / 4.0;
  double relative = 0.0;
  for (const double e : own) relative += 0.5 * ((e - ownMean) / 0.8) * ((e - ownMean) / 0.8);
  const PatternScore base = PreparedPattern(measured(0.0), settings).Score(theory);
  for (const double shared : {0.0, 3.0, -5.0, 8.0}) {
    const PatternScore s = PreparedPattern(measured(shared), settings).Score(theory);
    const double mean = shared + ownMean;
    EXPECT_EQ(s.matched, 4) << shared;
    EXPECT_NEAR(s.massRelative, -relative, 1e-4) << shared;
    EXPECT_NEAR(s.mass, -0.5 * mean * mean / (2.0 * 2.0 + 0.8 * 0.8 / 4.0) - relative, 1e-4)
        << shared;
    // The same relative terms and pattern as unshifted: only the mean's cost
    // moves with the shared error.
    EXPECT_NEAR(s.massRelative, base.massRelative, 1e-6) << shared;
    EXPECT_NEAR(s.pattern, base.pattern, 1e-9) << shared;
    EXPECT_DOUBLE_EQ(s.Total(), s.mass + s.pattern + s.prior);
  }
}

// No cliff: a measured peak nothing explains costs at most 0.5 / s_i^2 however
// high it is, and a candidate far off in mass shows that in its mass part.
TEST(PatternScore, BoundedUnexplainedPeakAndRealMassCost) {
  const ScoreSettings settings{2.0, 5.0};
  const double bound = 0.5 / (0.05 * 0.05);  // 200
  const std::vector<Centroid> measured = {{200.0, 100.0}, {201.0, 12.0}};
  for (const double ppm : {12.0, 40.0, -300.0}) {
    const std::vector<Centroid> far = {{200.0 / (1.0 + ppm * 1e-6), 100.0},
                                       {201.0 / (1.0 + ppm * 1e-6), 12.0}};
    const PatternScore s = PreparedPattern(measured, settings).Score(far);
    EXPECT_EQ(s.matched, 0) << ppm;
    EXPECT_NEAR(s.mass, -0.5 * (ppm / 2.0) * (ppm / 2.0), 1e-6 * ppm * ppm) << ppm;
    // Two unexplained and two missing peaks, each under the bound.
    EXPECT_NEAR(s.pattern, -2.0 * (Cost(0, 100) + Cost(0, 12)), 1e-6) << ppm;
    EXPECT_GT(s.pattern, -4.0 * bound) << ppm;
  }
  // However far off, the mass part stays finite (a deviation counts at most
  // 10^6 ppm).
  const PatternScore huge = PreparedPattern({{1e300, 100.0}}, settings).Score({{138.0, 100.0}});
  EXPECT_DOUBLE_EQ(huge.mass, -0.5 * 5e5 * 5e5);
  EXPECT_TRUE(std::isfinite(huge.Total()));
  // A base peak nothing explains: its cost, not 0.5 x (100 / floor)^2.
  const PatternScore lone = PreparedPattern({{150.0, 100.0}, {200.0, 30.0}}, settings)
                                .Score({{200.0, 100.0}});
  EXPECT_EQ(lone.unexplained, 1);
  EXPECT_NEAR(lone.pattern, -Cost(0, 100), 1e-9);
  EXPECT_LT(Cost(0, 100), bound);
  EXPECT_GT(Cost(0, 100), 0.9 * bound);
}

TEST(PatternScore, MassAloneAndShares) {
  EXPECT_DOUBLE_EQ(MassOnlyScore(3.0, {2.0, 5.0}).Total(), -1.125);
  EXPECT_DOUBLE_EQ(MassOnlyScore(-3.0, {1.0, 5.0}).mass, -4.5);
  // Settings that are not positive numbers fall back to the defaults.
  EXPECT_DOUBLE_EQ(MassOnlyScore(2.0, {0.0, -1.0}).mass,
                   -0.5 * (2.0 / kDefaultMassAccuracyPpm) * (2.0 / kDefaultMassAccuracyPpm));
  const std::vector<double> shares =
      EvidenceShares({0.0, -std::log(3.0), -std::numeric_limits<double>::infinity(), -2000.0});
  EXPECT_NEAR(shares[0], 75.0, 1e-9);
  EXPECT_NEAR(shares[1], 25.0, 1e-9);
  EXPECT_EQ(shares[2], 0.0);
  EXPECT_GE(shares[3], 0.0);
  EXPECT_EQ(EvidenceShares({}), std::vector<double>{});
  EXPECT_EQ(EvidenceShares({NAN}), std::vector<double>{0.0});
  EXPECT_EQ(FormatScore(-1e-9, 2), "0.00");
  EXPECT_EQ(FormatScore(-0.004, 2), "0.00");
  EXPECT_EQ(FormatScore(-0.005, 2), "-0.01");
  EXPECT_EQ(FormatScore(-12.5, 1), "-12.5");
}

// The score tells a formula from its neighbours by the pattern: the truth's
// own pattern, measured with errors of the size the settings state, beats
// candidates of the same nominal mass that differ in carbon, sulfur or
// chlorine.
TEST(PatternScore, TheTrueFormulaWinsOnItsOwnPattern) {
  std::ifstream in(QUORVA_ELEMENTS_FILE);
  const IsotopeTable table(ReadElementRecords(in));
  const auto part = [](const char* symbol, int64_t n) {
    const ElementSlotTable slots = BuiltInSlotTable();
    for (const ElementSlot& s : slots.entries) {
      if (s.symbol == symbol) return FormulaPart{symbol, n, s.exactMass, s.rdbFactor};
    }
    return FormulaPart{};
  };
  // C10H12N2O3S+ against C13H16O3Cl+ (no S) and C11H16N2O3P (more carbon).
  const Composition truth = {part("C", 10), part("H", 12), part("N", 2), part("O", 3),
                             part("S", 1)};
  const Composition others[] = {
      {part("C", 13), part("H", 16), part("O", 3), part("Cl", 1)},
      {part("C", 12), part("H", 16), part("O", 4), part("S", 1)},
      {part("C", 9), part("H", 8), part("N", 4), part("O", 2), part("S", 1)},
  };
  std::vector<Centroid> measured = ComputeIsotopePattern(table, truth, 1.0).centroids;
  std::erase_if(measured, [](const Centroid& c) { return c.intensity < 1.0; });
  // Errors of about one accuracy: +1.5 ppm and -4 % on alternate peaks.
  for (size_t i = 0; i < measured.size(); ++i) {
    measured[i].mz *= 1.0 + (i % 2 ? -1.5e-6 : 1.5e-6);
    measured[i].intensity *= i % 2 ? 0.96 : 1.04;
  }
  const PreparedPattern prepared(measured, ScoreSettings{});
  const double own = prepared.Score(ComputeIsotopePattern(table, truth, 1.0).centroids).Total();
  for (const Composition& other : others) {
    const double score = prepared.Score(ComputeIsotopePattern(table, other, 1.0).centroids).Total();
    EXPECT_LT(score, own - 5.0) << HillFormula(other);
  }
}

}  // namespace
}  // namespace quorva
