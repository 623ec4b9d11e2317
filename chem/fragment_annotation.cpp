/*
 * Scores how well a candidate ion explains a fragment spectrum, and on request lists the
 * explanations of each peak. The constructor filters and weights the peaks and searches each one's
 * subformulas over the bound's elements, so that many candidates can share the results. Annotate
 * maps a candidate onto those elements and lets ScoreOf keep the subformulas it holds, hang them
 * in a tree of fragments and sum the score; a candidate outside the bound or the precursor range
 * gets a preparation of its own. The prior and the rules term judge the molecule apart from its
 * spectrum.
 */
#include "chem/fragment_annotation.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <numbers>
#include <stdexcept>

#include "engine/search.h"
#include "engine/slots.h"

namespace quorva {

namespace {
// Stands in for the ratio penalties below, which are not worked out for a molecule without carbon.
constexpr double kNoCarbonPrior = -10.0;
// Free and slope work as a pair: a ratio costs nothing up to the free value and the slope for each
// unit beyond it, so 1.5 heteroatoms per carbon cost 0.5 x -4 = -2.
constexpr double kHeteroPerCarbonFree = 1.0;
constexpr double kHeteroPerCarbonSlope = -4.0;
constexpr double kNitrogenPerCarbonFree = 0.5;
constexpr double kNitrogenPerCarbonSlope = -5.0;
// (H + halogens) / C below this is rare (1 % of 1 446 metabolite formulas
// with five carbons or more lie below 0.62): halogens stand where hydrogens
// would, so the ratio is that of the molecule's hydrogen-bearing positions.
constexpr double kHydrogenPerCarbonFloor = 0.6;
constexpr double kHydrogenPerCarbonSlope = -20.0;
// RDB per atom other than H above this is rare: 7 % of the 1 500 metabolite
// formulas lie above 0.5, 1.4 % above 0.6, 0.3 % above 0.7 (a fall of about
// e^-16 per unit), while many wrong candidates of a fragment spectrum are
// rings and double bonds almost throughout.
constexpr double kUnsaturationPerAtomFree = 0.5;
constexpr double kUnsaturationPerAtomSlope = -16.0;
// N / (O + 1) above 1 grows rarer by about e^-0.5 for each unit against the
// candidates of a precursor (the metabolite formulas' share over the
// candidates' falls from e^-0.8 at 1-1.5 to e^-3.3 at 5-20).
constexpr double kNitrogenPerOxygenFree = 1.0;
constexpr double kNitrogenPerOxygenSlope = -0.5;
}  // namespace

// The numbers are written out as text, so a change to a constant or to a part of the score has to
// be made here as well.
const char kMsmsScoreHelp[] =
    "The MS/MS score is the log-likelihood of the fragment spectrum for the\n"
    "candidate: each peak (the 60 most intense at or below the precursor m/z R) is\n"
    "explained by a subformula of the candidate's precursor ion within the MS/MS\n"
    "tolerance t = max(a ppm, b mDa) of its m/z, with fragment ion RDB >= -0.5, or\n"
    "is noise. The fragments form a tree: from the highest m/z down, each explained\n"
    "peak hangs from the precursor or from a heavier fragment that holds all its\n"
    "atoms. With w = sqrt(intensity / highest), s = t / 2 and d the deviation, a\n"
    "peak's best explanation scores w x (ln(R / (s sqrt(2 pi))) - 0.5 (d / s)^2)\n"
    "for its mass (the candidate's mass part is then the log of the mean of\n"
    "exp(their sum) over s, s/2, s/4, s/8, s/16), -w x ln K for the candidate's\n"
    "number of subformulas (K = product of (count + 1) over its elements), w x ln\n"
    "0.3 for a radical fragment ion, and for the loss from its parent -w x 0.01 per\n"
    "Da and w x ln 0.1 more for a loss of carbon alone; a peak nothing explains\n"
    "better scores w x ln 0.1 as noise. Once for the candidate molecule: ln 0.01\n"
    "for each rule of chemistry it fails (SENIOR, element ratios, nitrogen rule),\n"
    "and its prior: ln(p / (1 - p)) for each of S, P, F, Cl, Br, I it holds (p\n"
    "0.15, 0.05, 0.1, 0.1, 0.03, 0.01), -4 per unit of heteroatoms / C above 1, -5\n"
    "per unit of N / C above 0.5, -20 per unit of (H + F + Cl + Br + I) / C below\n"
    "0.6, -16 per unit of RDB / atoms other than H above 0.5, -0.5 per unit of N /\n"
    "(O + 1) above 1, -10 without carbon.\n"
    "The MS/MS score is the sum; it adds to the isotope (or mass) score.\n";

// The ppm part grows with m/z and the mDa part is a floor under it: with 10 ppm and 1 mDa the
// tolerance is 0.002 at m/z 200, and 0.001 at m/z 100 and below.
double MsmsErrorModel::Tolerance(double mz) const {
  return std::max(accuracyPpm * 1e-6 * std::abs(mz), accuracyMda * 1e-3);
}

// The log of a normal density over a uniform one across the range, so a peak gains more the
// narrower the error is. With s = 0.001 and a range of 500 an exact match gives about 12.2, and a
// deviation of 2 s takes 2 from that. The ppm value must be relative to the same mz, as it is
// turned back into an absolute deviation here.
double MsmsErrorModel::MassTerm(double ppm, double mz, double range, double scale) const {
  const double s = Sigma(mz) * scale;
  const double z = ppm * 1e-6 * mz / s;
  return std::log(range / (s * std::sqrt(2.0 * std::numbers::pi))) - 0.5 * z * z;
}

// Each scale is applied to all peaks together before the average is taken, so the spectrum as a
// whole is judged as accurate or not. The result lies between the best scale's sum and that sum
// less the log of the number of scales; without peaks it is 0.
double MsmsErrorModel::ScaledMassTerm(const std::vector<ExplainedPeak>& peaks, double range) const {
  std::array<double, kSigmaScales> terms{};
  double scale = 1.0;
  for (double& term : terms) {
    for (const ExplainedPeak& p : peaks) term += p.weight * MassTerm(p.ppm, p.mz, range, scale);
    scale *= kSigmaScaleStep;
  }
  // Taking out the largest sum keeps every exponential at 1 or below and at least one at exactly
  // 1, so neither an overflow nor the log of 0 can occur.
  const double top = *std::max_element(terms.begin(), terms.end());
  double sum = 0.0;
  for (double term : terms) sum += std::exp(term - top);
  return top + std::log(sum / static_cast<double>(terms.size()));
}

// The log prior of a molecule, with isotopes counted under their element. For C3H6N6: heteroatoms
// / C is 2, costing 4; N / C is 2, costing 7.5; H / C is 2 and RDB / heavy atoms is 4 / 9, both
// free; N / (O + 1) is 6, costing 2.5. The sum is -14.
double MoleculePrior(const Composition& molecule) {
  struct Rare {
    const char* element;
    double share;
  };
  static constexpr Rare rare[] = {{"S", 0.15}, {"P", 0.05},  {"F", 0.1},
                                  {"Cl", 0.1}, {"Br", 0.03}, {"I", 0.01}};
  std::map<std::string, int64_t> counts;
  for (const FormulaPart& p : molecule) counts[ElementOfSymbol(p.symbol)] += p.count;
  double prior = 0.0;
  // An element counts once however many atoms of it there are: one S or three add the same ln(0.15
  // / 0.85), about -1.73.
  for (const Rare& r : rare) {
    auto it = counts.find(r.element);
    if (it != counts.end() && it->second > 0) prior += std::log(r.share / (1.0 - r.share));
  }
  const auto count = [&](const char* e) {
    auto it = counts.find(e);
    return it == counts.end() ? int64_t{0} : it->second;
  };
  const int64_t carbon = count("C");
  // Returns before the ratios, since they divide by the carbon count.
  if (carbon <= 0) return prior + kNoCarbonPrior;
  int64_t hetero = 0;
  for (const auto& [element, n] : counts)
    if (element != "C" && element != "H") hetero += n;
  const double c = static_cast<double>(carbon);
  prior +=
      kHeteroPerCarbonSlope * std::max(0.0, static_cast<double>(hetero) / c - kHeteroPerCarbonFree);
  prior += kNitrogenPerCarbonSlope *
           std::max(0.0, static_cast<double>(count("N")) / c - kNitrogenPerCarbonFree);
  const int64_t hydrogenLike = count("H") + count("F") + count("Cl") + count("Br") + count("I");
  prior += kHydrogenPerCarbonSlope *
           std::max(0.0, kHydrogenPerCarbonFloor - static_cast<double>(hydrogenLike) / c);
  const double heavy = static_cast<double>(carbon + hetero);  // atoms other than H
  prior +=
      kUnsaturationPerAtomSlope * std::max(0.0, RdbOf(molecule) / heavy - kUnsaturationPerAtomFree);
  // The 1 added to the oxygen count keeps the ratio finite for a molecule without oxygen.
  prior += kNitrogenPerOxygenSlope *
           std::max(0.0, static_cast<double>(count("N")) / (static_cast<double>(count("O")) + 1.0) -
                             kNitrogenPerOxygenFree);
  return prior;
}

// Adds the same log odds for each failed rule, so two failures cost twice as much as one and an
// empty list costs nothing.
double RulesTerm(const std::vector<RuleCheck>& rules) {
  int failed = 0;
  for (const RuleCheck& rule : rules) failed += rule.pass ? 0 : 1;
  return failed * std::log(kFailedRuleOdds);
}

double IonMzOf(const Composition& ion, int charge) {
  double sum = 0.0;
  for (const FormulaPart& p : ion) sum += static_cast<double>(p.count) * p.exactMass;
  // A positive ion lacks electrons and a negative one has extra, so the sign of the charge decides
  // whether mass is taken off or added. Charge 0 gives the plain mass of the atoms.
  sum -= kElectronMass * charge;
  return charge == 0 ? sum : sum / std::abs(charge);
}

// One plus half the sum of count x (valence - 2): C6H6 gives 1 + (12 - 6) / 2 = 4. An empty
// composition gives 1.
double RdbOf(const Composition& composition) {
  double s = 0.0;
  for (const FormulaPart& p : composition) s += static_cast<double>(p.count) * p.rdbFactor;
  return 1.0 + s / 2.0;
}

namespace {

// The element space is laid into a slot table for the search, so it can have no more entries than
// there are slots. PackedCounts has sixteen bytes, which limits it as well.
constexpr int kMaxElements = kSlotCount;

using Counts = std::array<int32_t, kMaxElements>;

// One subformula the search found for a peak: the fragment itself, or on the loss side what the
// precursor lost.
struct Decomposition {
  Counts counts{};
  double mass = 0.0;  // fragment side: the ion's mass (sum less z electrons); loss side: the loss's
};

// Counts a byte each (clamped to 0..127), for a quick test of whether one
// composition holds another: the many candidates of a precursor each read
// every subformula of every peak, and a subformula's full counts take four
// times the memory.
struct PackedCounts {
  // Element i is byte i % 8 of word i / 8, counted from the low end: counts of 6 and 12 for the
  // first two elements make 0x0C06.
  std::array<uint64_t, 2> bytes{};
  bool clamped = false;  // a count beyond 0..127: the test is a first sieve only
};

PackedCounts Pack(const Counts& c, int n) {
  PackedCounts p;
  for (int i = 0; i < n; ++i) {
    int32_t v = c[static_cast<size_t>(i)];
    // Seven bits per count leave the top bit free, which PackedHolds needs as its guard. The flag
    // tells the reader to check the full counts as well.
    if (v < 0 || v > 127) {
      v = std::clamp(v, 0, 127);
      p.clamped = true;
    }
    p.bytes[static_cast<size_t>(i / 8)] |= static_cast<uint64_t>(v) << (8 * (i % 8));
  }
  return p;
}

// Each byte of part at most whole's: (w | 0x80) - p keeps the byte's top bit
// exactly when w >= p, and no byte borrows from the next. Clamping keeps
// order, so a false answer is final even for clamped counts.
bool PackedHolds(const PackedCounts& whole, const PackedCounts& part) {
  // With 6 atoms in the whole, a part of 6 gives 0x86 - 0x06 = 0x80 and keeps the top bit; a part
  // of 7 gives 0x7F and loses it.
  constexpr uint64_t kTop = 0x8080808080808080ULL;
  return ((((whole.bytes[0] | kTop) - part.bytes[0]) & kTop) == kTop) &&
         ((((whole.bytes[1] | kTop) - part.bytes[1]) & kTop) == kTop);
}

// A peak that was kept, with the subformulas Search found for it. When lossSide is set they are
// losses from the precursor, otherwise fragments; packed runs parallel to decompositions, index
// for index.
struct PeakRecord {
  double mz = 0.0;
  double intensity = 0.0;
  double weight = 0.0;
  bool lossSide = false;
  std::vector<Decomposition> decompositions;
  std::vector<PackedCounts> packed;  // of each decomposition
};

// Gathers the hits of one peak's search into the peak's own list, up to a fixed number. The list
// is held by reference and must outlive the search.
class Collector : public SearchObserver {
 public:
  explicit Collector(std::vector<Decomposition>& out, int n) : out_(out), n_(n) {}
  bool ShouldStop() override { return crowded; }
  bool crowded = false;
  void HitFound(int64_t, const CompositionHit& hit) override {
    // A peak with exactly the permitted number of hits is still usable; only one hit more marks it
    // as crowded.
    if (out_.size() >= static_cast<size_t>(kMaxSubformulasPerPeak)) {
      crowded = true;
      return;
    }
    Decomposition d;
    // Slot i of the search is element i of the element space, because Search fills the slots in
    // that order.
    for (int i = 0; i < n_; ++i)
      d.counts[static_cast<size_t>(i)] = hit.counts[static_cast<size_t>(i)];
    d.mass = hit.calcMass;
    out_.push_back(d);
  }

