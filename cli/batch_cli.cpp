#include "cli/batch_cli.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <istream>
#include <memory>
#include <optional>
#include <ostream>
#include <string_view>

#include "batch/batch_runner.h"
#include "batch/mass_search.h"
#include "batch/peak_list.h"
#include "cli/cli.h"
#include "cli/cli_common.h"
#include "cli/csv_writer.h"
#include "cli/fd_input.h"
#include "cli/fd_output.h"
#include "cli/ion_options.h"
#include "cli/option_texts.h"
#include "cli/shard_merge.h"
#include "engine/report.h"
#include "engine/text_escape.h"
#include "engine/textconv.h"

namespace quorva {
namespace {

struct BatchOptions {
  std::optional<std::string> file;
  StoredSearchSettings texts = StoredSearchSettings::Defaults();
  ElementSlotTable table = BuiltInSlotTable();
  OutputFormat format = OutputFormat::Csv;
  int jobs = 0;
  bool skipErrors = false;
  int64_t shard = 1;
  int64_t shards = 1;
  IonOptions ions;
  bool help = false;
  // batch merge: the parts after the list, and --shards N.
  bool merge = false;
  std::vector<std::string> parts;
  int64_t mergeShards = 0;
};

// The most parts a merge opens at once (each a file descriptor).
constexpr int64_t kMaxMergedShards = 4096;

std::optional<std::string> ParseBatchArguments(const std::vector<std::string>& args,
                                               BatchOptions& options) {
  const std::string see =
      options.merge ? " (see quorva-cli batch merge --help)" : " (see quorva-cli batch --help)";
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
      if (name != "--slot" && name != "--format" && name != "--jobs" && name != "--on-error" &&
          name != "--shard" && !(options.merge && name == "--shards")) {
        return "unknown option '" + arg + "'" + see;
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
      } else if (name == "--on-error") {
        if (*value != "stop" && *value != "skip") {
          return "unknown --on-error '" + *value + "' (write --on-error stop or skip)";
        }
        options.skipErrors = *value == "skip";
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
             "' (give one peak list FILE, and KEY=TEXT with a key such as Tolerance, Charge, "
             "RDB or C_max" +
             see.substr(1);
    }
    options.file = arg;
  }
  if (options.help) return std::nullopt;
  if (!options.file) return "batch needs a peak list FILE" + see;
  if (options.merge) {
    if (options.mergeShards == 0) return "the merge needs the number of shards, --shards N" + see;
    if (static_cast<int64_t>(options.parts.size()) != options.mergeShards) {
      return "--shards " + FormatInt(options.mergeShards) +
             " needs as many parts after the list, in shard order; " +
             FormatInt(static_cast<int64_t>(options.parts.size())) +
             (options.parts.size() == 1 ? " was" : " were") + " given" + see;
    }
  }
  return std::nullopt;
}

// One mass's text while it waits for its turn: in memory up to a quarter
// of a mebibyte, the rest in a temporary file (kept for the slot's next
// masses), so that a mass of millions of hits costs little memory. Where no
// temporary file can be made, the text stays in memory.
class SpooledText {
 public:
  SpooledText() = default;
  SpooledText(const SpooledText&) = delete;
  SpooledText& operator=(const SpooledText&) = delete;
  ~SpooledText() {
    if (file_) std::fclose(file_);
  }

  std::string& Text() { return text_; }
  // After appending to Text(): moves it to the file once it is long.
  void Settle() {
    if (text_.size() >= kInMemory) Spill();
  }
  // Whether a part of the text could not be kept.
  bool Failed() const { return failed_; }

  // Writes the whole text to out.
  void WriteTo(std::ostream& out) {
    if (spooled_ > 0) {
      if (std::fflush(file_) != 0) failed_ = true;
      std::rewind(file_);
      std::string piece(kInMemory, '\0');
      size_t left = spooled_;
      while (left > 0 && out) {
        const size_t got = std::fread(piece.data(), 1, std::min(left, piece.size()), file_);
        if (got == 0) {
          failed_ = true;
          break;
        }
        out.write(piece.data(), static_cast<std::streamsize>(got));
        left -= got;
      }
    }
    out.write(text_.data(), static_cast<std::streamsize>(text_.size()));
  }
  void Clear() {
    text_.clear();
    if (spooled_ > 0) {
      std::rewind(file_);
      if (ftruncate(fileno(file_), 0) != 0) failed_ = true;
    }
    spooled_ = 0;
    failed_ = false;
  }

