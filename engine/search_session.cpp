#include "engine/search_session.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <new>
#include <type_traits>

#ifdef __linux__
#include <sys/mman.h>
#endif

#include "engine/textconv.h"

namespace quorva {

static_assert(std::is_trivially_copyable_v<HitRecord> &&
              std::is_trivially_destructible_v<HitRecord> && sizeof(HitRecord) == 72);

void HitRecords::FreeBlock::operator()(HitRecord* block) const {
  std::free(block);
}

void HitRecords::push_back(const HitRecord& hit) {
  if (size_ < kFirstBlock) {
    if (first_.empty()) first_.reserve(kFirstBlock);
    first_.push_back(hit);
    ++size_;
    return;
  }
  const size_t at = (size_ - kFirstBlock) % kPerBlock;
  if (at == 0) {
    void* block = std::aligned_alloc(kBlockBytes, kBlockBytes);
    if (!block) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    madvise(block, kBlockBytes, MADV_HUGEPAGE);  // a hint; nothing depends on it
#endif
    blocks_.emplace_back(static_cast<HitRecord*>(block));
  }
  new (blocks_.back().get() + at) HitRecord(hit);
  ++size_;
}

// Takes the search's notifications into the session. With ion types, each
// ion type's search adds to the counts of those before it.
class SearchSession::Recorder : public RequestObserver {
 public:
  Recorder(SearchSession& session, int64_t keepLimit, HitListener* listener)
      : s_(session), keepLimit_(keepLimit), listener_(listener) {}

  void IonTypeStarted(size_t ion) override {
    ion_ = static_cast<int32_t>(ion);
    record_.ion = ion_;
    hitsBefore_ = s_.hits_;
    searchedBefore_ = s_.searched_.value_or(0);
    s_.ionCounts_[ion].ran = true;
  }
  void CandidateInWindow(int64_t searched) override {
    if (ion_ >= 0) s_.ionCounts_[static_cast<size_t>(ion_)].searched = searched;
    s_.searched_ = searchedBefore_ + searched;
    s_.liveSearched_.store(*s_.searched_, std::memory_order_relaxed);
  }
  void HitFound(int64_t hitIndex, const CompositionHit& hit) override {
    record_.counts = hit.counts;
    record_.mass = hit.calcMass;
    record_.rdb = hit.rdb;
    if (static_cast<int64_t>(s_.kept_.size()) < keepLimit_) s_.kept_.push_back(record_);
    if (listener_) listener_->OnHit(record_);
    s_.liveHits_.store(hitsBefore_ + hitIndex + 1, std::memory_order_relaxed);
  }
  void NoMatches() override {
    if (ion_ < 0) s_.noMatches_ = true;
  }
  void SearchFinished(int64_t hits) override {
    if (ion_ >= 0) s_.ionCounts_[static_cast<size_t>(ion_)].hits = hits;
    s_.hits_ = hitsBefore_ + hits;
  }
  bool ShouldStop() override {
    return s_.stopRequested_.load(std::memory_order_relaxed) ||
           (listener_ && listener_->ShouldStop());
  }
  void Progress(double fraction) override {
    // Each ion type takes its share of the bar.
    if (ion_ >= 0) fraction = (ion_ + fraction) / static_cast<double>(s_.ionCounts_.size());
    s_.liveProgress_.store(fraction, std::memory_order_relaxed);
  }
  void SearchStoppedEarly(int64_t hits) override {
    if (ion_ >= 0) s_.ionCounts_[static_cast<size_t>(ion_)].hits = hits;
    s_.stopped_ = true;
    s_.hits_ = hitsBefore_ + hits;
  }

