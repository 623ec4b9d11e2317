#include "cli/explain.h"

#include <algorithm>
#include <cmath>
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
    "           \"molecule\": {\"form\": \"[M+H]+\", \"[M-H]-\", \"[M]+.\", ... or \"M\"\n"
    "           (charge 0), null when no M can be formed, \"formula\": M in Hill\n"
    "           order}: the neutral molecule the rules judge (an even-electron ion\n"
    "           as protonated or deprotonated, an odd-electron one as M itself),\n"
    "           \"rules\": {\"nitrogen rule\", \"SENIOR 1\" to \"SENIOR 3\" and the\n"
    "           element ratios \"H/C\" ... \"Si/C\" of the Seven Golden Rules: true\n"
    "           or false, judged on M}, \"ions\": {\"[M+H]+\": neutral formula M,\n"
    "           ...} (the forms of the ion's electron parity, for charge +-1 and\n"
    "           +-2), \"isotopes\": [[m/z, relative intensity], ...]}. Isotope data\n"
    "           come from elements.txt (the working directory's, else the\n"
    "           program's own); a hit with an element the table lacks gets\n"
    "           \"isotopes\": null and \"missing\": [symbols]; a pattern too large to\n"
    "           compute in fine structure gets \"isotopes_note\" (coarse or null).\n"
    "           The \"No matches\" row gets null.\n"
    "--resolution R\n"
    "           resolving power (m/FWHM) of the isotope pattern, default 60000:\n"
    "           each fine-structure peak is a Gaussian of FWHM m/R; a centroid\n"
    "           stands for each maximum of their sum, at its apex, with the\n"
    "           intensity of the peaks under it.\n"
    "--pattern FILE\n"
    "           a measured isotope pattern (\"-\": standard input): one m/z and\n"
    "           intensity a line, separated by blanks, tabs, commas or semicolons.\n"
    "           Adds \"score\" with its parts \"score_mass\" and \"score_pattern\" to\n"
    "           each row's object (null without isotopes):\n"
    "             the log-likelihood of the measured pattern for the hit. Measured\n"
    "             peaks are scaled to the highest = 100, the hit's centroids to\n"
    "             the same scale; each centroid takes the nearest measured peak\n"
    "             within 5 mass accuracies. A match costs 0.5 x (ppm deviation /\n"
    "             mass accuracy)^2 (score_mass) and 0.5 x (intensity deviation /\n"
    "             sd)^2 with sd = intensity accuracy x expected + 0.1\n"
    "             (score_pattern), as does an expected peak above the smallest\n"
    "             measured one that is missing, or a measured peak nothing\n"
    "             explains, against 0. score = -(sum of the costs) + score_prior:\n"
    "             0 a perfect match, lower less likely.\n"
    "--mass-accuracy PPM\n"
    "           the measurement's mass accuracy, one standard deviation in ppm\n"
    "           (default 2).\n"
    "--intensity-accuracy PERCENT\n"
    "           its intensity accuracy, one standard deviation relative to the\n"
    "           peak (default 5).\n"
    "--electron-parity even|any\n"
    "           even (default): even-electron ions are expected, as soft ionisation\n"
    "           (electrospray, APCI) makes them ([M+H]+, [M-H]-, adducts); an\n"
    "           odd-electron row (a radical such as [M]+.) gets \"score_prior\"\n"
    "           ln(1/100) = -4.6 in its score. any: no prior (electron ionisation).\n"
    "--rank     rows by score, best first, each with \"share\": its share of the\n"
    "           evidence among the rows in % (exp(score) in proportion; ties and\n"
    "           rows without a score keep their order, the latter last). Without\n"
    "           --pattern the score is the mass part alone, from the row's ppm.\n"
    "--senior-filter\n"
    "           leaves out the rows whose molecule M breaks a SENIOR valence rule\n"
    "           (the counts stay the search's).\n";

