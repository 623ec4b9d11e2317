#include "cli/spectra_cli.h"

#include <array>
#include <atomic>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <deque>
#include <filesystem>
#include <iterator>
#include <memory>
#include <optional>
#include <ostream>
#include <string_view>

#include "batch/batch_runner.h"
#include "batch/mass_search.h"
#include "cli/cli.h"
#include "cli/cli_common.h"
#include "cli/csv_writer.h"
#include "cli/ion_options.h"
#include "cli/json_writer.h"
#include "cli/option_texts.h"
#include "cli/shard_merge.h"
#include "engine/report.h"
#include "engine/text_escape.h"
#include "engine/textconv.h"
#include "spectra/spectrum_rank.h"
#include "spectra/spectrum_reader.h"

namespace quorva {
namespace {

struct SpectraOptions {
  std::optional<std::string> file;
  StoredSearchSettings texts = StoredSearchSettings::Defaults();
  ElementSlotTable table = BuiltInSlotTable();
  OutputFormat format = OutputFormat::Csv;
  int jobs = 0;
  int64_t shard = 1;
  int64_t shards = 1;
  IonOptions ions;
  SpectrumRankSettings rank;
  int msLevel = 2;  // 1: the MS1 scans' peaks that begin an isotope pattern
  std::optional<double> minIntensity;  // of those peaks; none: kDefaultMinShare of the base peak
  bool help = false;
  // spectra merge: the parts after the file, and --shards N.
  bool merge = false;
  std::vector<std::string> parts;
  int64_t mergeShards = 0;
};

// Without --min-intensity, the MS1 peaks searched are those of at least this
// share of their scan's highest peak.
constexpr double kDefaultMinShare = 0.01;

constexpr int kMaxTop = 1'000'000;

std::optional<double> PositiveNumber(const std::string& text) {
  const std::optional<double> value = ParseDecimal(text);
  if (!value || *value <= 0) return std::nullopt;
  return value;
}

// A tolerance floor in mDa: 0 (none) up to 1 Da.
std::optional<double> NonNegativeNumber(const std::string& text) {
  const std::optional<double> value = ParseDecimal(text);
  if (!value || !(*value >= 0.0) || !(*value < 1000.0)) return std::nullopt;
  return value;
}

std::optional<std::string> ParseSpectraArguments(const std::vector<std::string>& args,
                                                 SpectraOptions& options) {
  const std::string see = options.merge ? " (see quorva-cli spectra merge --help)"
                                        : " (see quorva-cli spectra --help)";
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      options.help = true;
      continue;
    }
    if (arg.rfind("--", 0) == 0) {
      auto [name, value] = SplitOptionArgument(arg);
      if (IonOptionTakesValue(name) && !value && i + 1 < args.size()) value = args[++i];
      if (std::string error; TakeIonOption(name, value, options.ions, error)) {
        if (!error.empty()) return error;
        continue;
      }
      if (options.merge && name == "--shard") {
        return "unknown option '--shard' for the merge: it takes --shards N and the parts in "
               "shard order" + see;
      }
      if (name != "--slot" && name != "--format" && name != "--jobs" && name != "--shard" &&
          !(options.merge && name == "--shards") && name != "--top" && name != "--mass-accuracy" && name != "--intensity-accuracy" &&
          name != "--resolution" && name != "--electron-parity" &&
          name != "--relative-mass-accuracy" && name != "--msms-accuracy" && name != "--no-msms" &&
          name != "--msms-accuracy-mda" &&
          name != "--msms-candidates" && name != "--ms-level" && name != "--min-intensity") {
        return "unknown option '" + arg + "'" + see;
      }
      if (name == "--no-msms") {
        if (value) return "--no-msms takes no value" + see;
        options.rank.fragments = false;
        continue;
      }
      if (!value) {
        if (i + 1 >= args.size()) return name + " needs a value" + see;
        value = args[++i];
      }
      if (name == "--slot") {
        if (auto error = ApplySlot(*value, options.table)) return error;
      } else if (name == "--format") {
        if (auto error = ParseRowFormat(*value, options.format)) return error;
      } else if (name == "--jobs") {
        if (auto error = ParseJobs(*value, options.jobs)) return error;
      } else if (name == "--top") {
        const std::optional<int64_t> top = ParseCount(*value, kMaxTop);
        if (!top) return "--top '" + *value + "' is not a number of candidates from 1 to 1000000";
        options.rank.top = static_cast<int>(*top);
      } else if (name == "--mass-accuracy") {
        const auto x = PositiveNumber(*value);
        if (!x) return "--mass-accuracy '" + *value + "' is not a positive number of ppm";
        options.rank.score.massAccuracyPpm = *x;
      } else if (name == "--relative-mass-accuracy") {
        const auto x = PositiveNumber(*value);
        if (!x) return "--relative-mass-accuracy '" + *value + "' is not a positive number of ppm";
        options.rank.score.relativeMassAccuracyPpm = *x;
      } else if (name == "--msms-accuracy") {
        const auto x = PositiveNumber(*value);
        if (!x) return "--msms-accuracy '" + *value + "' is not a positive number of ppm";
        options.rank.msms.error.accuracyPpm = *x;
      } else if (name == "--msms-accuracy-mda") {
        const auto x = NonNegativeNumber(*value);
        if (!x) return "--msms-accuracy-mda '" + *value + "' is not a number of mDa (0 or more)";
        options.rank.msms.error.accuracyMda = *x;
      } else if (name == "--msms-candidates") {
        const std::optional<int64_t> n = ParseCount(*value, int64_t{1} << 40);
        if (!n) return "--msms-candidates '" + *value + "' is not a whole number from 1";
        options.rank.maxFragmentCandidates = *n;
      } else if (name == "--ms-level") {
        const std::optional<int64_t> level = ParseCount(*value, 2);
        if (!level) {
          return "--ms-level '" + *value +
                 "' is not 1 (the MS1 scans' peaks) or 2 (the MS2 spectra's precursors)";
        }
        options.msLevel = static_cast<int>(*level);
      } else if (name == "--min-intensity") {
        const std::optional<double> x = ParseDecimal(*value);
        if (!x || *x < 0) return "--min-intensity '" + *value + "' is not a number of 0 or more";
        options.minIntensity = *x;
      } else if (name == "--intensity-accuracy") {
        const auto x = PositiveNumber(*value);
        if (!x) return "--intensity-accuracy '" + *value + "' is not a positive number of %";
        options.rank.score.intensityAccuracyPercent = *x;
      } else if (name == "--electron-parity") {
        if (*value != "even" && *value != "any") {
          return "unknown --electron-parity '" + *value + "' (write even or any)";
        }
        options.rank.score.evenElectron = *value == "even";
      } else if (name == "--resolution") {
        const auto x = PositiveNumber(*value);
        if (!x) return "--resolution '" + *value + "' is not a positive resolving power";
        options.rank.resolvingPower = *x;
      } else if (name == "--shards") {
        const std::optional<int64_t> shards = ParseCount(*value, kMaxMergedShards);
        if (!shards) {
          return "--shards '" + *value + "' is not a number of shards from 1 to " +
                 FormatInt(kMaxMergedShards);
        }
        options.mergeShards = *shards;
      } else {
        if (auto error = ParseShard(*value, options.shard, options.shards)) return error;
      }
      continue;
    }
    if (ApplyKeyText(arg, options.texts)) continue;
    if (options.merge && options.file) {
      options.parts.push_back(arg);
      continue;
    }
    if (options.file) {
      return "unknown argument '" + arg +
             "' (give one spectra FILE, and KEY=TEXT with a key such as C_max or RDB;" +
             see.substr(2);
    }
    options.file = arg;
  }
  if (options.help) return std::nullopt;
  if (options.minIntensity && options.msLevel != 1) {
    return "--min-intensity is for --ms-level 1 (the MS1 scans' peaks)" + see;
  }
  if (!options.file) return "spectra needs a spectra FILE (mzML, mzXML or MGF)" + see;
  if (options.merge) {
    if (options.mergeShards == 0) return "the merge needs the number of shards, --shards N" + see;
    if (static_cast<int64_t>(options.parts.size()) != options.mergeShards) {
      return "--shards " + FormatInt(options.mergeShards) +
             " needs as many parts after the file, in shard order; " +
             FormatInt(static_cast<int64_t>(options.parts.size())) +
             (options.parts.size() == 1 ? " was" : " were") + " given" + see;
    }
  }
  return std::nullopt;
}