 private:
  SearchSession& s_;
  const int64_t keepLimit_;
  HitListener* const listener_;
  HitRecord record_;
  int32_t ion_ = -1;
  int64_t hitsBefore_ = 0;
  int64_t searchedBefore_ = 0;
};

SearchSession::SearchSession(SearchRequest request, const StoredSearchSettings& texts)
    : texts_(texts), request_(std::move(request)), table_(request_.slotTable) {
  for (int i = 0; i < kSlotCount; ++i) headerSymbols_[static_cast<size_t>(i)] = table_[i].symbol;
  PrepareSymbols();
}

void SearchSession::Run(SearchStrategy strategy, int64_t keepLimit, HitListener* listener) {
  SearchRequest request = request_;
  request.hitFormulaText = false;  // made from the counts when asked for
  params_ = request.Parameters();
  tolerance_ = request.tolerance;
  ionCounts_.assign(request.ions.size(), {});
  PrepareSymbols();
  Recorder recorder(*this, std::max<int64_t>(keepLimit, 0), listener);
  const RequestOutcome outcome = RunSearchRequest(request, recorder, strategy, &table_);
  computed_ = outcome.computed;
  for (size_t i = 0; i < outcome.ions.size(); ++i) ionCounts_[i].computed = outcome.ions[i].computed;
  if (!request_.ions.empty()) noMatches_ = hits_ == 0 && !stopped_;
  hasRun_ = true;
}

ReportColumns SearchSession::Columns() const {
  return {!request_.ions.empty(), request_.toleranceUnit == ToleranceUnit::Ppm};
}

const std::string& SearchSession::IonName(const HitRecord& hit) const {
  static const std::string none;
  if (hit.ion < 0 || static_cast<size_t>(hit.ion) >= request_.ions.size()) return none;
  return request_.ions[static_cast<size_t>(hit.ion)].name;
}

std::string SearchSession::PpmText(const HitRecord& hit) const {
  return FormatFixed(DeviationPpm(params_.measuredMass, hit.mass), 3);
}

ReportTerms SearchSession::Terms() const {
  ReportTerms terms;
  terms.unit = request_.toleranceUnit;
  terms.tolerance = tolerance_;
  for (const ResolvedIonType& ion : request_.ions) terms.ionNames.push_back(ion.name);
  return terms;
}

ExtendedRow SearchSession::Extended(const ResultRow& row, const HitRecord* hit) const {
  ExtendedRow out;
  out.cells = row;
  if (hit) {
    out.ion = IonName(*hit);
    if (Columns().ppm) out.ppm = PpmText(*hit);
  }
  return out;
}

std::string SearchSession::SearchedText() const {
  return searched_ ? FormatInt(*searched_) : "0";
}

std::string SearchSession::HitsText() const {
  return FormatInt(hits_);
}

void SearchSession::RenameSlot(int slot, const std::string& symbol) {
  if (slot >= 0 && slot < kSlotCount) headerSymbols_[static_cast<size_t>(slot)] = symbol;
}

size_t SearchSession::ListedRowCount() const {
  if (!kept_.empty()) return kept_.size();
  return noMatches_ ? 1 : 0;
}

void SearchSession::PrepareSymbols() {
  visited_ = VisitedSlotCount(params_);
  for (int i = 0; i < kSlotCount; ++i) {
    const std::string& symbol = table_[i].symbol;
    Symbol& s = symbols_[static_cast<size_t>(i)];
    s.length = std::min(symbol.size(), sizeof s.text);
    std::copy_n(symbol.data(), s.length, s.text);
    s.fits = s.length == symbol.size();
  }
}

void SearchSession::AppendFormula(std::string& out, const HitRecord& hit) const {
  // Written into a local buffer and appended once: the command line makes a
  // formula for every hit. A symbol longer than the buffer's share takes the
  // plain way.
  char buffer[kSlotCount * (sizeof(Symbol::text) + 11)];
  char* end = buffer;
  for (int i = 0; i < visited_; ++i) {
    const int32_t count = hit.counts[static_cast<size_t>(i)];
    if (count <= 0) continue;
    const Symbol& s = symbols_[static_cast<size_t>(i)];
    if (!s.fits) {
      out.append(buffer, end);
      end = buffer;
      out += table_[i].symbol;
    } else {
      end = std::copy_n(s.text, s.length, end);
    }
    if (count == 1) continue;
    if (count < 10) {
      *end++ = static_cast<char>('0' + count);
    } else if (count < 100) {
      *end++ = static_cast<char>('0' + count / 10);
      *end++ = static_cast<char>('0' + count % 10);
    } else {
      end = std::to_chars(end, end + 11, count).ptr;
    }
  }
  out.append(buffer, end);
}

namespace {

// The number cells of a row: "%.1f", "%.6f", "%.3f".
void FillNumbers(ResultRow& row, float rdb, double mass, double deviationMmu) {
  AppendFixed(row[1], static_cast<double>(rdb), 1);
  AppendFixed(row[2], mass, 6);
  AppendFixed(row[3], deviationMmu, 3);
}

}  // namespace

ResultRow HitRow(const CompositionHit& hit) {
  ResultRow row;
  row[0] = hit.formula;
  FillNumbers(row, hit.rdb, hit.calcMass, hit.deviationMmu);
  return row;
}

void SearchSession::FillRow(const HitRecord& hit, ResultRow& row) const {
  for (std::string& cell : row) cell.clear();
  AppendFormula(row[0], hit);
  // The deviation as the search computes it for the hit.
  FillNumbers(row, hit.rdb, hit.mass, (params_.measuredMass - hit.mass) * kMmuPerU);
}

void SearchSession::FillRow(const HitRecord& hit, ExtendedRow& row) const {
  FillRow(hit, row.cells);
  row.ion = IonName(hit);
  row.ppm.clear();
  if (Columns().ppm) row.ppm = PpmText(hit);
}

std::string SearchSession::CellText(size_t row, int column) const {
  if (row >= ListedRowCount() || column < 0 || column > 3) return {};
  if (kept_.empty()) return column == 0 ? kNoMatchesText : "";
  ResultRow cells;
  FillRow(kept_[row], cells);
  return cells[static_cast<size_t>(column)];
}

template <typename Visit>
void SearchSession::ForEachRow(const std::vector<int>& order, Visit visit) const {
  ResultRow row;
  const size_t listed = ListedRowCount();
  const size_t count = order.empty() ? listed : order.size();
  for (size_t k = 0; k < count; ++k) {
    const size_t index = order.empty() ? k : static_cast<size_t>(order[k]);
    if (index >= listed) continue;
    const HitRecord* hit = nullptr;
    if (kept_.empty()) {
      row = {kNoMatchesText, "", "", ""};
    } else {
      hit = &kept_[index];
      FillRow(*hit, row);
    }
    visit(static_cast<const ResultRow&>(row), hit);
  }
}

std::vector<std::string> SearchSession::HeaderLines() const {
  ElementSlotTable shown = table_;
  for (int i = 0; i < kSlotCount; ++i) shown[i].symbol = headerSymbols_[static_cast<size_t>(i)];
  if (Columns().Any()) return ExtendedHeaderLines(shown, params_, Terms());
  return ReportHeaderLines(shown, params_);
}

std::string SearchSession::ColumnLine(size_t widestFormula) const {
  const ReportColumns columns = Columns();
  return columns.Any() ? ExtendedColumnLine(widestFormula, columns)
                       : ReportColumnLine(widestFormula);
}

std::string SearchSession::CsvReportHead() const {
  const ReportColumns columns = Columns();
  if (columns.Any()) {
    return ExtendedCsvHeader(texts_.Text(CompField::Mass), texts_.Text(CompField::Charge),
                             texts_.Text(CompField::Tolerance), Terms(), columns);
  }
  return CsvReportHeader(texts_.Text(CompField::Mass), texts_.Text(CompField::Charge),
                         texts_.Text(CompField::Tolerance));
}

std::string SearchSession::TextReportHead() const {
  const ReportColumns columns = Columns();
  return columns.Any() ? ExtendedTextHeader(columns) : TextReportHeader();
}

void SearchSession::AppendReportLine(std::string& out, const ResultRow& row,
                                     const HitRecord* hit) const {
  const ReportColumns columns = Columns();
  if (columns.Any()) {
    AppendExtendedReportRow(out, Extended(row, hit), columns);
  } else {
    AppendReportRow(out, row);
  }
}

void SearchSession::AppendCsvLine(std::string& out, const ResultRow& row,
                                  const HitRecord* hit) const {
  const ReportColumns columns = Columns();
  if (columns.Any()) {
    AppendExtendedCsvRow(out, Extended(row, hit), columns);
  } else {
    AppendCsvRow(out, row);
  }
}

void SearchSession::AppendTextLine(std::string& out, const ResultRow& row,
                                   const HitRecord* hit) const {
  const ReportColumns columns = Columns();
  if (columns.Any()) {
    AppendExtendedTextRow(out, Extended(row, hit), columns);
  } else {
    AppendTextRow(out, row);
  }
}

ReportLines SearchSession::BuildReportLines(const std::vector<int>& order) const {
  ReportLines out;
  out.headerLines = HeaderLines();
  out.lines.emplace_back();
  out.lines.insert(out.lines.end(), out.headerLines.begin(), out.headerLines.end());
  out.lines.emplace_back();
  size_t widest = 0;
  ForEachRow(order, [&](const ResultRow& row, const HitRecord*) {
    widest = std::max(widest, row[0].size());
  });
  out.lines.push_back(ColumnLine(widest));
  ForEachRow(order, [&](const ResultRow& row, const HitRecord* hit) {
    std::string line;
    AppendReportLine(line, row, hit);
    out.lines.push_back(std::move(line));
  });
  return out;
}

std::string SearchSession::ClipboardText(const std::vector<int>& order) const {
  std::string text = "\n";
  for (const std::string& line : HeaderLines()) text += line + "\n";
  text += '\n';
  size_t widest = 0;
  ForEachRow(order, [&](const ResultRow& row, const HitRecord*) {
    widest = std::max(widest, row[0].size());
  });
  text += ColumnLine(widest) + "\n";
  ForEachRow(order, [&](const ResultRow& row, const HitRecord* hit) {
    AppendReportLine(text, row, hit);
    text += '\n';
  });
  return text;
}

std::string SearchSession::CsvReport(const std::vector<int>& order) const {
  std::string text = CsvReportHead();
  ForEachRow(order, [&](const ResultRow& row, const HitRecord* hit) {
    AppendCsvLine(text, row, hit);
  });
  return text;
}

std::string SearchSession::TextReport(const std::vector<int>& order) const {
  std::string text = TextReportHead();
  ForEachRow(order, [&](const ResultRow& row, const HitRecord* hit) {
    AppendTextLine(text, row, hit);
  });
  return text;
}

std::string SearchSession::PrintTitle() const {
  return quorva::PrintTitle(texts_.Text(CompField::Mass));
}

std::string SearchSession::DefaultReportFileName() const {
  return quorva::DefaultReportFileName(texts_.Text(CompField::Mass));
}

}  // namespace quorva
