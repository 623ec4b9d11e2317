/*
 * Turns argument texts into values for the commands: numbers, counts, formats, shards, slots and
 * KEY=TEXT settings. Functions that return an optional string hand back the message that refuses
 * the argument, and nothing means success. The number readers work the other way round: nothing
 * means refusal. ParseCount is the base of ParseShard and ParseJobs, and both format readers run
 * one search over different lists. A text is read whole or refused, so stray characters at its end
 * are not dropped in silence.
 */
#include "cli/cli_common.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <system_error>
#include <utility>

#include "elements/element_loader.h"
#include "engine/textconv.h"

namespace quorva {
namespace {

// The slot index must be written as a plain number from 0 to 13.
std::optional<int> ParseSlotIndex(std::string_view text) {
  // With at most two characters the value stays at 99 or below, so the loop cannot overflow. "07"
  // is read as 7, while "007" is refused by its length.
  if (text.empty() || text.size() > 2) return std::nullopt;
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value >= kSlotCount) return std::nullopt;
  return value;
}

}  // namespace

std::optional<double> ParseDecimal(const std::string& text) {
  // The character check comes first because strtod alone would skip leading blanks and take "inf",
  // "nan" and hexadecimal.
  if (text.empty() || text.find_first_not_of("0123456789.eE+-") != std::string::npos) {
    return std::nullopt;
  }
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // strtod stops at the first character it cannot use, so "1-2" leaves end at "-" and is refused.
  // "1e999" is read to its end but overflows to infinity, which isfinite refuses.
  if (*end != '\0' || !std::isfinite(value)) return std::nullopt;
  return value;
}

// A whole positive number no larger than limit, or nothing.
std::optional<int64_t> ParseCount(std::string_view text, int64_t limit) {
  // Twelve digits give at most 999999999999, so the sum below cannot overflow int64_t. Leading
  // zeros count towards the length.
  if (text.empty() || text.size() > 12) return std::nullopt;
  int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value < 1 || value > limit) return std::nullopt;
  return value;
}

namespace {

// The format named text among those listed, or the message that refuses it.
std::optional<std::string> ParseFormat(const std::string& text,
                                       std::initializer_list<OutputFormat> allowed,
                                       OutputFormat& format) {
  static constexpr std::pair<OutputFormat, const char*> kNames[] = {
      {OutputFormat::Copy, "copy"},
      {OutputFormat::Csv, "csv"},
      {OutputFormat::Text, "text"},
      {OutputFormat::Json, "json"}};
  std::string names;  // "copy, csv, text or json"
  size_t i = 0;
  // The list of names grows during the search, so a refusal offers just the formats this caller
  // allows.
  for (const OutputFormat f : allowed) {
    const char* name = "";
    for (const auto& [named, n] : kNames) {
      if (named == f) name = n;
    }
    if (text == name) {
      format = f;
      return std::nullopt;
    }
    // With four formats, i = 1 and 2 put ", " and i = 3 puts " or ", since 3 + 1 is the size. Two
    // formats give "csv or json".
    if (i > 0) names += i + 1 == allowed.size() ? " or " : ", ";
    names += name;
    ++i;
  }
  return "unknown format '" + text + "' (write --format " + names + ")";
}

}  // namespace

std::optional<std::string> ParseOutputFormat(const std::string& text, OutputFormat& format) {
  return ParseFormat(
      text, {OutputFormat::Copy, OutputFormat::Csv, OutputFormat::Text, OutputFormat::Json},
      format);
}

std::optional<std::string> ParseRowFormat(const std::string& text, OutputFormat& format) {
  return ParseFormat(text, {OutputFormat::Csv, OutputFormat::Json}, format);
}