// The spectra of the file a run searches, in the file's order: every MS2
// spectrum of the shard, and every spectrum that could not be read (a
// record says so), each with its precursor's pattern from the MS1 scan
// before it. A fault of the whole file is handed on in its place, after
// which nothing more comes.
//
// With --ms-level 1, every MS1 scan's peaks that begin an isotope pattern
// (IsotopePatternStarts) and are high enough take the MS2 spectra's place,
// by m/z within a scan, each searched as a precursor of charge 1 with its
// pattern in the scan; the shards then split the MS1 scans.
class SpectraSource : public MassSource {
 public:
  SpectraSource(SpectrumReader& reader, const SpectraOptions& options)
      : reader_(reader),
        options_(options),
        tracker_(options.rank.score.massAccuracyPpm * kMatchWindowSd) {}

  bool Next(BatchItem& item) override {
    if (!pending_.empty()) {
      item = std::move(pending_.front());
      pending_.pop_front();
      return true;
    }
    while (!stopped_) {
      Spectrum spectrum;
      SpectrumReadError error;
      const SpectrumReader::Status status = reader_.Next(spectrum, error);
      if (status == SpectrumReader::Status::End) break;
      item = BatchItem{};
      if (status == SpectrumReader::Status::Error && error.fatal) {
        item.refused = true;
        item.error = {error.file, 0, error.Message().substr(error.file.size() + 2)};
        stopped_ = true;
        return true;
      }
      auto measured = std::make_shared<MeasuredSpectrum>();
      if (status == SpectrumReader::Status::Error) {
        unreadable_.push_back(error.Message());
        measured->spectrum.index = *error.index;
        measured->spectrum.title = error.title;
        measured->readFault = error.reason;
      } else if (options_.msLevel == 1) {
        if (spectrum.msLevel != 1) continue;
        ++ordinal_;
        if ((ordinal_ - options_.shard) % options_.shards != 0) continue;
        QueuePeaks(spectrum);
        if (pending_.empty()) continue;
        item = std::move(pending_.front());
        pending_.pop_front();
        return true;
      } else if (spectrum.msLevel == 1) {
        tracker_.Take(std::move(spectrum));
        continue;
      } else {
        *measured = tracker_.Take(std::move(spectrum));
      }
      ++ordinal_;
      if ((ordinal_ - options_.shard) % options_.shards != 0) continue;
      item.entry.ordinal = ordinal_;
      item.spectrum = std::move(measured);
      return true;
    }
    return false;
  }
  const std::vector<std::string>& Unreadable() const { return unreadable_; }

