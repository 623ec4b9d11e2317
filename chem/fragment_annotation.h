#pragma once
// Fragment spectra (MS/MS): each fragment peak explained by the subformulas of
// a candidate precursor ion, and the candidate's score for the whole spectrum.
//
// Annotation. For a candidate precursor ion P (the neutral M and its ion type:
// k x M with the atoms added, less those taken away), a peak at m/z x is
// explained by every subformula F of P (each element at most as often as in P)
// whose ion m/z, at the precursor's charge, lies within the MS/MS tolerance of
// x: the larger of the accuracy in ppm of the fragment's m/z and an absolute
// floor in mDa (low-mass fragments are measured to about a mDa, not to a few
// ppm), with fragment ion RDB >= -0.5 (as for the candidates: 1 + sum(count x
// (valence - 2)) / 2; an even-electron ion of charge 1 has a half-integer RDB,
// a radical ion a whole one). The neutral loss P - F may be any subformula: a
// fragment is often reached by several losses in a row, with hydrogen moved on
// the way, so the sum need not be one molecule. The subformulas come from the
// engine's composition search (the element slots bounded by the precursor's
// counts), of the fragment itself when the peak lies at or below half the
// precursor's mass, else of the loss. A spectrum's searches are shared by all
// candidates of one precursor m/z (PreparedFragments); each candidate then
// keeps the subformulas of its own.
//
// Peaks read: at most kMaxFragmentPeaks, the most intense; peaks above the
// precursor m/z (beyond the accuracy) cannot be fragments and are left out
// (counted in FragmentAnnotation::above); peaks of intensity 0 are left out;
// so is a peak with more than kMaxSubformulasPerPeak subformulas in the
// shared searches (the weights stay those of all peaks read).
//
// Score: the log-likelihood of the fragment spectrum given the candidate,
// against a model in which each peak is a fragment of the candidate or noise
// (kMsmsScoreHelp says it for users). The fragments form a tree: the peaks are
// taken from the highest m/z down, and each explained one hangs from the
// precursor or from a heavier fragment already placed that holds every atom of
// it (its parent), with the loss between them. With r the peak's intensity
// relative to the highest peak read, w = r^kIntensityExponent its weight, d
// the fragment's deviation and s = tolerance x kSigmaPerAccuracy (one standard
// deviation of the MS/MS error model, both in m/z):
//   mass        an explained peak: w x (ln(R / (s sqrt(2 pi))) - d^2 / (2 s^2)),
//               the Gaussian's density at the fragment's m/z over that of noise
//               spread evenly from 0 to the precursor m/z R; the explanations
//               are chosen with it, and MsmsScore::mass is then the log of
//               its likelihood averaged over the error's scales
//               (MsmsErrorModel::ScaledMassTerm);
//   size        an explained peak: -w ln K, K = prod(n_e + 1) over the
//               precursor's element counts n_e, about the number of its
//               subformulas: a fragment is taken as one of them, each as likely
//               a priori, so a candidate with more subformulas (more elements,
//               more atoms) gains less by explaining a peak (Occam's factor);
//   radical     an odd-electron fragment ion of an even-electron precursor
//               (or the reverse): w x ln kRadicalOdds;
//   loss        the loss from the parent: w x kLossPerDalton x its mass (small
//               steps are likelier than large ones, so a fragment that a
//               heavier fragment explains as well gains), and w x ln
//               kImplausibleLossOdds more for a loss of carbon alone (C or Cn);
//   noise       a peak no subformula explains, or explained worse than noise:
//               w x ln kNoiseRate;
//   rules       once for the candidate, ln kFailedRuleOdds for each rule of
//               chemistry its molecule fails (hit_facts.h: SENIOR, element
//               ratios, nitrogen rule), set by the caller (RulesTerm);
//   prior       once for the candidate, the molecule's prior (MoleculePrior):
//               the rarer elements and unusual heteroatom ratios cost what
//               they are rare, set by the caller.
// Each peak takes the explanation and parent with the highest sum of its terms,
// or noise, whichever scores higher; the score is the sum of the parts. Higher
// is more likely; it adds to the isotope score (a log-likelihood too).

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "chem/composition.h"
#include "chem/hit_facts.h"
#include "chem/ion_hit.h"
#include "chem/isotope_pattern.h"

