#pragma once
// quorva-cli's evidence for each hit (--explain, --resolution, --pattern,
// --rank): with --format json, a fifth element of each row, an object
//   {"hill": text, "mz": number, "ppm": number, "parity": "even" | "odd" | null,
//    "rules": {name: true | false, ...}, "ions": {name: neutral formula, ...},
//    "isotopes": [[mz, intensity], ...], "score": number}
// ("score" only with --pattern; see chem/ for the terms). Without these
// options nothing here runs and the output is as it always was.

#include <atomic>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "engine/report.h"
#include "engine/slots.h"

namespace quorva {

struct ExplainOptions {
  bool explain = false;
  bool rank = false;
  std::optional<double> resolvingPower;
  std::optional<std::string> patternFile;  // "-": standard input

  bool Any() const { return explain || rank || resolvingPower || patternFile; }
};

// Takes one of the options (name as written, value if it has one); false
// when the name is not one of them. On a bad value sets error.
bool TakeExplainOption(const std::string& name, const std::optional<std::string>& value,
                       ExplainOptions& options, std::string& error);
// Whether the option takes a value.
bool ExplainOptionTakesValue(const std::string& name);

// Checks the options against each other and the format; an error text or nothing.
std::optional<std::string> CheckExplainOptions(const ExplainOptions& options,
                                               const std::string& format);

// The fifth elements of the rows (JSON texts, "null" for a row that is not a
// hit) and the order to write the rows in (by score with --rank, else as
// found). An error text when the element table or the pattern cannot be read.
// Setting cancel ends the work early, with cancelled set.
struct ExplainedRows {
  std::vector<std::string> objects;
  std::vector<size_t> order;
  std::optional<std::string> error;
  bool cancelled = false;
};
ExplainedRows ExplainRows(const std::vector<ResultRow>& rows, const ElementSlotTable& table,
                          const SearchParameters& params, const ExplainOptions& options,
                          std::istream& standardInput, const std::atomic<bool>* cancel = nullptr);

// The --help text of these options.
extern const char kExplainUsage[];

}  // namespace quorva
