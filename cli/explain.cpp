/*
 * Takes the options around --explain, checks that they fit together and turns each composition
 * found into a JSON object with its evidence. TakeExplainOption fills ExplainOptions one argument
 * at a time, CheckExplainOptions judges the finished set, and the RowExplainer constructor loads
 * the peak lists and the element table. Explain and ExplainIon then gather the evidence for one
 * row, and ObjectText writes it. If the constructor stops early, context_ stays null and both
 * methods answer with the JSON text "null". Rows share the context, the measured pattern and a
 * cache of prepared fragments that is guarded by a lock.
 */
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
#include "cli/json_writer.h"
#include "elements/element_loader.h"
#include "engine/textconv.h"

namespace quorva {

namespace {

// The program's element table and the path it was read from.
std::optional<std::vector<ElementRecord>> ReadProgramElements(std::filesystem::path& path) {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  const std::filesystem::path folder =
      StartupElementFolder(ec ? std::filesystem::path() : exe.parent_path());
  // The path is set before the file is opened, so the caller can name it in a message. Nothing is
  // returned when the file cannot be opened.
  path = folder / kElementFileName;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return ReadElementRecords(in);
}

void WriteScore(JsonWriter& json, const char* name, double value) {
  json.Key(name).Number(FormatScore(value, 4));
}

// Adds its members to the object the caller has open, so it neither begins nor ends one itself.
// The annotation's rules and prior terms must be filled in before this runs, as Total() is written
// first.
void WriteMsms(JsonWriter& json, const FragmentAnnotation& a) {
  const MsmsScore& m = a.score;
  WriteScore(json, "score_msms", m.Total());
  WriteScore(json, "score_msms_mass", m.mass);
  WriteScore(json, "score_msms_size", m.size);
  WriteScore(json, "score_msms_radical", m.radical);
  WriteScore(json, "score_msms_loss", m.loss);
  WriteScore(json, "score_msms_noise", m.noise);
  WriteScore(json, "score_msms_rules", m.rules);
  WriteScore(json, "score_msms_prior", m.prior);
  json.Key("explained_intensity").Fixed(m.explainedIntensity, 2);
  json.Key("explained_peaks").Int(m.explainedPeaks);
  json.Key("msms_peaks").Int(m.peaks);
  json.Key("fragments").BeginArray();
  for (const PeakAnnotation& p : a.peaks) {
    // The second test guards front() below, which is undefined on an empty list. Peaks skipped
    // here get no entry in "fragments".
    if (!p.explained || p.explanations.empty()) continue;
    // Just the first explanation of a peak is written, even if it has more.
    const FragmentExplanation& e = p.explanations.front();
    json.BeginObject()
        .Key("mz").Fixed(p.mz, 6)
        .Key("intensity").Number(FormatScore(p.intensity, 4))
        .Key("formula").String(HillFormula(e.fragment))
        .Key("loss").String(HillFormula(e.loss))
        .Key("ppm").Number(FormatScore(e.ppm, 3))
        .Key("radical").Bool(e.radical)
        .EndObject();
  }
  json.EndArray();
}

// Builds the whole object for one hit as text. Without msms the MS/MS members are left out
// altogether, whereas withScore writes the score members even if there is no score, as null.
std::string ObjectText(const HitEvidence& e, bool withScore,
                       const FragmentAnnotation* msms = nullptr) {
  const HitFacts& f = e.facts;
  std::string out;
  JsonWriter json(out);
  json.BeginObject()
      .Key("hill").String(f.hill)
      .Key("mz").Fixed(f.mz, 6)
      .Key("ppm").Fixed(f.ppm, 3)
      .Key("parity");
  if (f.parity) {
    json.String(ParityName(*f.parity));
  } else {
    json.Null();
  }
  json.Key("molecule").BeginObject().Key("form");
  if (f.molecule.form.empty()) {
    json.Null();
  } else {
    json.String(f.molecule.form);
  }
  json.Key("formula").String(f.molecule.hill).EndObject();
  json.Key("rules").BeginObject();
  for (const auto& rule : f.rules) json.Key(rule.name).Bool(rule.pass);
  json.EndObject();
  json.Key("ions").BeginObject();
  for (const auto& ion : f.ions) json.Key(ion.name).String(ion.neutral);
  json.EndObject();
  json.Key("isotopes");
  // Three outcomes: missing symbols give null and a "missing" list beside it; no centroids but a
  // note give null, with the note written further down; anything else gives an array of [m/z,
  // intensity] pairs, which may be empty.
  if (!e.pattern.missing.empty()) {
    json.Null().Key("missing").BeginArray();
    for (const std::string& symbol : e.pattern.missing) json.String(symbol);
    json.EndArray();
  } else if (e.pattern.centroids.empty() && !e.pattern.note.empty()) {
    json.Null();
  } else {
    json.BeginArray();
    for (const Centroid& c : e.pattern.centroids) {
      json.BeginArray().Fixed(c.mz, 6).Fixed(c.intensity, 4).EndArray();
    }
    json.EndArray();
  }
  if (!e.pattern.note.empty()) json.Key("isotopes_note").String(e.pattern.note);
  if (withScore) {
    if (e.score) {
      // The MS/MS total is added to "score" alone, so the three parts below do not sum to it when
      // --msms is used. With 1.5 from the composition and 0.5 from the fragments, "score" is 2.0.
      WriteScore(json, "score", e.score->Total() + (msms ? msms->score.Total() : 0.0));
      WriteScore(json, "score_mass", e.score->mass);
      WriteScore(json, "score_pattern", e.score->pattern);
      WriteScore(json, "score_prior", e.score->prior);
    } else {
      // Null members keep the same keys in objects with and without a score. "score" is then null
      // even if MS/MS terms follow.
      for (const char* name : {"score", "score_mass", "score_pattern", "score_prior"}) {
        json.Key(name).Null();
      }
    }
  }
  if (msms) WriteMsms(json, *msms);
  json.EndObject();
  return out;
}

}  // namespace

// These are the names for which TakeExplainOption reads a value; the four flags, which refuse one,
// are absent. A new option with a value has to be entered in both functions.
bool ExplainOptionTakesValue(const std::string& name) {
  return name == "--resolution" || name == "--pattern" || name == "--mass-accuracy" ||
         name == "--relative-mass-accuracy" || name == "--intensity-accuracy" ||
         name == "--electron-parity" || name == "--msms" || name == "--msms-accuracy" ||
         name == "--msms-accuracy-mda";
}

namespace {

// A whole text that is a finite number in [low, high).
std::optional<double> ReadPositive(const std::string& text, double low, double high) {
  const std::optional<double> v = ParseDecimal(text);
  // The range includes low and excludes high: with 1.0 and 1e12, "1" passes and "1e12" does not. A
  // low of 0.0 lets zero through, which --msms-accuracy-mda relies on.
  if (!v || !(*v >= low) || !(*v < high)) return std::nullopt;
  return v;
}

}  // namespace

// True means that the name belongs to this group, even if its value was refused, so the caller has
// to look at error as well. On a refusal the option's field keeps what it held. False leaves both
// options and error untouched.
bool TakeExplainOption(const std::string& name, const std::optional<std::string>& value,
                       ExplainOptions& options, std::string& error) {
  if (name == "--explain" || name == "--rank" || name == "--senior-filter" ||
      name == "--no-isotopes") {
    if (value) {
      error = name + " takes no value (see quorva-cli --help)";
    } else {
      (name == "--explain"       ? options.explain
       : name == "--rank"        ? options.rank
       : name == "--no-isotopes" ? options.noIsotopes
                                 : options.seniorFilter) = true;
    }
    return true;
  }
  if (name == "--resolution") {
    // A missing value becomes an empty text, which ParseDecimal refuses, so "--resolution" alone
    // gets the same message as a bad number.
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
    // The upper limit depends on the unit: below 1e6 for ppm, below 1e4 for percent.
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
  if (name == "--relative-mass-accuracy") {
    const std::string text = value.value_or("");
    const auto v = ReadPositive(text, 1e-6, 1e6);
    if (!v) {
      error = name + " '" + text +
              "' is not a relative mass accuracy in ppm (write e.g. --relative-mass-accuracy 1)";
    } else {
      options.relativeMassAccuracyPpm = v;
    }
    return true;
  }
  if (name == "--electron-parity") {
    // An empty optional equals neither text, so a missing value ends in the error branch. "any"
    // stores false instead of leaving the field unset, so it replaces the context's default later
    // on.
    if (value == "even" || value == "any") {
      options.evenElectron = *value == "even";
    } else {
      error = "--electron-parity '" + value.value_or("") + "' is not even or any";
    }
    return true;
  }
  if (name == "--pattern" || name == "--msms") {
    if (!value || value->empty()) {
      error = name + " needs a file name, or - for standard input";
    } else {
      (name == "--pattern" ? options.patternFile : options.msmsFile) = *value;
    }
    return true;
  }
  if (name == "--msms-accuracy") {
    const std::string text = value.value_or("");
    const auto v = ReadPositive(text, 1e-6, 1e6);
    if (!v || !(*v > 0.0)) {
      error = "--msms-accuracy '" + text +
              "' is not a mass accuracy in ppm (write e.g. --msms-accuracy 10)";
    } else {
      options.msmsAccuracyPpm = v;
    }
    return true;
  }
  if (name == "--msms-accuracy-mda") {
    const std::string text = value.value_or("");
    const auto v = ReadPositive(text, 0.0, 1e3);
    if (!v) {
      error = "--msms-accuracy-mda '" + text +
              "' is not a mass accuracy in mDa (write e.g. --msms-accuracy-mda 2, or 0 for none)";
    } else {
      options.msmsAccuracyMda = v;
    }
    return true;
  }
  return false;
}

// Runs once all options are known, since the rules concern pairs that may come in either order.
// The narrower rules stand first so that their messages win over the general one about --explain.
std::optional<std::string> CheckExplainOptions(const ExplainOptions& options,
                                               OutputFormat format) {
  if (!options.Any()) return std::nullopt;
  if (!options.explain && (options.msmsFile || options.msmsAccuracyPpm || options.noIsotopes)) {
    return std::string(
        "--msms, --msms-accuracy and --no-isotopes go with --explain (see quorva-cli --help)");
  }
  if (options.noIsotopes && options.patternFile) {
    return std::string("--no-isotopes cannot go with --pattern: its score needs the isotopes");
  }
  if (options.msmsAccuracyPpm && !options.msmsFile) {
    return std::string("--msms-accuracy goes with --msms (see quorva-cli --help)");
  }
  if (options.msmsAccuracyMda && !options.msmsFile) {
    return std::string("--msms-accuracy-mda goes with --msms (see quorva-cli --help)");
  }
  // Both would draw on the same stream, and reading the first list would use up the input of the
  // second.
  if (options.msmsFile && options.patternFile && *options.msmsFile == "-" &&
      *options.patternFile == "-") {
    return std::string("--pattern and --msms cannot both read standard input");
  }
  // Whatever option of the group is set without --explain and has not been refused above ends
  // here.
  if (!options.explain) {
    return std::string(
        "--resolution, --pattern, --mass-accuracy, --relative-mass-accuracy, "
        "--intensity-accuracy, --electron-parity, "
        "--rank and --senior-filter go with --explain (see quorva-cli --help)");
  }
  if (format != OutputFormat::Json) return std::string("--explain needs --format json");
  return std::nullopt;
}

// Failures are not thrown: error_ gets the message and the constructor returns before context_ is
// made. Peak lists are read before the element table, so a bad list is reported first.
RowExplainer::RowExplainer(const ElementSlotTable& table, const SearchParameters& params,
                           const ExplainOptions& options, std::istream& standardInput)
    : table_(table),
      params_(params),
      withPattern_(options.patternFile.has_value()),
      rank_(options.rank),
      seniorFilter_(options.seniorFilter) {
  // A peak list (--pattern, --msms): read up to a limit, a failed read told
  // as such.
  const auto readPeaks = [&](const std::string& option, const std::string& file,
                             std::vector<Centroid>& peaks) {
    // 16 shifted by 20 bits is 16777216 bytes, the limit for each list on its own.
    constexpr size_t kMaxPatternBytes = size_t{16} << 20;
    std::string text;
    std::optional<std::string> fault;
    if (file == "-") {
      fault = ReadAtMost(standardInput, kMaxPatternBytes, text);
    } else {
      InputFile in(file, &cliInterrupted);
      if (!in.IsOpen()) {
        error_ = option + ": cannot read '" + file + "'";
        return false;
      }
      fault = ReadAtMost(in.Stream(), kMaxPatternBytes, text);
    }
    if (fault) {
      error_ = option + " " + file + ": " + *fault;
      return false;
    }
    const MeasuredPattern pattern = ParseMeasuredPattern(text);
    if (!pattern.ok()) {
      error_ = option + " " + file + ": " + pattern.error;
      return false;
    }
    peaks = pattern.peaks;
    return true;
  };
  std::vector<Centroid> measuredPeaks;
  if (options.patternFile && !readPeaks("--pattern", *options.patternFile, measuredPeaks)) return;
  if (options.msmsFile) {
    if (!readPeaks("--msms", *options.msmsFile, msmsPeaks_)) return;
    withMsms_ = true;
    // The accuracies replace the defaults in msmsSettings_ only when given. They must be in place
    // before the first row, because AnnotateMsms builds its cached fragments with them.
    if (options.msmsAccuracyPpm) msmsSettings_.error.accuracyPpm = *options.msmsAccuracyPpm;
    if (options.msmsAccuracyMda) msmsSettings_.error.accuracyMda = *options.msmsAccuracyMda;
  }
  std::filesystem::path elementsPath;
  const std::optional<std::vector<ElementRecord>> records = ReadProgramElements(elementsPath);
  if (!records) {
    error_ =
        "--explain: no elements.txt in the working directory, beside quorva-cli or in its "
        "installation";
    return;
  }
  // One positive, finite abundance is enough. The finite test is needed because infinity would
  // pass the comparison with zero. A table without any leads to a warning, not an error, and rows
  // are still explained.
  const bool anyAbundance = std::any_of(records->begin(), records->end(), [](const ElementRecord& r) {
    return r.abundance > 0.0 && std::isfinite(r.abundance);
  });
  if (!anyAbundance) {
    warning_ = "--explain: " + elementsPath.string() +
               " holds no isotope abundances that can be read; no hit gets an isotope pattern";
  }
  isotopes_ = std::make_unique<IsotopeTable>(*records);
  // Created only after each step that can fail with a message, because Explain and ExplainIon take
  // a non-null context_ as the sign that setup succeeded.
  context_ = std::make_unique<HitContext>();
  context_->slotTable = &table_;
  // The context gets a plain pointer, so isotopes_ has to stay alive and unreplaced as long as
  // context_ is used.
  context_->isotopes = isotopes_.get();
  context_->params = params_;
  if (options.resolvingPower) context_->resolvingPower = *options.resolvingPower;
  if (options.massAccuracyPpm) context_->score.massAccuracyPpm = *options.massAccuracyPpm;
  if (options.relativeMassAccuracyPpm) {
    context_->score.relativeMassAccuracyPpm = *options.relativeMassAccuracyPpm;
  }
  if (options.intensityAccuracyPercent) {
    context_->score.intensityAccuracyPercent = *options.intensityAccuracyPercent;
  }
  if (options.evenElectron) context_->score.evenElectron = *options.evenElectron;
  context_->isotopePattern = !options.noIsotopes;
  // Prepared last, because it takes the score settings that the lines above have just adjusted; an
  // accuracy changed afterwards would not reach it.
  if (!measuredPeaks.empty()) measured_ = PreparedPattern(measuredPeaks, context_->score);
}

RowExplainer::~RowExplainer() = default;

ExplainedRow RowExplainer::NotAHit() {
  ExplainedRow row;
  row.object = "null";
  return row;
}

// Turns the counts per slot into a composition and gathers its evidence. The row stays "null" if
// setup failed or the counts give no parts. The order below matters: fragments and prior need the
// composition, the rules term needs the finished evidence, and the object needs them all.
ExplainedRow RowExplainer::Explain(const std::array<int32_t, kSlotCount>& counts) const {
  ExplainedRow row = NotAHit();
  if (!context_) return row;
  Composition parts = CompositionOfCounts(counts, table_, VisitedSlotCount(params_));
  if (parts.empty()) return row;
  const double mass = CompositionMass(parts, params_);
  std::optional<FragmentAnnotation> msms;
  if (withMsms_) {
    // The measured mass is divided by the size of the charge to get m/z: 1000 at charge -2 gives
    // 500. The empty key puts all rows of this method on one cache entry.
    const int charge = static_cast<int>(params_.charge);
    msms = AnnotateMsms(parts, "", SlotBound(), charge,
                        params_.measuredMass / std::abs(params_.charge));
    msms->score.prior = MoleculePrior(parts);
  }
  // The composition is moved away here, so everything that reads parts has to come before this
  // call.
  const HitEvidence e = ExplainComposition(std::move(parts), mass, *context_,
                                           withPattern_ ? &measured_ : nullptr);
  if (msms) {
    // The rules term comes from the facts just gathered. It has to be set before the copy into
    // row.msms and before ObjectText, or both would carry an incomplete total.
    msms->score.rules = RulesTerm(e.facts.rules);
    row.msms = msms->score;
  }
  row.score = e.score;
  // A row that fails the valence rules is only marked; its object is written all the same, and
  // dropping it is left to the caller.
  row.keep = !seniorFilter_ || PassesValenceRules(e.facts.rules);
  row.object = ObjectText(e, withPattern_ || rank_ || withMsms_, msms ? &*msms : nullptr);
  return row;
}

// Counterpart of Explain for a neutral molecule seen as a given ion type. Fragments are matched
// against the ion's composition, while the prior is taken from the molecule. The measured mass is
// passed on undivided, as the precursor's m/z.
ExplainedRow RowExplainer::ExplainIon(const Composition& molecule, const ResolvedIonType& ion,
                                      const IonAtoms& atoms) const {
  ExplainedRow row;
  row.object = "null";
  if (!context_) return row;
  std::optional<FragmentAnnotation> msms;
  if (withMsms_) {
    // The bound goes through the same IonComposition step as the molecule, so it also covers what
    // the ion type changes. The ion's name is the cache key, as bound and charge differ between
    // types.
    msms = AnnotateMsms(IonComposition(molecule, ion.molecules, atoms), ion.name,
                        IonComposition(SlotBound(), ion.molecules, atoms), ion.charge,
                        params_.measuredMass);
    msms->score.prior = MoleculePrior(molecule);
  }
  const HitEvidence e =
      ExplainIonHit(molecule, ion, atoms, *context_, withPattern_ ? &measured_ : nullptr);
  if (msms) {
    msms->score.rules = RulesTerm(e.facts.rules);
    row.msms = msms->score;
  }
  row.score = e.score;
  row.keep = !seniorFilter_ || PassesValenceRules(e.facts.rules);
  row.object = ObjectText(e, withPattern_ || rank_ || withMsms_, msms ? &*msms : nullptr);
  return row;
}

// The largest composition the slots allow, with each visited slot at its maximum count and
// negative maxima taken as 0. It depends on no single row, so fragments prepared from it can serve
// them all.
Composition RowExplainer::SlotBound() const {
  std::array<int32_t, kSlotCount> most{};
  for (int i = 0; i < kSlotCount; ++i) most[static_cast<size_t>(i)] = std::max(0, table_[i].maxCount);
  return CompositionOfCounts(most, table_, VisitedSlotCount(params_));
}

// Fragments are prepared once per key and reused for later rows. Only the first call's bound,
// charge and precursorMz enter the preparation, so calls with the same key have to pass the same
// values.
FragmentAnnotation RowExplainer::AnnotateMsms(const Composition& ion, const std::string& key,
                                              const Composition& bound, int charge,
                                              double precursorMz) const {
  const PreparedFragments* prepared;
  {
    // The lock covers both lookup and construction, so threads that need the same key wait and do
    // not build it twice.
    std::lock_guard<std::mutex> lock(msmsLock_);
    std::unique_ptr<PreparedFragments>& slot = fragments_[key];
    if (!slot) {
      // The candidates' m/z lie within the tolerance of the measured one, as
      // mmu or as ppm (the larger of the two readings of the number).
      const double t = params_.toleranceMmu;
      // Both readings are compared in u before the division turns the larger into m/z. With
      // tolerance 5, m/z 1000 and charge 2, ppm gives 5e-6 * 1000 * 2 = 0.01 u, and 5 mmu are
      // 0.005 u; half is therefore 0.01 / 2 = 0.005.
      const double half = std::max(t / kMmuPerU, t * 1e-6 * precursorMz * std::abs(charge)) /
                          std::abs(charge);
      slot = std::make_unique<PreparedFragments>(msmsPeaks_, bound, precursorMz - half,
                                                 precursorMz + half, charge, msmsSettings_);
    }
    // The pointer stays valid after the lock is released because the object is owned through a
    // unique_ptr and a filled slot is not replaced. That lets Annotate run outside the lock.
    prepared = slot.get();
  }
  return prepared->Annotate(ion, PreparedFragments::Detail::Best);
}

std::string WithShare(std::string object, std::optional<double> share) {
  // "null" rows and empty texts come back unchanged, as they have no object to add to.
  if (object.empty() || object.back() != '}') return object;
  // Taking off the closing brace reopens the object, and EndObject puts it back: {"hill":"CH4"}
  // with 0.25 becomes {"hill":"CH4","share":0.2500}. This spares building the object again once
  // the share is known.
  object.pop_back();
  JsonWriter(object).Resume(true).Key("share").Fixed(share, 4).EndObject();
  return object;
}

}  // namespace quorva
