#include "chem/fragment_annotation.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <stdexcept>

#include "engine/search.h"
#include "engine/slots.h"

namespace quorva {

const char kMsmsScoreHelp[] =
    "The MS/MS score is the log-likelihood of the fragment spectrum for the\n"
    "candidate: each peak (the 60 most intense at or below the precursor m/z R) is\n"
    "explained by a subformula of the candidate's precursor ion within the MS/MS\n"
    "accuracy a (ppm), fragment ion RDB >= -0.5 and neutral loss RDB >= 0, or is\n"
    "noise. With w = sqrt(intensity / highest), s = a / 2 and m the fragment's m/z,\n"
    "a peak's best explanation scores w x (ln(R / (s x 1e-6 x m sqrt(2 pi))) -\n"
    "0.5 (ppm / s)^2) for its mass, -w x ln K for the candidate's number of\n"
    "subformulas (K = product of (count + 1) over its elements), w x ln 0.1 for a\n"
    "radical fragment ion and w x ln 0.1 for a loss of carbon alone; a peak nothing\n"
    "explains better scores w x ln 0.1 as noise; each rule of chemistry the\n"
    "molecule fails (SENIOR, element ratios, nitrogen rule) adds ln 0.01 once.\n"
    "The MS/MS score is the sum; it adds to the isotope (or mass) score.\n";

double MsmsErrorModel::MassTerm(double ppm, double mz, double range) const {
  const double s = SigmaPpm();
  const double z = ppm / s;
  return std::log(range / (s * 1e-6 * mz * std::sqrt(2.0 * std::numbers::pi))) - 0.5 * z * z;
}



double RulesTerm(const std::vector<RuleCheck>& rules) {
  int failed = 0;
  for (const RuleCheck& rule : rules) failed += rule.pass ? 0 : 1;
  return failed * std::log(kFailedRuleOdds);
}

double IonMzOf(const Composition& ion, int charge) {
  double sum = 0.0;
  for (const FormulaPart& p : ion) sum += static_cast<double>(p.count) * p.exactMass;
  sum -= kElectronMass * charge;
  return charge == 0 ? sum : sum / std::abs(charge);
}

double RdbOf(const Composition& composition) {
  double s = 0.0;
  for (const FormulaPart& p : composition) s += static_cast<double>(p.count) * p.rdbFactor;
  return 1.0 + s / 2.0;
}

namespace {

constexpr int kMaxElements = kSlotCount;

using Counts = std::array<int32_t, kMaxElements>;

struct Decomposition {
  Counts counts{};
  double mass = 0.0;  // fragment side: the ion's mass (sum less z electrons); loss side: the loss's
};

struct PeakRecord {
  double mz = 0.0;
  double intensity = 0.0;
  double weight = 0.0;
  bool lossSide = false;
  std::vector<Decomposition> decompositions;
};

class Collector : public SearchObserver {
 public:
  explicit Collector(std::vector<Decomposition>& out, int n) : out_(out), n_(n) {}
  bool ShouldStop() override { return crowded; }
  bool crowded = false;
  void HitFound(int64_t, const CompositionHit& hit) override {
    if (out_.size() >= static_cast<size_t>(kMaxSubformulasPerPeak)) {
      crowded = true;
      return;
    }
    Decomposition d;
    for (int i = 0; i < n_; ++i) d.counts[static_cast<size_t>(i)] = hit.counts[static_cast<size_t>(i)];
    d.mass = hit.calcMass;
    out_.push_back(d);
  }

