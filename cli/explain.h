#pragma once
// quorva-cli's evidence for each hit (--explain, --resolution, --pattern,
// --rank): with --format json, a fifth element of each row, an object
//   {"hill": text, "mz": number, "ppm": number, "parity": "even" | "odd" | null,
//    "molecule": {"form": text | null, "formula": text},
//    "rules": {name: true | false, ...}, "ions": {name: neutral formula, ...},
//    "isotopes": [[mz, intensity], ...], "score": number, "score_mass": number,
//    "score_pattern": number, "score_prior": number, "share": number}
// (the scores with --pattern or --rank, "share" with --rank; see chem/ for the
// terms). With --msms a fragment spectrum is read too: "score" gains
// "score_msms" (with its parts "score_msms_mass", "_radical", "_loss",
// "_noise"), and the object "explained_intensity", "explained_peaks",
// "msms_peaks" and "fragments": [{"mz", "intensity", "formula", "loss",
// "ppm", "radical"}, ...], each explained peak with its best explanation
// (chem/fragment_annotation.h). Without these
// options nothing here runs and the output is as it always was.

#include <iosfwd>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "chem/fragment_annotation.h"
#include "chem/hit_evidence.h"
#include "chem/ion_hit.h"
#include "cli/cli_common.h"
#include "engine/report.h"
#include "engine/slots.h"

namespace quorva {

struct ExplainOptions {
  bool explain = false;
  bool rank = false;
  bool seniorFilter = false;
  std::optional<double> resolvingPower;
  std::optional<double> massAccuracyPpm;
  std::optional<double> relativeMassAccuracyPpm;
  std::optional<double> intensityAccuracyPercent;
  std::optional<bool> evenElectron;
  std::optional<std::string> patternFile;  // "-": standard input
  std::optional<std::string> msmsFile;     // a fragment spectrum, "-": standard input
  std::optional<double> msmsAccuracyPpm;
  std::optional<double> msmsAccuracyMda;
  bool noIsotopes = false;

  bool Any() const {
    return explain || rank || seniorFilter || resolvingPower || massAccuracyPpm ||
           relativeMassAccuracyPpm || intensityAccuracyPercent || evenElectron || patternFile ||
           msmsFile || msmsAccuracyPpm || msmsAccuracyMda || noIsotopes;
  }
};

// One row's fifth element.
struct ExplainedRow {
  std::string object;                // JSON, "null" for a row that is not a hit
  std::optional<PatternScore> score;  // as in the object
  std::optional<MsmsScore> msms;      // with --msms
  bool keep = true;                   // false: --senior-filter leaves the row out
  // The score the rows are ranked by: the isotope (or mass) score and the
  // MS/MS score together; nothing without the former.
  std::optional<double> Total() const {
    if (!score) return std::nullopt;
    return score->Total() + (msms ? msms->Total() : 0.0);
  }
};

// The object with its share of the evidence (--rank) added.
std::string WithShare(std::string object, std::optional<double> share);

// Takes one of the options (name as written, value if it has one); false
// when the name is not one of them. On a bad value sets error.
bool TakeExplainOption(const std::string& name, const std::optional<std::string>& value,
                       ExplainOptions& options, std::string& error);
// Whether the option takes a value.
bool ExplainOptionTakesValue(const std::string& name);

// Checks the options against each other and the format; an error text or nothing.
std::optional<std::string> CheckExplainOptions(const ExplainOptions& options,
                                               OutputFormat format);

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
  // Something the user should know that does not stop the command.
  const std::optional<std::string>& Warning() const { return warning_; }
  // The object of the hit with these counts (of the slots searched), its
  // score and whether it is kept.
  ExplainedRow Explain(const std::array<int32_t, kSlotCount>& counts) const;
  // The object of a row that is not a hit, such as "No matches": "null".
  static ExplainedRow NotAHit();
  // The object of an ion type's hit (--ion): the ion it stands for, with the
  // rules judged on M (see chem/ion_hit.h).
  ExplainedRow ExplainIon(const Composition& molecule, const ResolvedIonType& ion,
                          const IonAtoms& atoms) const;

 private:
  // The fragment spectrum made ready for the candidates of one charge and
  // ion type (built on first use; key: the ion type's name, "" for none).
  Composition SlotBound() const;  // every visited slot at its most
  FragmentAnnotation AnnotateMsms(const Composition& ion, const std::string& key,
                                  const Composition& bound, int charge, double precursorMz) const;

  ElementSlotTable table_;
  SearchParameters params_;
  bool withMsms_ = false;
  std::vector<Centroid> msmsPeaks_;
  MsmsSettings msmsSettings_;
  mutable std::mutex msmsLock_;
  mutable std::map<std::string, std::unique_ptr<PreparedFragments>> fragments_;
  bool withPattern_ = false;
  bool rank_ = false;
  bool seniorFilter_ = false;
  PreparedPattern measured_;
  std::unique_ptr<IsotopeTable> isotopes_;
  std::unique_ptr<HitContext> context_;
  std::optional<std::string> error_;
  std::optional<std::string> warning_;
};

}  // namespace quorva