 private:
  // The items of an MS1 scan's peaks that begin a pattern and are high enough.
  void QueuePeaks(const Spectrum& scan) {
    const double windowPpm = options_.rank.score.massAccuracyPpm * kMatchWindowSd;
    double least = 0;
    if (options_.minIntensity) {
      least = *options_.minIntensity;
    } else if (!scan.intensity.empty()) {
      least = kDefaultMinShare * *std::max_element(scan.intensity.begin(), scan.intensity.end());
    }
    for (const size_t i : IsotopePatternStarts(scan.mz, scan.intensity, windowPpm)) {
      if (!(scan.intensity[i] >= least)) continue;
      auto measured = std::make_shared<MeasuredSpectrum>();
      Spectrum& s = measured->spectrum;
      s.index = scan.index;
      s.nativeId = scan.nativeId;
      s.title = scan.title;
      s.msLevel = 1;
      s.polarity = scan.polarity;
      s.rtSeconds = scan.rtSeconds;
      s.precursorMz = scan.mz[i];
      s.precursorIntensity = scan.intensity[i];
      s.charge = 1;
      s.ionMode = scan.ionMode;
      s.adduct = scan.adduct;
      s.centroidedHere = scan.centroidedHere;
      s.droppedPeaks = scan.droppedPeaks;
      measured->pattern = FindPrecursorPattern(scan.mz, scan.intensity, scan.mz[i], 1, windowPpm);
      measured->ms1Before = true;
      measured->ms1Peak = true;
      BatchItem item;
      item.entry.ordinal = ordinal_;
      item.spectrum = std::move(measured);
      pending_.push_back(std::move(item));
    }
  }

