#include "chem/pattern_score.h"

#include <gtest/gtest.h>

#include <fstream>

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

TEST(PatternScore, DefinedCases) {
  const std::vector<Centroid> theory = {{100.0, 100.0}, {101.0, 50.0}, {102.0, 10.0}};
  const auto shifted = [&](double by, double scale) {
    std::vector<Centroid> out = theory;
    for (Centroid& c : out) c = {c.mz + by, c.intensity * scale};
    return out;
  };
  const double tol = 0.005;
  EXPECT_DOUBLE_EQ(ScorePattern(theory, theory, tol), 1.0);
  EXPECT_DOUBLE_EQ(ScorePattern(theory, shifted(0.004, 3.0), tol),
                   1.0);  // within tolerance, any scale
  EXPECT_DOUBLE_EQ(ScorePattern(theory, shifted(0.006, 1.0), tol), 0.0);  // just outside: disjoint
  EXPECT_DOUBLE_EQ(ScorePattern(theory, shifted(50.0, 1.0), tol), 0.0);
  EXPECT_DOUBLE_EQ(ScorePattern(theory, {}, tol), 0.0);
  EXPECT_DOUBLE_EQ(ScorePattern({}, theory, tol), 0.0);
  EXPECT_DOUBLE_EQ(ScorePattern(theory, {{100.0, 0.0}}, tol), 0.0);  // no measured intensity

  // Intensities near the largest double do not overflow the sums.
  EXPECT_DOUBLE_EQ(
      ScorePattern({{100.0, 2.0}, {101.0, 2.0}}, {{100.0, 1e308}, {101.0, 1e308}}, tol), 1.0);

  // Only the measured range counts: measuring M and M+1 alone, in the ratio 2:1.
  EXPECT_DOUBLE_EQ(ScorePattern(theory, {{100.0, 2.0}, {101.0, 1.0}}, tol), 1.0);
  // M+1 measured at half its height: theory 2/3, 1/3 against 0.8, 0.2.
  EXPECT_NEAR(ScorePattern(theory, {{100.0, 100.0}, {101.0, 25.0}}, tol),
              1.0 - 0.5 * (std::abs(2.0 / 3 - 0.8) + std::abs(1.0 / 3 - 0.2)), 1e-12);
  // M+1 missing from the measurement, M+2 there: M+1 counts with 0.
  EXPECT_NEAR(ScorePattern(theory, {{100.0, 100.0}, {102.0, 10.0}}, tol),
              1.0 - 0.5 * (std::abs(100.0 / 160 - 100.0 / 110) + 50.0 / 160 +
                           std::abs(10.0 / 160 - 10.0 / 110)),
              1e-12);
  // A measured peak the theory lacks counts with theoretical 0.
  EXPECT_NEAR(ScorePattern({{100.0, 100.0}}, {{100.0, 3.0}, {100.5, 1.0}}, tol),
              1.0 - 0.5 * (0.25 + 0.25), 1e-12);
  // Two centroids on one measured peak add up.
  EXPECT_DOUBLE_EQ(ScorePattern({{100.0, 60.0}, {100.003, 40.0}}, {{100.0015, 1.0}}, tol), 1.0);
  // The nearest measured peak takes the centroid.
  EXPECT_DOUBLE_EQ(
      ScorePattern({{100.0, 10.0}}, {{99.996, 0.0}, {100.001, 5.0}, {100.004, 0.0}}, tol), 1.0);
}

TEST(PatternScore, ToleranceOnTheMzScale) {
  EXPECT_DOUBLE_EQ(ToleranceMz(5.0, 0.0), 0.005);
  EXPECT_DOUBLE_EQ(ToleranceMz(5.0, -2.0), 0.0025);
  EXPECT_DOUBLE_EQ(ToleranceMz(-5.0, 1.0), 0.005);
}

TEST(PatternScore, ARealPatternAgainstItselfAndADamagedCopy) {
  std::ifstream in(QUORVA_ELEMENTS_FILE);
  const IsotopeTable table(ReadElementRecords(in));
  const Composition a = {
      {"C", 20, 12.0, 2.0f}, {"H", 30, 1.0078250321, -1.0f}, {"Cl", 2, 34.96885271, -1.0f}};
  const IsotopePattern pa = ComputeIsotopePattern(table, a, 1.0);
  EXPECT_DOUBLE_EQ(ScorePattern(pa.centroids, pa.centroids, 0.002), 1.0);
  // The chlorine M+2 cluster measured at half its height scores below 1.
  std::vector<Centroid> measured = pa.centroids;
  const double m2 = pa.centroids[0].mz + 1.99;
  for (Centroid& c : measured) {
    if (c.mz > m2 && c.mz < m2 + 0.02) c.intensity /= 2;
  }
  const double score = ScorePattern(pa.centroids, measured, 0.002);
  EXPECT_LT(score, 0.95);
  EXPECT_GT(score, 0.8);
}

}  // namespace
}  // namespace quorva
