/*
 * Builds the parameter lines, column titles and rows for the report, CSV and text output of a
 * search, by wrapping the plain search's writers and adding cells at either end. ReportTerms sets
 * the wording of the parameter lines, while ReportColumns decides which extra cells appear, so a
 * header and its rows must be given the same ReportColumns to line up. The row functions append to
 * the caller's string and keep no state between calls.
 */
#include "engine/ion_report.h"

#include "engine/textconv.h"

namespace quorva {

std::string ReportTerms::IonNamesText() const {
  std::string text;
  for (const std::string& name : ionNames) text += (text.empty() ? "" : " ") + name;
  return text;
}

// The difference is relative to the measured value, so that must not be 0. Measured 500 and
// calculated 499.999 give 0.001 / 500 x 1e6 = 2, returned unrounded.
double DeviationPpm(double measured, double calculated) {
  return (measured - calculated) / measured * 1e6;
}

// Lines are replaced by position: ReportHeaderLines must put the tolerance at index 1, the
// measured mass at 2 and the charge at 3, or the wrong line is overwritten.
std::vector<std::string> ExtendedHeaderLines(const ElementSlotTable& table,
                                             const SearchParameters& params,
                                             const ReportTerms& terms) {
  std::vector<std::string> lines = ReportHeaderLines(table, params);
  if (terms.unit == ToleranceUnit::Ppm) {
    lines[1] = "Tolerance (ppm)\t\t" + FormatFixed(terms.tolerance, 1);
  }
  if (!terms.ionNames.empty()) {
    lines[2] = "Measured m/z \t\t" + FormatFixed(params.measuredMass, 5);
    lines[3] = "Ion Types\t\t" + terms.IonNamesText();
  }
  return lines;
}

std::string ExtendedColumnLine(size_t widestFormula, const ReportColumns& columns) {
  std::string line = columns.ion ? "Ion:\t" : "";
  line += ReportColumnLine(widestFormula);
  if (columns.ppm) line += "\tppm:";
  return line;
}

// Empty ion or ppm cells still get their tabs, so a "No matches" row keeps its columns in place.
void AppendExtendedReportRow(std::string& out, const ExtendedRow& row,
                             const ReportColumns& columns) {
  if (columns.ion) {
    out += row.ion;
    out += '\t';
  }
  AppendReportRow(out, row.cells);
  if (columns.ppm) {
    out += '\t';
    out += row.ppm;
  }
}

std::string ExtendedCsvHeader(const std::string& massText, const std::string& chargeText,
                              const std::string& toleranceText, const ReportTerms& terms,
                              const ReportColumns& columns) {
  const bool ions = !terms.ionNames.empty();
  std::string text = "Elemental, Composition, Report\n";
  text += ions ? "Measured m/z," : "Measured Mass,";
  text += CsvField(massText);
  text += ions ? "\nIon Types," + CsvField(terms.IonNamesText()) : "\nCharge," + CsvField(chargeText);
  text += terms.unit == ToleranceUnit::Ppm ? "\nTolerance (ppm)," : "\nTolerance (mmu),";
  text += CsvField(toleranceText);
  text += "\n\n";
  if (columns.ion) text += "Ion,";
  text += "Formula,RDB,Calculated Mwt,Tolereance";
  if (columns.ppm) text += ",Deviation (ppm)";
  text += '\n';
  return text;
}

void AppendExtendedCsvRow(std::string& out, const ExtendedRow& row, const ReportColumns& columns) {
  if (columns.ion) out += CsvField(row.ion) + ",";
  AppendCsvRow(out, row.cells);
  if (columns.ppm) {
    out.pop_back();  // the row's line end
    out += ',';
    out += CsvField(row.ppm);
    out += '\n';
  }
}

std::string ExtendedTextHeader(const ReportColumns& columns) {
  std::string text = "Elemental Composition Report\n";
  if (columns.ion) text += "Ion\t";
  text += "Formula\tRDB \tCalculated Mwt\tTolereance";
  if (columns.ppm) text += "\tDeviation (ppm)";
  text += "\n" + std::string(45, '-') + "\n";
  return text;
}

void AppendExtendedTextRow(std::string& out, const ExtendedRow& row, const ReportColumns& columns) {
  if (columns.ion) {
    out += row.ion;
    out += '\t';
  }
  AppendTextRow(out, row.cells);
  if (columns.ppm) {
    // Drops the line-end character that AppendTextRow has written, so that the ppm cell joins the
    // same line; it is put back after the cell.
    out.pop_back();
    out += '\t';
    out += row.ppm;
    out += '\n';
  }
}

}  // namespace quorva