 private:
  static constexpr size_t kInMemory = 1 << 18;

  void Spill() {
    if (!file_ && !noFile_) {
      file_ = std::tmpfile();
      noFile_ = file_ == nullptr;
    }
    if (!file_) return;
    if (std::fwrite(text_.data(), 1, text_.size(), file_) != text_.size()) failed_ = true;
    spooled_ += text_.size();
    text_.clear();
  }

  std::string text_;
  std::FILE* file_ = nullptr;
  bool noFile_ = false;
  size_t spooled_ = 0;
  bool failed_ = false;
};

// A mass's result as the batch writes it: its rows as the search finds them
// (CSV lines, or the JSON "rows" array's elements), its counts at the end.
struct MassOutput {
  SpooledText rows;
  MassCounts counts;
};

// Formats a mass's rows into its output, and stops its search when the run ends.
// With --ion or --ppm, each row gets its ion type and deviation in ppm too
// (see BatchRowExtras).
class RowFormatter : public MassRowSink {
 public:
  RowFormatter(bool csv, const PeakEntry& entry, MassOutput& output,
               const std::atomic<bool>& ending, const BatchRowExtras* extras)
      : csv_(csv), entry_(entry), output_(output), ending_(ending), extras_(extras),
        json_(output.rows.Text()) {
    if (csv_) {
      CsvLine(prefix_).Field(entry.id).Field(entry.massText);
    } else {
      json_.Resume(/*hasValues=*/false);  // the "rows" array JsonHead begins
    }
  }
  void IonTypeStarted(size_t ion) override { ion_ = ion; }
  void Hit(const ResultRow& row, double calcMass) override { Add(row, calcMass); }
  void NoMatches(const ResultRow& row) override { Add(row, std::nullopt); }
  bool ShouldStop() override { return ending_.load() || cliInterrupted.load(); }

 private:
  void Add(const ResultRow& row, std::optional<double> calcMass) {
    if (csv_) {
      CsvLine line(output_.rows.Text());
      line.Raw(prefix_);
      if (extras_) {
        extras_->WriteCsvRow(line, row, entry_, ion_, calcMass);
      } else {
        line.Fields(row);
      }
      line.End();
    } else if (extras_) {
      extras_->WriteJsonRow(json_, row, entry_, ion_, calcMass);
    } else {
      json_.BeginArray();
      for (const std::string& cell : row) json_.String(cell);
      json_.EndArray();
    }
    output_.rows.Settle();
  }

  const bool csv_;
  const PeakEntry& entry_;
  MassOutput& output_;
  const std::atomic<bool>& ending_;
  const BatchRowExtras* const extras_;
  JsonWriter json_;     // the elements of the mass's "rows" array
  std::string prefix_;  // the CSV lines' id and mass fields
  size_t ion_ = 0;
};

// The text of the JSON object before its rows: the id, the mass and the
// counts, as the single search's JSON writes them, and the rows' bracket.
std::string JsonHead(const PeakEntry& entry, const MassCounts& counts) {
  std::string out;
  JsonWriter(out)
      .BeginObject()
      .Key("id").Text(entry.id)
      .Key("mass").String(entry.massText)
      .Key("searched").String(counts.searchedText)
      .Key("hits").String(counts.hitsText)
      .Key("computed").Int(counts.computed)
      .Key("rows").BeginArray();
  return out;
}

// The text after the rows: the ion types' counts (with --ion) and the line end.
std::string JsonTail(const MassCounts& counts, const BatchRowExtras* extras) {
  std::string out;
  JsonWriter json(out);
  json.Resume(/*hasValues=*/true).Resume(/*hasValues=*/true).EndArray();
  if (extras) extras->WriteIonCounts(json, counts);
  json.EndObject();
  out += '\n';
  return out;
}

std::string Duration(double seconds) {
  const auto total = static_cast<int64_t>(seconds + 0.5);
  const int64_t h = total / 3600, m = total / 60 % 60, s = total % 60;
  std::string text = h > 0 ? FormatInt(h) + ":" + (m < 10 ? "0" : "") : "";
  return text + FormatInt(m) + ":" + (s < 10 ? "0" : "") + FormatInt(s);
}

// "[#####-----] done/total  rate/s  m:ss left" on one terminal line, redrawn
// at most ten times a second.
class ProgressBar {
 public:
  ProgressBar(std::ostream& err, std::optional<int64_t> total) : err_(err), total_(total) {}

