#include "cli/cli.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <cstdio>
#include <limits>
#include <optional>
#include <ostream>
#include <string_view>

#include "cli/batch_cli.h"
#include "cli/spectra_cli.h"
#include "cli/cli_common.h"
#include "cli/explain.h"
#include "cli/fd_input.h"
#include "cli/ion_options.h"
#include "cli/option_texts.h"
#include "engine/report.h"
#include "engine/search.h"
#include "engine/search_session.h"
#include "engine/stored_settings.h"
#include "engine/text_escape.h"
#include "engine/textconv.h"
#include "version/version.h"

namespace quorva {
namespace {

struct Options {
  StoredSearchSettings texts = StoredSearchSettings::Defaults();
  ElementSlotTable table = BuiltInSlotTable();
  OutputFormat format = OutputFormat::Copy;
  SearchStrategy strategy = SearchStrategy::Fast;
  ExplainOptions explain;
  IonOptions ions;
  int jobs = 0;  // cores the search may use; 0: every core
  bool help = false;
  bool version = false;
};

// Writes the rows as the search finds them, in pieces of whole rows, so that
// memory does not grow with the number of hits. The copy format needs the
// longest formula for its column line before the rows: its rows wait in a
// temporary file until the end (in memory where no temporary file can be made).
// With an explainer, each JSON row gets its fifth element.
class RowStream : public HitListener {
 public:
  RowStream(const SearchSession& session, OutputFormat format, std::ostream& out,
            const RowExplainer* explainer = nullptr, const IonSetup* ions = nullptr)
      : session_(session), format_(format), out_(out), explainer_(explainer), ions_(ions) {
    pending_.reserve(kPiece + 4096);
    if (format_ == OutputFormat::Copy) spool_ = std::tmpfile();
  }
  ~RowStream() override {
    if (spool_) std::fclose(spool_);
  }
  RowStream(const RowStream&) = delete;
  RowStream& operator=(const RowStream&) = delete;

  // What comes before the rows, where it does not depend on the result.
  void Begin() {
    switch (format_) {
      case OutputFormat::Csv:
        pending_ = session_.CsvReportHead();
        break;
      case OutputFormat::Text:
        pending_ = session_.TextReportHead();
        break;
      case OutputFormat::Json:
        json_.BeginObject().Key("rows").BeginArray();
        break;
      case OutputFormat::Copy:
        break;
    }
  }

  void OnHit(const HitRecord& hit) override {
    session_.FillRow(hit, row_);
    if (explainer_) {
      ExplainedRow explained = ions_ ? ExplainHit(*explainer_, session_, *ions_, hit)
                                     : explainer_->Explain(hit.counts);
      if (!explained.keep) return;
      object_ = std::move(explained.object);
    }
    hit_ = &hit;
    AddRow();
    if (pending_.size() >= kPiece) Flush();
  }
  // A hit with its object made already (--rank).
  void OnExplainedHit(const HitRecord& hit, std::string object) {
    session_.FillRow(hit, row_);
    object_ = std::move(object);
    hit_ = &hit;
    AddRow();
    if (pending_.size() >= kPiece) Flush();
  }
  bool ShouldStop() override { return cliInterrupted.load() || spoolFailed_ || !out_; }
  bool SpoolFailed() const { return spoolFailed_; }

  // The "No matches" row, the counts and the waiting rows, after the search.
  void End() {
    if (session_.HitCount() == 0 && session_.ListedRowCount() == 1) {
      row_ = {kNoMatchesText, "", "", ""};
      if (explainer_) object_ = RowExplainer::NotAHit().object;
      hit_ = nullptr;
      AddRow();
    }
    if (format_ == OutputFormat::Json) {
      json_.EndArray()
          .Key("searched").String(session_.SearchedText())
          .Key("hits").String(session_.HitsText())
          .Key("computed").Int(session_.Computed());
      WriteIonCounts(json_, session_);
      json_.EndObject();
      pending_ += '\n';
    }
    if (format_ == OutputFormat::Copy) {
      std::string head = "\n";
      for (const std::string& line : session_.HeaderLines()) head += line + "\n";
      head += "\n" + session_.ColumnLine(widest_) + "\n";
      Write(head);
      if (spool_) {
        std::fflush(spool_);
        std::rewind(spool_);
        std::string piece(kPiece, '\0');
        size_t got;
        while (out_ && (got = std::fread(piece.data(), 1, piece.size(), spool_)) > 0)
          out_.write(piece.data(), static_cast<std::streamsize>(got));
      }
    }
    Write(pending_);
    pending_.clear();
  }