 private:
  std::vector<Decomposition>& out_;
  int n_;
};

}  // namespace

// What the candidates share: it is filled by the constructor and only read afterwards. The order
// of elements fixes the meaning of every Counts array, so it must not change once the first peak
// has been searched.
struct PreparedFragments::Data {
  MsmsSettings settings;
  int charge = 1;
  Composition elements;           // the element space, with the bound's counts
  int carbon = -1;                // index of carbon in the element space
  std::vector<PeakRecord> peaks;  // by m/z
  // Peaks left out, by reason: above lie beyond the precursor, dropped were invalid or too weak to
  // be among the most intense, crowded had too many subformulas.
  int above = 0;
  int dropped = 0;
  int crowded = 0;
  // The range is in m/z; Search multiplies it by the number of charges to get masses.
  double precursorLow = 0.0;
  double precursorHigh = 0.0;

  int n() const { return static_cast<int>(elements.size()); }

  // The candidate's counts over the element space; false when it does not fit.
  bool Map(const Composition& ion, Counts& counts) const {
    counts.fill(0);
    for (const FormulaPart& p : ion) {
      int at = -1;
      for (int i = 0; i < n(); ++i) {
        if (elements[static_cast<size_t>(i)].symbol == p.symbol) {
          at = i;
          break;
        }
      }
      // An unknown symbol or a count above the bound means the shared searches did not cover this
      // candidate, and some of its subformulas would be lacking.
      if (at < 0 || p.count > elements[static_cast<size_t>(at)].count) return false;
      counts[static_cast<size_t>(at)] += static_cast<int32_t>(p.count);
    }
    return true;
  }