  void Update(int64_t done, bool force = false) {
    const auto now = std::chrono::steady_clock::now();
    if (!force && now - drawn_ < std::chrono::milliseconds(100)) return;
    drawn_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0.0;
    std::string line = "\r";
    if (total_) {
      constexpr int kWidth = 30;
      const int64_t filled = *total_ > 0 ? done * kWidth / *total_ : kWidth;
      line += "[" + std::string(static_cast<size_t>(filled), '#') +
              std::string(static_cast<size_t>(kWidth - filled), '-') + "] ";
      line += FormatInt(done) + "/" + FormatInt(*total_) + " masses";
    } else {
      line += FormatInt(done) + " masses";
    }
    line += "  " + FormatFixed(rate, 1) + "/s";
    if (total_ && rate > 0) {
      line += "  " + Duration(static_cast<double>(*total_ - done) / rate) + " left";
    }
    line += "\x1b[K";
    err_ << line << std::flush;
    shown_ = true;
  }
  // Leaves the bar's line for what comes next on err.
  void Finish() {
    if (shown_) err_ << '\n' << std::flush;
    shown_ = false;
  }

 private:
  std::ostream& err_;
  std::optional<int64_t> total_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point drawn_{};
  bool shown_ = false;
};

bool InShard(const PeakEntry& entry, const BatchOptions& options) {
  return (entry.ordinal - options.shard) % options.shards == 0;
}

// The number of masses of the shard in a peak list file, for the progress
// bar. Only a regular file is read twice: a pipe or a device would give its
// data to this count instead of the search.
std::optional<int64_t> CountMasses(const std::string& path, const BatchOptions& options) {
  InputFile file(path, &cliInterrupted);
  if (!file.IsOpen() || !file.IsRegular()) return std::nullopt;
  PeakListReader reader(file.Stream(), path);
  reader.ReadIonColumn(options.ions.ions.has_value());
  PeakEntry entry;
  PeakListError error;
  int64_t count = 0;
  for (auto status = reader.Next(entry, error); status != PeakListReader::Status::End;
       status = reader.Next(entry, error)) {
    if (status == PeakListReader::Status::Mass && InShard(entry, options)) ++count;
    if (status == PeakListReader::Status::Refused && (!options.skipErrors || reader.Failed()))
      break;
  }
  return count;
}

// The lines passed over with --on-error skip: the first thousand in full,
// then only their number, so that memory stays bounded whatever the list.
class SkippedLines {
 public:
  void Add(PeakListError error) {
    if (listed_.size() < kListed) listed_.push_back(std::move(error));
    ++count_;
  }
  void Report(std::ostream& err) const {
    if (count_ == 0) return;
    err << "quorva-cli: skipped " << count_ << (count_ == 1 ? " line" : " lines")
        << " that could not be read:\n";
    for (const PeakListError& e : listed_) err << "  " << EscapeForTerminal(e.Message()) << '\n';
    if (count_ > static_cast<int64_t>(listed_.size())) {
      err << "  and " << count_ - static_cast<int64_t>(listed_.size()) << " more (only the first "
          << kListed << " are listed)\n";
    }
  }

 private:
  static constexpr size_t kListed = 1000;
  std::vector<PeakListError> listed_;
  int64_t count_ = 0;
};

// The masses of the list a run searches, in the list's order: the shard's
// (or every shard's), with each refused line skipped (listed at the end) or
// handed on in its place, after which nothing more comes.
class BatchSource {
 public:
  BatchSource(PeakListReader& reader, const BatchOptions& options, const MassSearch& search,
              bool allShards)
      : reader_(reader), options_(options), search_(search), allShards_(allShards) {}

