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
//
// Each candidate's score is its own, so a precursor's candidates are scored
// in chunks on every core and kept in the order they were found: the ranking
// is the same as one by one. With the fragments of an MS2 spectrum, the
// candidates are first gathered (their formulas as listed) up to the limit
// of those scored with fragments; past it they are scored without them, as
// are all that come after (the spectrum is then ranked without its
// fragments, and says so).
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
        fragmentLimit_(
            static_cast<size_t>(std::max<int64_t>(0, ranker.Settings().maxFragmentCandidates))),
        precursorMz_(precursorMz),
        everyCore_(ranker.Settings().scoreOnEveryCore),
        top_(top),
        stop_(stop) {}

  void IonTypeStarted(size_t ion) override { ion_ = ion; }
  void NoMatches(const ResultRow&) override {}
  bool ShouldStop() override { return stop_ && stop_(); }

  void Hit(const ResultRow& row, double calcMass) override {
    if (fragments_) {
      // Whether the formula can be read is found when it is scored.
      gathered_.push_back({row[0], ion_, calcMass});
      // The fragments' subformula searches of each ion type, made here
      // (one thread) for the chunks to share.
      PrepareFragments(ion_);
      if (gathered_.size() > fragmentLimit_) {
        fragments_ = nullptr;
        withoutFragments_ = true;
        std::vector<Pending> gathered = std::move(gathered_);
        gathered_ = {};
        for (Pending& p : gathered) Take(std::move(p));
      }
      return;
    }
    Take({row[0], ion_, calcMass});
  }

  // stopped: the search ended early, and what is left unscored would not be
  // reported.
  std::vector<RankedCandidate> Best(bool stopped) {
    if (stopped) {
      gathered_.clear();
      chunk_.clear();
    }
    for (Pending& p : gathered_) Take(std::move(p));
    gathered_.clear();
    if (!chunk_.empty()) Dispatch();
    while (!inflight_.empty()) FoldFront();
    for (RankedCandidate& c : best_) {
      const double t = c.Total();
      c.share = std::isfinite(t) && std::isfinite(logSum_) ? 100.0 * std::exp(t - logSum_) : 0.0;
    }
    return std::move(best_);
  }
  int64_t Count() const { return count_; }
  // More candidates than the limit of those scored with the fragments.
  bool WithoutFragments() const { return withoutFragments_; }

 private:
  static bool Better(double total, const RankedCandidate& than) { return total > than.Total(); }

  // A candidate found and not yet scored.
  struct Pending {
    std::string listed;  // the formula as listed
    size_t ion = 0;
    double calcMass = 0.0;
  };
  // A candidate scored, with its molecule M (nothing: not a formula of the slots).
  struct Scored {
    RankedCandidate candidate;
    std::optional<Composition> molecule;
  };
  static constexpr size_t kChunk = 2048;

  void Take(Pending p) {
    chunk_.push_back(std::move(p));
    if (chunk_.size() >= kChunk) Dispatch();
  }

  // The candidate's score: the isotope score and, with the fragments, the
  // MS/MS score. Depends on nothing but its arguments and what is made
  // before the chunks start: safe on several threads at once.
  Scored Score(const Pending& p, bool withFragments) const {
    Scored s;
    s.molecule = ParseHitFormula(p.listed, slots_, VisitedSlotCount(context_.params));
    if (!s.molecule) return s;
    const Composition& molecule = *s.molecule;
    s.candidate = IsotopeScored(molecule, p.ion, p.calcMass);
    if (withFragments) {
      const ResolvedIonType& type = search_.Ions().types[p.ion];
      const Composition ion = IonComposition(molecule, type.molecules, atoms_[p.ion]);
      s.candidate.msms = fragmentsByIon_.at(p.ion)->Score(ion);
      // The rules of chemistry judged on M, as a row of quorva-cli --msms has them.
      s.candidate.msms->rules =
          RulesTerm(ComputeHitFacts(molecule, p.calcMass, p.calcMass, 0.0).rules);
      s.candidate.msms->prior = MoleculePrior(molecule);
    }
    return s;
  }

  // The isotope score as the isotope window's ExplainIonHit gives it, less
  // the facts and rules the ranking does not show: the pattern of the ion
  // (k x M with the ion type's atoms) scored against the measured one, else
  // the mass alone; and the electron parity's prior.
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
  void Keep(Scored s) {
    if (!s.molecule) return;
    ++count_;
    RankedCandidate& c = s.candidate;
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
      c.formula = HillFormula(*s.molecule);
      auto at = std::upper_bound(best_.begin(), best_.end(), total,
                                 [](double t, const RankedCandidate& b) { return t > b.Total(); });
      best_.insert(at, std::move(c));
      if (best_.size() > top_) best_.pop_back();
    }
  }

  // A full chunk scored on a thread of its own (or here, without every
  // core); at most one a core at once.
  struct Inflight {
    std::vector<Pending> chunk;
    std::future<std::vector<Scored>> scores;
  };
  void Dispatch() {
    auto job = std::make_unique<Inflight>();
    job->chunk = std::move(chunk_);
    chunk_.clear();
    const std::vector<Pending>* chunk = &job->chunk;
    const bool withFragments = fragments_ != nullptr;
    const auto score = [this, chunk, withFragments] {
      std::vector<Scored> scored;
      scored.reserve(chunk->size());
      for (const Pending& p : *chunk) scored.push_back(Score(p, withFragments));
      return scored;
    };
    if (!everyCore_) {
      job->scores = std::async(std::launch::deferred, score);
    } else {
      try {
        job->scores = std::async(std::launch::async, score);
      } catch (const std::system_error&) {
        // No thread to be had: the chunk is scored here when its turn comes.
        job->scores = std::async(std::launch::deferred, score);
      }
    }
    inflight_.push_back(std::move(job));
    const size_t cores = everyCore_ ? std::max(1u, std::thread::hardware_concurrency()) : 0;
    while (inflight_.size() > cores) FoldFront();
  }
  void FoldFront() {
    std::unique_ptr<Inflight> job = std::move(inflight_.front());
    inflight_.pop_front();
    std::vector<Scored> scored = job->scores.get();
    for (Scored& s : scored) Keep(std::move(s));
  }

  // The fragment peaks made ready for the candidates of one ion type: their
  // subformula searches bounded by the slots' largest counts as that ion.
  void PrepareFragments(size_t ionIndex) {
    std::unique_ptr<PreparedFragments>& prepared = fragmentsByIon_[ionIndex];
    if (prepared) return;
    const ResolvedIonType& type = search_.Ions().types[ionIndex];
    // The ranges searched (the request's, with the fields as typed), not
    // the table's own: a bound below a candidate's counts would make each
    // such candidate's subformula searches its own.
    const ElementSlotTable& searched = search_.Request().slotTable;
    std::array<int32_t, kSlotCount> most{};
    for (int i = 0; i < kSlotCount; ++i) {
      most[static_cast<size_t>(i)] = std::max(0, searched[i].maxCount);
    }
    const Composition bound =
        IonComposition(CompositionOfCounts(most, searched, VisitedSlotCount(context_.params)),
                       type.molecules, atoms_[ionIndex]);
    // The candidates' m/z lie within the tolerance of the measured one, as
    // mmu or as ppm (the larger of the two readings of the number).
    const double t = context_.params.toleranceMmu;
    const double z = std::abs(type.charge);
    const double half = std::max(t / kMmuPerU, t * 1e-6 * precursorMz_ * z) / z;
    prepared = std::make_unique<PreparedFragments>(*fragments_, bound, precursorMz_ - half,
                                                   precursorMz_ + half, type.charge, msms_);
  }

  const MassSearch& search_;
  const ElementSlotTable& slots_;
  const std::vector<IonAtoms>& atoms_;
  const HitContext& context_;
  const PreparedPattern* measured_;
  const std::vector<Centroid>* fragments_;
  const MsmsSettings& msms_;
  size_t fragmentLimit_;
  bool withoutFragments_ = false;
  std::map<size_t, std::unique_ptr<PreparedFragments>> fragmentsByIon_;
  double precursorMz_;
  bool everyCore_;
  size_t top_;
  const std::function<bool()>& stop_;
  size_t ion_ = 0;
  int64_t count_ = 0;
  double logSum_ = -std::numeric_limits<double>::infinity();
  std::vector<RankedCandidate> best_;
  std::vector<Pending> gathered_;  // with the fragments: every candidate so far
  std::vector<Pending> chunk_;
  // Declared last, destroyed first: a chunk still scored when the search
  // ends early is waited for before what it reads goes.
  std::deque<std::unique_ptr<Inflight>> inflight_;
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
  CandidateSink sink(*this, search_, slots_, atoms_, context, peaks.empty() ? nullptr : &prepared,
                     fragments.empty() ? nullptr : &fragments, entry.mass,
                     static_cast<size_t>(std::max(settings_.top, 1)), stop);
  const MassCounts counts = search_.Run(entry, false, sink);
  out.stopped = counts.stopped;
  out.searched = true;
  out.best = sink.Best(counts.stopped);
  out.candidates = sink.Count();
  for (const RankedCandidate& c : out.best) {
    if (c.msms) out.fragmentPeaks = std::max(out.fragmentPeaks, c.msms->peaks);
  }

  if (sink.WithoutFragments()) {
    fragments.clear();
    AddNote(out.note, "more than " + FormatInt(settings_.maxFragmentCandidates) +
                          " candidates: ranked without the fragments (narrow the ranges)");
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
  if (out.candidates == 0) AddNote(out.note, "no candidate");
  return out;
}

}  // namespace quorva