namespace quorva {

inline constexpr double kDefaultMsmsAccuracyPpm = 10.0;
inline constexpr double kDefaultMsmsAccuracyMda = 2.0;
inline constexpr int kMaxFragmentPeaks = 60;
// A peak whose m/z (or loss) more subformulas of the bound match than this is
// left out for every candidate (FragmentAnnotation::crowded): it tells little
// and would cost each candidate as much as all other peaks together.
inline constexpr int kMaxSubformulasPerPeak = 2000;
// The fitted parameters of the score, with their values.
inline constexpr double kSigmaPerAccuracy = 0.5;  // s = accuracy / 2
// The error's scale is not known: s, s/2, s/4, s/8 and s/16, each as likely.
inline constexpr int kSigmaScales = 5;
inline constexpr double kSigmaScaleStep = 0.5;
inline constexpr double kIntensityExponent = 0.5;    // w = sqrt(relative intensity)
inline constexpr double kNoiseRate = 0.1;            // ln 0.1 = -2.30 for a peak left to noise
inline constexpr double kRadicalOdds = 0.3;          // a radical fragment: ln 0.3
inline constexpr double kImplausibleLossOdds = 0.1;  // a loss of carbon alone: ln 0.1
inline constexpr double kLossPerDalton = -0.01;      // a loss from the parent: -1 for each 100 Da
inline constexpr double kFailedRuleOdds = 0.01;  // a rule of chemistry the molecule fails: ln 0.01

// An explained peak as the error model reads it: its weight w, and the
// deviation (in ppm) of the explanation chosen at the fragment's m/z.
struct ExplainedPeak {
  double weight = 0.0;
  double ppm = 0.0;
  double mz = 0.0;
};

// The MS/MS error model: a fragment's m/z deviation, accepted within the
// tolerance t(m) = max(a x 1e-6 x m, b x 1e-3) at fragment m/z m (a the
// accuracy in ppm, b the floor in mDa), one standard deviation
// t(m) x kSigmaPerAccuracy around 0.
struct MsmsErrorModel {
  double accuracyPpm = kDefaultMsmsAccuracyPpm;  // a, > 0
  double accuracyMda = kDefaultMsmsAccuracyMda;  // b, >= 0
  double Tolerance(double mz) const;             // t(m), in m/z
  double Sigma(double mz) const { return Tolerance(mz) * kSigmaPerAccuracy; }
  // ln of the Gaussian's density (per m/z) at the deviation `ppm` (of mz),
  // for a fragment of m/z mz, over the even density of noise across the
  // range 0 to the precursor m/z; scale: of the standard deviation, Sigma.
  double MassTerm(double ppm, double mz, double range, double scale = 1.0) const;
  // The mass part of a spectrum's score: ln of the mean, over the
  // kSigmaScales scales c = 1, 1/2, ... of one standard deviation (c x
  // Sigma), of exp(sum of w x the Gaussian's log density over noise's at
  // each peak's deviation). A spectrum whose fragments all lie far closer
  // than the tolerance gains by it; one whose deviations fill the tolerance
  // scores about as with Sigma alone.
  double ScaledMassTerm(const std::vector<ExplainedPeak>& peaks, double range) const;
};

struct MsmsSettings {
  MsmsErrorModel error;
  int maxPeaks = kMaxFragmentPeaks;
};

// One explanation of a peak.
struct FragmentExplanation {
  Composition fragment;  // the fragment ion
  Composition loss;      // the neutral loss, P - F (empty for the precursor)
  double mz = 0.0;       // the fragment ion's m/z
  double ppm = 0.0;      // (measured - calculated) / calculated x 10^6
  double rdb = 0.0;      // of the fragment ion
  bool radical = false;  // electron parity other than the precursor's
  bool implausibleLoss = false;
  double score = 0.0;      // mass + size + radical + loss terms, weighted
  Composition parentLoss;  // the loss from its parent in the tree (the precursor's: loss)
};

struct PeakAnnotation {
  double mz = 0.0;
  double intensity = 0.0;  // as given
  double weight = 0.0;     // w
  // Every explanation within the accuracy, even-electron ones first, each
  // group best first (or the best alone, see PreparedFragments::Detail).
  std::vector<FragmentExplanation> explanations;
  bool explained = false;  // the best explanation scores above noise
};

// The score and its parts (natural logarithms; Total is their sum).
struct MsmsScore {
  double mass = 0.0;  // the explained peaks at their chosen explanations (ScaledMassTerm)
  double size = 0.0;  // the subformulas' number: each explained peak -w ln K
  double radical = 0.0;
  double loss = 0.0;
  double noise = 0.0;
  double rules = 0.0;  // the molecule's rules of chemistry: ln kFailedRuleOdds for each one failed
  double prior = 0.0;  // the molecule's prior (MoleculePrior)
  int peaks = 0;       // peaks read
  int explainedPeaks = 0;
  double explainedIntensity = 0.0;  // % of the intensity of the peaks read
  double Total() const { return mass + size + radical + loss + noise + rules + prior; }
};

struct FragmentAnnotation {
  MsmsScore score;
  std::vector<PeakAnnotation> peaks;  // the peaks read, by m/z
  int above = 0;                      // peaks above the precursor, left out
  int dropped = 0;                    // peaks past the most intense maxPeaks, or of intensity 0
  int crowded = 0;                    // peaks with too many subformulas, left out
};

// A fragment spectrum made ready for the candidates of one precursor m/z.
class PreparedFragments {
 public:
  // bound: for each element, the most atoms any candidate precursor ion has
  // (symbols as the slots write them, with their masses and valences);
  // precursorLow/High: the candidates' precursor ion m/z lie within them;
  // charge: the precursor's; 0 throws std::invalid_argument (a neutral has
  // no fragment spectrum).
  PreparedFragments(const std::vector<Centroid>& peaks, const Composition& bound,
                    double precursorLow, double precursorHigh, int charge,
                    const MsmsSettings& settings);
  ~PreparedFragments();
  PreparedFragments(PreparedFragments&&) noexcept;
  PreparedFragments& operator=(PreparedFragments&&) noexcept;