  bool Next(BatchItem& item) {
    while (!stopped_) {
      const PeakListReader::Status status = reader_.Next(item.entry, item.error);
      if (status == PeakListReader::Status::End) break;
      if (status == PeakListReader::Status::Refused) {
        if (options_.skipErrors && !reader_.Failed()) {
          // Listed at the end; it takes no place among the results.
          skipped_.Add(std::move(item.error));
          continue;
        }
        // Handed on in its place: the masses before it are written first.
        item.refused = true;
        stopped_ = true;
        everyShardStopped_ = true;
        return true;
      }
      if (!allShards_ && !InShard(item.entry, options_)) continue;
      // A line whose ion column names what the ion table lacks is refused,
      // as is one whose window --ppm makes wider than the search can count.
      std::vector<size_t> types;
      std::optional<std::string> error;
      if (auto ions = search_.IonTypesOf(item.entry, types)) {
        error = "the ion column: " + *ions;
      } else if (auto why = search_.PpmWindowBeyondCounts(item.entry)) {
        error = PpmTooWide(options_.ions.ppm.value_or(""), *why);
      }
      if (error) {
        PeakListError refusal{*options_.file == "-" ? "standard input" : *options_.file,
                              item.entry.line, *error};
        if (options_.skipErrors) {
          skipped_.Add(std::move(refusal));
          continue;
        }
        item.refused = true;
        item.error = std::move(refusal);
        stopped_ = true;
      }
      return true;
    }
    return false;
  }
  const SkippedLines& Skipped() const { return skipped_; }
  // Whether the refusal that stopped it stops every shard: a line the list
  // cannot read (each shard reads it), not a mass's ion column (its shard's).
  bool EveryShardStopped() const { return everyShardStopped_; }

