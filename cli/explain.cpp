#include "cli/explain.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "chem/hit_evidence.h"
#include "cli/cli_common.h"
#include "cli/fd_input.h"
#include "elements/element_loader.h"
#include "engine/text_escape.h"
#include "engine/textconv.h"

namespace quorva {

const char kExplainUsage[] =
    "--explain  with --format json: adds to each row a fifth element, an object\n"
    "           {\"hill\": formula in Hill order, \"mz\": m/z, \"ppm\": (measured -\n"
    "           calculated) / calculated x 1e6, \"parity\": \"even\", \"odd\" or null\n"
    "           (electron parity of the ion; null for a charge that is not whole),\n"
    "           \"rules\": {\"nitrogen rule\", \"SENIOR 1\" to \"SENIOR 3\" and the\n"
    "           element ratios \"H/C\" ... \"Si/C\" of the Seven Golden Rules: true\n"
    "           or false}, \"ions\": {\"[M+H]+\": neutral formula M, ...} (for charge\n"
    "           +1 or -1), \"isotopes\": [[m/z, relative intensity], ...]}. Isotope\n"
    "           data come from elements.txt (the working directory's, else the\n"
    "           program's own); a hit with an element the table lacks gets\n"
    "           \"isotopes\": null and \"missing\": [symbols]. The \"No matches\" row\n"
    "           gets null.\n"
    "--resolution R\n"
    "           resolving power (m/FWHM) of the isotope pattern, default 60000:\n"
    "           fine-structure peaks closer than m/R show as one centroid.\n"
    "--pattern FILE\n"
    "           a measured isotope pattern (\"-\": standard input): one m/z and\n"
    "           intensity a line, separated by blanks, tabs, commas or semicolons.\n"
    "           Adds \"score\" to each row's object (null without isotopes):\n"
    "             each theoretical centroid is matched to the nearest measured peak\n"
    "             within the tolerance (on the m/z scale); both patterns are\n"
    "             normalised to sum 1 over the m/z range the measured peaks span\n"
    "             (widened by the tolerance), unmatched peaks counting against 0;\n"
    "             score = 1 - 0.5 x sum of |theoretical - measured|, 1 a perfect\n"
    "             match, 0 none.\n"
    "--rank     with --pattern: rows by score, best first (ties and rows without a\n"
    "           score keep their order, the latter last).\n";

namespace {

std::optional<std::vector<ElementRecord>> ReadProgramElements() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  const std::filesystem::path folder =
      StartupElementFolder(ec ? std::filesystem::path() : exe.parent_path());
  std::ifstream in(folder / kElementFileName, std::ios::binary);
  if (!in) return std::nullopt;
  return ReadElementRecords(in);
}

std::string ObjectText(const HitEvidence& e, bool withScore) {
  const HitFacts& f = e.facts;
  std::string out = "{\"hill\": ";
  AppendJsonString(out, f.hill);
  out += ", \"mz\": " + FormatFixed(f.mz, 6) + ", \"ppm\": " + FormatFixed(f.ppm, 3) +
         ", \"parity\": ";
  out += f.parity ? std::string("\"") + ParityName(*f.parity) + "\"" : "null";
  out += ", \"rules\": {";
  for (size_t i = 0; i < f.rules.size(); ++i) {
    if (i) out += ", ";
    AppendJsonString(out, f.rules[i].name);
    out += f.rules[i].pass ? ": true" : ": false";
  }
  out += "}, \"ions\": {";
  for (size_t i = 0; i < f.ions.size(); ++i) {
    if (i) out += ", ";
    AppendJsonString(out, f.ions[i].name);
    out += ": ";
    AppendJsonString(out, f.ions[i].neutral);
  }
  out += "}, \"isotopes\": ";
  if (e.pattern.missing.empty()) {
    out += '[';
    for (size_t i = 0; i < e.pattern.centroids.size(); ++i) {
      if (i) out += ", ";
      out += '[' + FormatFixed(e.pattern.centroids[i].mz, 6) + ", " +
             FormatFixed(e.pattern.centroids[i].intensity, 4) + ']';
    }
    out += ']';
  } else {
    out += "null, \"missing\": [";
    for (size_t i = 0; i < e.pattern.missing.size(); ++i) {
      if (i) out += ", ";
      AppendJsonString(out, e.pattern.missing[i]);
    }
    out += ']';
  }
  if (withScore) out += ", \"score\": " + (e.score ? FormatFixed(*e.score, 6) : "null");
  out += '}';
  return out;
}

}  // namespace

