// The texts of a search session's results: its rows (formula, "%.1f",
// "%.6f", "%.3f", the ion type and ppm columns) and its reports, made from
// the compact hit records when asked for.
#include <algorithm>
#include <charconv>

#include "engine/search_session.h"
#include "engine/textconv.h"

namespace quorva {

ReportColumns SearchSession::Columns() const {
  return {!request_.ions.empty(), request_.toleranceUnit == ToleranceUnit::Ppm};
}

// Returns a reference, so the empty name has to be a static that outlives the call. A negative or
// out-of-range index yields it.
const std::string& SearchSession::IonName(const HitRecord& hit) const {
  static const std::string none;
  if (hit.ion < 0 || static_cast<size_t>(hit.ion) >= request_.ions.size()) return none;
  return request_.ions[static_cast<size_t>(hit.ion)].name;
}

// Reads the measured mass from params_, which Run fills in.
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

// Without a hit, as for the "No matches" row, the ion and ppm texts stay empty.
ExtendedRow SearchSession::Extended(const ResultRow& row, const HitRecord* hit) const {
  ExtendedRow out;
  out.cells = row;
  if (hit) {
    out.ion = IonName(*hit);
    if (Columns().ppm) out.ppm = PpmText(*hit);
  }
  return out;
}


// Changes only the header's copy of the symbol. table_ and symbols_ stay as searched, so formulas
// keep the element they were found with; a slot out of range is ignored.
void SearchSession::RenameSlot(int slot, const std::string& symbol) {
  if (slot >= 0 && slot < kSlotCount) headerSymbols_[static_cast<size_t>(slot)] = symbol;
}


// Caches each symbol as raw characters with a length and no terminator. A symbol longer than the
// array is cut and marked as not fitting, and AppendFormula then takes the full text from table_.
// Has to run again whenever table_'s symbols or the slot count in params_ change.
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

// Writes the visited slots in table order, leaving out counts of zero or less and the digit for a
// count of one. With the built-in slots, counts of C 6, H 12 and O 1 give "C6H12O".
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
      // What is buffered so far must go out before the long symbol, or the elements would appear
      // out of order; the buffer then starts afresh.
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
      // A positive 32-bit count has at most ten digits (2147483647), so the eleven characters
      // reserved for each slot are enough and the conversion cannot run out of room.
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

// Takes the formula and deviation carried by the hit itself. Hits of a session's own Run are
// searched without formula text and go through FillRow instead.
ResultRow HitRow(const CompositionHit& hit) {
  ResultRow row;
  row[0] = hit.formula;
  FillNumbers(row, hit.rdb, hit.calcMass, hit.deviationMmu);
  return row;
}

// Clearing keeps the strings' storage for reuse over many rows, and is required because everything
// after it appends. The deviation is measured minus calculated, so it is positive when the
// measured mass is the larger.
void SearchSession::FillRow(const HitRecord& hit, ResultRow& row) const {
  for (std::string& cell : row) cell.clear();
  AppendFormula(row[0], hit);
  // The deviation as the search computes it for the hit.
  FillNumbers(row, hit.rdb, hit.mass, (params_.measuredMass - hit.mass) * kMmuPerU);
}

void SearchSession::FillRow(const HitRecord& hit, ExtendedRow& row) const {
  FillRow(hit, row.cells);
  row.ion = IonName(hit);
  // A reused row could still hold the ppm text of an earlier hit, so it is emptied even when the
  // column is not shown.
  row.ppm.clear();
  if (Columns().ppm) row.ppm = PpmText(hit);
}

std::string SearchSession::CellText(size_t row, int column) const {
  if (row >= ListedRowCount() || column < 0 || column > 3) return {};
  // The row has passed the check against ListedRowCount, so an empty kept_ here can only mean the
  // single "No matches" row.
  if (kept_.empty()) return column == 0 ? kNoMatchesText : "";
  ResultRow cells;
  FillRow(kept_[row], cells);
  return cells[static_cast<size_t>(column)];
}

// Calls visit for each listed row in display order, with a null hit for "No matches". A non-empty
// order is taken as it stands: rows it omits are not visited and rows it repeats are visited
// again. One row object is refilled for every call, so a visitor must copy whatever it wants to
// keep.
template <typename Visit>
void SearchSession::ForEachRow(const std::vector<int>& order, Visit visit) const {
  ResultRow row;
  const size_t listed = ListedRowCount();
  const size_t count = order.empty() ? listed : order.size();
  for (size_t k = 0; k < count; ++k) {
    const size_t index = order.empty() ? k : static_cast<size_t>(order[k]);
    // Skips indexes that match no listed row. A negative one turns into a huge size_t in the cast
    // and is skipped here too.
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
  // Works on a copy, so the header gets the renamed symbols beside the searched ranges while
  // table_ stays untouched for the formulas.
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
    // The first three arguments are the field texts as typed; Terms supplies the tolerance that
    // was actually searched, with its unit.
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

// The hit matters only when there are extra columns; otherwise the row is written directly,
// without the copy Extended makes.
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

// Goes over the rows twice, because the column line comes before them and needs the widest
// formula, measured in bytes. With four header lines the column line has index 6 and the first row
// index 7, after the two empty lines.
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

// Builds the same sequence of lines as BuildReportLines, but as one string with a line feed after
// each. A change to the layout of one has to be made in the other as well.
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
    // No line end is added here, as AppendCsvLine writes its own, unlike AppendReportLine.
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
  // The qualification is needed: inside the class the member of the same name hides the free
  // function.
  return quorva::PrintTitle(texts_.Text(CompField::Mass));
}

std::string SearchSession::DefaultReportFileName() const {
  return quorva::DefaultReportFileName(texts_.Text(CompField::Mass));
}

}  // namespace quorva