  SpectrumReader& reader_;
  const SpectraOptions& options_;
  Ms1Tracker tracker_;
  int64_t ordinal_ = 0;
  bool stopped_ = false;
  std::vector<std::string> unreadable_;
  std::deque<BatchItem> pending_;  // --ms-level 1: the rest of a scan's peaks
};

// A record's fields, in order: the CSV header's names and the JSON keys.
constexpr const char* kColumns[] = {
    "title", "index", "rt", "precursor_mz", "charge", "rank", "formula", "ion", "deviation_ppm",
    "score", "score_mass", "score_pattern", "score_prior", "score_msms", "score_msms_mass",
    "score_msms_size", "score_msms_radical", "score_msms_loss", "score_msms_noise",
    "score_msms_rules", "score_msms_prior", "explained_intensity", "explained_peaks", "share",
    "pattern_peaks", "msms_peaks", "note"};
constexpr size_t kColumnCount = std::size(kColumns);

// One field's value and how it is written: a number's text, a text of the
// program (a formula, an ion type), a text from the file (a title), or none
// (an empty CSV field, JSON null).
struct Value {
  enum Kind { None, Number, Name, FileText } kind = None;
  std::string text;
};

Value NumberValue(std::string text) {
  return {Value::Number, std::move(text)};
}
Value FixedValue(const std::optional<double>& value, int decimals) {
  return value ? NumberValue(FormatFixed(*value, decimals)) : Value{};
}
Value ScoreValue(double value) {
  return NumberValue(FormatScore(value, 4));
}

std::string CsvHeader() {
  std::string header;
  CsvLine line(header);
  for (const char* name : kColumns) line.Raw(name);
  line.End();
  return header;
}

void Write(CsvLine& line, const Value& v) {
  if (v.kind == Value::Number) {
    line.Raw(v.text);
  } else {
    line.Field(v.text);
  }
}

void Write(JsonWriter& json, const Value& v) {
  switch (v.kind) {
    case Value::None: json.Null(); break;
    case Value::Number: json.Number(v.text); break;
    case Value::Name: json.String(v.text); break;
    case Value::FileText: json.Text(v.text); break;
  }
}

void AppendRecord(std::string& text, const std::array<Value, kColumnCount>& values, bool csv) {
  if (csv) {
    CsvLine line(text);
    for (const Value& v : values) Write(line, v);
    line.End();
    return;
  }
  JsonWriter json(text);
  json.BeginObject();
  for (size_t i = 0; i < kColumnCount; ++i) {
    json.Key(kColumns[i]);
    Write(json, values[i]);
  }
  json.EndObject();
  text += '\n';
}

