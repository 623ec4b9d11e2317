#pragma once
// quorva-cli's evidence for each hit (--explain, --resolution, --pattern,
// --rank): with --format json, a fifth element of each row, an object
//   {"hill": text, "mz": number, "ppm": number, "parity": "even" | "odd" | null,
//    "rules": {name: true | false, ...}, "ions": {name: neutral formula, ...},
//    "isotopes": [[mz, intensity], ...], "score": number}
// ("score" only with --pattern; see chem/ for the terms). Without these
// options nothing here runs and the output is as it always was.

#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "chem/hit_evidence.h"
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

// The fifth element of each row. Made once for a search: reads the measured
// pattern (--pattern) and the program's element table, and says in Error()
// when either cannot be read.
class RowExplainer {
 public:
  RowExplainer(const ElementSlotTable& table, const SearchParameters& params,
               const ExplainOptions& options, std::istream& standardInput);
  ~RowExplainer();
  RowExplainer(const RowExplainer&) = delete;
  RowExplainer& operator=(const RowExplainer&) = delete;

  const std::optional<std::string>& Error() const { return error_; }
  // The object of the row with this formula ("null" for a row that is not a
  // hit, such as "No matches"); score, when given, takes the hit's score
  // against the measured pattern.
  std::string Explain(const std::string& formula, std::optional<double>* score = nullptr) const;

 private:
  ElementSlotTable table_;
  SearchParameters params_;
  bool withPattern_ = false;
  std::vector<Centroid> measured_;
  std::unique_ptr<IsotopeTable> isotopes_;
  std::unique_ptr<HitContext> context_;
  std::optional<std::string> error_;
};

// The --help text of these options.
extern const char kExplainUsage[];

}  // namespace quorva