  // Doubling keeps the value whole, so that its parity can tell radicals apart: C7H7 gives 2 + 14
  // - 7 = 9, an RDB of 4.5.
  int TwiceRdb(const Counts& c) const {
    int64_t s = 2;
    for (int i = 0; i < n(); ++i)
      s += int64_t{c[static_cast<size_t>(i)]} *
           static_cast<int64_t>(elements[static_cast<size_t>(i)].rdbFactor);
    return static_cast<int>(s);
  }
  // The mass of the neutral atoms; callers that need an ion's mass take off the electrons
  // themselves.
  double Mass(const Counts& c) const {
    double s = 0.0;
    for (int i = 0; i < n(); ++i)
      if (c[static_cast<size_t>(i)] != 0)
        s += static_cast<double>(c[static_cast<size_t>(i)]) *
             elements[static_cast<size_t>(i)].exactMass;
    return s;
  }

  // Back from counts to parts, in element space order, with the elements that do not occur left
  // out.
  Composition CompositionOf(const Counts& c) const {
    Composition out;
    for (int i = 0; i < n(); ++i) {
      if (c[static_cast<size_t>(i)] <= 0) continue;
      FormulaPart p = elements[static_cast<size_t>(i)];
      p.count = c[static_cast<size_t>(i)];
      out.push_back(std::move(p));
    }
    return out;
  }