// The fields every record of a spectrum (or of an MS1 peak) begins with:
// title, index, rt, precursor_mz, charge; the rank follows.
constexpr size_t kKeyFields = 5;
void SetKeyValues(const Spectrum& s, std::array<Value, kColumnCount>& v) {
  const std::optional<double> charge = s.charge ? std::optional<double>(*s.charge) : std::nullopt;
  v[0] = {Value::FileText, s.Name()};
  v[1] = NumberValue(FormatInt(static_cast<int64_t>(s.index)));
  v[2] = FixedValue(s.rtSeconds, 3);
  v[3] = FixedValue(s.precursorMz, 6);
  v[4] = FixedValue(charge, 0);
}

// How a record of a spectrum begins, up to its rank (none: the one record
// of a spectrum without candidates), as AppendRecord writes it: what tells
// the records apart in a shard's part.
std::string RecordStart(const Spectrum& s, std::optional<size_t> rank, bool csv) {
  std::array<Value, kColumnCount> v;
  SetKeyValues(s, v);
  if (rank) v[kKeyFields] = NumberValue(FormatInt(static_cast<int64_t>(*rank)));
  std::string start;
  if (csv) {
    CsvLine line(start);
    for (size_t i = 0; i <= kKeyFields; ++i) Write(line, v[i]);
    return start + ",";
  }
  JsonWriter json(start);
  json.BeginObject();
  for (size_t i = 0; i <= kKeyFields; ++i) {
    json.Key(kColumns[i]);
    Write(json, v[i]);
  }
  return start + ", ";
}

// The records of one spectrum: one a candidate, best first, or the one that
// says why it has none.
std::string Records(const MeasuredSpectrum& m, const SpectrumRanking& r, bool csv) {
  std::string text;
  auto one = [&](const RankedCandidate* c, size_t rank) {
    std::array<Value, kColumnCount> v;
    SetKeyValues(m.spectrum, v);
    if (c) {
      v[5] = NumberValue(FormatInt(static_cast<int64_t>(rank)));
      v[6] = {Value::Name, c->formula};
      v[7] = {Value::Name, c->ion};
      v[8] = FixedValue(c->deviationPpm, 3);
      v[9] = ScoreValue(c->Total());
      v[10] = ScoreValue(c->score.mass);
      v[11] = ScoreValue(c->score.pattern);
      v[12] = ScoreValue(c->score.prior);
      if (c->msms) {
        const MsmsScore& msms = *c->msms;
        v[13] = ScoreValue(msms.Total());
        v[14] = ScoreValue(msms.mass);
        v[15] = ScoreValue(msms.size);
        v[16] = ScoreValue(msms.radical);
        v[17] = ScoreValue(msms.loss);
        v[18] = ScoreValue(msms.noise);
        v[19] = ScoreValue(msms.rules);
        v[20] = ScoreValue(msms.prior);
        v[21] = FixedValue(msms.explainedIntensity, 2);
        v[22] = NumberValue(FormatInt(msms.explainedPeaks));
      }
      v[23] = FixedValue(c->share, 2);
    }
    v[24] = NumberValue(FormatInt(r.patternPeaks));
    v[25] = NumberValue(FormatInt(r.fragmentPeaks));
    if (!r.note.empty()) v[26] = {Value::FileText, r.note};
    AppendRecord(text, v, csv);
  };
  if (r.best.empty()) {
    one(nullptr, 0);
  } else {
    for (size_t i = 0; i < r.best.size(); ++i) one(&r.best[i], i + 1);
  }
  return text;
}

// spectra merge: how one pass over the spectra file and the parts ended.
struct SpectraMergePass {
  std::optional<std::string> fault;     // of the parts or the file: nothing is right
  std::optional<PeakListError> failure;  // the file's fault that ended the runs there
  std::vector<std::string> unreadable;  // spectra the runs could not read, as they name them
};

