#include "spectra/spectrum_rank.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <future>
#include <limits>
#include <map>
#include <system_error>
#include <thread>

#include "chem/composition.h"
#include "chem/hit_facts.h"
#include "engine/ion_report.h"
#include "engine/ion_types.h"
#include "engine/textconv.h"

namespace quorva {

MeasuredSpectrum Ms1Tracker::Take(Spectrum spectrum) {
  MeasuredSpectrum out;
  if (spectrum.msLevel == 1) {
    auto kept = std::make_shared<Spectrum>();
    kept->index = spectrum.index;
    kept->mz = std::move(spectrum.mz);
    kept->intensity = std::move(spectrum.intensity);
    lastMs1_ = std::move(kept);
    out.spectrum = std::move(spectrum);
    return out;
  }
  out.ms1Before = lastMs1_ != nullptr;
  if (lastMs1_ && spectrum.precursorMz) {
    out.pattern = FindPrecursorPattern(lastMs1_->mz, lastMs1_->intensity, *spectrum.precursorMz,
                                       spectrum.charge.value_or(1), windowPpm_);
  }
  out.spectrum = std::move(spectrum);
  return out;
}

namespace {

// A hit's candidate kept while the search runs: the best `top` by score, and
// the log of the sum of exp(score) of all, for the shares.
class CandidateSink : public MassRowSink {
 public:
  CandidateSink(const SpectrumRanker& ranker, const MassSearch& search,
                const ElementSlotTable& slots, const std::vector<IonAtoms>& atoms,
                const HitContext& context, const PreparedPattern* measured,
                const std::vector<Centroid>* fragments, double precursorMz, size_t top,
                const std::function<bool()>& stop)
      : search_(search),
        slots_(slots),
        atoms_(atoms),
        context_(context),
        measured_(measured),
        fragments_(fragments),
        msms_(ranker.Settings().msms),
        precursorMz_(precursorMz),
        everyCore_(ranker.Settings().scoreOnEveryCore),
        top_(top),
        stop_(stop) {}

  void IonTypeStarted(size_t ion) override { ion_ = ion; }
  void NoMatches(const ResultRow&) override {}
  bool ShouldStop() override { return stop_ && stop_(); }

  void Hit(const ResultRow& row, double calcMass) override {
    std::optional<Composition> molecule =
        ParseHitFormula(row[0], slots_, VisitedSlotCount(context_.params));
    if (!molecule) return;
    ++count_;
    if (fragments_ || !everyCore_) {
      // With the fragments, one after another: their prepared searches are
      // made as the ion types come.
      const ResolvedIonType& type = search_.Ions().types[ion_];
      RankedCandidate c = IsotopeScored(*molecule, ion_, calcMass);
      if (fragments_) {
        const Composition ion = IonComposition(*molecule, type.molecules, atoms_[ion_]);
        c.msms = FragmentsOf(type).Score(ion);
        // The rules of chemistry judged on M, as a row of quorva-cli --msms has them.
        c.msms->rules = RulesTerm(ComputeHitFacts(*molecule, calcMass, calcMass, 0.0).rules);
        c.msms->prior = MoleculePrior(*molecule);
      }
      Keep(std::move(c), *molecule);
      return;
    }
    // Without them each candidate's score is its own: a precursor's many
    // candidates are scored in chunks on every core, and kept in the order
    // they were found, so that the ranking is the same as one by one.
    chunk_.push_back({std::move(*molecule), ion_, calcMass});
    if (chunk_.size() >= kChunk) Dispatch();
  }

  std::vector<RankedCandidate> Best() {
    while (!inflight_.empty()) FoldFront();
    for (const Pending& p : chunk_) Keep(IsotopeScored(p.molecule, p.ion, p.calcMass), p.molecule);
    chunk_.clear();
    for (RankedCandidate& c : best_) {
      const double t = c.Total();
      c.share = std::isfinite(t) && std::isfinite(logSum_) ? 100.0 * std::exp(t - logSum_) : 0.0;
    }
    return std::move(best_);
  }
  int64_t Count() const { return count_; }

 private:
  static bool Better(double total, const RankedCandidate& than) { return total > than.Total(); }

  // A candidate found and not yet scored.
  struct Pending {
    Composition molecule;
    size_t ion = 0;
    double calcMass = 0.0;
  };
  static constexpr size_t kChunk = 2048;

