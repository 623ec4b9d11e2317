/*
 * Searches each mass of a peak list and writes the results as CSV or JSON. The source draws
 * entries from the reader, RunBatchInSlots gives each a slot, the work step searches into that
 * slot's buffer, and the deliver step writes the buffer out, clears it and counts the mass.
 * Refused lines and lost rows are only noted during the run and become messages and an exit status
 * after it. On request a progress bar is drawn on err, its total taken from a separate first
 * reading of the list.
 */
#include "cli/batch_cli.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <istream>
#include <memory>
#include <optional>
#include <ostream>
#include <string_view>

#include "batch/batch_runner.h"
#include "batch/mass_search.h"
#include "batch/peak_list.h"
#include "cli/batch_merge.h"
#include "cli/batch_options.h"
#include "cli/batch_source.h"
#include "cli/batch_writer.h"
#include "cli/cli.h"
#include "cli/cli_common.h"
#include "cli/fd_input.h"
#include "cli/ion_options.h"
#include "cli/option_texts.h"
#include "engine/report.h"
#include "engine/text_escape.h"
#include "engine/textconv.h"

namespace quorva {
namespace {

// Rounds to whole seconds first, so 59.6 gives "1:00" and not "0:60". 3725 gives "1:02:05"; under
// an hour the hours are left out, as in "2:05".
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
      // 50 of 200 masses fill 50 x 30 / 200 = 7 of the 30 cells (integer division); a total of 0
      // shows a full bar instead of dividing by 0.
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
    // Erases what a longer earlier line left on the right, since "\r" only goes back to the start.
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

// The number of masses of the shard in a peak list file, for the progress
// bar. Only a regular file is read twice: a pipe or a device would give its
// data to this count instead of the search.
std::optional<int64_t> CountMasses(const std::string& path, const BatchOptions& options) {
  InputFile file(path, &cliInterrupted);
  if (!file.IsOpen() || !file.IsRegular()) return std::nullopt;
  PeakListReader reader(file.Stream(), path);
  // Set as for the search's own reader, so that both take the ion column the same way.
  reader.ReadIonColumn(options.ions.ions.has_value());
  PeakEntry entry;
  PeakListError error;
  int64_t count = 0;
  for (auto status = reader.Next(entry, error); status != PeakListReader::Status::End;
       status = reader.Next(entry, error)) {
    if (status == PeakListReader::Status::Mass && InShard(entry, options)) ++count;
    // The run ends at a refused line unless errors are skipped, so masses after it must not count;
    // a failure of the reader itself ends the count either way.
    if (status == PeakListReader::Status::Refused && (!options.skipErrors || reader.Failed()))
      break;
  }
  return count;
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

  const std::optional<BatchRowExtras> extras =
      options.ions.Any() ? std::optional<BatchRowExtras>(BatchRowExtras(search)) : std::nullopt;
  const bool csv = options.format == OutputFormat::Csv;
  BatchRunOptions runOptions;
  runOptions.jobs = options.jobs;
  // The JSON head and tail are built from the counts; the CSV is written without them.
  runOptions.exactCounts = !csv;
  runOptions.cancel = &cliInterrupted;  // Ctrl-C: the masses handed on so far, whole
  // One buffer for each slot of the window, reused from mass to mass; work and deliver find theirs
  // by the slot number.
  std::vector<std::unique_ptr<MassOutput>> outputs(BatchWindowSize(runOptions));
  for (auto& output : outputs) output = std::make_unique<MassOutput>();

  // Writes to its slot's buffer and not to out. The rows have to wait there because the JSON head,
  // which needs the finished counts, goes out ahead of them.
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
  // Returning false ends the run; failure and spoolFailed keep the reason for the messages after
  // it.
  auto deliver = [&](BatchItem& item, size_t slot) {
    if (item.refused) {
      failure = item.error;
      return false;
    }
    MassOutput& output = *outputs[slot];
    // A search stopped early is never written: the output holds whole masses.
    if (output.counts.stopped) return false;
    // Checked before the head is written, so a mass with lost rows leaves nothing in the output.
    // The second check, after WriteTo, catches a failure while the rows are copied out.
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
  const BatchEnd end = RunBatchInSlots(source, work, deliver, runOptions);
  out.flush();
  if (progress) {
    // Forced, as the last masses may have fallen within the 100 ms between redraws; Finish then
    // gives the messages below a line of their own.
    progress->Update(done, /*force=*/true);
    progress->Finish();
  }

  if (!out) return 1;  // the caller says why the output failed
  // Ctrl-C can show in two ways: the runner reports Cancelled, or a search cut short makes deliver
  // return false and the run ends as Stopped. The flag tells the latter from other stops.
  if (end == BatchEnd::Cancelled || (end == BatchEnd::Stopped && cliInterrupted.load()))
    return kInterruptedStatus;
  if (spoolFailed) {
    err << "quorva-cli: the rows of a mass could not be kept in a temporary file until its turn\n";
    return 1;
  }
  source.Skipped().Report(err);
  if (failure) {
    err << "quorva-cli: " << EscapeForTerminal(failure->Message()) << '\n';
    // Skipping lines does not get past a failure of the reader itself, so the hint is left out
    // then.
    if (!reader.Failed()) {
      err << "quorva-cli: stopped there; --on-error skip passes over such lines\n";
    }
    return 1;
  }
  return 0;
}

}  // namespace quorva
