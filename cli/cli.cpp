#include "cli/cli.h"

#include <iostream>
#include <optional>
#include <ostream>
#include <string_view>

#include "cli/explain.h"
#include "engine/report.h"
#include "engine/search.h"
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

class RowCollector : public SearchObserver {
 public:
  std::vector<ResultRow> rows;
  std::string searchedText = "0";
  std::string hitsText = "0";

  void SearchStarted() override {
    rows.clear();
    searchedText = hitsText = "0";
  }
  void CandidateInWindow(int64_t searched) override { searched_ = searched; }
  void HitFound(int64_t, const CompositionHit& hit) override {
    rows.push_back({hit.formula, hit.RdbText(), hit.CalcMassText(), hit.DeviationText()});
  }
  void NoMatches() override { rows.push_back({kNoMatchesText, "", "", ""}); }
  void SearchFinished(int64_t hits) override {
    // The "Searched" text shows the count at the last combination inside the window.
    if (searched_) searchedText = FormatInt(*searched_);
    hitsText = FormatInt(hits);
  }

 private:
  std::optional<int64_t> searched_;
};

std::string JsonOutput(const RowCollector& result, int64_t computed,
                       const ExplainedRows* explained = nullptr) {
  std::string out = "{\"searched\": ";
  AppendJsonString(out, result.searchedText);
  out += ", \"hits\": ";
  AppendJsonString(out, result.hitsText);
  out += ", \"computed\": " + FormatInt(computed) + ", \"rows\": [";
  for (size_t n = 0; n < result.rows.size(); ++n) {
    const size_t i = explained ? explained->order[n] : n;
    out += n ? ", [" : "[";
    for (size_t c = 0; c < 4; ++c) {
      if (c) out += ", ";
      AppendJsonString(out, result.rows[i][c]);
    }
    if (explained) out += ", " + explained->objects[i];
    out += ']';
  }
  out += "]}\n";
  return out;
}

// The slot index must be written as a plain number from 0 to 13.
std::optional<int> ParseSlotIndex(std::string_view text) {
  if (text.empty() || text.size() > 2) return std::nullopt;
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value >= kSlotCount) return std::nullopt;
  return value;
}

// Returns an error text, or nothing when the slot was set.
std::optional<std::string> ApplySlot(std::string_view spec, ElementSlotTable& table) {
  const std::string example = " (write it as INDEX=SYMBOL,MASS,VALENCE, e.g. --slot 13=I,126.904473,1)";
  const size_t eq = spec.find('=');
  if (eq == std::string_view::npos) return "--slot needs INDEX=SYMBOL,MASS,VALENCE" + example;
  const std::optional<int> index = ParseSlotIndex(spec.substr(0, eq));
  if (!index) {
    return "--slot index '" + std::string(spec.substr(0, eq)) + "' is not a slot from 0 to 13" +
           example;
  }
  const std::string_view rest = spec.substr(eq + 1);
  const size_t c1 = rest.find(',');
  const size_t c2 = c1 == std::string_view::npos ? c1 : rest.find(',', c1 + 1);
  if (c2 == std::string_view::npos || rest.find(',', c2 + 1) != std::string_view::npos) {
    return "--slot '" + std::string(spec) + "' needs exactly three texts after '='" + example;
  }
  const std::string symbol(rest.substr(0, c1));
  switch (ReassignSlot(table, *index, symbol, std::string(rest.substr(c1 + 1, c2 - c1 - 1)),
                       std::string(rest.substr(c2 + 1)))) {
    case SlotReassignment::Changed: return std::nullopt;
    case SlotReassignment::NoChoice:
      return "--slot '" + std::string(spec) + "' has an empty symbol" + example;
    case SlotReassignment::SymbolTooLong:
      return "--slot symbol '" + symbol + "' is longer than 7 characters" + example;
  }
  return std::nullopt;
}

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
      std::string name = arg;
      std::optional<std::string> value;
      if (const size_t eq = arg.find('='); eq != std::string::npos) {
        name = arg.substr(0, eq);
        value = arg.substr(eq + 1);
      }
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
    const size_t eq = arg.find('=');
    const int key = eq == std::string::npos ? -1 : FindCompKey(std::string_view(arg).substr(0, eq));
    if (key < 0) {
      return "unknown argument '" + arg +
             "' (write KEY=TEXT with a key such as Mass, Tolerance, Charge, RDB or C_max; "
             "see quorva-cli --help)";
    }
    options.texts[key] = arg.substr(eq + 1);
  }
  return std::nullopt;
}

}  // namespace

int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  return RunCli(args, std::cin, out, err);
}

int RunCli(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
           std::ostream& err) {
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

  SearchParameters params;
  ApplySearchTexts(options.texts, options.table, params);
  RowCollector result;
  const SearchOutcome outcome =
      RunCompositionSearch(options.table, params, result, options.strategy);

  std::string text;
  if (options.format == "copy") {
    text = BuildClipboardText(BuildReportLines(options.table, params, result.rows).lines);
  } else if (options.format == "csv") {
    text = BuildCsvReport(options.texts.Text(CompField::Mass), options.texts.Text(CompField::Charge),
                          options.texts.Text(CompField::Tolerance), result.rows);
  } else if (options.format == "text") {
    text = BuildTextReport(result.rows);
  } else if (options.explain.explain) {
    const ExplainedRows explained =
        ExplainRows(result.rows, options.table, params, options.explain, in);
    if (explained.error) {
      err << "quorva-cli: " << EscapeForTerminal(*explained.error) << '\n';
      return 2;
    }
    text = JsonOutput(result, outcome.computed, &explained);
  } else {
    text = JsonOutput(result, outcome.computed);
  }
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.flush();
  return 0;
}

}  // namespace quorva