  // The isotope score as the isotope window's ExplainIonHit gives it, less
  // the facts and rules the ranking does not show: the pattern of the ion
  // (k x M with the ion type's atoms) scored against the measured one, else
  // the mass alone; and the electron parity's prior. Depends on nothing but
  // its arguments: safe on several threads at once.
  RankedCandidate IsotopeScored(const Composition& molecule, size_t ionIndex,
                                double calcMass) const {
    const ResolvedIonType& type = search_.Ions().types[ionIndex];
    RankedCandidate c;
    c.ion = type.name;
    c.mz = calcMass;
    c.deviationPpm = DeviationPpm(precursorMz_, calcMass);
    const Composition ion = IonComposition(molecule, type.molecules, atoms_[ionIndex]);
    bool scored = false;
    if (measured_) {
      const IsotopePattern pattern =
          ComputeCandidatePattern(*context_.isotopes, ion, type.charge, context_.resolvingPower,
                                  context_.params.electronMass, context_.fineStructureThreshold);
      if (!pattern.centroids.empty()) {
        c.score = measured_->Score(pattern.centroids);
        scored = true;
      }
    }
    if (!scored)
      c.score = MassOnlyScore((precursorMz_ - calcMass) / calcMass * 1e6, context_.score);
    c.score.prior =
        context_.score.evenElectron && ElectronParityOf(ion, type.charge) == ElectronParity::Odd
            ? kOddElectronPrior
            : 0.0;
    return c;
  }

  // A scored candidate into the sum of all and, if it is among them, the best.
  void Keep(RankedCandidate c, const Composition& molecule) {
    const double total = c.Total();
    if (std::isfinite(total)) {
      if (logSum_ == -std::numeric_limits<double>::infinity()) {
        logSum_ = total;
      } else {
        const double hi = std::max(logSum_, total), lo = std::min(logSum_, total);
        logSum_ = hi + std::log1p(std::exp(lo - hi));
      }
    }
    if (best_.size() < top_ || Better(total, best_.back())) {
      c.formula = HillFormula(molecule);
      auto at = std::upper_bound(best_.begin(), best_.end(), total,
                                 [](double t, const RankedCandidate& b) { return t > b.Total(); });
      best_.insert(at, std::move(c));
      if (best_.size() > top_) best_.pop_back();
    }
  }

  // A full chunk scored on a thread of its own; at most one a core at once.
  struct Inflight {
    std::vector<Pending> chunk;
    std::future<std::vector<RankedCandidate>> scores;
  };
  void Dispatch() {
    auto job = std::make_unique<Inflight>();
    job->chunk = std::move(chunk_);
    chunk_.clear();
    const std::vector<Pending>* chunk = &job->chunk;
    const auto score = [this, chunk] {
      std::vector<RankedCandidate> scored;
      scored.reserve(chunk->size());
      for (const Pending& p : *chunk)
        scored.push_back(IsotopeScored(p.molecule, p.ion, p.calcMass));
      return scored;
    };
    try {
      job->scores = std::async(std::launch::async, score);
    } catch (const std::system_error&) {
      // No thread to be had: the chunk is scored here when its turn comes.
      job->scores = std::async(std::launch::deferred, score);
    }
    inflight_.push_back(std::move(job));
    const size_t cores = std::max(1u, std::thread::hardware_concurrency());
    while (inflight_.size() > cores) FoldFront();
  }
  void FoldFront() {
    std::unique_ptr<Inflight> job = std::move(inflight_.front());
    inflight_.pop_front();
    std::vector<RankedCandidate> scored = job->scores.get();
    for (size_t i = 0; i < scored.size(); ++i) Keep(std::move(scored[i]), job->chunk[i].molecule);
  }

  // The fragment peaks made ready for the candidates of one ion type: their
  // subformula searches bounded by the slots' largest counts as that ion.
  const PreparedFragments& FragmentsOf(const ResolvedIonType& type) {
    std::unique_ptr<PreparedFragments>& prepared = fragmentsByIon_[ion_];
    if (!prepared) {
      std::array<int32_t, kSlotCount> most{};
      for (int i = 0; i < kSlotCount; ++i) {
        most[static_cast<size_t>(i)] = std::max(0, slots_[i].maxCount);
      }
      const Composition bound =
          IonComposition(CompositionOfCounts(most, slots_, VisitedSlotCount(context_.params)),
                         type.molecules, atoms_[ion_]);
      // The candidates' m/z lie within the tolerance of the measured one, as
      // mmu or as ppm (the larger of the two readings of the number).
      const double t = context_.params.toleranceMmu;
      const double z = std::abs(type.charge);
      const double half = std::max(t / kMmuPerU, t * 1e-6 * precursorMz_ * z) / z;
      prepared = std::make_unique<PreparedFragments>(*fragments_, bound, precursorMz_ - half,
                                                     precursorMz_ + half, type.charge, msms_);
    }
    return *prepared;
  }