  // After an interrupt: the rows so far, ending at a line end. The copy
  // format writes nothing: its column line depends on every row.
  void EndInterrupted() {
    if (format_ == OutputFormat::Copy) return;
    if (format_ == OutputFormat::Json) pending_ += '\n';
    Write(pending_);
    pending_.clear();
  }

 private:
  static constexpr size_t kPiece = 1 << 16;

  void AddRow() {
    switch (format_) {
      case OutputFormat::Csv:
        session_.AppendCsvLine(pending_, row_, hit_);
        break;
      case OutputFormat::Text:
        session_.AppendTextLine(pending_, row_, hit_);
        break;
      case OutputFormat::Json:
        json_.BeginArray();
        for (const std::string& cell : row_) json_.String(cell);
        if (session_.Columns().Any()) {
          // The ion type's members first, the evidence after them.
          if (hit_) {
            json_.BeginObject();
            WriteIonRowMembers(json_, session_, *hit_);
            if (explainer_) json_.MembersOf(object_);
            json_.EndObject();
          } else {
            json_.Null();
          }
        } else if (explainer_) {
          json_.Raw(object_);
        }
        json_.EndArray();
        break;
      case OutputFormat::Copy:
        widest_ = std::max(widest_, row_[0].size());
        session_.AppendReportLine(pending_, row_, hit_);
        pending_ += '\n';
        break;
    }
  }

  void Flush() {
    if (format_ != OutputFormat::Copy) {
      Write(pending_);
    } else if (!spool_) {
      return;  // no temporary file: the rows wait in memory
    } else if (std::fwrite(pending_.data(), 1, pending_.size(), spool_) != pending_.size()) {
      spoolFailed_ = true;
    }
    pending_.clear();
  }
  void Write(const std::string& text) {
    if (out_) out_.write(text.data(), static_cast<std::streamsize>(text.size()));
  }

  const SearchSession& session_;
  const OutputFormat format_;
  std::ostream& out_;
  const RowExplainer* const explainer_;
  const IonSetup* const ions_;
  std::string pending_;
  JsonWriter json_{pending_};  // the JSON format's nesting across pieces
  ResultRow row_;
  std::string object_;  // the row's fifth element, with an explainer
  const HitRecord* hit_ = nullptr;  // the row's hit, null for "No matches"
  size_t widest_ = 0;
  std::FILE* spool_ = nullptr;
  bool spoolFailed_ = false;
};

// Returns an error text, or nothing when the arguments are fine.
std::optional<std::string> ParseArguments(const std::vector<std::string>& args, Options& options) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      options.help = true;
      continue;
    }
    if (arg == "--version") {
      options.version = true;
      continue;
    }
    if (arg.rfind("--", 0) == 0) {
      auto [name, value] = SplitOptionArgument(arg);
      if (ExplainOptionTakesValue(name) && !value && i + 1 < args.size()) value = args[++i];
      if (std::string error; TakeExplainOption(name, value, options.explain, error)) {
        if (!error.empty()) return error;
        continue;
      }
      if (IonOptionTakesValue(name) && !value && i + 1 < args.size()) value = args[++i];
      if (std::string error; TakeIonOption(name, value, options.ions, error)) {
        if (!error.empty()) return error;
        continue;
      }
      if (name != "--slot" && name != "--format" && name != "--engine" && name != "--jobs") {
        return "unknown option '" + arg + "' (see quorva-cli --help)";
      }
      if (!value) {
        if (i + 1 >= args.size()) return name + " needs a value (see quorva-cli --help)";
        value = args[++i];
      }
      if (name == "--slot") {
        if (auto error = ApplySlot(*value, options.table)) return error;
      } else if (name == "--jobs") {
        if (auto error = ParseJobs(*value, options.jobs)) return error;
      } else if (name == "--format") {
        if (auto error = ParseOutputFormat(*value, options.format)) return error;
      } else {
        if (*value == "fast") {
          options.strategy = SearchStrategy::Fast;
        } else if (*value == "exhaustive") {
          options.strategy = SearchStrategy::Exhaustive;
        } else {
          return "unknown engine '" + *value + "' (write --engine fast or exhaustive)";
        }
      }
      continue;
    }
    if (!ApplyKeyText(arg, options.texts)) {
      return "unknown argument '" + arg +
             "' (write KEY=TEXT with a key such as Mass, Tolerance, Charge, RDB or C_max; "
             "see quorva-cli --help)";
    }
  }
  return std::nullopt;
}