bool ExplainOptionTakesValue(const std::string& name) {
  return name == "--resolution" || name == "--pattern";
}

bool TakeExplainOption(const std::string& name, const std::optional<std::string>& value,
                       ExplainOptions& options, std::string& error) {
  if (name == "--explain" || name == "--rank") {
    if (value) {
      error = name + " takes no value (see quorva-cli --help)";
    } else {
      (name == "--explain" ? options.explain : options.rank) = true;
    }
    return true;
  }
  if (name == "--resolution") {
    const std::string text = value.value_or("");
    char* end = nullptr;
    const double r = std::strtod(text.c_str(), &end);
    // Whole text, a finite number of at least 1.
    if (text.empty() || *end != '\0' || !(r >= 1.0) || !(r < 1e12) ||
        text.find_first_not_of("0123456789.eE+") != std::string::npos) {
      error =
          "--resolution '" + text + "' is not a resolving power (write e.g. --resolution 60000)";
    } else {
      options.resolvingPower = r;
    }
    return true;
  }
  if (name == "--pattern") {
    if (!value || value->empty()) {
      error = "--pattern needs a file name, or - for standard input";
    } else {
      options.patternFile = *value;
    }
    return true;
  }
  return false;
}

std::optional<std::string> CheckExplainOptions(const ExplainOptions& options,
                                               const std::string& format) {
  if (!options.Any()) return std::nullopt;
  if (!options.explain) {
    return std::string(
        "--resolution, --pattern and --rank go with --explain (see quorva-cli --help)");
  }
  if (format != "json") return std::string("--explain needs --format json");
  if (options.rank && !options.patternFile) return std::string("--rank needs --pattern FILE");
  return std::nullopt;
}

RowExplainer::RowExplainer(const ElementSlotTable& table, const SearchParameters& params,
                           const ExplainOptions& options, std::istream& standardInput)
    : table_(table), params_(params), withPattern_(options.patternFile.has_value()) {
  if (options.patternFile) {
    // Read up to a limit, a failed read told as such.
    constexpr size_t kMaxPatternBytes = size_t{16} << 20;
    std::string text;
    std::optional<std::string> fault;
    if (*options.patternFile == "-") {
      fault = ReadAtMost(standardInput, kMaxPatternBytes, text);
    } else {
      InputFile in(*options.patternFile, &cliInterrupted);
      if (!in.IsOpen()) {
        error_ = "--pattern: cannot read '" + *options.patternFile + "'";
        return;
      }
      fault = ReadAtMost(in.Stream(), kMaxPatternBytes, text);
    }
    if (fault) {
      error_ = "--pattern " + *options.patternFile + ": " + *fault;
      return;
    }
    const MeasuredPattern pattern = ParseMeasuredPattern(text);
    if (!pattern.ok()) {
      error_ = "--pattern " + *options.patternFile + ": " + pattern.error;
      return;
    }
    measured_ = pattern.peaks;
  }
  const std::optional<std::vector<ElementRecord>> records = ReadProgramElements();
  if (!records) {
    error_ =
        "--explain: no elements.txt in the working directory, beside quorva-cli or in its "
        "installation";
    return;
  }
  isotopes_ = std::make_unique<IsotopeTable>(*records);
  context_ = std::make_unique<HitContext>();
  context_->slotTable = &table_;
  context_->isotopes = isotopes_.get();
  context_->params = params_;
  if (options.resolvingPower) context_->resolvingPower = *options.resolvingPower;
}

RowExplainer::~RowExplainer() = default;

std::string RowExplainer::Explain(const std::string& formula, std::optional<double>* score) const {
  if (score) score->reset();
  if (!context_) return "null";
  const std::optional<Composition> parts =
      ParseHitFormula(formula, table_, VisitedSlotCount(params_));
  if (!parts) return "null";
  const HitEvidence e = ExplainHit(formula, CompositionMass(*parts, params_), *context_,
                                   withPattern_ ? &measured_ : nullptr);
  if (score) *score = e.score;
  return ObjectText(e, withPattern_);
}

}  // namespace quorva