  const MassSearch& search_;
  const ElementSlotTable& slots_;
  const std::vector<IonAtoms>& atoms_;
  const HitContext& context_;
  const PreparedPattern* measured_;
  const std::vector<Centroid>* fragments_;
  const MsmsSettings& msms_;
  std::map<size_t, std::unique_ptr<PreparedFragments>> fragmentsByIon_;
  double precursorMz_;
  bool everyCore_;
  size_t top_;
  const std::function<bool()>& stop_;
  size_t ion_ = 0;
  int64_t count_ = 0;
  double logSum_ = -std::numeric_limits<double>::infinity();
  std::vector<RankedCandidate> best_;
  std::vector<Pending> chunk_;
  // Declared last, destroyed first: a chunk still scored when the search
  // ends early is waited for before what it reads goes.
  std::deque<std::unique_ptr<Inflight>> inflight_;
};

// Counts a search's hits up to a limit, and stops the search past it.
class CountingSink : public MassRowSink {
 public:
  CountingSink(int64_t limit, const std::function<bool()>& stop) : limit_(limit), stop_(stop) {}
  void Hit(const ResultRow&, double) override { ++count_; }
  void NoMatches(const ResultRow&) override {}
  bool ShouldStop() override { return count_ > limit_ || (stop_ && stop_()); }
  bool Beyond() const { return count_ > limit_; }