// Hears the hits as the search finds them and makes each one's object once:
// the objects wait in a temporary file (in memory where none can be made), the
// hits themselves stay in the session as compact records.
class ScoreKeeper : public HitListener {
 public:
  ScoreKeeper(const SearchSession& session, const RowExplainer& explainer, const IonSetup& ions)
      : session_(session), explainer_(explainer), ions_(ions), spool_(std::tmpfile()) {}
  ~ScoreKeeper() override {
    if (spool_) std::fclose(spool_);
  }
  ScoreKeeper(const ScoreKeeper&) = delete;
  ScoreKeeper& operator=(const ScoreKeeper&) = delete;

  void OnHit(const HitRecord& hit) override {
    ExplainedRow row = ExplainHit(explainer_, session_, ions_, hit);
    Kept kept;
    kept.keep = row.keep;
    if (row.keep) {
      kept.score = row.Total();
      kept.length = static_cast<uint32_t>(row.object.size());
      if (spool_) {
        kept.offset = written_;
        if (std::fwrite(row.object.data(), 1, row.object.size(), spool_) != row.object.size()) {
          failed_ = true;
        }
        written_ += static_cast<int64_t>(row.object.size());
      } else {
        kept.offset = static_cast<int64_t>(memory_.size());
        memory_.push_back(std::move(row.object));
      }
    }
    hits.push_back(kept);
  }
  bool ShouldStop() override { return cliInterrupted.load() || failed_; }
  bool Failed() const { return failed_; }

  // The object of hit i.
  std::string Object(size_t i) {
    const Kept& k = hits[i];
    if (!spool_) return memory_[static_cast<size_t>(k.offset)];
    std::string text(k.length, '\0');
    if (std::fseek(spool_, static_cast<long>(k.offset), SEEK_SET) != 0 ||
        std::fread(text.data(), 1, text.size(), spool_) != text.size()) {
      failed_ = true;
    }
    return text;
  }

  struct Kept {
    bool keep = true;
    std::optional<double> score;
    int64_t offset = 0;
    uint32_t length = 0;
  };
  std::vector<Kept> hits;

 private:
  const SearchSession& session_;
  const RowExplainer& explainer_;
  const IonSetup& ions_;
  std::FILE* spool_;
  int64_t written_ = 0;
  std::vector<std::string> memory_;
  bool failed_ = false;
};

// --rank: the rows best score first, each with its share of the evidence,
// written once the search is done (an interrupt writes nothing). Each hit's
// object is made once, as the search finds it, and kept in a temporary file;
// memory holds about 100 bytes a hit (its record, score and place in the file).
// The "No matches" row comes from the stream's end.
int RunRanked(const Options& options, const SearchRequest& request,
              const StoredSearchSettings& texts, const IonSetup& ions,
              const RowExplainer& explainer, std::ostream& out, std::ostream& err) {
  SearchSession session(request, texts);
  ScoreKeeper keeper(session, explainer, ions);
  session.Run(options.strategy, SearchSession::kKeepAll, &keeper);
  if (keeper.Failed()) {
    err << "quorva-cli: the rows could not be kept in a temporary file until the end\n";
    return 1;
  }
  if (session.Stopped()) return kInterruptedStatus;
  const std::vector<ScoreKeeper::Kept>& hits = keeper.hits;
  std::vector<size_t> order;
  std::vector<double> scores;
  for (size_t i = 0; i < hits.size(); ++i) {
    if (!hits[i].keep) continue;
    order.push_back(i);
    scores.push_back(hits[i].score.value_or(-std::numeric_limits<double>::infinity()));
  }
  const std::vector<double> shares = EvidenceShares(scores);
  std::vector<size_t> rank(order.size());
  for (size_t r = 0; r < rank.size(); ++r) rank[r] = r;
  std::stable_sort(rank.begin(), rank.end(), [&](size_t a, size_t b) {
    const auto& sa = hits[order[a]].score;
    const auto& sb = hits[order[b]].score;
    if (sa.has_value() != sb.has_value()) return sa.has_value();
    return sa && *sa > *sb;
  });
  // The rows go out as the plain --explain writes them, in rank order.
  RowStream stream(session, OutputFormat::Json, out, &explainer, &ions);
  stream.Begin();
  for (const size_t r : rank) {
    const size_t i = order[r];
    std::string object = keeper.Object(i);
    stream.OnExplainedHit(session.Hits()[i],
                          hits[i].score ? WithShare(std::move(object), shares[r])
                                        : WithShare(std::move(object), std::nullopt));
  }
  if (keeper.Failed()) {
    err << "quorva-cli: the rows could not be read back from their temporary file\n";
    return 1;
  }
  stream.End();
  out.flush();
  return 0;
}

}  // namespace

