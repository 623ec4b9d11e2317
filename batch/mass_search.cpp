#include "batch/mass_search.h"

#include <optional>

#include "engine/search.h"
#include "engine/search_request.h"
#include "engine/textconv.h"

namespace quorva {
namespace {

// Hands a search's rows on as the main window's list shows them, and keeps
// its counts as the labels show them.
class RowTexts : public SearchObserver {
 public:
  RowTexts(MassCounts& counts, MassRowSink& sink) : counts_(counts), sink_(sink) {}

  void CandidateInWindow(int64_t searched) override { searched_ = searched; }
  void HitFound(int64_t, const CompositionHit& hit) override {
    row_[0] = hit.formula;
    row_[1] = hit.RdbText();
    row_[2] = hit.CalcMassText();
    row_[3] = hit.DeviationText();
    sink_.Hit(row_, hit.calcMass);
  }
  void NoMatches() override { sink_.NoMatches({kNoMatchesText, "", "", ""}); }
  void SearchFinished(int64_t hits) override {
    // "Searched" shows the count at the last combination inside the window.
    if (searched_) counts_.searchedText = FormatInt(*searched_);
    counts_.hitsText = FormatInt(hits);
    counts_.hits = hits;
  }
  bool ShouldStop() override { return sink_.ShouldStop(); }
  void SearchStoppedEarly(int64_t hits) override {
    counts_.stopped = true;
    counts_.hits = hits;
  }

 protected:
  MassCounts& counts_;
  MassRowSink& sink_;
  std::optional<int64_t> searched_;
  ResultRow row_;
};

// The same for the searches of one mass with ion types: each ion type's
// counts, "No matches" once for the whole mass.
class IonRowTexts : public RowTexts {
 public:
  IonRowTexts(MassCounts& counts, MassRowSink& sink) : RowTexts(counts, sink) {}
  void Start(size_t ion) {
    ion_ = ion;
    searched_.reset();
    sink_.IonTypeStarted(ion);
  }
  void NoMatches() override {}
  void SearchFinished(int64_t hits) override { Add(hits); }
  void SearchStoppedEarly(int64_t hits) override {
    counts_.stopped = true;
    Add(hits);
  }
  // After the last ion type.
  void Finish() {
    if (counts_.hits == 0 && !counts_.stopped) sink_.NoMatches({kNoMatchesText, "", "", ""});
    if (anySearched_) counts_.searchedText = FormatInt(searchedTotal_);
    counts_.hitsText = FormatInt(counts_.hits);
  }

 private:
  void Add(int64_t hits) {
    MassCounts::IonCounts c;
    c.ion = ion_;
    if (searched_) c.searchedText = FormatInt(*searched_);
    c.hitsText = FormatInt(hits);
    counts_.ions.push_back(c);
    counts_.hits += hits;
    if (searched_) searchedTotal_ += *searched_;
    anySearched_ |= searched_.has_value();
  }

  size_t ion_ = 0;
  int64_t searchedTotal_ = 0;
  bool anySearched_ = false;
};

// Keeps the rows.
class RowList : public MassRowSink {
 public:
  explicit RowList(MassResult& result) : result_(result) {}
  void IonTypeStarted(size_t ion) override { ion_ = static_cast<int32_t>(ion); }
  void Hit(const ResultRow& row, double calcMass) override {
    result_.rows.push_back(row);
    result_.calcMasses.push_back(calcMass);
    result_.rowIons.push_back(ion_);
  }
  void NoMatches(const ResultRow& row) override {
    result_.rows.push_back(row);
    result_.rowIons.push_back(-1);
  }

