#include "cli/cli.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <optional>
#include <ostream>
#include <string_view>

#include "cli/batch_cli.h"
#include "cli/cli_common.h"
#include "cli/explain.h"
#include "cli/fd_input.h"
#include "engine/report.h"
#include "engine/search.h"
#include "engine/search_session.h"
#include "engine/stored_settings.h"
#include "engine/text_escape.h"
#include "engine/textconv.h"
#include "version/version.h"

namespace quorva {
namespace {

const char kUsage[] =
    "Usage: quorva-cli [KEY=TEXT ...] [--slot INDEX=SYMBOL,MASS,VALENCE ...]\n"
    "                  [--format copy|csv|text|json] [--engine fast|exhaustive]\n"
    "                  [--explain [--resolution R] [--pattern FILE [--rank]]]\n"
    "\n"
    "Lists every elemental formula whose monoisotopic mass lies within the\n"
    "tolerance of a measured mass, as the desktop program's \"Calculate\" does.\n"
    "\n"
    "KEY=TEXT   sets one search field; KEY is one of the stored setting keys:\n"
    "             Mass, Tolerance (mmu), Charge, RDB (minimum rings plus double bonds),\n"
    "             and the count ranges C_min C_max C13_min C13_max H_min H_max D_min\n"
    "             D_max N_min N_max N15_min N15_max O_min O_max F_min F_max Na_min\n"
    "             Na_max Si_min Si_max P_min P_max S_min S_max Cl_min Cl_max Br_min\n"
    "             Br_max.\n"
    "           TEXT is read as the window reads a field: leading blanks skipped, the\n"
    "           longest leading number taken, 0 when there is none (12abc is 12,\n"
    "           abc is 0, 1e-3 is 0.001). Omitted keys take their defaults:\n"
    "           Mass=138.0552 Tolerance=10 Charge=0 RDB=-0.5 C_max=30 H_max=50 N_max=5\n"
    "           O_max=10, every other range 0-0.\n"
    "--slot INDEX=SYMBOL,MASS,VALENCE\n"
    "           puts another element into slot INDEX (0 to 13, in the order C [13]C H\n"
    "           D N [15]N O F Na Si P S Cl Br): its symbol (at most 7 characters), exact\n"
    "           mass in u and valence; the slot keeps its range keys. Repeatable.\n"
    "--format   copy (default): the report text that \"Copy\" puts on the clipboard;\n"
    "           csv or text: the report that \"SaveAs\" writes to a .csv or .txt file;\n"
    "           json: {\"searched\": ..., \"hits\": ..., \"computed\": N, \"rows\": [[formula,\n"
    "           rdb, mass, deviation], ...]}.\n"
    "--engine   fast (default) or exhaustive (every combination, one by one); both\n"
    "           give the same output.\n";
const char kUsageEnd[] =
    "--help     shows this text.\n"
    "--version  shows the program's version.\n"
    "\n"
    "Example:\n"
    "  quorva-cli Mass=447.1501 Tolerance=5 C_max=60 H_max=100 N_max=10 O_max=20 \\\n"
    "             S_max=3 P_max=2 --slot 13=I,126.904473,1 --format csv\n"
    "  printf '138.0550 100\\n139.0584 7.7\\n' | quorva-cli Mass=138.0550 Charge=1 \\\n"
    "             --format json --explain --pattern - --rank\n";

struct Options {
  StoredSearchSettings texts = StoredSearchSettings::Defaults();
  ElementSlotTable table = BuiltInSlotTable();
  std::string format = "copy";
  SearchStrategy strategy = SearchStrategy::Fast;
  ExplainOptions explain;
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
  RowStream(const SearchSession& session, const std::string& format, std::ostream& out,
            const RowExplainer* explainer = nullptr)
      : session_(session), format_(format), out_(out), explainer_(explainer) {
    pending_.reserve(kPiece + 4096);
    if (format_ == "copy") spool_ = std::tmpfile();
  }
  ~RowStream() override {
    if (spool_) std::fclose(spool_);
  }
  RowStream(const RowStream&) = delete;
  RowStream& operator=(const RowStream&) = delete;

  // What comes before the rows, where it does not depend on the result.
  void Begin(const StoredSearchSettings& texts) {
    if (format_ == "csv") {
      pending_ = CsvReportHeader(texts.Text(CompField::Mass), texts.Text(CompField::Charge),
                                 texts.Text(CompField::Tolerance));
    } else if (format_ == "text") {
      pending_ = TextReportHeader();
    } else if (format_ == "json") {
      pending_ = "{\"rows\": [";
    }
  }

  void OnHit(const HitRecord& hit) override {
    session_.FillRow(hit, row_);
    AddRow();
    if (pending_.size() >= kPiece) Flush();
  }
  bool ShouldStop() override { return cliInterrupted.load() || spoolFailed_ || !out_; }
  bool SpoolFailed() const { return spoolFailed_; }

