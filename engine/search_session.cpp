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
              std::is_trivially_destructible_v<HitRecord>);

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

// Takes the search's notifications into the session.
class SearchSession::Recorder : public SearchObserver {
 public:
  Recorder(SearchSession& session, int64_t keepLimit, HitListener* listener)
      : s_(session), keepLimit_(keepLimit), listener_(listener) {}

  void CandidateInWindow(int64_t searched) override {
    s_.searched_ = searched;
    s_.liveSearched_.store(searched, std::memory_order_relaxed);
  }
  void HitFound(int64_t hitIndex, const CompositionHit& hit) override {
    record_.counts = hit.counts;
    record_.mass = hit.calcMass;
    record_.rdb = hit.rdb;
    if (static_cast<int64_t>(s_.kept_.size()) < keepLimit_) s_.kept_.push_back(record_);
    if (listener_) listener_->OnHit(record_);
    s_.liveHits_.store(hitIndex + 1, std::memory_order_relaxed);
  }
  void NoMatches() override { s_.noMatches_ = true; }
  void SearchFinished(int64_t hits) override { s_.hits_ = hits; }
  bool ShouldStop() override {
    return s_.stopRequested_.load(std::memory_order_relaxed) ||
           (listener_ && listener_->ShouldStop());
  }
  void Progress(double fraction) override {
    s_.liveProgress_.store(fraction, std::memory_order_relaxed);
  }
  void SearchStoppedEarly(int64_t hits) override {
    s_.stopped_ = true;
    s_.hits_ = hits;
  }

 private:
  SearchSession& s_;
  const int64_t keepLimit_;
  HitListener* const listener_;
  HitRecord record_;
};

SearchSession::SearchSession(const StoredSearchSettings& texts, const ElementSlotTable& table)
    : texts_(texts), table_(table) {
  for (int i = 0; i < kSlotCount; ++i) headerSymbols_[static_cast<size_t>(i)] = table_[i].symbol;
  PrepareSymbols();
}

void SearchSession::Run(SearchStrategy strategy, int64_t keepLimit, HitListener* listener) {
  ApplySearchTexts(texts_, table_, params_);
  params_.hitFormulaText = false;  // made from the counts when asked for
  PrepareSymbols();
  Recorder recorder(*this, std::max<int64_t>(keepLimit, 0), listener);
  const SearchOutcome outcome = RunCompositionSearch(table_, params_, recorder, strategy);
  computed_ = outcome.computed;
  hasRun_ = true;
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
    if (kept_.empty()) {
      row = {kNoMatchesText, "", "", ""};
    } else {
      FillRow(kept_[index], row);
    }
    visit(static_cast<const ResultRow&>(row));
  }
}

std::vector<std::string> SearchSession::HeaderLines() const {
  ElementSlotTable shown = table_;
  for (int i = 0; i < kSlotCount; ++i) shown[i].symbol = headerSymbols_[static_cast<size_t>(i)];
  return ReportHeaderLines(shown, params_);
}

ReportLines SearchSession::BuildReportLines(const std::vector<int>& order) const {
  ReportLines out;
  out.headerLines = HeaderLines();
  out.lines.emplace_back();
  out.lines.insert(out.lines.end(), out.headerLines.begin(), out.headerLines.end());
  out.lines.emplace_back();
  size_t widest = 0;
  ForEachRow(order, [&](const ResultRow& row) { widest = std::max(widest, row[0].size()); });
  out.lines.push_back(ReportColumnLine(widest));
  ForEachRow(order, [&](const ResultRow& row) {
    std::string line;
    AppendReportRow(line, row);
    out.lines.push_back(std::move(line));
  });
  return out;
}

std::string SearchSession::ClipboardText(const std::vector<int>& order) const {
  std::string text = "\n";
  for (const std::string& line : HeaderLines()) text += line + "\n";
  text += '\n';
  size_t widest = 0;
  ForEachRow(order, [&](const ResultRow& row) { widest = std::max(widest, row[0].size()); });
  text += ReportColumnLine(widest) + "\n";
  ForEachRow(order, [&](const ResultRow& row) {
    AppendReportRow(text, row);
    text += '\n';
  });
  return text;
}

std::string SearchSession::CsvReport(const std::vector<int>& order) const {
  std::string text = CsvReportHeader(texts_.Text(CompField::Mass), texts_.Text(CompField::Charge),
                                     texts_.Text(CompField::Tolerance));
  ForEachRow(order, [&](const ResultRow& row) { AppendCsvRow(text, row); });
  return text;
}

std::string SearchSession::TextReport(const std::vector<int>& order) const {
  std::string text = TextReportHeader();
  ForEachRow(order, [&](const ResultRow& row) { AppendTextRow(text, row); });
  return text;
}

std::string SearchSession::PrintTitle() const {
  return quorva::PrintTitle(texts_.Text(CompField::Mass));
}

std::string SearchSession::DefaultReportFileName() const {
  return quorva::DefaultReportFileName(texts_.Text(CompField::Mass));
}

}  // namespace quorva
