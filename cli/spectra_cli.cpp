#include "cli/spectra_cli.h"

#include <atomic>
#include <charconv>
#include <cmath>
#include <memory>
#include <optional>
#include <ostream>
#include <string_view>

#include "batch/batch_runner.h"
#include "batch/mass_search.h"
#include "cli/cli.h"
#include "cli/cli_common.h"
#include "cli/ion_options.h"
#include "cli/option_texts.h"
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
  bool help = false;
};

constexpr int kMaxTop = 1'000'000;

std::optional<double> PositiveNumber(const std::string& text) {
  const std::optional<double> value = ParseDecimal(text);
  if (!value || *value <= 0) return std::nullopt;
  return value;
}

std::optional<std::string> ParseSpectraArguments(const std::vector<std::string>& args,
                                                 SpectraOptions& options) {
  const std::string see = " (see quorva-cli spectra --help)";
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
      if (name != "--slot" && name != "--format" && name != "--jobs" && name != "--shard" &&
          name != "--top" && name != "--mass-accuracy" && name != "--intensity-accuracy" &&
          name != "--resolution" && name != "--electron-parity" &&
          name != "--relative-mass-accuracy" && name != "--msms-accuracy" && name != "--no-msms" &&
          name != "--msms-candidates") {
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
      } else if (name == "--msms-candidates") {
        const std::optional<int64_t> n = ParseCount(*value, int64_t{1} << 40);
        if (!n) return "--msms-candidates '" + *value + "' is not a whole number from 1";
        options.rank.maxFragmentCandidates = *n;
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
      } else {
        if (auto error = ParseShard(*value, options.shard, options.shards)) return error;
      }
      continue;
    }
    if (ApplyKeyText(arg, options.texts)) continue;
    if (options.file) {
      return "unknown argument '" + arg +
             "' (give one spectra FILE, and KEY=TEXT with a key such as C_max or RDB;" +
             see.substr(2);
    }
    options.file = arg;
  }
  if (options.help) return std::nullopt;
  if (!options.file) return "spectra needs a spectra FILE (mzML, mzXML or MGF)" + see;
  return std::nullopt;
}

// The spectra of the file a run searches, in the file's order: every MS2
// spectrum of the shard, and every spectrum that could not be read (a
// record says so), each with its precursor's pattern from the MS1 scan
// before it. A fault of the whole file is handed on in its place, after
// which nothing more comes.
class SpectraSource {
 public:
  SpectraSource(SpectrumReader& reader, const SpectraOptions& options)
      : reader_(reader),
        options_(options),
        tracker_(options.rank.score.massAccuracyPpm * kMatchWindowSd) {}