 private:
  std::vector<Decomposition>& out_;
  int n_;
};

}  // namespace

struct PreparedFragments::Data {
  MsmsSettings settings;
  int charge = 1;
  Composition elements;  // the element space, with the bound's counts
  int carbon = -1;       // index of carbon in the element space
  std::vector<PeakRecord> peaks;  // by m/z
  int above = 0;
  int dropped = 0;
  int crowded = 0;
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
      if (at < 0 || p.count > elements[static_cast<size_t>(at)].count) return false;
      counts[static_cast<size_t>(at)] += static_cast<int32_t>(p.count);
    }
    return true;
  }

  int TwiceRdb(const Counts& c) const {
    int64_t s = 2;
    for (int i = 0; i < n(); ++i)
      s += int64_t{c[static_cast<size_t>(i)]} *
           static_cast<int64_t>(elements[static_cast<size_t>(i)].rdbFactor);
    return static_cast<int>(s);
  }
  double Mass(const Counts& c) const {
    double s = 0.0;
    for (int i = 0; i < n(); ++i)
      if (c[static_cast<size_t>(i)] != 0)
        s += static_cast<double>(c[static_cast<size_t>(i)]) * elements[static_cast<size_t>(i)].exactMass;
    return s;
  }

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
    const double a = settings.error.accuracyPpm * 1e-6 * 1.01;  // a little wider; checked exactly later
    const int absZ = std::abs(charge);
    const double ionMass = peak.mz * absZ;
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
    SearchParameters params;
    params.slotCount = n();
    params.hitFormulaText = false;
    params.threads = 1;
    MassWindow window;
    peak.lossSide = ionMass > precursorMid / 2.0;
    if (!peak.lossSide) {
      params.charge = charge;
      params.minRdb = -0.5;
      window = {ionMass * (1.0 - a), ionMass * (1.0 + a)};
    } else {
      params.charge = 0.0;
      params.minRdb = 0.0;
      window = {precursorLow * absZ - ionMass * (1.0 + a), precursorHigh * absZ - ionMass * (1.0 - a)};
      if (window.upper < 0.0) return true;
    }
    params.measuredMass = 0.5 * (window.lower + window.upper);
    params.toleranceMmu = 0.5 * (window.upper - window.lower) * kMmuPerU;
    Collector collector(peak.decompositions, n());
    RunCompositionSearchInWindow(table, params, window, collector);
    if (collector.crowded) {
      peak.decompositions.clear();
      peak.decompositions.shrink_to_fit();
      return false;
    }
    if (peak.lossSide && window.lower <= 0.0 && window.upper >= 0.0) {
      const bool hasEmpty = std::any_of(peak.decompositions.begin(), peak.decompositions.end(),
                                        [](const Decomposition& d) { return d.mass == 0.0; });
      if (!hasEmpty) peak.decompositions.push_back(Decomposition{});
    }
    return true;
  }

  // The explanations of one peak for the candidate, calling take(explanation
  // parts) for each within the accuracy.
  template <class Take>
  void Explain(const PeakRecord& peak, const Counts& ion, double ionMass, double size,
               Take take) const {
    const double range = ionMass / std::abs(charge);
    const int absZ = std::abs(charge);
    const int ionParity = TwiceRdb(ion) & 1;
    const double a = settings.error.accuracyPpm;
    Counts fragment{}, loss{};
    for (const Decomposition& d : peak.decompositions) {
      bool fits = true;
      for (int i = 0; i < n() && fits; ++i) fits = d.counts[static_cast<size_t>(i)] <= ion[static_cast<size_t>(i)];
      if (!fits) continue;
      double fragmentMz;
      if (peak.lossSide) {
        loss = d.counts;
        for (int i = 0; i < n(); ++i)
          fragment[static_cast<size_t>(i)] = ion[static_cast<size_t>(i)] - loss[static_cast<size_t>(i)];
        fragmentMz = (ionMass - d.mass) / absZ;
      } else {
        fragment = d.counts;
        for (int i = 0; i < n(); ++i)
          loss[static_cast<size_t>(i)] = ion[static_cast<size_t>(i)] - fragment[static_cast<size_t>(i)];
        fragmentMz = d.mass / absZ;
      }
      if (!(fragmentMz > 0.0)) continue;
      const double ppm = (peak.mz - fragmentMz) / fragmentMz * 1e6;
      if (!(std::abs(ppm) <= a)) continue;
      const int fragmentTwice = TwiceRdb(fragment);
      if (fragmentTwice < -1) continue;
      const int lossTwice = TwiceRdb(loss);
      if (lossTwice < 0) continue;
      bool lossEmpty = true, carbonOnly = true;
      for (int i = 0; i < n(); ++i) {
        if (loss[static_cast<size_t>(i)] == 0) continue;
        lossEmpty = false;
        if (i != carbon) carbonOnly = false;
      }
      const bool implausible = !lossEmpty && carbonOnly;
      const bool radical = (fragmentTwice & 1) != ionParity;
      const double term = peak.weight * (settings.error.MassTerm(ppm, fragmentMz, range) + size +
                                         (radical ? std::log(kRadicalOdds) : 0.0) +
                                         (implausible ? std::log(kImplausibleLossOdds) : 0.0));
      take(fragment, loss, fragmentMz, ppm, fragmentTwice, radical, implausible, term);
    }
  }

  MsmsScore ScoreOf(const Counts& ion, std::vector<PeakAnnotation>* annotations,
                    bool bestOnly) const {
    MsmsScore score;
    const double ionMass = Mass(ion) - kElectronMass * charge;
    const double noise = std::log(kNoiseRate);
    double size = 0.0;
    for (int i = 0; i < n(); ++i) size -= std::log(ion[static_cast<size_t>(i)] + 1.0);
    const double range = ionMass / std::abs(charge);
    double total = 0.0, explained = 0.0;
    for (const PeakRecord& peak : peaks) {
      total += peak.intensity;
      double best = noise * peak.weight;
      double bestMass = 0.0, bestSize = 0.0, bestRadical = 0.0, bestLoss = 0.0;
      bool any = false;
      PeakAnnotation* annotation = nullptr;
      if (annotations) {
        annotations->push_back({peak.mz, peak.intensity, peak.weight, {}, false});
        annotation = &annotations->back();
      }
      Explain(peak, ion, ionMass, size,
              [&](const Counts& fragment, const Counts& loss, double mz, double ppm, int twiceRdb,
                  bool radical, bool implausible, double term) {
                const bool better = term > best;
                if (better) {
                  best = term;
                  any = true;
                  bestMass = peak.weight * settings.error.MassTerm(ppm, mz, range);
                  bestSize = peak.weight * size;
                  bestRadical = radical ? peak.weight * std::log(kRadicalOdds) : 0.0;
                  bestLoss = implausible ? peak.weight * std::log(kImplausibleLossOdds) : 0.0;
                }
                if (annotation && (!bestOnly || better)) {
                  if (bestOnly) annotation->explanations.clear();
                  FragmentExplanation e;
                  e.fragment = CompositionOf(fragment);
                  e.loss = CompositionOf(loss);
                  e.mz = mz;
                  e.ppm = ppm;
                  e.rdb = twiceRdb / 2.0;
                  e.radical = radical;
                  e.implausibleLoss = implausible;
                  e.score = term;
                  annotation->explanations.push_back(std::move(e));
                }
              });
      if (any) {
        score.mass += bestMass;
        score.size += bestSize;
        score.radical += bestRadical;
        score.loss += bestLoss;
        ++score.explainedPeaks;
        explained += peak.intensity;
      } else {
        score.noise += noise * peak.weight;
      }
      if (annotation) {
        annotation->explained = any;
        std::stable_sort(annotation->explanations.begin(), annotation->explanations.end(),
                         [](const FragmentExplanation& x, const FragmentExplanation& y) {
                           if (x.radical != y.radical) return !x.radical;
                           return x.score > y.score;
                         });
      }
    }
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
  if (!(d.settings.error.accuracyPpm > 0.0) || !std::isfinite(d.settings.error.accuracyPpm)) {
    d.settings.error.accuracyPpm = kDefaultMsmsAccuracyPpm;
  }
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
    if (same != d.elements.end()) {
      same->count = std::max(same->count, p.count);
    } else if (d.elements.size() < static_cast<size_t>(kMaxElements)) {
      d.elements.push_back(p);
    }
  }
  for (int i = 0; i < d.n(); ++i)
    if (ElementOfSymbol(d.elements[static_cast<size_t>(i)].symbol) == "C" &&
        d.elements[static_cast<size_t>(i)].symbol == "C")
      d.carbon = i;

  // The peaks read: finite, intensity above 0, at or below the precursor;
  // the most intense maxPeaks of them.
  const double limit = precursorHigh * (1.0 + d.settings.error.accuracyPpm * 1e-6);
  std::vector<Centroid> kept;
  for (const Centroid& c : peaks) {
    if (!std::isfinite(c.mz) || !std::isfinite(c.intensity) || !(c.mz > 0.0) || !(c.intensity > 0.0)) {
      ++d.dropped;
    } else if (c.mz > limit) {
      ++d.above;
    } else {
      kept.push_back(c);
    }
  }
  const size_t most = static_cast<size_t>(std::max(0, d.settings.maxPeaks));
  if (kept.size() > most) {
    std::nth_element(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(most), kept.end(),
                     [](const Centroid& x, const Centroid& y) { return x.intensity > y.intensity; });
    d.dropped += static_cast<int>(kept.size() - most);
    kept.resize(most);
  }
  std::sort(kept.begin(), kept.end(), [](const Centroid& x, const Centroid& y) { return x.mz < y.mz; });
  double highest = 0.0;
  for (const Centroid& c : kept) highest = std::max(highest, c.intensity);
  for (const Centroid& c : kept) {
    PeakRecord r;
    r.mz = c.mz;
    r.intensity = c.intensity;
    r.weight = std::pow(c.intensity / highest, kIntensityExponent);
    if (d.n() > 0 && !d.Search(r)) {
      ++d.crowded;
      continue;
    }
    d.peaks.push_back(std::move(r));
  }
}