namespace {

// The program's element table and the path it was read from.
std::optional<std::vector<ElementRecord>> ReadProgramElements(std::filesystem::path& path) {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  const std::filesystem::path folder =
      StartupElementFolder(ec ? std::filesystem::path() : exe.parent_path());
  path = folder / kElementFileName;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return ReadElementRecords(in);
}

void AppendScore(std::string& out, const char* name, double value) {
  out += ", \"";
  out += name;
  out += "\": " + FormatScore(value, 4);
}

std::string ObjectText(const HitEvidence& e, bool withScore) {
  const HitFacts& f = e.facts;
  std::string out = "{\"hill\": ";
  AppendJsonString(out, f.hill);
  out += ", \"mz\": " + FormatFixed(f.mz, 6) + ", \"ppm\": " + FormatFixed(f.ppm, 3) +
         ", \"parity\": ";
  out += f.parity ? std::string("\"") + ParityName(*f.parity) + "\"" : "null";
  out += ", \"molecule\": {\"form\": ";
  if (f.molecule.form.empty()) {
    out += "null";
  } else {
    AppendJsonString(out, f.molecule.form);
  }
  out += ", \"formula\": ";
  AppendJsonString(out, f.molecule.hill);
  out += "}, \"rules\": {";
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
  if (!e.pattern.missing.empty()) {
    out += "null, \"missing\": [";
    for (size_t i = 0; i < e.pattern.missing.size(); ++i) {
      if (i) out += ", ";
      AppendJsonString(out, e.pattern.missing[i]);
    }
    out += ']';
  } else if (e.pattern.centroids.empty() && !e.pattern.note.empty()) {
    out += "null";
  } else {
    out += '[';
    for (size_t i = 0; i < e.pattern.centroids.size(); ++i) {
      if (i) out += ", ";
      out += '[' + FormatFixed(e.pattern.centroids[i].mz, 6) + ", " +
             FormatFixed(e.pattern.centroids[i].intensity, 4) + ']';
    }
    out += ']';
  }
  if (!e.pattern.note.empty()) {
    out += ", \"isotopes_note\": ";
    AppendJsonString(out, e.pattern.note);
  }
  if (withScore) {
    if (e.score) {
      AppendScore(out, "score", e.score->Total());
      AppendScore(out, "score_mass", e.score->mass);
      AppendScore(out, "score_pattern", e.score->pattern);
      AppendScore(out, "score_prior", e.score->prior);
    } else {
      out += ", \"score\": null, \"score_mass\": null, \"score_pattern\": null, "
             "\"score_prior\": null";
    }
  }
  out += '}';
  return out;
}

}  // namespace

bool ExplainOptionTakesValue(const std::string& name) {
  return name == "--resolution" || name == "--pattern" || name == "--mass-accuracy" ||
         name == "--intensity-accuracy" || name == "--electron-parity";
}

namespace {

// A whole text that is a finite number in [low, high).
std::optional<double> ReadPositive(const std::string& text, double low, double high) {
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0' || !(v >= low) || !(v < high) ||
      text.find_first_not_of("0123456789.eE+") != std::string::npos) {
    return std::nullopt;
  }
  return v;
}

}  // namespace

bool TakeExplainOption(const std::string& name, const std::optional<std::string>& value,
                       ExplainOptions& options, std::string& error) {
  if (name == "--explain" || name == "--rank" || name == "--senior-filter") {
    if (value) {
      error = name + " takes no value (see quorva-cli --help)";
    } else {
      (name == "--explain" ? options.explain
       : name == "--rank"  ? options.rank
                           : options.seniorFilter) = true;
    }
    return true;
  }
  if (name == "--resolution") {
    const std::string text = value.value_or("");
    if (const auto r = ReadPositive(text, 1.0, 1e12)) {
      options.resolvingPower = r;
    } else {
      error =
          "--resolution '" + text + "' is not a resolving power (write e.g. --resolution 60000)";
    }
    return true;
  }
  if (name == "--mass-accuracy" || name == "--intensity-accuracy") {
    const std::string text = value.value_or("");
    const bool mass = name == "--mass-accuracy";
    const auto v = ReadPositive(text, 1e-6, mass ? 1e6 : 1e4);
    if (!v || !(*v > 0.0)) {
      error = name + " '" + text + "' is not " +
              (mass ? "a mass accuracy in ppm (write e.g. --mass-accuracy 2)"
                    : "an intensity accuracy in % (write e.g. --intensity-accuracy 5)");
    } else {
      (mass ? options.massAccuracyPpm : options.intensityAccuracyPercent) = v;
    }
    return true;
  }
  if (name == "--electron-parity") {
    if (value == "even" || value == "any") {
      options.evenElectron = *value == "even";
    } else {
      error = "--electron-parity '" + value.value_or("") + "' is not even or any";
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
        "--resolution, --pattern, --mass-accuracy, --intensity-accuracy, --electron-parity, "
        "--rank and --senior-filter go with --explain (see quorva-cli --help)");
  }
  if (format != "json") return std::string("--explain needs --format json");
  return std::nullopt;
}