 private:
  PeakListReader& reader_;
  const BatchOptions& options_;
  const MassSearch& search_;
  const bool allShards_;
  SkippedLines skipped_;
  bool stopped_ = false;
  bool everyShardStopped_ = false;
};

// Reads the arguments and the ion tables they name: the status to end with
// now (bad usage, --help), or nothing to go on.
std::optional<int> TakeArguments(const std::vector<std::string>& args, const char* help,
                                 BatchOptions& options, IonSetup& ions, std::ostream& out,
                                 std::ostream& err) {
  if (const auto error = ParseBatchArguments(args, options)) {
    // The message echoes arguments: it stays one line, with no raw control bytes.
    err << "quorva-cli: " << EscapeForTerminal(*error) << '\n';
    return 2;
  }
  if (options.help) {
    out << help << UserGuideNote();
    return 0;
  }
  if (const auto error = ApplyBatchIonOptions(options.ions, options.table, options.texts, ions)) {
    err << "quorva-cli: " << EscapeForTerminal(*error) << '\n';
    return 2;
  }
  return std::nullopt;
}

// Opens a file to read, or says why it cannot be read.
std::optional<std::string> OpenInput(const std::string& name, std::unique_ptr<InputFile>& file) {
  std::error_code ec;
  if (std::filesystem::is_directory(name, ec)) {
    return "cannot read '" + name + "': it is a directory";
  }
  file = std::make_unique<InputFile>(name, &cliInterrupted);
  if (!file->IsOpen()) return "cannot open '" + name + "': " + std::strerror(file->OpenError());
  return std::nullopt;
}

// Opens the peak list of the options (nothing to open for "-"), or says why it cannot.
std::optional<std::string> OpenList(const BatchOptions& options,
                                    std::unique_ptr<InputFile>& file) {
  if (*options.file == "-") return std::nullopt;
  return OpenInput(*options.file, file);
}

// The input among files ("-": standard input) that is the file the program's
// output writes to (the same device and inode: "quorva-cli batch merge ... >>
// part.1", "1<> part.1"), which the run would overwrite or grow while it
// reads it; nothing when the output is no regular file or none of them.
std::optional<std::string> InputThatIsTheOutput(std::ostream& out,
                                                const std::vector<std::string>& files) {
  const auto* buffer = dynamic_cast<const FdOutputBuffer*>(out.rdbuf());
  struct stat output {};
  if (!buffer || fstat(buffer->fd(), &output) != 0 || !S_ISREG(output.st_mode)) return std::nullopt;
  for (const std::string& name : files) {
    struct stat input {};
    const int got = name == "-" ? fstat(STDIN_FILENO, &input) : stat(name.c_str(), &input);
    if (got == 0 && input.st_dev == output.st_dev && input.st_ino == output.st_ino) {
      return name == "-" ? "standard input" : name;
    }
  }
  return std::nullopt;
}

// The parts of a merge, opened; or why one cannot be.
struct OpenParts {
  std::vector<std::unique_ptr<InputFile>> files;
  std::vector<std::istream*> streams;
};
std::optional<std::string> OpenMergeParts(const std::vector<std::string>& names, OpenParts& out) {
  for (const std::string& name : names) {
    std::unique_ptr<InputFile> file;
    if (std::optional<std::string> error = OpenInput(name, file)) {
      if (file) *error += " (every shard's part is needed)";  // not a folder, yet not opened
      return error;
    }
    out.streams.push_back(&file->Stream());
    out.files.push_back(std::move(file));
  }
  return std::nullopt;
}

// How one pass over the list and the parts ended.
struct MergePass {
  std::optional<std::string> fault;      // of the parts or the list's file: nothing is right
  std::optional<PeakListError> refusal;  // a line of the list that stopped it, as a run stops
  bool listFailed = false;               // the refusal is of the whole list
  std::optional<SkippedLines> skipped;
};

MergePass MergeOnce(const BatchOptions& options, const MassSearch& search, std::istream& in,
                    std::ostream* out) {
  MergePass pass;
  std::unique_ptr<InputFile> file;
  if ((pass.fault = OpenList(options, file))) return pass;
  std::istream* input = file ? &file->Stream() : &in;
  OpenParts parts;
  if ((pass.fault = OpenMergeParts(options.parts, parts))) return pass;

  PeakListReader reader(*input, *options.file);
  reader.ReadIonColumn(options.ions.ions.has_value());
  ShardMerger merger(options.format == OutputFormat::Csv, parts.streams, options.parts,
                     *options.file == "-" ? "standard input" : *options.file, out);
  if ((pass.fault = merger.Begin())) return pass;
  BatchSource source(reader, options, search, /*allShards=*/true);
  BatchItem item;
  while (source.Next(item)) {
    if (cliInterrupted.load()) {
      pass.fault = "interrupted";
      return pass;
    }
    if (item.refused) {
      pass.refusal = item.error;
      pass.listFailed = reader.Failed();
      // Shards that did not stop here were run to skip such lines.
      if (source.EveryShardStopped() && merger.Finish()) {
        pass.fault = "the parts hold masses after " + item.error.Message() +
                     ", where a run stops: give the merge the --on-error the shards ran with";
        return pass;
      }
      break;
    }
    if ((pass.fault = merger.Take(item.entry))) return pass;
  }
  if (!pass.refusal && (pass.fault = merger.Finish())) return pass;
  pass.skipped = source.Skipped();
  return pass;
}

int RunBatchMerge(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                  std::ostream& err) {
  BatchOptions options;
  options.merge = true;
  // The ion types decide which lines' ion columns are refused, as in the run.
  IonSetup ions;
  if (const auto status = TakeArguments(args, kQuorvaCliBatchMergeHelp, options, ions, out, err)) return *status;
  const MassSearch search(ReadSearchTexts(options.texts, options.table, ions.unit),
                          std::move(ions.batch));

  std::vector<std::string> inputs = options.parts;
  inputs.push_back(*options.file);
  if (const auto same = InputThatIsTheOutput(out, inputs)) {
    err << "quorva-cli: merge: the output is '" << EscapeForTerminal(*same)
        << "' itself, which the merge reads: write the merge to another file\n";
    return 1;
  }

  // Regular files are read twice: the parts are checked before a byte is
  // written. A pipe (standard input, <(...)) gives its bytes once.
  auto regular = [](const std::string& path) {
    std::error_code ec;
    return path != "-" && std::filesystem::is_regular_file(path, ec);
  };
  if (regular(*options.file) && std::all_of(options.parts.begin(), options.parts.end(), regular)) {
    const MergePass check = MergeOnce(options, search, in, nullptr);
    if (check.fault) {
      err << "quorva-cli: merge: " << EscapeForTerminal(*check.fault) << '\n';
      return cliInterrupted.load() ? kInterruptedStatus : 1;
    }
  }
  const MergePass pass = MergeOnce(options, search, in, &out);
  out.flush();
  if (!out) return 1;  // the caller says why the output failed
  if (pass.fault) {
    err << "quorva-cli: merge: " << EscapeForTerminal(*pass.fault) << '\n';
    return cliInterrupted.load() ? kInterruptedStatus : 1;
  }
  if (pass.skipped) pass.skipped->Report(err);
  if (pass.refusal) {
    err << "quorva-cli: " << EscapeForTerminal(pass.refusal->Message()) << '\n';
    if (!pass.listFailed) {
      err << "quorva-cli: stopped there, as one run does; --on-error skip passes over such "
             "lines\n";
    }
    return 1;
  }
  return 0;
}

}  // namespace

bool StderrIsTerminal() {
  return isatty(STDERR_FILENO) == 1;
}

