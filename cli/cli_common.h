#pragma once
// What quorva-cli's commands share: reading KEY=TEXT, --slot and --format
// arguments (the JSON writer, cli/json_writer.h, comes with them).

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/json_writer.h"
#include "engine/report.h"
#include "engine/slots.h"
#include "engine/stored_settings.h"

namespace quorva {

// Set by quorva-cli's handler of SIGINT, SIGTERM and SIGHUP (InterruptCli):
// the running command ends at a whole row or line and returns
// kInterruptedStatus; cliInterruptSignal holds the first signal.
inline std::atomic<bool> cliInterrupted{false};
inline std::atomic<int> cliInterruptSignal{0};

// KEY=TEXT with one of the stored setting keys: sets that text and returns
// true; false, and nothing changes, for any other argument.
bool ApplyKeyText(std::string_view arg, StoredSearchSettings& texts);

// The number an option's value writes: a whole text of digits with a
// decimal point, a sign and an exponent where wanted ("5", "-0.5", "5e-1",
// "+1E3"), finite; nothing for anything else (blanks, hexadecimal, inf, nan).
// Every option that takes a number reads it so.
std::optional<double> ParseDecimal(const std::string& text);

// A whole positive number no larger than limit, or nothing.
std::optional<int64_t> ParseCount(std::string_view text, int64_t limit);
// --shard I/N: the I-th of every N (1 <= I <= N), or the message that refuses it.
std::optional<std::string> ParseShard(const std::string& text, int64_t& shard, int64_t& shards);

// --format: the single search writes all four, the commands that stream
// records (batch, spectra) CSV and JSON (Lines).
enum class OutputFormat { Copy, Csv, Text, Json };
// --format copy|csv|text|json, and --format csv|json. Return an error text,
// or nothing when format was set.
std::optional<std::string> ParseOutputFormat(const std::string& text, OutputFormat& format);
std::optional<std::string> ParseRowFormat(const std::string& text, OutputFormat& format);

// --jobs N, the cores a command may use (1 to 1024). Returns an error text,
// or nothing when jobs was set.
std::optional<std::string> ParseJobs(const std::string& text, int& jobs);

// An option written "--name=value" or "--name": its name, and its value when
// the argument carries one.
struct OptionArgument {
  std::string name;
  std::optional<std::string> value;
};
OptionArgument SplitOptionArgument(const std::string& arg);

// --slot INDEX=SYMBOL,MASS,VALENCE: puts the element into the slot. Returns
// an error text, or nothing when the slot was set.
std::optional<std::string> ApplySlot(std::string_view spec, ElementSlotTable& table);

// The line after --help's text that names the user guide: the installed or the
// build's page beside this program, else where the installation keeps it.
std::string UserGuideNote();

}  // namespace quorva
