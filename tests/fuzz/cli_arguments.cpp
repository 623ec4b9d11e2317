// The command line on any arguments: bad usage is one clean line on stderr
// with status 2 and nothing on stdout; a good one writes its output, JSON
// that parses, and the fast engine's output equals the literal one's.

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "engine/stored_settings.h"
#include "engine/textconv.h"
#include "tests/fuzz/fuzz_check.h"

namespace quorva {
namespace {

// The most combinations a fuzzed search may enumerate, so every input runs in
// milliseconds; a larger one only has its arguments parsed.
constexpr int64_t kMaxCombinations = 20000;

// An upper bound of the combinations the arguments ask for: every text given
// for a range key counts, whether or not it ends up as the key's value.
int64_t CombinationBound(const std::vector<std::string>& args) {
  int64_t low[kSlotCount], high[kSlotCount];
  const StoredSearchSettings defaults = StoredSearchSettings::Defaults();
  for (int s = 0; s < kSlotCount; ++s) {
    low[s] = ParseInt(defaults[CompKeyIndexOfSlot(s, false)]);
    high[s] = ParseInt(defaults[CompKeyIndexOfSlot(s, true)]);
  }
  for (const std::string& arg : args) {
    const size_t eq = arg.find('=');
    if (eq == std::string::npos) continue;
    const int key = FindCompKey(std::string_view(arg).substr(0, eq));
    if (key < 0 || kCompKeys[static_cast<size_t>(key)].slot < 0) continue;
    const CompKey& k = kCompKeys[static_cast<size_t>(key)];
    const int64_t value = ParseInt(std::string_view(arg).substr(eq + 1));
    if (k.field == CompField::SlotMin) low[k.slot] = std::min(low[k.slot], value);
    if (k.field == CompField::SlotMax) high[k.slot] = std::max(high[k.slot], value);
  }
  int64_t bound = 1;
  for (int s = 0; s < kSlotCount; ++s) {
    const int64_t size = high[s] >= low[s] ? high[s] - low[s] + 1 : 1;
    bound = size > kMaxCombinations || bound * size > kMaxCombinations ? kMaxCombinations + 1
                                                                       : bound * size;
  }
  return bound;
}

struct JsonChecker {
  std::string_view text;
  size_t at = 0;

  void Space() {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\n')) ++at;
  }
  bool Take(char c) {
    Space();
    if (at < text.size() && text[at] == c) {
      ++at;
      return true;
    }
    return false;
  }
  void String() {
    FUZZ_CHECK(Take('"'));
    for (;; ++at) {
      FUZZ_CHECK(at < text.size());
      const auto c = static_cast<unsigned char>(text[at]);
      FUZZ_CHECK(c >= 0x20 && c < 0x80);
      if (c == '"') break;
      if (c == '\\') {
        FUZZ_CHECK(++at < text.size());
        if (text[at] == 'u') {
          for (int k = 0; k < 4; ++k) {
            FUZZ_CHECK(++at < text.size() && std::isxdigit(static_cast<unsigned char>(text[at])));
          }
        } else {
          FUZZ_CHECK(std::string_view("\"\\/bfnrt").find(text[at]) != std::string_view::npos);
        }
      }
    }
    ++at;
  }
  void Number() {
    Space();
    const size_t start = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    FUZZ_CHECK(at > start);
  }
  // {"rows": [[S, S, S, S], ...], "searched": S, "hits": S, "computed": N}
  // (the rows come first: they are written as the search finds them)
  void Output() {
    FUZZ_CHECK(Take('{'));
    for (const char* key : {"rows", "searched", "hits", "computed"}) {
      if (std::string_view(key) != "rows") FUZZ_CHECK(Take(','));
      Space();
      FUZZ_CHECK(text.substr(at).starts_with("\"" + std::string(key) + "\""));
      String();
      FUZZ_CHECK(Take(':'));
      if (std::string_view(key) == "computed") {
        Number();
      } else if (std::string_view(key) == "rows") {
        FUZZ_CHECK(Take('['));
        if (!Take(']')) {
          do {
            FUZZ_CHECK(Take('['));
            for (int c = 0; c < 4; ++c) {
              if (c) FUZZ_CHECK(Take(','));
              Space();
              String();
            }
            FUZZ_CHECK(Take(']'));
          } while (Take(','));
          FUZZ_CHECK(Take(']'));
        }
      } else {
        Space();
        String();
      }
    }
    FUZZ_CHECK(Take('}'));
    FUZZ_CHECK(at == text.size() - 1 && text.back() == '\n');
  }
};

struct Run {
  int status;
  std::string out, err;
};

Run RunArgs(const std::vector<std::string>& args) {
  std::istringstream in;  // "--pattern -" reads an empty input
  std::ostringstream out, err;
  const int status = RunCli(args, in, out, err);
  return {status, out.str(), err.str()};
}

}  // namespace
}  // namespace quorva

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quorva;
  fuzz::ByteReader reader(data, size);
  std::vector<std::string> args;
  while (!reader.AtEnd() && args.size() < 24) args.push_back(reader.Text(200));
  // "batch" starts the batch command, which reads files; tests/fuzz/peak_list.cpp has it.
  if (!args.empty() && args[0] == "batch") return 0;
  const bool searches = CombinationBound(args) <= kMaxCombinations;
  if (!searches) args.push_back("--help");  // parsed in full, but no search

  const Run run = RunArgs(args);
  if (run.status == 2) {
    FUZZ_CHECK(run.out.empty());
    FUZZ_CHECK(run.err.starts_with("quorva-cli: "));
    FUZZ_CHECK(run.err.find('\n') == run.err.size() - 1);
    FUZZ_CHECK(fuzz::IsCleanUtf8(run.err, "\n"));
    return 0;
  }
  FUZZ_CHECK(run.status == 0);
  FUZZ_CHECK(run.err.empty());
  FUZZ_CHECK(!run.out.empty() && run.out.back() == '\n');
  bool help = false, json = false, explain = false;
  for (size_t i = 0; i < args.size(); ++i) {
    help = help || args[i] == "--help" || args[i] == "-h";
    explain = explain || args[i] == "--explain";  // rows with a fifth element; see its own tests
    // The last --format wins; its value is the next argument or after '='.
    if (args[i] == "--format=json" || (args[i] == "--format" && i + 1 < args.size() &&
                                       args[i + 1] == "json")) {
      json = true;
    } else if (args[i].starts_with("--format")) {
      json = false;
    }
  }
  if (help) return 0;
  if (json && !explain) {
    JsonChecker checker{run.out};
    checker.Output();
  }
  std::vector<std::string> literal = args;
  literal.insert(literal.end(), {"--engine", "exhaustive"});
  const Run exhaustive = RunArgs(literal);
  FUZZ_CHECK(exhaustive.status == 0);
  FUZZ_CHECK(exhaustive.out == run.out);
  return 0;
}