 private:
  int64_t limit_;
  const std::function<bool()>& stop_;
  int64_t count_ = 0;
};

void AddNote(std::string& note, const std::string& text) {
  if (!note.empty()) note += "; ";
  note += text;
}

}  // namespace

SpectrumRanker::SpectrumRanker(const MassSearch& search, const ElementSlotTable& slots,
                               const std::vector<ElementRecord>& records,
                               SpectrumRankSettings settings, std::optional<std::string> ionList)
    : search_(search),
      slots_(slots),
      settings_(settings),
      ionList_(std::move(ionList)),
      isotopes_(std::make_unique<IsotopeTable>(records)) {
  for (const IonType& type : search.Ions().table) atoms_.push_back(IonAtomsOf(type, records));
}

SpectrumRanker::~SpectrumRanker() = default;

std::optional<std::string> SpectrumRanker::IonTypesFor(const Spectrum& spectrum,
                                                       std::string& list) const {
  const std::vector<IonType>& table = search_.Ions().table;
  const int charge = spectrum.charge.value_or(0);
  std::string source;
  if (!spectrum.adduct.empty()) {
    list = spectrum.adduct;
    source = "ADDUCT '" + spectrum.adduct + "'";
  } else if (ionList_) {
    list = *ionList_;
    source = "--ion " + *ionList_;
  } else {
    const bool negative = spectrum.polarity == Polarity::Negative;
    if (!negative && charge <= 1) {
      list = "[M+H]+";
    } else if (!negative && charge == 2) {
      list = "[M+2H]2+";
    } else if (negative && charge <= 1) {
      list = "[M-H]-";
    } else {
      return "charge " + std::to_string(charge) + ": no default ion type; name it with --ion";
    }
    source = list;
  }
  std::vector<size_t> chosen;
  if (auto error = SelectIonTypes(list, table, chosen)) return source + ": " + *error;
  std::string kept;
  for (const size_t i : chosen) {
    const IonType& t = table[i];
    if (spectrum.charge && charge != std::abs(t.charge)) continue;
    if (spectrum.polarity == Polarity::Positive && t.charge < 0) continue;
    if (spectrum.polarity == Polarity::Negative && t.charge > 0) continue;
    if (i < search_.Ions().problems.size() && !search_.Ions().problems[i].empty()) {
      return t.name + ": " + search_.Ions().problems[i];
    }
    if (!kept.empty()) kept += ',';
    kept += t.name;
  }
  if (kept.empty()) {
    return "no ion type of " + source + " fits the spectrum's charge" +
           (spectrum.charge ? " " + std::to_string(charge) : std::string()) +
           (spectrum.polarity == Polarity::Negative   ? " (negative)"
            : spectrum.polarity == Polarity::Positive ? " (positive)"
                                                      : "");
  }
  list = kept;
  return std::nullopt;
}

SpectrumRanking SpectrumRanker::Rank(const MeasuredSpectrum& measured,
                                     const std::function<bool()>& stop) const {
  SpectrumRanking out;
  const Spectrum& s = measured.spectrum;
  if (measured.readFault) {
    out.note = "cannot be read: " + *measured.readFault;
    return out;
  }
  if (!s.precursorMz) {
    out.note = "no precursor m/z";
    return out;
  }
  if (s.charge && *s.charge == 0) {
    out.note = "charge 0: not an ion";
    return out;
  }
  if (auto why = IonTypesFor(s, out.ions)) {
    out.note = *why;
    return out;
  }
  PeakEntry entry;
  entry.id = s.Name();
  entry.mass = *s.precursorMz;
  entry.massText = FormatFixed(entry.mass, 6);
  entry.ions = out.ions;

  HitContext context;
  context.slotTable = &slots_;
  context.isotopes = isotopes_.get();
  context.params = search_.ParametersFor(entry);
  context.resolvingPower = settings_.resolvingPower;
  context.fineStructureThreshold = kRankingFineStructureThreshold;
  context.score = settings_.score;

  std::vector<Centroid> peaks;
  for (size_t i = 0; i < measured.pattern.mz.size(); ++i) {
    peaks.push_back({measured.pattern.mz[i], measured.pattern.intensity[i]});
  }
  const PreparedPattern prepared =
      peaks.empty() ? PreparedPattern() : PreparedPattern(peaks, context.score);
  out.patternPeaks = static_cast<int>(peaks.size());
  // An MS2 spectrum's peaks, the fragments of its precursor.
  std::vector<Centroid> fragments;
  if (settings_.fragments && s.msLevel >= 2) {
    for (size_t i = 0; i < s.mz.size() && i < s.intensity.size(); ++i) {
      fragments.push_back({s.mz[i], s.intensity[i]});
    }
  }
  if (!fragments.empty()) {
    CountingSink counting(settings_.maxFragmentCandidates, stop);
    search_.Run(entry, false, counting);
    if (counting.Beyond()) {
      fragments.clear();
      AddNote(out.note, "more than " + FormatInt(settings_.maxFragmentCandidates) +
                            " candidates: ranked without the fragments (narrow the ranges)");
    }
  }
  if (s.msLevel != 1) {
    const char* const scored =
        fragments.empty() ? "scored by mass alone" : "scored by mass and fragments";
    if (!measured.ms1Before) {
      AddNote(out.note, std::string("no MS1 scan before it: ") + scored);
    } else if (peaks.empty()) {
      AddNote(out.note, std::string("no MS1 peak at the precursor m/z: ") + scored);
    }
  }
  if (measured.pattern.maybeNotMonoisotopic) {
    AddNote(out.note, "a peak at " + FormatFixed(*measured.pattern.lowerPeakMz, 4) +
                          " (-1.00336/z) says the precursor may not be monoisotopic");
  }
  if (!s.charge) AddNote(out.note, "charge not given: the ion type's taken");
  if (s.mz.empty() && !measured.ms1Peak) AddNote(out.note, "no peaks");
  if (s.droppedPeaks > 0) {
    AddNote(out.note, std::to_string(s.droppedPeaks) +
                          " peaks with an m/z or intensity not a number or negative passed over");
  }

  CandidateSink sink(*this, search_, slots_, atoms_, context, peaks.empty() ? nullptr : &prepared,
                     fragments.empty() ? nullptr : &fragments, entry.mass,
                     static_cast<size_t>(std::max(settings_.top, 1)), stop);
  const MassCounts counts = search_.Run(entry, false, sink);
  out.stopped = counts.stopped;
  out.searched = true;
  out.candidates = sink.Count();
  out.best = sink.Best();
  for (const RankedCandidate& c : out.best) {
    if (c.msms) out.fragmentPeaks = std::max(out.fragmentPeaks, c.msms->peaks);
  }
  if (out.candidates == 0) AddNote(out.note, "no candidate");
  return out;
}

}  // namespace quorva