void InterruptCli(int signalNumber) {
  int none = 0;
  cliInterruptSignal.compare_exchange_strong(none, signalNumber);
  cliInterrupted.store(true);
}

int InterruptSignal() {
  return cliInterruptSignal.load();
}

int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  FdInputBuffer standardInput(STDIN_FILENO, &cliInterrupted);
  std::istream in(&standardInput);
  return RunCli(args, in, out, err);
}

int RunCli(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
           std::ostream& err) {
  if (!args.empty() && args[0] == "batch") {
    return RunBatchCli({args.begin() + 1, args.end()}, in, out, err,
                       {.progress = StderrIsTerminal()});
  }
  if (!args.empty() && args[0] == "spectra") {
    return RunSpectraCli({args.begin() + 1, args.end()}, out, err);
  }
  Options options;
  if (const auto error = ParseArguments(args, options)) {
    // The message echoes arguments: it stays one line, with no raw control bytes.
    err << "quorva-cli: " << EscapeForTerminal(*error) << '\n';
    return 2;
  }
  if (options.help) {
    out << kQuorvaCliHelp << UserGuideNote();
    return 0;
  }
  if (options.version) {
    out << "quorva-cli " << kVersionText << '\n';
    return 0;
  }
  if (const auto error = CheckExplainOptions(options.explain, options.format)) {
    err << "quorva-cli: " << EscapeForTerminal(*error) << '\n';
    return 2;
  }

  // The ion types and element masses are read before the search too.
  StoredSearchSettings texts = options.texts;
  IonSetup ions;
  if (const auto error = ApplyIonOptions(options.ions, options.table, texts, ions)) {
    err << "quorva-cli: " << EscapeForTerminal(*error) << '\n';
    return 2;
  }
  // The search asked for; the texts stay what the reports echo.
  SearchRequest request = SearchRequestOf(texts, options.table, ions);
  request.threads = options.jobs;

  std::optional<RowExplainer> explainer;
  if (options.explain.explain) {
    // The pattern and the element table are read first: a fault in either
    // is told before any search, with nothing written.
    ElementSlotTable table = options.table;
    SearchParameters params;
    ApplySearchTexts(options.texts, table, params);
    if (options.explain.msmsFile && !options.ions.ions &&
        (params.charge == 0.0 || params.charge != std::trunc(params.charge) ||
         std::abs(params.charge) > 99)) {
      err << "quorva-cli: --msms needs a charged precursor: a whole Charge other than 0, or "
             "--ion\n";
      return 2;
    }
    explainer.emplace(table, params, options.explain, in);
    if (explainer->Error() && cliInterrupted.load()) return kInterruptedStatus;
    if (explainer->Error()) {
      err << "quorva-cli: " << EscapeForTerminal(*explainer->Error()) << '\n';
      return 2;
    }
    if (explainer->Warning()) {
      err << "quorva-cli: warning: " << EscapeForTerminal(*explainer->Warning()) << '\n';
    }
    if (options.explain.rank) {
      return RunRanked(options, request, texts, ions, *explainer, out, err);
    }
  }

  // Rows go out as the search finds them.
  SearchSession session(request, texts);
  RowStream stream(session, options.format, out, explainer ? &*explainer : nullptr, &ions);
  stream.Begin();
  session.Run(options.strategy, /*keepLimit=*/0, &stream);
  if (stream.SpoolFailed()) {
    err << "quorva-cli: the rows could not be kept in a temporary file until the end\n";
    return 1;
  }
  if (session.Stopped()) {
    // Interrupted, or the output was closed (the caller sees the stream's state).
    if (!cliInterrupted.load()) return 0;
    stream.EndInterrupted();
    out.flush();
    return kInterruptedStatus;
  }
  stream.End();
  out.flush();
  return 0;
}

}  // namespace quorva
