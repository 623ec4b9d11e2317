/*
 * Formats result rows and search parameters as tab-separated report lines, as CSV and as a plain
 * text report. The CSV and text builders write a header and then append one row at a time with the
 * functions above them, so a caller that writes rows as they come gets the same text. A row is
 * four ready-made texts, formula first, and numbers in it are not formatted again here.
 */
#include "engine/report.h"

#include <algorithm>

#include "engine/textconv.h"

namespace quorva {

std::vector<std::string> ReportHeaderLines(const ElementSlotTable& table,
                                           const SearchParameters& params) {
  std::string ranges = "Possible Composition\t\t";
  const int n = VisitedSlotCount(params);
  for (int i = 0; i < n; ++i) {
    const ElementSlot& s = table[i];
    // Slots that can hold no atom are left out; a slot C with range 0 to 50 adds "C:0-50 " and a
    // tab.
    if (s.maxCount <= 0) continue;
    ranges += s.symbol + ":" + FormatInt(s.minCount) + "-" + FormatInt(s.maxCount) + " \t";
  }
  return {
      ranges,
      "Tolerance (mmu)\t\t" + FormatFixed(params.toleranceMmu, 1),
      "Measured Mass \t\t" + FormatFixed(params.measuredMass, 5),
      "Charge\t\t" + FormatFixed(params.charge, 1, /*forceSign=*/true),
  };
}

std::string ReportColumnLine(size_t widestFormula) {
  std::string columns = "Formula:";
  // The comparison comes before the subtraction because size_t would wrap below zero. Formulas up
  // to 6 characters add no padding; one of 10 adds 2 x (12 - 8) = 8 spaces.
  if (widestFormula + 2 > 8) columns.append(2 * (widestFormula + 2 - 8), ' ');
  columns += "\tRDB:\tMeasured Mass:\tTolerance:";
  return columns;
}

// Adds no line end: BuildReportLines keeps each row as its own string, and BuildClipboardText ends
// the lines.
void AppendReportRow(std::string& out, const ResultRow& row) {
  out += row[0];
  out += '\t';
  out += row[1];
  out += '\t';
  out += row[2];
  out += '\t';
  out += row[3];
}

namespace {

// A field as RFC 4180 writes it: quoted, with its quotes doubled, only when it
// holds a comma, a double quote or a line break, so ordinary fields stay bare.
void AppendCsvField(std::string& out, const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) {
    out += text;
    return;
  }
  out += '"';
  for (const char c : text) {
    // Doubling the quote keeps it from ending the field: a"b is written as "a""b".
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

}  // namespace

std::string CsvReportHeader(const std::string& massText, const std::string& chargeText,
                            const std::string& toleranceText) {
  // The commas of the title line are separators, so it bypasses AppendCsvField; the three texts
  // passed in are data and go through it.
  std::string text = "Elemental, Composition, Report\nMeasured Mass,";
  AppendCsvField(text, massText);
  text += "\nCharge,";
  AppendCsvField(text, chargeText);
  text += "\nTolerance (mmu),";
  AppendCsvField(text, toleranceText);
  text += "\n\n";
  text += "Formula,RDB,Calculated Mwt,Tolereance\n";
  return text;
}

void AppendCsvRow(std::string& out, const ResultRow& row) {
  AppendCsvField(out, row[0]);
  out += ',';
  AppendCsvField(out, row[1]);
  out += ',';
  AppendCsvField(out, row[2]);
  out += ',';
  AppendCsvField(out, row[3]);
  out += '\n';
}

std::string TextReportHeader() {
  return "Elemental Composition Report\nFormula\tRDB \tCalculated Mwt\tTolereance\n" +
         std::string(45, '-') + "\n";
}

void AppendTextRow(std::string& out, const ResultRow& row) {
  out += row[0];
  // A short formula takes a second tab: "CH4" is followed by two, "C6H12O6" by one.
  if (row[0].size() < 6) out += '\t';
  out += '\t';
  out += row[1];
  out += '\t';
  out += row[2];
  out += "\t\t";
  out += row[3];
  out += '\n';
}

ReportLines BuildReportLines(const ElementSlotTable& table, const SearchParameters& params,
                             const std::vector<ResultRow>& rows) {
  ReportLines out;
  out.headerLines = ReportHeaderLines(table, params);
  out.lines.emplace_back();
  out.lines.insert(out.lines.end(), out.headerLines.begin(), out.headerLines.end());
  out.lines.emplace_back();
  size_t widest = 0;
  // The column line stands above the rows but depends on the longest formula, so all rows are
  // measured first. Without rows the width stays 0 and the line gets no padding.
  for (const ResultRow& row : rows) widest = std::max(widest, row[0].size());
  out.lines.push_back(ReportColumnLine(widest));
  for (const ResultRow& row : rows) {
    std::string line;
    AppendReportRow(line, row);
    out.lines.push_back(std::move(line));
  }
  return out;
}

std::string BuildClipboardText(const std::vector<std::string>& reportLines) {
  std::string text;
  for (const std::string& line : reportLines) {
    text += line;
    text += '\n';
  }
  return text;
}

// Follows the same quoting rule as AppendCsvField but returns the field; a change to one has to be
// made in the other.
std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

std::string BuildCsvReport(const std::string& massText, const std::string& chargeText,
                           const std::string& toleranceText, const std::vector<ResultRow>& rows) {
  std::string text = CsvReportHeader(massText, chargeText, toleranceText);
  for (const ResultRow& row : rows) AppendCsvRow(text, row);
  return text;
}

std::string BuildTextReport(const std::vector<ResultRow>& rows) {
  std::string text = TextReportHeader();
  for (const ResultRow& row : rows) AppendTextRow(text, row);
  return text;
}

std::string DefaultReportFileName(const std::string& massText) {
  return "ElementalComposition Mass " + massText;
}

std::string PrintTitle(const std::string& massText) {
  return "Elemental Composition Listing Mass " + massText;
}

std::string ReportFileExtension(const std::string& path) {
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos) return {};
  const std::string after = path.substr(dot + 1);
  // A blank or path separator after the last dot means the dot belongs to a folder or to the name
  // itself: "run.1/list" has no extension, while "run.1/list.csv" gives "csv".
  if (after.find_first_of(" \\/") != std::string::npos) return {};
  return after;
}

bool IsCsvReportPath(const std::string& path) {
  // The comparison is exact, so "list.CSV" does not count as a CSV path.
  return ReportFileExtension(path) == "csv";
}

}  // namespace quorva