RowExplainer::RowExplainer(const ElementSlotTable& table, const SearchParameters& params,
                           const ExplainOptions& options, std::istream& standardInput)
    : table_(table),
      params_(params),
      withPattern_(options.patternFile.has_value()),
      rank_(options.rank),
      seniorFilter_(options.seniorFilter) {
  std::vector<Centroid> measuredPeaks;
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
    measuredPeaks = pattern.peaks;
  }
  std::filesystem::path elementsPath;
  const std::optional<std::vector<ElementRecord>> records = ReadProgramElements(elementsPath);
  if (!records) {
    error_ =
        "--explain: no elements.txt in the working directory, beside quorva-cli or in its "
        "installation";
    return;
  }
  const bool anyAbundance = std::any_of(records->begin(), records->end(), [](const ElementRecord& r) {
    return r.abundance > 0.0 && std::isfinite(r.abundance);
  });
  if (!anyAbundance) {
    warning_ = "--explain: " + elementsPath.string() +
               " holds no isotope abundances that can be read; no hit gets an isotope pattern";
  }
  isotopes_ = std::make_unique<IsotopeTable>(*records);
  context_ = std::make_unique<HitContext>();
  context_->slotTable = &table_;
  context_->isotopes = isotopes_.get();
  context_->params = params_;
  if (options.resolvingPower) context_->resolvingPower = *options.resolvingPower;
  if (options.massAccuracyPpm) context_->score.massAccuracyPpm = *options.massAccuracyPpm;
  if (options.intensityAccuracyPercent) {
    context_->score.intensityAccuracyPercent = *options.intensityAccuracyPercent;
  }
  if (options.evenElectron) context_->score.evenElectron = *options.evenElectron;
  if (!measuredPeaks.empty()) measured_ = PreparedPattern(measuredPeaks, context_->score);
}

RowExplainer::~RowExplainer() = default;

ExplainedRow RowExplainer::NotAHit() {
  ExplainedRow row;
  row.object = "null";
  return row;
}

ExplainedRow RowExplainer::Explain(const std::array<int32_t, kSlotCount>& counts) const {
  ExplainedRow row = NotAHit();
  if (!context_) return row;
  Composition parts = CompositionOfCounts(counts, table_, VisitedSlotCount(params_));
  if (parts.empty()) return row;
  const double mass = CompositionMass(parts, params_);
  const HitEvidence e = ExplainComposition(std::move(parts), mass, *context_,
                                           withPattern_ ? &measured_ : nullptr);
  row.score = e.score;
  row.keep = !seniorFilter_ || PassesValenceRules(e.facts.rules);
  row.object = ObjectText(e, withPattern_ || rank_);
  return row;
}

ExplainedRow RowExplainer::ExplainIon(const Composition& molecule, const ResolvedIonType& ion,
                                      const IonAtoms& atoms) const {
  ExplainedRow row;
  row.object = "null";
  if (!context_) return row;
  const HitEvidence e =
      ExplainIonHit(molecule, ion, atoms, *context_, withPattern_ ? &measured_ : nullptr);
  row.score = e.score;
  row.keep = !seniorFilter_ || PassesValenceRules(e.facts.rules);
  row.object = ObjectText(e, withPattern_ || rank_);
  return row;
}

std::string WithShare(std::string object, std::optional<double> share) {
  if (object.empty() || object.back() != '}') return object;
  object.pop_back();
  object += ", \"share\": " + (share ? FormatFixed(*share, 4) : std::string("null")) + "}";
  return object;
}

}  // namespace quorva
