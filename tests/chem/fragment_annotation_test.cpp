#include "chem/fragment_annotation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <set>
#include <stdexcept>

namespace quorva {
namespace {

// Parts with the built-in slots' masses and valences.
Composition Formula(const std::map<std::string, int64_t>& counts) {
  Composition c;
  for (const ElementSlot& s : BuiltInSlotTable().entries) {
    const auto it = counts.find(s.symbol);
    if (it != counts.end() && it->second > 0)
      c.push_back({s.symbol, it->second, s.exactMass, s.rdbFactor});
  }
  return c;
}

// Every subformula F of the ion, written out one by one, with its ion m/z
// within max(ppm, mDa) of the peak and F's RDB >= -0.5 (the loss may be
// anything).
std::set<std::string> BruteForce(const Composition& ion, int charge, double mz, double ppm,
                                 double mda) {
  std::set<std::string> found;
  std::vector<int64_t> c(ion.size(), 0);
  while (true) {
    double mass = 0.0, rdbF = 0.0;
    bool empty = true;
    Composition f;
    for (size_t i = 0; i < ion.size(); ++i) {
      mass += static_cast<double>(c[i]) * ion[i].exactMass;
      rdbF += static_cast<double>(c[i]) * ion[i].rdbFactor;
      if (c[i]) {
        empty = false;
        FormulaPart p = ion[i];
        p.count = c[i];
        f.push_back(p);
      }
    }
    const double fmz = (mass - kElectronMass * charge) / std::abs(charge);
    const double tolerance = std::max(ppm * 1e-6 * fmz, mda * 1e-3);
    if (!empty && std::abs(mz - fmz) <= tolerance && 1.0 + rdbF / 2 >= -0.5) {
      found.insert(HillFormula(f));
    }
    size_t i = 0;
    while (i < c.size() && c[i] == ion[i].count) c[i++] = 0;
    if (i == c.size()) break;
    ++c[i];
  }
  return found;
}

std::set<std::string> Annotated(const PeakAnnotation& peak) {
  std::set<std::string> out;
  for (const FragmentExplanation& e : peak.explanations) out.insert(HillFormula(e.fragment));
  return out;
}

double MzOf(const std::map<std::string, int64_t>& f, int charge) {
  return IonMzOf(Formula(f), charge);
}

TEST(FragmentAnnotation, MatchesEverySubformulaWrittenOut) {
  const struct {
    std::map<std::string, int64_t> ion;
    int charge;
    double accuracy;
    double mda;
  } cases[] = {
      {{{"C", 7}, {"H", 8}, {"N", 1}, {"O", 2}}, 1, 10.0, 2.0},
      {{{"C", 6}, {"H", 5}, {"O", 3}, {"S", 1}, {"Cl", 1}}, -1, 20.0, 0.0},
      {{{"C", 9}, {"H", 12}, {"N", 3}, {"O", 1}, {"P", 1}}, 1, 50.0, 5.0},
  };
  std::mt19937 random(7);
  for (const auto& t : cases) {
    const Composition ion = Formula(t.ion);
    const double precursor = IonMzOf(ion, t.charge);
    // Peaks at fragments of the ion (both sides of half the precursor) and
    // at random m/z.
    std::vector<Centroid> peaks;
    std::uniform_real_distribution<double> anywhere(10.0, precursor);
    for (int i = 0; i < 25; ++i) peaks.push_back({anywhere(random), 1.0 + i});
    peaks.push_back({precursor, 50.0});
    peaks.push_back({MzOf({{"C", 2}, {"H", 3}, {"O", 1}}, t.charge), 30.0});
    peaks.push_back({precursor - 18.0105647 / std::abs(t.charge), 40.0});
    MsmsSettings settings;
    settings.error.accuracyPpm = t.accuracy;
    settings.error.accuracyMda = t.mda;
    const FragmentAnnotation a = AnnotateFragments(ion, t.charge, peaks, settings);
    ASSERT_EQ(a.peaks.size(), peaks.size());
    int explained = 0;
    for (const PeakAnnotation& p : a.peaks) {
      EXPECT_EQ(Annotated(p), BruteForce(ion, t.charge, p.mz, t.accuracy, t.mda))
          << HillFormula(ion) << " at m/z " << p.mz;
      explained += !p.explanations.empty();
      for (const FragmentExplanation& e : p.explanations) {
        EXPECT_NEAR(e.mz, IonMzOf(e.fragment, t.charge), 1e-9);
        // Fragment and loss make the precursor.
        std::map<std::string, int64_t> sum;
        for (const auto& part : e.fragment) sum[part.symbol] += part.count;
        for (const auto& part : e.loss) sum[part.symbol] += part.count;
        for (const auto& part : ion) EXPECT_EQ(sum[part.symbol], part.count);
      }
    }
    EXPECT_GE(explained, 2) << HillFormula(ion);
  }
}

// The searches one precursor's candidates share (under a bound that holds
// them all) give each candidate what its own searches give: the same
// explanations of each peak and the same score, for candidates with counts
// past a byte's half too (H 130 and more) and with elements the others lack.
TEST(FragmentAnnotation, SharedSearchesGiveEachCandidateItsOwn) {
  const std::map<std::string, int64_t> candidates[] = {
      {{"C", 60}, {"H", 131}, {"N", 1}, {"O", 6}, {"P", 1}},
      {{"C", 62}, {"H", 128}, {"O", 7}},
      {{"C", 58}, {"H", 127}, {"N", 3}, {"O", 5}, {"S", 1}},
      {{"C", 61}, {"H", 140}, {"Cl", 1}, {"O", 3}},
  };
  const Composition bound =
      Formula({{"C", 70}, {"H", 150}, {"N", 4}, {"O", 10}, {"P", 2}, {"S", 2}, {"Cl", 2}});
  double low = 1e9, high = 0.0;
  for (const auto& c : candidates) {
    low = std::min(low, IonMzOf(Formula(c), 1));
    high = std::max(high, IonMzOf(Formula(c), 1));
  }
  // Fragments of the candidates: small ions and losses of water, ammonia
  // and phosphocholine-like parts, and some at random.
  std::vector<Centroid> peaks = {
      {MzOf({{"C", 5}, {"H", 14}, {"N", 1}, {"O", 4}, {"P", 1}}, 1), 100.0},
      {MzOf({{"C", 3}, {"H", 7}, {"O", 2}}, 1), 40.0},
      {MzOf({{"C", 4}, {"H", 9}}, 1), 30.0},
  };
  std::mt19937 random(11);
  // (Low enough that no peak has too many subformulas to be read.)
  std::uniform_real_distribution<double> anywhere(40.0, 200.0);
  for (int i = 0; i < 20; ++i) peaks.push_back({anywhere(random), 5.0 + i});
  // A loss of water from the lightest (below every candidate's precursor).
  peaks.push_back({low - 18.0105647, 20.0});
  const PreparedFragments shared(peaks, bound, low, high, 1, {});
  for (const auto& c : candidates) {
    const Composition ion = Formula(c);
    SCOPED_TRACE(HillFormula(ion));
    const FragmentAnnotation mine = shared.Annotate(ion);
    const FragmentAnnotation own = AnnotateFragments(ion, 1, peaks);
    ASSERT_EQ(mine.crowded, 0);
    ASSERT_EQ(mine.peaks.size(), own.peaks.size());
    int explained = 0;
    for (size_t i = 0; i < mine.peaks.size(); ++i) {
      EXPECT_EQ(Annotated(mine.peaks[i]), Annotated(own.peaks[i])) << mine.peaks[i].mz;
      explained += !mine.peaks[i].explanations.empty();
    }
    EXPECT_GE(explained, 3);
    EXPECT_NEAR(shared.Score(ion).Total(), own.score.Total(), 1e-9);
  }
}

TEST(FragmentAnnotation, ARadicalFragmentIsAllowedAndPenalised) {
  // [M+H]+ of C7H7NO2 (even-electron); a methyl radical lost leaves the
  // odd-electron C6H5NO2+. at 123.0315, which no even-electron subformula
  // matches within 10 ppm.
  const Composition ion = Formula({{"C", 7}, {"H", 8}, {"N", 1}, {"O", 2}});
  const double radical = MzOf({{"C", 6}, {"H", 5}, {"N", 1}, {"O", 2}}, 1);
  const FragmentAnnotation a = AnnotateFragments(ion, 1, {{radical, 100.0}});
  ASSERT_EQ(a.peaks.size(), 1u);
  ASSERT_FALSE(a.peaks[0].explanations.empty());
  for (const FragmentExplanation& e : a.peaks[0].explanations) EXPECT_TRUE(e.radical);
  EXPECT_EQ(HillFormula(a.peaks[0].explanations[0].loss), "CH3");
  EXPECT_NEAR(a.score.radical, std::log(kRadicalOdds), 1e-12);
  EXPECT_EQ(a.score.explainedPeaks, 1);
  // The even-electron loss of CH4 scores better than the radical's CH3.
  const double even = MzOf({{"C", 6}, {"H", 4}, {"N", 1}, {"O", 2}}, 1);
  const FragmentAnnotation b = AnnotateFragments(ion, 1, {{even, 100.0}});
  EXPECT_GT(b.score.Total(), a.score.Total());
  EXPECT_EQ(b.score.radical, 0.0);
}

TEST(FragmentAnnotation, ALossNeedsTheCandidatesAtoms) {
  // Shared searches over C7H7O2 for two candidates: C7H7O2+ loses CO2 to
  // C6H7+ (79.054); C7H7O+ has one O and cannot, though CO2 is among the
  // losses searched for the peak at its precursor less 43.99.
  const Composition twoO = Formula({{"C", 7}, {"H", 7}, {"O", 2}});
  const Composition oneO = Formula({{"C", 7}, {"H", 7}, {"O", 1}});
  const double p1 = IonMzOf(oneO, 1), p2 = IonMzOf(twoO, 1);
  const double co2 = 12.0 + 2 * 15.99491461956;
  const std::vector<Centroid> peaks = {{p2 - co2, 100.0}, {p1 - co2, 80.0}};
  const PreparedFragments prepared(peaks, twoO, p1, p2, 1, {});
  const FragmentAnnotation a2 = prepared.Annotate(twoO);
  const FragmentAnnotation a1 = prepared.Annotate(oneO);
  ASSERT_EQ(a2.peaks.size(), 2u);
  ASSERT_EQ(a1.peaks.size(), 2u);
  // Peaks by m/z: p1 - CO2 first.
  EXPECT_EQ(Annotated(a2.peaks[1]), std::set<std::string>{"C6H7"});
  EXPECT_EQ(HillFormula(a2.peaks[1].explanations[0].loss), "CO2");
  EXPECT_TRUE(a1.peaks[0].explanations.empty());  // would be C6H7O-1
  EXPECT_EQ(Annotated(a1.peaks[0]),
            BruteForce(oneO, 1, a1.peaks[0].mz, 10.0, kDefaultMsmsAccuracyMda));
  EXPECT_EQ(Annotated(a1.peaks[1]),
            BruteForce(oneO, 1, a1.peaks[1].mz, 10.0, kDefaultMsmsAccuracyMda));
  // The shared searches give each candidate what its own would.
  for (const Composition& c : {oneO, twoO}) {
    const FragmentAnnotation own = AnnotateFragments(c, 1, peaks);
    const FragmentAnnotation shared = prepared.Annotate(c);
    EXPECT_DOUBLE_EQ(own.score.Total(), shared.score.Total());
    EXPECT_DOUBLE_EQ(prepared.Score(c).Total(), shared.score.Total());
  }
}

TEST(FragmentAnnotation, TheScoreIsTheSumOfItsParts) {
  // A carbon-only loss, a radical, an even-electron fragment and noise.
  const Composition ion = Formula({{"C", 10}, {"H", 14}, {"N", 1}, {"O", 2}});
  const double p = IonMzOf(ion, 1);
  const std::vector<Centroid> peaks = {
      {p, 30.0},
      {p - 12.0, 20.0},                                            // C
      {MzOf({{"C", 9}, {"H", 11}, {"N", 1}, {"O", 2}}, 1), 50.0},  // less CH3.
      {MzOf({{"C", 7}, {"H", 7}}, 1) * (1 + 3e-6), 100.0},         // 3 ppm off
      {77.5, 10.0}};
  const FragmentAnnotation a = AnnotateFragments(ion, 1, peaks);
  const MsmsScore& s = a.score;
  EXPECT_NEAR(s.Total(), s.mass + s.size + s.radical + s.loss + s.noise + s.rules + s.prior, 1e-12);
  EXPECT_EQ(s.rules, 0.0);  // the molecule's rules are the caller's (RulesTerm)
  // Each explained peak pays ln K, K = 11 x 15 x 2 x 3 subformulas.
  double explainedWeight = 0.0;
  for (const PeakAnnotation& peak : a.peaks) explainedWeight += peak.explained ? peak.weight : 0.0;
  EXPECT_NEAR(s.size, -explainedWeight * std::log(11.0 * 15 * 2 * 3), 1e-9);
  EXPECT_LT(s.radical, 0.0);
  EXPECT_LT(s.loss, 0.0);
  EXPECT_NEAR(s.noise, std::sqrt(0.1) * std::log(kNoiseRate), 1e-12);
  EXPECT_EQ(s.peaks, 5);
  EXPECT_EQ(s.explainedPeaks, 4);
  EXPECT_NEAR(s.explainedIntensity, 200.0 / 210.0 * 100.0, 1e-9);
  // The parts again from the best explanation of each peak: each chosen with
  // s = t / 2, the mass part then averaged over the error's scales.
  const double range = p;
  const MsmsErrorModel error;
  double total = 0.0, chosenMass = 0.0;
  std::vector<double> scaled(5, 0.0);  // ln likelihood at s, s/2, ... s/16
  for (const PeakAnnotation& peak : a.peaks) {
    if (!peak.explained) {
      total += peak.weight * std::log(kNoiseRate);
      continue;
    }
    const FragmentExplanation& e = peak.explanations.front();
    total += e.score;
    chosenMass += peak.weight * error.MassTerm(e.ppm, e.mz, range);
    const double t = std::max(10e-6 * e.mz, 0.002), d = e.ppm * 1e-6 * e.mz;
    for (int k = 0; k < 5; ++k) {
      const double sigma = t / 2.0 / std::pow(2.0, k);
      scaled[static_cast<size_t>(k)] +=
          peak.weight *
          (std::log(range / (sigma * std::sqrt(2.0 * M_PI))) - d * d / (2.0 * sigma * sigma));
    }
  }
  double mean = 0.0;
  for (double l : scaled) mean += std::exp(l) / 5.0;
  EXPECT_NEAR(s.mass, std::log(mean), 1e-9);
  EXPECT_GT(s.mass, chosenMass);  // every explanation lies well within the tolerance
  EXPECT_NEAR(total - chosenMass + s.mass, s.Total(), 1e-9);
}

TEST(FragmentAnnotation, FragmentsHangFromTheLightestFragmentThatHoldsThem) {
  // [M+H]+ C10H14NO2+ loses H2O, then CO: the second fragment's step is CO
  // from the first, not CH2O2 from the precursor, and the loss term counts
  // 0.01 a Da of each step.
  const Composition ion = Formula({{"C", 10}, {"H", 14}, {"N", 1}, {"O", 2}});
  const double water = MzOf({{"C", 10}, {"H", 12}, {"N", 1}, {"O", 1}}, 1);
  const double then = MzOf({{"C", 9}, {"H", 12}, {"N", 1}}, 1);
  const FragmentAnnotation a = AnnotateFragments(ion, 1, {{water, 100.0}, {then, 100.0}});
  ASSERT_EQ(a.peaks.size(), 2u);
  const FragmentExplanation* second = nullptr;
  for (const FragmentExplanation& e : a.peaks[0].explanations)
    if (HillFormula(e.fragment) == "C9H12N") second = &e;
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(HillFormula(second->loss), "CH2O2");
  EXPECT_EQ(HillFormula(second->parentLoss), "CO");
  EXPECT_EQ(HillFormula(a.peaks[1].explanations.front().parentLoss), "H2O");
  const double h2o = 2 * 1.00782503207 + 15.99491461956, co = 12.0 + 15.99491461956;
  EXPECT_NEAR(a.score.loss, kLossPerDalton * (h2o + co), 1e-9);
  // Without the heavier fragment the same peak hangs from the precursor.
  const FragmentAnnotation alone = AnnotateFragments(ion, 1, {{then, 100.0}});
  EXPECT_NEAR(alone.score.loss, kLossPerDalton * (h2o + co), 1e-9);
  EXPECT_EQ(HillFormula(alone.peaks[0].explanations.front().parentLoss), "CH2O2");
}

TEST(FragmentAnnotation, TheToleranceHasAFloorInMda) {
  // C2H3O+ measured 1.5 mDa off (35 ppm at m/z 43): within the default 2 mDa
  // floor, not within 10 ppm alone.
  const Composition ion = Formula({{"C", 7}, {"H", 8}, {"N", 1}, {"O", 2}});
  const double mz = MzOf({{"C", 2}, {"H", 3}, {"O", 1}}, 1) + 0.0015;
  EXPECT_EQ(AnnotateFragments(ion, 1, {{mz, 10.0}}).score.explainedPeaks, 1);
  MsmsSettings ppmOnly;
  ppmOnly.error.accuracyMda = 0.0;
  EXPECT_EQ(AnnotateFragments(ion, 1, {{mz, 10.0}}, ppmOnly).score.explainedPeaks, 0);
  EXPECT_NEAR(ppmOnly.error.Tolerance(500.0), 0.005, 1e-12);
  EXPECT_NEAR(MsmsErrorModel{}.Tolerance(43.0), 0.002, 1e-12);
}

TEST(FragmentAnnotation, AMoleculesPriorCountsItsRareElementsAndRatios) {
  const double s = std::log(0.15 / 0.85), p = std::log(0.05 / 0.95), cl = std::log(0.1 / 0.9),
               br = std::log(0.03 / 0.97), f = cl;
  const struct {
    std::map<std::string, int64_t> molecule;
    double prior;
  } cases[] = {
      // caffeine: N/C 0.5, N/(O + 1) 4/3
      {{{"C", 8}, {"H", 10}, {"N", 4}, {"O", 2}}, -0.5 * (4.0 / 3.0 - 1.0)},
      {{{"C", 6}, {"H", 12}, {"O", 6}}, 0.0},                  // a hexose: heteroatoms / C 1
      {{{"C", 2}, {"H", 5}, {"N", 1}, {"O", 2}}, -4.0 * 0.5},  // glycine: 1.5
      {{{"C", 10}, {"H", 13}, {"N", 5}, {"O", 7}, {"P", 1}}, p - 4.0 * 0.3},
      // N/C 1, RDB 5 over 8 atoms, N/(O + 1) 4
      {{{"C", 4}, {"H", 4}, {"N", 4}}, -5.0 * 0.5 - 16.0 * (5.0 / 8.0 - 0.5) - 0.5 * 3.0},
      {{{"C", 10}, {"H", 8}}, -16.0 * (7.0 / 10.0 - 0.5)},  // naphthalene: RDB 7 over 10 atoms
      {{{"C", 9}, {"H", 9}, {"Cl", 2}, {"Br", 1}, {"F", 1}, {"S", 1}}, cl + br + f + s},
      {{{"H", 3}, {"O", 4}, {"P", 1}}, p - 10.0},       // no carbon
      {{{"C", 7}, {"D", 3}, {"H", 5}, {"O", 2}}, 0.0},  // D is hydrogen
      // (H + halogens) / C: 10 / 26 below 0.6, and 3 + 6 / 15 not
      // and RDB 23 over 31 atoms
      {{{"C", 26}, {"H", 10}, {"N", 2}, {"O", 3}},
       -20.0 * (0.6 - 10.0 / 26.0) - 16.0 * (23.0 / 31.0 - 0.5)},
      {{{"C", 15}, {"H", 3}, {"Cl", 6}, {"O", 1}}, cl - 16.0 * (11.5 / 22.0 - 0.5)},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(MoleculePrior(Formula(c.molecule)), c.prior, 1e-12)
        << HillFormula(Formula(c.molecule));
  }
}

TEST(FragmentAnnotation, BadInputIsBoundedOrRefused) {
  const Composition ion = Formula({{"C", 20}, {"H", 30}, {"N", 4}, {"O", 6}});
  const double p = IonMzOf(ion, 1);
  EXPECT_THROW(AnnotateFragments(ion, 0, {{100.0, 1.0}}), std::invalid_argument);
  // No peaks: an empty annotation and a score of 0.
  const FragmentAnnotation none = AnnotateFragments(ion, 1, {});
  EXPECT_EQ(none.score.Total(), 0.0);
  EXPECT_EQ(none.score.peaks, 0);
  // Above the precursor, of intensity 0 or not finite: left out and counted.
  const FragmentAnnotation odd = AnnotateFragments(
      ion, 1, {{p + 1.0, 10.0}, {100.0, 0.0}, {NAN, 3.0}, {120.0, -1.0}, {p, 5.0}});
  EXPECT_EQ(odd.above, 1);
  EXPECT_EQ(odd.dropped, 3);
  EXPECT_EQ(odd.score.peaks, 1);
  // A million peaks: the most intense kMaxFragmentPeaks are read.
  std::vector<Centroid> many;
  std::mt19937 random(3);
  std::uniform_real_distribution<double> mz(50.0, p), intensity(0.0, 100.0);
  for (int i = 0; i < 1000000; ++i) many.push_back({mz(random), intensity(random)});
  const FragmentAnnotation big = AnnotateFragments(ion, 1, many);
  EXPECT_EQ(big.score.peaks, kMaxFragmentPeaks);
  EXPECT_EQ(big.dropped, 1000000 - kMaxFragmentPeaks);
}

}  // namespace
}  // namespace quorva