  // The "No matches" row, the counts and the waiting rows, after the search.
  void End() {
    if (session_.HitCount() == 0 && session_.ListedRowCount() == 1) {
      row_ = {kNoMatchesText, "", "", ""};
      AddRow();
    }
    if (format_ == "json") {
      pending_ += "], \"searched\": ";
      AppendJsonString(pending_, session_.SearchedText());
      pending_ += ", \"hits\": ";
      AppendJsonString(pending_, session_.HitsText());
      pending_ += ", \"computed\": " + FormatInt(session_.Computed()) + "}\n";
    }
    if (format_ == "copy") {
      std::string head = "\n";
      for (const std::string& line : session_.HeaderLines()) head += line + "\n";
      head += "\n" + ReportColumnLine(widest_) + "\n";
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
    if (format_ == "copy") return;
    if (format_ == "json") pending_ += '\n';
    Write(pending_);
    pending_.clear();
  }

 private:
  static constexpr size_t kPiece = 1 << 16;

  void AddRow() {
    if (format_ == "csv") {
      AppendCsvRow(pending_, row_);
    } else if (format_ == "text") {
      AppendTextRow(pending_, row_);
    } else if (format_ == "json") {
      pending_ += rowsWritten_ ? ", [" : "[";
      for (size_t c = 0; c < 4; ++c) {
        if (c) pending_ += ", ";
        AppendJsonCell(row_[c]);
      }
      if (explainer_) {
        pending_ += ", ";
        pending_ += explainer_->Explain(row_[0]);
      }
      pending_ += ']';
    } else {
      widest_ = std::max(widest_, row_[0].size());
      AppendReportRow(pending_, row_);
      pending_ += '\n';
    }
    ++rowsWritten_;
  }

  // Most cells are plain printable ASCII and go in as they are.
  void AppendJsonCell(const std::string& text) {
    const bool plain = std::all_of(text.begin(), text.end(), [](char ch) {
      const auto c = static_cast<unsigned char>(ch);
      return c >= 0x20 && c < 0x7f && c != '"' && c != '\\';
    });
    if (!plain) {
      AppendJsonString(pending_, text);
      return;
    }
    pending_ += '"';
    pending_ += text;
    pending_ += '"';
  }

  void Flush() {
    if (format_ != "copy") {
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
  const std::string format_;
  std::ostream& out_;
  const RowExplainer* const explainer_;
  std::string pending_;
  ResultRow row_;
  size_t widest_ = 0;
  int64_t rowsWritten_ = 0;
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
      if (name != "--slot" && name != "--format" && name != "--engine") {
        return "unknown option '" + arg + "' (see quorva-cli --help)";
      }
      if (!value) {
        if (i + 1 >= args.size()) return name + " needs a value (see quorva-cli --help)";
        value = args[++i];
      }
      if (name == "--slot") {
        if (auto error = ApplySlot(*value, options.table)) return error;
      } else if (name == "--format") {
        if (*value != "copy" && *value != "csv" && *value != "text" && *value != "json") {
          return "unknown format '" + *value + "' (write --format copy, csv, text or json)";
        }
        options.format = *value;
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

// Hears the hits' scores as the search finds them; the hits themselves stay
// in the session as compact records.
class ScoreKeeper : public HitListener {
 public:
  ScoreKeeper(const SearchSession& session, const RowExplainer& explainer)
      : session_(session), explainer_(explainer) {}
  void OnHit(const HitRecord& hit) override {
    formula_.clear();
    session_.AppendFormula(formula_, hit);
    std::optional<double> score;
    explainer_.Explain(formula_, &score);
    scores.push_back(score);
  }
  bool ShouldStop() override { return cliInterrupted.load(); }
  std::vector<std::optional<double>> scores;

 private:
  const SearchSession& session_;
  const RowExplainer& explainer_;
  std::string formula_;
};

// --rank: the rows best score first, written once the search is done (an
// interrupt writes nothing). A row's texts and object are made again when it
// is written, so memory holds about 90 bytes a hit (its record and score),
// not its texts. The "No matches" row comes from the stream's end.
int RunRanked(const Options& options, const RowExplainer& explainer, std::ostream& out) {
  SearchSession session(options.texts, options.table);
  ScoreKeeper keeper(session, explainer);
  session.Run(options.strategy, SearchSession::kKeepAll, &keeper);
  if (session.Stopped()) return kInterruptedStatus;
  std::vector<size_t> order(session.Hits().size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  const std::vector<std::optional<double>>& scores = keeper.scores;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    if (scores[a].has_value() != scores[b].has_value()) return scores[a].has_value();
    return scores[a] && *scores[a] > *scores[b];
  });
  // The rows go out as the plain --explain writes them, in rank order.
  RowStream stream(session, "json", out, &explainer);
  stream.Begin(options.texts);
  for (const size_t i : order) stream.OnHit(session.Hits()[i]);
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
  Options options;
  if (const auto error = ParseArguments(args, options)) {
    // The message echoes arguments: it stays one line, with no raw control bytes.
    err << "quorva-cli: " << EscapeForTerminal(*error) << '\n';
    return 2;
  }
  if (options.help) {
    out << kUsage << kExplainUsage << kUsageEnd;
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

  std::optional<RowExplainer> explainer;
  if (options.explain.explain) {
    // The pattern and the element table are read first: a fault in either
    // is told before any search, with nothing written.
    ElementSlotTable table = options.table;
    SearchParameters params;
    ApplySearchTexts(options.texts, table, params);
    explainer.emplace(table, params, options.explain, in);
    if (explainer->Error() && cliInterrupted.load()) return kInterruptedStatus;
    if (explainer->Error()) {
      err << "quorva-cli: " << EscapeForTerminal(*explainer->Error()) << '\n';
      return 2;
    }
    if (options.explain.rank) return RunRanked(options, *explainer, out);
  }

  // Rows go out as the search finds them.
  SearchSession session(options.texts, options.table);
  RowStream stream(session, options.format, out, explainer ? &*explainer : nullptr);
  stream.Begin(options.texts);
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