 private:
  MassResult& result_;
  int32_t ion_ = -1;
};

}  // namespace

MassSearch::MassSearch(SearchRequest request, MassSearchIons ions)
    : request_(std::move(request)), ions_(std::move(ions)) {
  // The batch runs its masses side by side, one core each: its jobs are
  // every core it takes.
  request_.threads = 1;
  params_ = request_.Parameters();
  params_.toleranceMmu = request_.tolerance;
  prepared_ = std::make_unique<PreparedSearch>(request_.slotTable, params_);
}

std::optional<std::string> MassSearch::PpmWindowBeyondCounts(const PeakEntry& entry) const {
  if (entry.toleranceMmu || request_.toleranceUnit != ToleranceUnit::Ppm) return std::nullopt;
  std::vector<size_t> types;
  if (IonTypesOf(entry, types)) return std::nullopt;  // refused for its ion column
  std::vector<ResolvedIonType> ions;
  for (const size_t i : types) ions.push_back(ions_.types[i]);
  return WindowBeyondCounts(request_.slotTable, ParametersFor(entry), ions, entry.mass,
                            MzWindow(entry.mass, params_.toleranceMmu, ToleranceUnit::Ppm));
}

SearchParameters MassSearch::ParametersFor(const PeakEntry& entry) const {
  SearchParameters params = params_;
  params.measuredMass = entry.mass;
  if (entry.toleranceMmu) params.toleranceMmu = *entry.toleranceMmu;
  if (entry.charge) params.charge = *entry.charge;
  return params;
}

std::optional<std::string> ChooseBatchIons(const std::vector<IonType>& table, std::string_view list,
                                           const AtomMassLookup& atomMass,
                                           const ElementSlotTable& slots,
                                           const std::string& tableName, MassSearchIons& out) {
  out.table = table;
  out.types.clear();
  out.problems.clear();
  if (auto error = SelectIonTypes(list, out.table, out.chosen)) return *error + " in " + tableName;
  // Every ion type, for the lines that name their own; one without masses
  // stops the run when chosen here, and refuses a line that names it.
  for (const IonType& t : out.table) {
    std::vector<ResolvedIonType> one;
    std::optional<std::string> error = ResolveIonTypes({t}, atomMass, slots, kSlotCount, one);
    out.types.push_back(one.empty() ? ResolvedIonType{} : one[0]);
    out.problems.push_back(error.value_or(""));
  }
  for (const size_t i : out.chosen) {
    if (!out.problems[i].empty()) return out.problems[i];
  }
  return std::nullopt;
}

std::optional<std::string> MassSearch::IonTypesOf(const PeakEntry& entry,
                                                 std::vector<size_t>& out) const {
  out = ions_.chosen;
  if (!entry.ions || ions_.chosen.empty()) return std::nullopt;
  if (auto error = SelectIonTypes(*entry.ions, ions_.table, out)) return error;
  for (const size_t i : out) {
    if (i < ions_.problems.size() && !ions_.problems[i].empty()) return ions_.problems[i];
  }
  return std::nullopt;
}

MassCounts MassSearch::RunIons(const PeakEntry& entry, bool exactCounts, MassRowSink& sink) const {
  MassCounts counts;
  const ToleranceUnit unit = entry.toleranceMmu ? ToleranceUnit::Mmu : request_.toleranceUnit;
  const MassWindow mzWindow =
      MzWindow(entry.mass, entry.toleranceMmu.value_or(params_.toleranceMmu), unit);
  std::vector<size_t> types;
  if (IonTypesOf(entry, types)) types = ions_.chosen;  // refused before it came here
  if (types.empty()) {
    // The ion as typed, with a tolerance in ppm.
    RowTexts texts(counts, sink);
    const SearchOutcome outcome =
        prepared_->RunInWindow(ParametersFor(entry), mzWindow, texts, exactCounts);
    counts.computed = outcome.computed;
    counts.stopped = counts.stopped || outcome.stopped;
    return counts;
  }
  IonRowTexts texts(counts, sink);
  counts.computed = exactCounts ? 0 : -1;
  for (const size_t i : types) {
    const ResolvedIonType& ion = ions_.types[i];
    texts.Start(i);
    const MassWindow window = MoleculeWindow(ion, mzWindow, params_.electronMass);
    IonHitObserver hits(ion, entry.mass, params_.electronMass, texts);
    const SearchOutcome outcome = prepared_->RunInWindow(MoleculeParameters(params_, window),
                                                         window, hits, exactCounts);
    counts.ions.back().computed = outcome.computed;
    if (exactCounts) counts.computed += outcome.computed;
    if (outcome.stopped || counts.stopped) {
      counts.stopped = true;
      break;
    }
  }
  texts.Finish();
  return counts;
}

MassCounts MassSearch::Run(const PeakEntry& entry, bool exactCounts, MassRowSink& sink) const {
  if (request_.toleranceUnit != ToleranceUnit::Mmu || !ions_.chosen.empty()) {
    return RunIons(entry, exactCounts, sink);
  }
  MassCounts counts;
  RowTexts texts(counts, sink);
  const SearchParameters params = ParametersFor(entry);
  const SearchOutcome outcome = prepared_->Run(params.measuredMass, params.toleranceMmu,
                                               params.charge, texts, exactCounts);
  counts.computed = outcome.computed;
  counts.stopped = counts.stopped || outcome.stopped;
  return counts;
}

MassResult MassSearch::Run(const PeakEntry& entry, bool exactCounts) const {
  MassResult result;
  RowList rows(result);
  static_cast<MassCounts&>(result) = Run(entry, exactCounts, rows);
  return result;
}

}  // namespace quorva