  // False when the peak has more subformulas than kMaxSubformulasPerPeak.
  bool Search(PeakRecord& peak) const {
    const int absZ = std::abs(charge);
    const double ionMass = peak.mz * absZ;
    // A little wider than the tolerance; each explanation is checked exactly later.
    const double tolerance = settings.error.Tolerance(peak.mz) * absZ * 1.01;
    // The precursor is known only as a range here, as the candidates differ in mass, so its middle
    // decides which side to search.
    const double precursorMid = 0.5 * (precursorLow + precursorHigh) * absZ;
    ElementSlotTable table;
    for (int i = 0; i < kSlotCount; ++i) {
      ElementSlot& s = table[i];
      if (i < n()) {
        const FormulaPart& p = elements[static_cast<size_t>(i)];
        s.symbol = p.symbol;
        s.exactMass = p.exactMass;
        s.rdbFactor = p.rdbFactor;
        s.maxCount = static_cast<int32_t>(p.count);
      }
    }
    // Only the first n slots take part, so the slots left unset above do not matter. Collector
    // reads counts and mass, so no formula text is asked for.
    SearchParameters params;
    params.slotCount = n();
    params.hitFormulaText = false;
    params.threads = 1;
    MassWindow window;
    // The lighter side is decomposed because it has fewer subformulas: with a precursor of mass
    // 400, a peak at 300 is searched as a loss of 100 and a peak at 150 as a fragment.
    peak.lossSide = ionMass > precursorMid / 2.0;
    if (!peak.lossSide) {
      params.charge = charge;
      params.minRdb = -0.5;
      window = {ionMass - tolerance, ionMass + tolerance};
    } else {
      // Any loss: several losses in a row need not add up to one molecule.
      params.charge = 0.0;
      // Two waters lost in a row are H4O2, with an RDB of -1, so a floor on the RDB would miss
      // real losses. Explain checks the RDB of the fragment that remains.
      params.minRdb = -std::numeric_limits<double>::infinity();
      // The window has to serve every candidate in the precursor range: for 399.99 to 400.01, a
      // peak at 300 and a tolerance of 0.003 it runs from 99.987 to 100.013.
      window = {precursorLow * absZ - ionMass - tolerance,
                precursorHigh * absZ - ionMass + tolerance};
      // The peak lies above every precursor in the range, so there is no loss to find. It is kept
      // without subformulas and will score as noise.
      if (window.upper < 0.0) return true;
    }
    // The same window once more as centre and half width, to keep the parameters in step with the
    // window passed beside them.
    params.measuredMass = 0.5 * (window.lower + window.upper);
    params.toleranceMmu = 0.5 * (window.upper - window.lower) * kMmuPerU;
    Collector collector(peak.decompositions, n());
    RunCompositionSearchInWindow(table, params, window, collector);
    // The search was cut short, and a partial list would favour the candidates whose subformulas
    // happened to come first. The list is emptied and the constructor leaves the peak out.
    if (collector.crowded) {
      peak.decompositions.clear();
      peak.decompositions.shrink_to_fit();
      return false;
    }
    // The peak may be the precursor itself, whose loss is empty. The empty loss is added only when
    // the search has not reported it, so that it is not listed twice.
    if (peak.lossSide && window.lower <= 0.0 && window.upper >= 0.0) {
      const bool hasEmpty = std::any_of(peak.decompositions.begin(), peak.decompositions.end(),
                                        [](const Decomposition& d) { return d.mass == 0.0; });
      if (!hasEmpty) peak.decompositions.push_back(Decomposition{});
    }
    // Packed last and in the same order, since Explain uses one index for both lists.
    peak.packed.reserve(peak.decompositions.size());
    for (const Decomposition& d : peak.decompositions) peak.packed.push_back(Pack(d.counts, n()));
    return true;
  }