  // The annotation of a candidate precursor ion of this m/z (its composition;
  // its electron parity from its RDB). Elements the bound lacks, or more
  // atoms than the bound, are searched for this candidate alone.
  // Detail: every explanation of each peak, the best alone, or none (the
  // score and counts only; peaks is then empty).
  enum class Detail { All, Best, None };
  FragmentAnnotation Annotate(const Composition& precursorIon, Detail detail = Detail::All) const;
  // The score alone, without the explanations' formulas (fast: for ranking).
  MsmsScore Score(const Composition& precursorIon) const;

  int Charge() const;
  const MsmsSettings& Settings() const;

 private:
  struct Data;
  std::unique_ptr<Data> data_;
};

// One candidate precursor ion at once (its composition and charge) and a
// fragment peak list.
FragmentAnnotation AnnotateFragments(const Composition& precursorIon, int charge,
                                     const std::vector<Centroid>& peaks,
                                     const MsmsSettings& settings = {});
// The same for the neutral M of an ion type (k x M with the type's atoms).
FragmentAnnotation AnnotateIonFragments(const Composition& molecule, const ResolvedIonType& ion,
                                        const IonAtoms& atoms, const std::vector<Centroid>& peaks,
                                        const MsmsSettings& settings = {});

// The prior of the rules of chemistry (hit_facts.h) the candidate molecule
// fails: ln kFailedRuleOdds for each failed SENIOR rule, element ratio or
// nitrogen rule (MsmsScore::rules).
double RulesTerm(const std::vector<RuleCheck>& rules);

// The prior of a candidate molecule M (MsmsScore::prior), a few terms of
// general chemistry, each the log of how rare such a molecule is:
//   elements    for each of S, P, F, Cl, Br and I that M holds, ln(p / (1 - p))
//               with p the share of organic molecules that hold it (S 0.15,
//               P 0.05, F and Cl 0.1, Br 0.03, I 0.01);
//   heteroatoms -4 for each unit by which the ratio of atoms other than C and
//               H to carbon exceeds 1;
//   nitrogen    -5 for each unit by which N/C exceeds 0.5;
//   hydrogen    -20 for each unit by which (H + F + Cl + Br + I) / C falls
//               below 0.6 (halogens stand where hydrogens would; 1 % of
//               known metabolites are below it, many wrong candidates of a
//               fragment spectrum far below);
//   unsaturation -16 for each unit by which RDB per atom other than H
//               exceeds 0.5 (7 % of known metabolites above 0.5, 0.3 %
//               above 0.7);
//   nitrogen/oxygen -0.5 for each unit by which N / (O + 1) exceeds 1;
//   no carbon   -10 for a molecule without carbon.
// Elements are read by their symbols (an isotope slot counts as its element).
double MoleculePrior(const Composition& molecule);

// The m/z of an ion of this composition and charge (electron mass kElectronMass).
double IonMzOf(const Composition& ion, int charge);
// RDB of a composition, 1 + sum(count x (valence - 2)) / 2.
double RdbOf(const Composition& composition);

// The definition of the score in a few lines, for --help and the window.
extern const char kMsmsScoreHelp[];

}  // namespace quorva