int RunBatchCli(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                std::ostream& err, const BatchCliTerminal& terminal) {
  if (!args.empty() && args[0] == "merge") {
    return RunBatchMerge({args.begin() + 1, args.end()}, in, out, err);
  }
  BatchOptions options;
  IonSetup ions;
  if (const auto status = TakeArguments(args, kQuorvaCliBatchHelp, options, ions, out, err)) return *status;
  if (const auto same = InputThatIsTheOutput(out, {*options.file})) {
    err << "quorva-cli: the output is '" << EscapeForTerminal(*same)
        << "' itself, which the batch reads: write the results to another file\n";
    return 1;
  }
  std::unique_ptr<InputFile> file;
  if (const auto error = OpenList(options, file)) {
    err << "quorva-cli: " << EscapeForTerminal(*error) << '\n';
    return 1;
  }
  std::istream* input = file ? &file->Stream() : &in;

  std::optional<ProgressBar> progress;
  if (terminal.progress) {
    progress.emplace(err,
                     *options.file == "-" ? std::nullopt : CountMasses(*options.file, options));
  }

  PeakListReader reader(*input, *options.file);
  reader.ReadIonColumn(options.ions.ions.has_value());
  const MassSearch search(ReadSearchTexts(options.texts, options.table, ions.unit),
                          std::move(ions.batch));
  BatchSource source(reader, options, search, /*allShards=*/false);
  auto next = [&](BatchItem& item) { return source.Next(item); };

  const std::optional<BatchRowExtras> extras =
      options.ions.Any() ? std::optional<BatchRowExtras>(BatchRowExtras(search)) : std::nullopt;
  const bool csv = options.format == OutputFormat::Csv;
  BatchRunOptions runOptions;
  runOptions.jobs = options.jobs;
  runOptions.exactCounts = !csv;
  runOptions.cancel = &cliInterrupted;  // Ctrl-C: the masses handed on so far, whole
  std::vector<std::unique_ptr<MassOutput>> outputs(BatchWindowSize(runOptions));
  for (auto& output : outputs) output = std::make_unique<MassOutput>();

  auto work = [&](BatchItem& item, size_t slot, const std::atomic<bool>& ending) {
    MassOutput& output = *outputs[slot];
    output.rows.Clear();
    RowFormatter formatter(csv, item.entry, output, ending, extras ? &*extras : nullptr);
    output.counts = search.Run(item.entry, runOptions.exactCounts, formatter);
  };
  std::optional<PeakListError> failure;
  bool spoolFailed = false;
  int64_t done = 0;
  if (csv) out << BatchCsvHeader(options.ions);
  auto deliver = [&](BatchItem& item, size_t slot) {
    if (item.refused) {
      failure = item.error;
      return false;
    }
    MassOutput& output = *outputs[slot];
    // A search stopped early is never written: the output holds whole masses.
    if (output.counts.stopped) return false;
    if (output.rows.Failed()) {
      spoolFailed = true;
      return false;
    }
    if (!csv) {
      const std::string head = JsonHead(item.entry, output.counts);
      out.write(head.data(), static_cast<std::streamsize>(head.size()));
    }
    output.rows.WriteTo(out);
    if (!csv) {
      const std::string tail = JsonTail(output.counts, extras ? &*extras : nullptr);
      out.write(tail.data(), static_cast<std::streamsize>(tail.size()));
    }
    if (output.rows.Failed()) {
      spoolFailed = true;
      return false;
    }
    output.rows.Clear();
    ++done;
    if (progress) progress->Update(done);
    return static_cast<bool>(out);
  };
  const BatchEnd end = RunBatchInSlots(next, work, deliver, runOptions);
  out.flush();
  if (progress) {
    progress->Update(done, /*force=*/true);
    progress->Finish();
  }

  if (!out) return 1;  // the caller says why the output failed
  if (end == BatchEnd::Cancelled || (end == BatchEnd::Stopped && cliInterrupted.load()))
    return kInterruptedStatus;
  if (spoolFailed) {
    err << "quorva-cli: the rows of a mass could not be kept in a temporary file until its turn\n";
    return 1;
  }
  source.Skipped().Report(err);
  if (failure) {
    err << "quorva-cli: " << EscapeForTerminal(failure->Message()) << '\n';
    if (!reader.Failed()) {
      err << "quorva-cli: stopped there; --on-error skip passes over such lines\n";
    }
    return 1;
  }
  return 0;
}

}  // namespace quorva