  bool Holds(const Counts& whole, const Counts& part) const {
    for (int i = 0; i < n(); ++i)
      if (part[static_cast<size_t>(i)] > whole[static_cast<size_t>(i)]) return false;
    return true;
  }

  // Carbon alone (C or Cn), not empty.
  bool CarbonOnly(const Counts& c) const {
    bool any = false;
    for (int i = 0; i < n(); ++i) {
      if (c[static_cast<size_t>(i)] == 0) continue;
      // Without plain carbon in the element space the index is -1, so the first atom of anything
      // ends the test with false.
      if (i != carbon) return false;
      any = true;
    }
    return any;
  }

  // The explanations of one peak for the candidate, calling take(fragment,
  // loss from the precursor, fragment m/z, ppm, twice the fragment's RDB,
  // radical) for each within the tolerance.
  template <class Take>
  void Explain(const PeakRecord& peak, const Counts& ion, const PackedCounts& packedIon,
               double ionMass, Take take) const {
    const int absZ = std::abs(charge);
    // An even-electron ion has an odd doubled RDB and a radical ion an even one; the candidate's
    // own parity is the reference for its fragments.
    const int ionParity = TwiceRdb(ion) & 1;
    Counts fragment{}, loss{};
    for (size_t j = 0; j < peak.decompositions.size(); ++j) {
      const PackedCounts& packed = peak.packed[j];
      // The cheap test comes first because most of the cost lies in reading every subformula for
      // every candidate. The full counts are compared only when a clamped value leaves the answer
      // open.
      if (!PackedHolds(packedIon, packed)) continue;
      const Decomposition& d = peak.decompositions[j];
      if ((packedIon.clamped || packed.clamped) && !Holds(ion, d.counts)) continue;
      double fragmentMz;
      if (peak.lossSide) {
        loss = d.counts;
        for (int i = 0; i < n(); ++i)
          fragment[static_cast<size_t>(i)] =
              ion[static_cast<size_t>(i)] - loss[static_cast<size_t>(i)];
        // The m/z comes from this candidate's own mass less the loss, so the same loss gives
        // slightly different fragment m/z values for different candidates.
        fragmentMz = (ionMass - d.mass) / absZ;
      } else {
        fragment = d.counts;
        for (int i = 0; i < n(); ++i)
          loss[static_cast<size_t>(i)] =
              ion[static_cast<size_t>(i)] - fragment[static_cast<size_t>(i)];
        fragmentMz = d.mass / absZ;
      }
      if (!(fragmentMz > 0.0)) continue;
      // The exact test: the search window was 1 % wider and, for losses, covered the whole
      // precursor range. The tolerance is taken at the calculated m/z, not the measured one.
      if (!(std::abs(peak.mz - fragmentMz) <= settings.error.Tolerance(fragmentMz))) continue;
      const double ppm = (peak.mz - fragmentMz) / fragmentMz * 1e6;
      const int fragmentTwice = TwiceRdb(fragment);
      // Twice the RDB below -1 means an RDB below -0.5. The fragment search already applied this
      // limit; the loss search did not.
      if (fragmentTwice < -1) continue;
      // For an ion such as C7H7 with a doubled RDB of 9, the fragment C6H6 with 8 differs in
      // parity and is a radical.
      const bool radical = (fragmentTwice & 1) != ionParity;
      take(fragment, loss, fragmentMz, ppm, fragmentTwice, radical);
    }
  }