  bool Next(BatchItem& item) {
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
  SpectrumReader& reader_;
  const SpectraOptions& options_;
  Ms1Tracker tracker_;
  int64_t ordinal_ = 0;
  bool stopped_ = false;
  std::vector<std::string> unreadable_;
};

const char kCsvHeader[] =
    "title,index,rt,precursor_mz,charge,rank,formula,ion,deviation_ppm,score,score_mass,"
    "score_pattern,score_prior,score_msms,score_msms_mass,score_msms_size,score_msms_radical,"
    "score_msms_loss,score_msms_noise,score_msms_rules,explained_intensity,explained_peaks,share,"
    "pattern_peaks,msms_peaks,note\n";

const char kNoMsms[] =
    ", \"score_msms\": null, \"score_msms_mass\": null, \"score_msms_size\": null, "
    "\"score_msms_radical\": null, \"score_msms_loss\": null, \"score_msms_noise\": null, "
    "\"score_msms_rules\": null, "
    "\"explained_intensity\": null, \"explained_peaks\": null";

std::string Optional(const std::optional<double>& value, int decimals, const char* none) {
  return value ? FormatFixed(*value, decimals) : std::string(none);
}

// The records of one spectrum: one a candidate, best first, or the one that
// says why it has none.
std::string Records(const MeasuredSpectrum& m, const SpectrumRanking& r, bool csv) {
  const Spectrum& s = m.spectrum;
  const std::optional<double> charge = s.charge ? std::optional<double>(*s.charge) : std::nullopt;
  std::string text;
  auto one = [&](const RankedCandidate* c, size_t rank) {
    if (csv) {
      text += CsvField(s.Name()) + "," + FormatInt(static_cast<int64_t>(s.index)) + "," +
              Optional(s.rtSeconds, 3, "") + "," + Optional(s.precursorMz, 6, "") + "," +
              Optional(charge, 0, "") + ",";
      if (c) {
        text += FormatInt(static_cast<int64_t>(rank)) + "," + c->formula + "," + CsvField(c->ion) +
                "," + FormatFixed(c->deviationPpm, 3) + "," + FormatScore(c->Total(), 4) + "," +
                FormatScore(c->score.mass, 4) + "," + FormatScore(c->score.pattern, 4) + "," +
                FormatScore(c->score.prior, 4) + ",";
        if (c->msms) {
          const MsmsScore& m = *c->msms;
          text += FormatScore(m.Total(), 4) + "," + FormatScore(m.mass, 4) + "," +
                  FormatScore(m.size, 4) + "," + FormatScore(m.radical, 4) + "," +
                  FormatScore(m.loss, 4) + "," + FormatScore(m.noise, 4) + "," +
                  FormatScore(m.rules, 4) + "," + FormatFixed(m.explainedIntensity, 2) + "," +
                  FormatInt(m.explainedPeaks) + ",";
        } else {
          text += ",,,,,,,,,";
        }
        text += FormatFixed(c->share, 2) + ",";
      } else {
        text += ",,,,,,,,,,,,,,,,,,";
      }
      text += FormatInt(r.patternPeaks) + "," + FormatInt(r.fragmentPeaks) + "," +
              CsvField(r.note) + "\n";
      return;
    }
    text += "{\"title\": ";
    AppendJsonText(text, s.Name());
    text += ", \"index\": " + FormatInt(static_cast<int64_t>(s.index)) +
            ", \"rt\": " + Optional(s.rtSeconds, 3, "null") +
            ", \"precursor_mz\": " + Optional(s.precursorMz, 6, "null") +
            ", \"charge\": " + Optional(charge, 0, "null");
    if (c) {
      text += ", \"rank\": " + FormatInt(static_cast<int64_t>(rank)) + ", \"formula\": ";
      AppendJsonString(text, c->formula);
      text += ", \"ion\": ";
      AppendJsonString(text, c->ion);
      text += ", \"deviation_ppm\": " + FormatFixed(c->deviationPpm, 3) +
              ", \"score\": " + FormatScore(c->Total(), 4) +
              ", \"score_mass\": " + FormatScore(c->score.mass, 4) +
              ", \"score_pattern\": " + FormatScore(c->score.pattern, 4) +
              ", \"score_prior\": " + FormatScore(c->score.prior, 4);
      if (c->msms) {
        const MsmsScore& m = *c->msms;
        text += ", \"score_msms\": " + FormatScore(m.Total(), 4) +
                ", \"score_msms_mass\": " + FormatScore(m.mass, 4) +
                ", \"score_msms_size\": " + FormatScore(m.size, 4) +
                ", \"score_msms_radical\": " + FormatScore(m.radical, 4) +
                ", \"score_msms_loss\": " + FormatScore(m.loss, 4) +
                ", \"score_msms_noise\": " + FormatScore(m.noise, 4) +
                ", \"score_msms_rules\": " + FormatScore(m.rules, 4) +
                ", \"explained_intensity\": " + FormatFixed(m.explainedIntensity, 2) +
                ", \"explained_peaks\": " + FormatInt(m.explainedPeaks);
      } else {
        text += kNoMsms;
      }
      text += ", \"share\": " + FormatFixed(c->share, 2);
    } else {
      text +=
          ", \"rank\": null, \"formula\": null, \"ion\": null, \"deviation_ppm\": null, "
          "\"score\": null, \"score_mass\": null, \"score_pattern\": null, "
          "\"score_prior\": null";
      text += kNoMsms;
      text += ", \"share\": null";
    }
    text += ", \"pattern_peaks\": " + FormatInt(r.patternPeaks) +
            ", \"msms_peaks\": " + FormatInt(r.fragmentPeaks) + ", \"note\": ";
    if (r.note.empty()) {
      text += "null";
    } else {
      AppendJsonText(text, r.note);
    }
    text += "}\n";
  };
  if (r.best.empty()) {
    one(nullptr, 0);
  } else {
    for (size_t i = 0; i < r.best.size(); ++i) one(&r.best[i], i + 1);
  }
  return text;
}

}  // namespace

int RunSpectraCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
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
  MassSearchIons ions;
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

  const MassSearch search(options.texts, options.table, std::move(ions));
  const SpectrumRanker ranker(search, options.table, records, options.rank, options.ions.ions);
  SpectraSource source(*reader, options);
  auto next = [&](BatchItem& item) { return source.Next(item); };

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
  if (csv) out << kCsvHeader;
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
  const BatchEnd end = RunBatchInSlots(next, work, deliver, runOptions);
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
