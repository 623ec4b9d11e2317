#include "engine/report.h"

#include <algorithm>

#include "engine/textconv.h"

namespace quorva {

ReportLines BuildReportLines(const ElementSlotTable& table, const SearchParameters& params,
                             const std::vector<ResultRow>& rows) {
  ReportLines out;
  out.lines.emplace_back();

  std::string ranges = "Possible Composition\t\t";
  const int n = VisitedSlotCount(params);
  for (int i = 0; i < n; ++i) {
    const ElementSlot& s = table[i];
    if (s.maxCount <= 0) continue;
    ranges += s.symbol + ":" + FormatInt(s.minCount) + "-" + FormatInt(s.maxCount) + " \t";
  }
  const std::string parameterLines[4] = {
      ranges,
      "Tolerance (mmu)\t\t" + FormatFixed(params.toleranceMmu, 1),
      "Measured Mass \t\t" + FormatFixed(params.measuredMass, 5),
      "Charge\t\t" + FormatFixed(params.charge, 1, /*forceSign=*/true),
  };
  for (const std::string& line : parameterLines) {
    out.lines.push_back(line);
    out.headerLines.push_back(line);
  }
  out.lines.emplace_back();

  size_t widest = 0;
  for (const ResultRow& row : rows) widest = std::max(widest, row[0].size());
  std::string columns = "Formula:";
  if (widest + 2 > 8) columns.append(2 * (widest + 2 - 8), ' ');
  columns += "\tRDB:\tMeasured Mass:\tTolerance:";
  out.lines.push_back(columns);

  for (const ResultRow& row : rows) {
    out.lines.push_back(row[0] + "\t" + row[1] + "\t" + row[2] + "\t" + row[3]);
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

namespace {

// A field as RFC 4180 writes it: quoted, with its quotes doubled, only when it
// holds a comma, a double quote or a line break, so ordinary fields stay bare.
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

}  // namespace

std::string BuildCsvReport(const std::string& massText, const std::string& chargeText,
                           const std::string& toleranceText, const std::vector<ResultRow>& rows) {
  std::string text = "Elemental, Composition, Report\n";
  text += "Measured Mass," + CsvField(massText) + "\n";
  text += "Charge," + CsvField(chargeText) + "\n";
  text += "Tolerance (mmu)," + CsvField(toleranceText) + "\n";
  text += "\n";
  text += "Formula,RDB,Calculated Mwt,Tolereance\n";
  for (const ResultRow& row : rows) {
    text += CsvField(row[0]) + "," + CsvField(row[1]) + "," + CsvField(row[2]) + "," +
            CsvField(row[3]) + "\n";
  }
  return text;
}

std::string BuildTextReport(const std::vector<ResultRow>& rows) {
  std::string text = "Elemental Composition Report\n";
  text += "Formula\tRDB \tCalculated Mwt\tTolereance\n";
  text += std::string(45, '-') + "\n";
  for (const ResultRow& row : rows) {
    text += row[0];
    if (row[0].size() < 6) text += '\t';
    text += "\t" + row[1] + "\t" + row[2] + "\t\t" + row[3] + "\n";
  }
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
  if (after.find_first_of(" \\/") != std::string::npos) return {};
  return after;
}

bool IsCsvReportPath(const std::string& path) {
  return ReportFileExtension(path) == "csv";
}

}  // namespace quorva