// The item whose records a merge looks for, in its messages.
std::string Describe(const MeasuredSpectrum& m) {
  const Spectrum& s = m.spectrum;
  const std::string spectrum =
      "spectrum " + FormatInt(static_cast<int64_t>(s.index)) + " ('" + s.Name() + "')";
  if (m.ms1Peak && s.precursorMz) {
    return "the records of the peak at m/z " + FormatFixed(*s.precursorMz, 6) + " of " + spectrum;
  }
  return "the records of " + spectrum;
}

// Reads the spectra file as the shards' runs did, all shards at once: each
// item (an MS2 spectrum, or with --ms-level 1 an MS1 peak) takes its records
// from its shard's part, the one its ordinal names. Records are told apart
// by how they begin (title, index, rt, precursor m/z, charge, rank): an
// item's ranks run from 1, so two items alike in the rest are not mixed up.
SpectraMergePass MergeSpectraOnce(const SpectraOptions& options, std::ostream* out) {
  SpectraMergePass pass;
  SpectrumReadError openError;
  std::unique_ptr<SpectrumReader> reader = SpectrumReader::Open(*options.file, openError);
  if (!reader) {
    pass.fault = openError.Message();
    return pass;
  }
  OpenParts parts;
  if ((pass.fault = OpenMergeParts(options.parts, parts))) return pass;
  const bool csv = options.format == OutputFormat::Csv;
  ShardMerger merger(csv, parts.streams, options.parts, *options.file, out, size_t{1} << 16,
                     ShardWording{"spectra file", "spectrum", "spectra", "quorva-cli spectra"});
  if ((pass.fault = merger.Begin())) return pass;
  SpectraOptions all = options;
  all.shard = 1;
  all.shards = 1;
  SpectraSource source(*reader, all);
  const auto count = static_cast<int64_t>(options.parts.size());
  BatchItem item;
  while (source.Next(item)) {
    if (cliInterrupted.load()) {
      pass.fault = "interrupted";
      return pass;
    }
    if (item.refused) {
      // Every run stopped here, after the same spectra.
      pass.failure = item.error;
      break;
    }
    const auto part = static_cast<size_t>((item.entry.ordinal - 1) % count);
    const Spectrum& s = item.spectrum->spectrum;
    const std::string what = Describe(*item.spectrum);
    // Its candidates ranked 1, 2, ... or the one record that says why it has none.
    if (!merger.NextLineStartsWith(part, RecordStart(s, 1, csv))) {
      if ((pass.fault = merger.TakeRecord(part, RecordStart(s, std::nullopt, csv), what, false)))
        return pass;
      continue;
    }
    for (size_t rank = 1; rank == 1 || merger.NextLineStartsWith(part, RecordStart(s, rank, csv));
         ++rank) {
      if ((pass.fault = merger.TakeRecord(part, RecordStart(s, rank, csv), what, false))) return pass;
    }
  }
  if ((pass.fault = merger.Finish())) return pass;
  pass.unreadable = source.Unreadable();
  return pass;
}

int RunSpectraMerge(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  SpectraOptions options;
  options.merge = true;
  if (const auto error = ParseSpectraArguments(args, options)) {
    err << "quorva-cli: " << EscapeForTerminal(*error) << '\n';
    return 2;
  }
  if (options.help) {
    out << kQuorvaCliSpectraMergeHelp << UserGuideNote();
    return 0;
  }
  std::vector<std::string> inputs = options.parts;
  inputs.push_back(*options.file);
  // Regular parts are read twice: they are checked before a byte is written.
  // A pipe (<(...)) gives its bytes once.
  SpectraMergePass pass;
  if (const auto status = RunMergePasses(
          out, err, inputs, AllRegularFiles(options.parts),
          [&](std::ostream* to) { return MergeSpectraOnce(options, to); }, pass)) {
    return *status;
  }
  // What one run without --shard says and ends with.
  for (const std::string& message : pass.unreadable) {
    err << "quorva-cli: " << EscapeForTerminal(message) << '\n';
  }
  if (pass.failure) {
    err << "quorva-cli: " << EscapeForTerminal(pass.failure->Message()) << '\n';
    return 1;
  }
  return pass.unreadable.empty() ? 0 : 1;
}

}  // namespace

int RunSpectraCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (!args.empty() && args[0] == "merge") {
    return RunSpectraMerge({args.begin() + 1, args.end()}, out, err);
  }
  SpectraOptions options;
  if (const auto error = ParseSpectraArguments(args, options)) {
    err << "quorva-cli: " << EscapeForTerminal(*error) << '\n';
    return 2;
  }
  if (options.help) {
    out << kQuorvaCliSpectraHelp << UserGuideNote();
    return 0;
  }
  // Every ion type of the table is at hand for the spectra's own (ADDUCT);
  // the list chosen is --ion's, else [M+H]+ (a spectrum's polarity picks its
  // own without --ion).
  IonOptions ionOptions = options.ions;
  if (!ionOptions.ions) ionOptions.ions = "[M+H]+";
  IonSetup ions;
  if (const auto error = ApplyBatchIonOptions(ionOptions, options.table, options.texts, ions)) {
    err << "quorva-cli: " << EscapeForTerminal(*error) << '\n';
    return 2;
  }
  const std::vector<ElementRecord> records = ProgramElementRecords();
  if (records.empty()) {
    err << "quorva-cli: no elements.txt in the working directory, beside quorva-cli or in its "
           "installation: the isotope patterns need it\n";
    return 1;
  }

  SpectrumReadError openError;
  std::unique_ptr<SpectrumReader> reader = SpectrumReader::Open(*options.file, openError);
  if (!reader) {
    err << "quorva-cli: " << EscapeForTerminal(openError.Message()) << '\n';
    return 1;
  }

  const MassSearch search(ReadSearchTexts(options.texts, options.table, ions.unit),
                          std::move(ions.batch));
  const SpectrumRanker ranker(search, options.table, records, options.rank, options.ions.ions);
  SpectraSource source(*reader, options);

  const bool csv = options.format == OutputFormat::Csv;
  BatchRunOptions runOptions;
  runOptions.jobs = options.jobs;
  runOptions.exactCounts = false;
  runOptions.cancel = &cliInterrupted;  // Ctrl-C: the spectra handed on so far, whole
  struct Slot {
    std::string text;
    bool stopped = false;
  };
  std::vector<Slot> slots(BatchWindowSize(runOptions));
  auto work = [&](BatchItem& item, size_t slot, const std::atomic<bool>& ending) {
    Slot& s = slots[slot];
    const SpectrumRanking ranking =
        ranker.Rank(*item.spectrum, [&] { return ending.load() || cliInterrupted.load(); });
    s.stopped = ranking.stopped;
    s.text = ranking.stopped ? std::string() : Records(*item.spectrum, ranking, csv);
  };
  std::optional<PeakListError> failure;
  if (csv) out << CsvHeader();
  auto deliver = [&](BatchItem& item, size_t slot) {
    if (item.refused) {
      failure = item.error;
      return false;
    }
    Slot& s = slots[slot];
    // A search stopped early is never written: the output holds whole spectra.
    if (s.stopped) return false;
    out.write(s.text.data(), static_cast<std::streamsize>(s.text.size()));
    return static_cast<bool>(out);
  };
  const BatchEnd end = RunBatchInSlots(source, work, deliver, runOptions);
  out.flush();
  if (!out) return 1;  // the caller says why the output failed
  if (end == BatchEnd::Cancelled || (end == BatchEnd::Stopped && cliInterrupted.load()))
    return kInterruptedStatus;
  for (const std::string& message : source.Unreadable()) {
    err << "quorva-cli: " << EscapeForTerminal(message) << '\n';
  }
  if (failure) {
    err << "quorva-cli: " << EscapeForTerminal(failure->Message()) << '\n';
    return 1;
  }
  return source.Unreadable().empty() ? 0 : 1;
}

}  // namespace quorva