std::optional<std::string> ParseShard(const std::string& text, int64_t& shard, int64_t& shards) {
  const size_t slash = text.find('/');
  const std::optional<int64_t> n =
      slash == std::string::npos
          ? std::nullopt
          : ParseCount(std::string_view(text).substr(slash + 1), int64_t{1} << 40);
  const std::optional<int64_t> i =
      n ? ParseCount(std::string_view(text).substr(0, slash), *n) : std::nullopt;
  if (!i)
    return "--shard '" + text + "' is not I/N with whole numbers 1 <= I <= N (e.g. --shard 2/8)";
  shard = *i;
  shards = *n;
  return std::nullopt;
}

std::optional<std::string> ParseJobs(const std::string& text, int& jobs) {
  const std::optional<int64_t> n = ParseCount(text, 1024);
  if (!n) return "--jobs '" + text + "' is not a number of threads from 1 to 1024";
  jobs = static_cast<int>(*n);
  return std::nullopt;
}

bool ApplyKeyText(std::string_view arg, StoredSearchSettings& texts) {
  const size_t eq = arg.find('=');
  // The first '=' divides key and text, so the text may hold further ones: KEY=a=b stores "a=b".
  // An empty text is stored too.
  const int key = eq == std::string_view::npos ? -1 : FindCompKey(arg.substr(0, eq));
  if (key < 0) return false;
  texts[key] = std::string(arg.substr(eq + 1));
  return true;
}

std::optional<std::string> ApplySlot(std::string_view spec, ElementSlotTable& table) {
  const std::string example =
      " (write it as INDEX=SYMBOL,MASS,VALENCE, e.g. --slot 13=I,126.904473,1)";
  const size_t eq = spec.find('=');
  if (eq == std::string_view::npos) return "--slot needs INDEX=SYMBOL,MASS,VALENCE" + example;
  const std::optional<int> index = ParseSlotIndex(spec.substr(0, eq));
  if (!index) {
    return "--slot index '" + std::string(spec.substr(0, eq)) + "' is not a slot from 0 to 13" +
           example;
  }
  const std::string_view rest = spec.substr(eq + 1);
  const size_t c1 = rest.find(',');
  // A missing first comma is passed on as npos, so the one test below refuses both no comma and a
  // single one, and its second half refuses a third. In "I,126.904473,1" c1 is 1 and c2 is 12,
  // which makes the mass the 10 characters from position 2.
  const size_t c2 = c1 == std::string_view::npos ? c1 : rest.find(',', c1 + 1);
  if (c2 == std::string_view::npos || rest.find(',', c2 + 1) != std::string_view::npos) {
    return "--slot '" + std::string(spec) + "' needs exactly three texts after '='" + example;
  }
  const std::string symbol(rest.substr(0, c1));
  // Mass and valence are handed on as texts without being read here; the messages below concern
  // the symbol alone.
  switch (ReassignSlot(table, *index, symbol, std::string(rest.substr(c1 + 1, c2 - c1 - 1)),
                       std::string(rest.substr(c2 + 1)))) {
    case SlotReassignment::Changed:
      return std::nullopt;
    case SlotReassignment::NoChoice:
      return "--slot '" + std::string(spec) + "' has an empty symbol" + example;
    case SlotReassignment::SymbolTooLong:
      return "--slot symbol '" + symbol + "' is longer than 7 characters" + example;
  }
  return std::nullopt;
}

OptionArgument SplitOptionArgument(const std::string& arg) {
  // Splitting at the first '=' keeps "--slot=13=I,126.904473,1" usable: the value is
  // "13=I,126.904473,1". "--name=" carries an empty value, which differs from carrying none.
  const size_t eq = arg.find('=');
  if (eq == std::string::npos) return {arg, std::nullopt};
  return {arg.substr(0, eq), arg.substr(eq + 1)};
}

std::string UserGuideNote() {
  std::error_code error;
  // The link names the running executable. The error_code overload does not throw when it cannot
  // be read, and an empty folder is passed on instead.
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  const std::filesystem::path page =
      UserGuidePath(error ? std::filesystem::path() : exe.parent_path());
  return "\nThe user guide: " + page.string() + "\n";
}

}  // namespace quorva