PreparedFragments::~PreparedFragments() = default;
PreparedFragments::PreparedFragments(PreparedFragments&&) noexcept = default;
PreparedFragments& PreparedFragments::operator=(PreparedFragments&&) noexcept = default;

int PreparedFragments::Charge() const { return data_->charge; }
const MsmsSettings& PreparedFragments::Settings() const { return data_->settings; }

FragmentAnnotation PreparedFragments::Annotate(const Composition& precursorIon,
                                               Detail detail) const {
  const Data& d = *data_;
  Counts counts;
  const double precursorMz = IonMzOf(precursorIon, d.charge);
  if (!d.Map(precursorIon, counts) || precursorMz < d.precursorLow ||
      precursorMz > d.precursorHigh) {
    // Beyond the shared searches: this candidate's own.
    std::vector<Centroid> peaks;
    for (const PeakRecord& p : d.peaks) peaks.push_back({p.mz, p.intensity});
    PreparedFragments own(peaks, precursorIon, precursorMz, precursorMz, d.charge, d.settings);
    FragmentAnnotation a = own.Annotate(precursorIon, detail);
    a.above += d.above;
    a.dropped += d.dropped;
    a.crowded = std::max(a.crowded, d.crowded);
    return a;
  }
  FragmentAnnotation a;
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
                                     const std::vector<Centroid>& peaks, const MsmsSettings& settings) {
  const double mz = charge == 0 ? 0.0 : IonMzOf(precursorIon, charge);
  PreparedFragments prepared(peaks, precursorIon, mz, mz, charge, settings);
  return prepared.Annotate(precursorIon);
}

FragmentAnnotation AnnotateIonFragments(const Composition& molecule, const ResolvedIonType& ion,
                                        const IonAtoms& atoms, const std::vector<Centroid>& peaks,
                                        const MsmsSettings& settings) {
  return AnnotateFragments(IonComposition(molecule, ion.molecules, atoms), ion.charge, peaks,
                           settings);
}

}  // namespace quorva