  // A fragment placed in the tree.
  struct Node {
    Counts counts{};
    double mass = 0.0;  // of the atoms
  };

  // Goes through the peaks once, picks for each the best explanation or noise, and lets every
  // chosen fragment become a possible parent for lighter ones. Without annotations only the score
  // is worked out; with bestOnly each peak lists at most its chosen explanation.
  MsmsScore ScoreOf(const Counts& ion, std::vector<PeakAnnotation>* annotations,
                    bool bestOnly) const {
    MsmsScore score;
    const double ionMass = Mass(ion) - kElectronMass * charge;
    const double noise = std::log(kNoiseRate);
    double size = 0.0;
    // Minus the log of the number of subformulas, which is ln(7 x 7) = 3.89 for C6H6. A larger
    // candidate can match more peaks by chance and pays for it with each peak it explains.
    for (int i = 0; i < n(); ++i) size -= std::log(ion[static_cast<size_t>(i)] + 1.0);
    const double range = ionMass / std::abs(charge);
    double total = 0.0, explained = 0.0;
    const PackedCounts packedIon = Pack(ion, n());
    std::vector<Node> placed;
    placed.reserve(peaks.size() + 1);
    // The precursor must stay the first node, as the parent search recognises it by its place.
    placed.push_back({ion, Mass(ion)});
    if (annotations) annotations->assign(peaks.size(), PeakAnnotation{});
    std::vector<ExplainedPeak> fits;
    fits.reserve(peaks.size());
    // From the highest m/z down: a fragment's parent is heavier.
    for (size_t k = peaks.size(); k-- > 0;) {
      const PeakRecord& peak = peaks[k];
      total += peak.intensity;
      // Noise is the starting bid: an explanation has to score strictly higher to be chosen.
      double best = noise * peak.weight;
      double bestPpm = 0.0, bestMz = 0.0;
      double bestSize = 0.0, bestRadical = 0.0, bestLoss = 0.0;
      bool any = false;
      Node chosen;
      PeakAnnotation* annotation = nullptr;
      if (annotations) {
        annotation = &(*annotations)[k];
        *annotation = {peak.mz, peak.intensity, peak.weight, {}, false};
      }
      Explain(
          peak, ion, packedIon, ionMass,
          [&](const Counts& fragment, const Counts& loss, double mz, double ppm, int twiceRdb,
              bool radical) {
            const double massTerm = settings.error.MassTerm(ppm, mz, range);
            const double radicalTerm = radical ? std::log(kRadicalOdds) : 0.0;
            // The loss term is never above 0: for the score alone, or
            // with the best explanation alone, an explanation that
            // cannot beat the best so far even without it needs no
            // parent.
            if ((!annotation || bestOnly) && peak.weight * (massTerm + size + radicalTerm) <= best)
              return;
            const double fragmentMass = Mass(fragment);
            // The best parent: the loss from it scores highest.
            double edge = -std::numeric_limits<double>::infinity();
            const Node* parent = nullptr;
            for (const Node& p : placed) {
              // The precursor is exempt from the mass test, so a peak of the unfragmented ion can
              // hang from it with an empty loss.
              const bool root = &p == &placed.front();
              // Other parents must be strictly heavier, so a fragment never hangs from another of
              // the same mass.
              if (!root && !(p.mass > fragmentMass)) continue;
              if (!Holds(p.counts, fragment)) continue;
              Counts step{};
              for (int i = 0; i < n(); ++i)
                step[static_cast<size_t>(i)] =
                    p.counts[static_cast<size_t>(i)] - fragment[static_cast<size_t>(i)];
              const double e = kLossPerDalton * std::max(0.0, p.mass - fragmentMass) +
                               (CarbonOnly(step) ? std::log(kImplausibleLossOdds) : 0.0);
              // On a tie the parent placed first stays.
              if (e > edge) {
                edge = e;
                parent = &p;
              }
            }
            if (!parent) return;
            // The weight applies to the sum, so a weak peak moves the score little whether it is
            // explained well or badly.
            const double term = peak.weight * (massTerm + size + radicalTerm + edge);
            const bool better = term > best;
            if (better) {
              best = term;
              any = true;
              bestPpm = ppm;
              bestMz = mz;
              bestSize = peak.weight * size;
              bestRadical = peak.weight * radicalTerm;
              bestLoss = peak.weight * edge;
              chosen = {fragment, fragmentMass};
            }
            // With all explanations wanted, those that score below noise are listed too; the
            // explained flag tells whether one of them was chosen.
            if (annotation && (!bestOnly || better)) {
              if (bestOnly) annotation->explanations.clear();
              // The step is the loss from the parent in the tree, while loss is counted from the
              // precursor; the two are equal when the precursor is the parent.
              Counts step{};
              for (int i = 0; i < n(); ++i)
                step[static_cast<size_t>(i)] =
                    parent->counts[static_cast<size_t>(i)] - fragment[static_cast<size_t>(i)];
              FragmentExplanation e;
              e.fragment = CompositionOf(fragment);
              e.loss = CompositionOf(loss);
              e.parentLoss = CompositionOf(step);
              e.mz = mz;
              e.ppm = ppm;
              e.rdb = twiceRdb / 2.0;
              e.radical = radical;
              e.implausibleLoss = CarbonOnly(step);
              e.score = term;
              annotation->explanations.push_back(std::move(e));
            }
          });
      // The mass part is not added here: the chosen fits are collected and scored together after
      // the loop. The fragment is placed only now, so the explanations of one peak cannot be each
      // other's parents.
      if (any) {
        fits.push_back({peak.weight, bestPpm, bestMz});
        score.size += bestSize;
        score.radical += bestRadical;
        score.loss += bestLoss;
        ++score.explainedPeaks;
        explained += peak.intensity;
        placed.push_back(chosen);
      } else {
        score.noise += noise * peak.weight;
      }
      if (annotation) {
        annotation->explained = any;
        // Fragments that are not radicals come first whatever their score, so the first entry need
        // not be the one the score used.
        std::stable_sort(annotation->explanations.begin(), annotation->explanations.end(),
                         [](const FragmentExplanation& x, const FragmentExplanation& y) {
                           if (x.radical != y.radical) return !x.radical;
                           return x.score > y.score;
                         });
      }
    }
    // The explanations were chosen with s = t / 2; the mass part is the
    // spectrum's likelihood averaged over the error's scales (0 for none).
    if (!fits.empty()) score.mass = settings.error.ScaledMassTerm(fits, range);
    // Crowded peaks are not among these, so they count neither as explained nor as noise.
    score.peaks = static_cast<int>(peaks.size());
    score.explainedIntensity = total > 0.0 ? 100.0 * explained / total : 0.0;
    return score;
  }
};

PreparedFragments::PreparedFragments(const std::vector<Centroid>& peaks, const Composition& bound,
                                     double precursorLow, double precursorHigh, int charge,
                                     const MsmsSettings& settings)
    : data_(std::make_unique<Data>()) {
  Data& d = *data_;
  d.settings = settings;
  // Written as a negated comparison so that NaN also falls back to the default.
  if (!(d.settings.error.accuracyPpm > 0.0) || !std::isfinite(d.settings.error.accuracyPpm)) {
    d.settings.error.accuracyPpm = kDefaultMsmsAccuracyPpm;
  }
  if (!(d.settings.error.accuracyMda >= 0.0) || !std::isfinite(d.settings.error.accuracyMda)) {
    d.settings.error.accuracyMda = kDefaultMsmsAccuracyMda;
  }
  // Every mass here is divided or multiplied by the number of charges, so 0 cannot be worked with.
  if (charge == 0) {
    throw std::invalid_argument("a precursor of charge 0 has no fragment spectrum");
  }
  d.charge = charge;
  d.precursorLow = precursorLow;
  d.precursorHigh = precursorHigh;
  for (const FormulaPart& p : bound) {
    if (p.count <= 0) continue;
    auto same = std::find_if(d.elements.begin(), d.elements.end(),
                             [&](const FormulaPart& q) { return q.symbol == p.symbol; });
    // The bound is an upper limit per element, so a repeated symbol keeps its largest count
    // instead of the sum.
    if (same != d.elements.end()) {
      same->count = std::max(same->count, p.count);
    } else if (d.elements.size() < static_cast<size_t>(kMaxElements)) {
      d.elements.push_back(p);
    }
  }
  // Plain carbon only: "[13]C" is an entry of its own, and losing it does not count as a loss of
  // carbon alone.
  for (int i = 0; i < d.n(); ++i)
    if (ElementOfSymbol(d.elements[static_cast<size_t>(i)].symbol) == "C" &&
        d.elements[static_cast<size_t>(i)].symbol == "C")
      d.carbon = i;

  // The peaks read: finite, intensity above 0, at or below the precursor;
  // the most intense maxPeaks of them.
  const double limit = precursorHigh + d.settings.error.Tolerance(precursorHigh);
  std::vector<Centroid> kept;
  for (const Centroid& c : peaks) {
    if (!std::isfinite(c.mz) || !std::isfinite(c.intensity) || !(c.mz > 0.0) ||
        !(c.intensity > 0.0)) {
      ++d.dropped;
    } else if (c.mz > limit) {
      ++d.above;
    } else {
      kept.push_back(c);
    }
  }
  // A negative limit is read as 0, which keeps no peaks.
  const size_t most = static_cast<size_t>(std::max(0, d.settings.maxPeaks));
  if (kept.size() > most) {
    std::nth_element(
        kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(most), kept.end(),
        [](const Centroid& x, const Centroid& y) { return x.intensity > y.intensity; });
    d.dropped += static_cast<int>(kept.size() - most);
    kept.resize(most);
  }
  // ScoreOf walks this order from the end and needs it ascending; selecting the most intense peaks
  // above left them unordered.
  std::sort(kept.begin(), kept.end(),
            [](const Centroid& x, const Centroid& y) { return x.mz < y.mz; });
  double highest = 0.0;
  for (const Centroid& c : kept) highest = std::max(highest, c.intensity);
  for (const Centroid& c : kept) {
    PeakRecord r;
    r.mz = c.mz;
    r.intensity = c.intensity;
    // The most intense peak weighs 1 and the others less. With no peaks kept, highest is 0 but the
    // loop does not run.
    r.weight = std::pow(c.intensity / highest, kIntensityExponent);
    if (d.n() > 0 && !d.Search(r)) {
      ++d.crowded;
      continue;
    }
    d.peaks.push_back(std::move(r));
  }
}

// These stand here because Data is complete only in this source. A moved-from object has no data,
// and its other methods must not be called.
PreparedFragments::~PreparedFragments() = default;
PreparedFragments::PreparedFragments(PreparedFragments&&) noexcept = default;
PreparedFragments& PreparedFragments::operator=(PreparedFragments&&) noexcept = default;

int PreparedFragments::Charge() const {
  return data_->charge;
}
const MsmsSettings& PreparedFragments::Settings() const {
  return data_->settings;
}

FragmentAnnotation PreparedFragments::Annotate(const Composition& precursorIon,
                                               Detail detail) const {
  const Data& d = *data_;
  Counts counts;
  const double precursorMz = IonMzOf(precursorIon, d.charge);
  // A candidate is scored from the shared searches only if its atoms fit the bound and its m/z
  // lies in the range they were made for.
  if (!d.Map(precursorIon, counts) || precursorMz < d.precursorLow ||
      precursorMz > d.precursorHigh) {
    // Beyond the shared searches: this candidate's own.
    std::vector<Centroid> peaks;
    for (const PeakRecord& p : d.peaks) peaks.push_back({p.mz, p.intensity});
    // Bound and range are the candidate's own, which lets the inner call go on to ScoreOf. The
    // peaks passed have already been filtered, so the earlier counts are brought in afterwards.
    PreparedFragments own(peaks, precursorIon, precursorMz, precursorMz, d.charge, d.settings);
    FragmentAnnotation a = own.Annotate(precursorIon, detail);
    a.above += d.above;
    a.dropped += d.dropped;
    a.crowded = std::max(a.crowded, d.crowded);
    return a;
  }
  FragmentAnnotation a;
  // Detail decides how much is recorded, not how peaks are scored: None passes no list, Best keeps
  // the chosen explanation, and anything else keeps them all.
  a.score = d.ScoreOf(counts, detail == Detail::None ? nullptr : &a.peaks, detail == Detail::Best);
  a.above = d.above;
  a.dropped = d.dropped;
  a.crowded = d.crowded;
  return a;
}

MsmsScore PreparedFragments::Score(const Composition& precursorIon) const {
  return Annotate(precursorIon, Detail::None).score;
}

FragmentAnnotation AnnotateFragments(const Composition& precursorIon, int charge,
                                     const std::vector<Centroid>& peaks,
                                     const MsmsSettings& settings) {
  // A charge of 0 is left for the constructor to refuse with its exception.
  const double mz = charge == 0 ? 0.0 : IonMzOf(precursorIon, charge);
  // For a single candidate the precursor range shrinks to one point, which makes the loss windows
  // as narrow as the tolerance allows.
  PreparedFragments prepared(peaks, precursorIon, mz, mz, charge, settings);
  return prepared.Annotate(precursorIon);
}

FragmentAnnotation AnnotateIonFragments(const Composition& molecule, const ResolvedIonType& ion,
                                        const IonAtoms& atoms, const std::vector<Centroid>& peaks,
                                        const MsmsSettings& settings) {
  // The fragments are subformulas of the ion, not of the molecule, so the ion's composition is
  // built first and its charge goes along with it.
  return AnnotateFragments(IonComposition(molecule, ion.molecules, atoms), ion.charge, peaks,
                           settings);
}

}  // namespace quorva
