#pragma once
// The texts that hand a search's results on: the report lines behind the
// clipboard text and the printed page header, the CSV report and the text
// report. Pure functions of the slot table, the parameters, the field texts
// and the rows in display order; every line ends with a single line feed.

#include <array>
#include <string>
#include <vector>

#include "engine/slots.h"

namespace quorva {

// One row of the hit list as shown: formula, RDB, calculated mass, deviation.
using ResultRow = std::array<std::string, 4>;

struct ReportLines {
  std::vector<std::string> lines;        // 7 lines plus one per row
  std::vector<std::string> headerLines;  // the four parameter lines
};

ReportLines BuildReportLines(const ElementSlotTable& table, const SearchParameters& params,
                             const std::vector<ResultRow>& rows);

// Every report line followed by "\n".
std::string BuildClipboardText(const std::vector<std::string>& reportLines);

// A field as RFC 4180 writes it: quoted, with its quotes doubled, only when it
// holds a comma, a double quote or a line break, so ordinary fields stay bare.
std::string CsvField(const std::string& text);

// What "SaveAs" writes to a .csv file; the parameters are the field texts as typed.
// A field holding a comma, a double quote or a line break is quoted as RFC 4180
// says (quotes doubled); every other field is written bare.
std::string BuildCsvReport(const std::string& massText, const std::string& chargeText,
                           const std::string& toleranceText, const std::vector<ResultRow>& rows);

// What "SaveAs" writes to any other file.
std::string BuildTextReport(const std::vector<ResultRow>& rows);

// The parts the reports are made of, for writers that compose them row by
// row (the command line streams them; the search session builds them for a
// display order).
// The four parameter lines: element ranges, tolerance, measured mass, charge.
std::vector<std::string> ReportHeaderLines(const ElementSlotTable& table,
                                           const SearchParameters& params);
// The column line for the longest formula (in characters) among the rows.
std::string ReportColumnLine(size_t widestFormula);
// A row's report line without its line end.
void AppendReportRow(std::string& out, const ResultRow& row);
// The CSV report's lines before the rows, and one row line with its line end.
std::string CsvReportHeader(const std::string& massText, const std::string& chargeText,
                            const std::string& toleranceText);
void AppendCsvRow(std::string& out, const ResultRow& row);
// The text report's lines before the rows, and one row line with its line end.
std::string TextReportHeader();
void AppendTextRow(std::string& out, const ResultRow& row);

// "ElementalComposition Mass " + the measured-mass text.
std::string DefaultReportFileName(const std::string& massText);

// "Elemental Composition Listing Mass " + the measured-mass text.
std::string PrintTitle(const std::string& massText);

// The characters after the last dot of the path, provided no blank and no
// path separator ("/" or a backslash) follows that dot; otherwise empty.
std::string ReportFileExtension(const std::string& path);

// Whether "SaveAs" writes the CSV report: the extension is exactly "csv".
bool IsCsvReportPath(const std::string& path);

}  // namespace quorva
