#include "batch/mass_search.h"

#include <optional>

#include "engine/search.h"
#include "engine/search_request.h"
#include "engine/textconv.h"

namespace quorva {
namespace {

// Hands a request's rows on as the main window's list shows them, and keeps
// its counts as the labels show them. With ion types (types: the batch's
// index of each of the request's), each one's counts, and "No matches" once
// for the whole mass, after the last.
class RowTexts : public RequestObserver {
 public:
  RowTexts(MassCounts& counts, MassRowSink& sink, const std::vector<size_t>& types)
      : counts_(counts), sink_(sink), types_(types) {}

  void IonTypeStarted(size_t ion) override {
    searched_.emplace_back();
    sink_.IonTypeStarted(types_[ion]);
  }
  void CandidateInWindow(int64_t searched) override {
    if (searched_.empty()) searched_.emplace_back();  // the plain search's
    searched_.back() = searched;
  }
  void HitFound(int64_t, const CompositionHit& hit) override {
    row_[0] = hit.formula;
    row_[1] = hit.RdbText();
    row_[2] = hit.CalcMassText();
    row_[3] = hit.DeviationText();
    sink_.Hit(row_, hit.calcMass);
  }
  bool ShouldStop() override { return sink_.ShouldStop(); }

  // After the request, with its outcome.
  void Finish(const RequestOutcome& outcome) {
    counts_.hits = outcome.hits;
    counts_.computed = outcome.computed;
    counts_.stopped = outcome.stopped;
    if (outcome.NoMatches()) sink_.NoMatches({kNoMatchesText, "", "", ""});
    if (types_.empty()) {
      // "Searched" shows the count at the last combination inside the window.
      if (outcome.stopped) return;
      if (!searched_.empty() && searched_[0]) counts_.searchedText = FormatInt(*searched_[0]);
      counts_.hitsText = FormatInt(outcome.hits);
      return;
    }
    int64_t searchedTotal = 0;
    bool anySearched = false;
    for (size_t i = 0; i < outcome.ions.size() && i < searched_.size(); ++i) {
      MassCounts::IonCounts c;
      c.ion = types_[i];
      if (searched_[i]) c.searchedText = FormatInt(*searched_[i]);
      c.hitsText = FormatInt(outcome.ions[i].hits);
      c.computed = outcome.ions[i].computed;
      counts_.ions.push_back(c);
      if (searched_[i]) searchedTotal += *searched_[i];
      anySearched |= searched_[i].has_value();
    }
    if (anySearched) counts_.searchedText = FormatInt(searchedTotal);
    counts_.hitsText = FormatInt(counts_.hits);
  }

 private:
  MassCounts& counts_;
  MassRowSink& sink_;
  const std::vector<size_t>& types_;
  std::vector<std::optional<int64_t>> searched_;  // each search's last "searched" count
  ResultRow row_;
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
  return quorva::PpmWindowBeyondCounts(RequestFor(entry, types));
}

SearchRequest MassSearch::RequestFor(const PeakEntry& entry,
                                     const std::vector<size_t>& types) const {
  SearchRequest request = request_;
  request.measuredMz = entry.mass;
  if (entry.toleranceMmu) {
    request.tolerance = *entry.toleranceMmu;
    request.toleranceUnit = ToleranceUnit::Mmu;
  }
  if (entry.charge) request.charge = *entry.charge;
  request.ions.clear();
  for (const size_t i : types) request.ions.push_back(ions_.types[i]);
  return request;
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

MassCounts MassSearch::Run(const PeakEntry& entry, bool exactCounts, MassRowSink& sink) const {
  std::vector<size_t> types;
  if (IonTypesOf(entry, types)) types = ions_.chosen;  // refused before it came here
  MassCounts counts;
  RowTexts texts(counts, sink, types);
  texts.Finish(RunSearchRequest(RequestFor(entry, types), texts, *prepared_, exactCounts));
  return counts;
}

MassResult MassSearch::Run(const PeakEntry& entry, bool exactCounts) const {
  MassResult result;
  RowList rows(result);
  static_cast<MassCounts&>(result) = Run(entry, exactCounts, rows);
  return result;
}

}  // namespace quorva
