#pragma once
// The texts of a search with ion types or a tolerance in ppm: the plain
// search's reports (report.h) with an ion column before the formula and a
// deviation in ppm after the deviation in mmu, each only when asked for.
//
// The parameter lines name the unit of the tolerance ("Tolerance (ppm)"); with
// ion types the measured value is an m/z ("Measured m/z") and the ion types
// take the place of the charge ("Ion Types" and their names).

#include <string>
#include <vector>

#include "engine/ion_search.h"
#include "engine/report.h"
#include "engine/slots.h"

namespace quorva {

struct ReportColumns {
  bool ion = false;  // the ion type's name, first
  bool ppm = false;  // the deviation in ppm of the measured m/z, last
  bool Any() const { return ion || ppm; }
};

// A row with its extra cells (empty for a "No matches" row).
struct ExtendedRow {
  std::string ion;
  ResultRow cells;
  std::string ppm;
};

// What the parameter lines and the CSV header say beyond the plain search's.
struct ReportTerms {
  ToleranceUnit unit = ToleranceUnit::Mmu;
  double tolerance = 0.0;             // in the unit
  std::vector<std::string> ionNames;  // empty: the plain search
  std::string IonNamesText() const;   // the names separated by blanks
};

// (measured - calculated) / measured x 1e6, "%.3f".
double DeviationPpm(double measured, double calculated);

std::vector<std::string> ExtendedHeaderLines(const ElementSlotTable& table,
                                             const SearchParameters& params,
                                             const ReportTerms& terms);
std::string ExtendedColumnLine(size_t widestFormula, const ReportColumns& columns);
void AppendExtendedReportRow(std::string& out, const ExtendedRow& row,
                             const ReportColumns& columns);
std::string ExtendedCsvHeader(const std::string& massText, const std::string& chargeText,
                              const std::string& toleranceText, const ReportTerms& terms,
                              const ReportColumns& columns);
void AppendExtendedCsvRow(std::string& out, const ExtendedRow& row, const ReportColumns& columns);
std::string ExtendedTextHeader(const ReportColumns& columns);
void AppendExtendedTextRow(std::string& out, const ExtendedRow& row, const ReportColumns& columns);

}  // namespace quorva
