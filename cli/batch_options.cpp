/*
 * Turns the arguments of both the plain batch run and the merge into one BatchOptions, and then
 * into the ion tables. TakeArguments drives it: it parses, answers --help, and only then applies
 * the ion options, since these work with the slot table and texts the parse filled in. The caller
 * sets options.merge beforehand, because the parse reads it to choose which options and plain
 * arguments it accepts.
 */
#include "cli/batch_options.h"

#include <ostream>

#include "cli/option_texts.h"
#include "cli/shard_merge.h"
#include "engine/text_escape.h"
#include "engine/textconv.h"

namespace quorva {

// Walks the arguments once, left to right, and returns at the first error, so options may then be
// partly filled.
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
      // Takes the next argument only when no value came with the name; at the end of the list,
      // value stays empty for TakeIonOption to judge.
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
        // The default 0 counts as not given in the check after the loop.
        options.mergeShards = *shards;
      } else {
        if (auto error = ParseShard(*value, options.shard, options.shards)) return error;
      }
      continue;
    }
    // Tried before the file names, so an argument accepted here never becomes the list or a part.
    if (ApplyKeyText(arg, options.texts)) continue;
    // The first plain argument is the list; later ones are parts, kept in the order given.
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
  // Help excuses a missing list or part, but not a bad option, which has already returned from the
  // loop.
  if (options.help) return std::nullopt;
  if (!options.file) return "batch needs a peak list FILE" + see;
  if (options.merge) {
    if (options.mergeShards == 0) return "the merge needs the number of shards, --shards N" + see;
    // Only the parts count, not the list: --shards 3 with a list and two parts is refused, saying
    // 2 were given.
    if (static_cast<int64_t>(options.parts.size()) != options.mergeShards) {
      return "--shards " + FormatInt(options.mergeShards) +
             " needs as many parts after the list, in shard order; " +
             FormatInt(static_cast<int64_t>(options.parts.size())) +
             (options.parts.size() == 1 ? " was" : " were") + " given" + see;
    }
  }
  return std::nullopt;
}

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

// Deals the masses out in turn: for shard 2 of 3, ordinals 2, 5 and 8 differ from it by 0, 3 and 6
// and belong, while ordinal 4 leaves 2 over. The default 1 of 1 takes every mass; shards must not
// be 0.
bool InShard(const PeakEntry& entry, const BatchOptions& options) {
  return (entry.ordinal - options.shard) % options.shards == 0;
}

}  // namespace quorva
