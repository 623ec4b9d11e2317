/*
 * Reads a table of ion types from a stream, converts atom lists from and to text, and picks ion
 * types by name or by sign. ReadIonTable takes the input line by line, splits a line into fields
 * and checks them in order; the first error ends the reading and is reported with its line number.
 * Errors travel as optional texts, where nothing means success. The name rules serve the later
 * selection: without blanks, commas or the two sign words in names, SelectIonTypes can split its
 * list at commas and tell signs from names.
 */
#include "engine/ion_types.h"

#include <algorithm>

#include "engine/textconv.h"

namespace quorva {
namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
bool IsUpper(char c) {
  return c >= 'A' && c <= 'Z';
}
bool IsLower(char c) {
  return c >= 'a' && c <= 'z';
}

// A run of digits at text[at...] as a number up to limit; nothing when there
// are no digits or the number is larger.
std::optional<int32_t> ReadDigits(std::string_view text, size_t& at, int32_t limit) {
  // The position moves past the whole run even when nothing is returned, so a caller that reports
  // where the number began keeps its own copy. With limit 999, the run 12345 is held at 1000 from
  // its fourth digit on and then refused.
  const size_t from = at;
  int64_t value = 0;
  while (at < text.size() && IsDigit(text[at])) {
    value = value * 10 + (text[at] - '0');
    if (value > limit) value = int64_t{limit} + 1;  // stays bounded however long the run
    ++at;
  }
  if (at == from || value > limit) return std::nullopt;
  return static_cast<int32_t>(value);
}

// A whole field that is a number from low to high, a sign allowed when signed.
std::optional<int32_t> ReadWhole(std::string_view field, bool sign, int32_t limit) {
  // A sign alone, a second sign or anything after the digits makes the field invalid: +2 gives 2,
  // but 2+ gives nothing.
  size_t at = 0;
  bool negative = false;
  if (sign && !field.empty() && (field[0] == '+' || field[0] == '-')) {
    negative = field[0] == '-';
    ++at;
  }
  const std::optional<int32_t> value = ReadDigits(field, at, limit);
  if (!value || at != field.size()) return std::nullopt;
  return negative ? -*value : *value;
}

// Reads one line (without its end) of at most kIonLineLimit characters;
// false at the end of the input. A longer line sets tooLong.
bool ReadLine(std::istream& in, std::string& line, bool& tooLong) {
  // Working on the buffer directly lets LF, CR and CRLF all end a line, and leaves the stream's
  // own eof and fail flags unset. A last line without a line end still counts, but the end of
  // input right after a line end does not start another line.
  line.clear();
  tooLong = false;
  std::streambuf* buffer = in.rdbuf();
  if (!buffer) return false;
  bool any = false;
  for (;;) {
    const int c = buffer->sbumpc();
    if (c == std::char_traits<char>::eof()) return any;
    any = true;
    if (c == '\n') return true;
    if (c == '\r') {
      if (buffer->sgetc() == '\n') buffer->sbumpc();
      return true;
    }
    // Tested before appending, so a line of exactly the limit passes. The rest of a longer line
    // stays unread, so the caller must stop there, as ReadIonTable does.
    if (line.size() >= kIonLineLimit) {
      tooLong = true;
      return true;
    }
    line += static_cast<char>(c);
  }
}

// The fields are views into the characters of line and must not outlive them. A run of blanks is
// one separator, so no field is ever empty.
std::vector<std::string_view> SplitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && IsBlank(line[at])) ++at;
    const size_t from = at;
    while (at < line.size() && !IsBlank(line[at])) ++at;
    if (at > from) fields.push_back(line.substr(from, at - from));
  }
  return fields;
}

std::optional<std::string> CheckName(std::string_view name) {
  if (name.size() > kIonNameLimit) {
    return "the name '" + std::string(name.substr(0, kIonNameLimit)) + "...' is longer than " +
           FormatInt(static_cast<int64_t>(kIonNameLimit)) + " characters";
  }
  for (const char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x21 || u > 0x7e || c == ',') {
      return std::string("a name is printable ASCII without blanks and commas");
    }
  }
  if (name == kPositiveIons || name == kNegativeIons) {
    return "'" + std::string(name) +
           "' names every ion type of that sign on the command line: give the ion type "
           "another name";
  }
  return std::nullopt;
}

// Stops at the first bad field and may leave ion partly filled, so the caller must drop it on an
// error.
std::optional<std::string> ReadIonLine(std::string_view line, IonType& ion) {
  const std::vector<std::string_view> fields = SplitFields(line);
  if (fields.size() != 5) {
    return "an ion type has five fields (name, number of M, charge, atoms added, atoms taken "
           "away; '-' for none), this line has " +
           FormatInt(static_cast<int64_t>(fields.size()));
  }
  if (auto error = CheckName(fields[0])) return error;
  ion.name = std::string(fields[0]);
  const std::optional<int32_t> k = ReadWhole(fields[1], false, kIonMoleculeLimit);
  if (!k || *k < 1) {
    return "the number of M '" + std::string(fields[1]) + "' is not a whole number from 1 to " +
           FormatInt(kIonMoleculeLimit);
  }
  ion.molecules = *k;
  const std::optional<int32_t> z = ReadWhole(fields[2], true, kIonChargeLimit);
  if (!z || *z == 0) {
    return "the charge '" + std::string(fields[2]) + "' is not a whole number from -" +
           FormatInt(kIonChargeLimit) + " to +" + FormatInt(kIonChargeLimit) + " other than 0";
  }
  ion.charge = *z;
  if (auto error = ParseAtomCounts(fields[3], ion.added)) return "atoms added: " + *error;
  if (auto error = ParseAtomCounts(fields[4], ion.removed)) return "atoms taken away: " + *error;
  return std::nullopt;
}

}  // namespace

// Atoms are merged in the order of their first appearance: CH3CN+H is read as C, H3, C, N, H and
// gives C2, H4, N1. After an error, out may hold the atoms read so far.
std::optional<std::string> ParseAtomCounts(std::string_view text, AtomCounts& out) {
  out.clear();
  if (text == "-") return std::nullopt;
  const std::string quoted = "'" + std::string(text) + "'";
  const auto bad = [&](size_t at, const char* what) {
    return quoted + " is not a formula (" + what + " at character " +
           FormatInt(static_cast<int64_t>(at) + 1) + "; write e.g. NH4 or CH3CN+H, or - for none)";
  };
  if (text.empty()) return bad(0, "nothing");
  size_t at = 0;
  bool partStart = true;
  while (at < text.size()) {
    if (text[at] == '+') {
      // partStart catches a leading or doubled '+', the second test a trailing one.
      if (partStart || at + 1 == text.size()) return bad(at, "a '+' without a part on each side");
      partStart = true;
      ++at;
      continue;
    }
    const size_t from = at;
    if (text[at] == '[') {
      ++at;
      // Reads ahead with a second position, so that the error text can still point at the start of
      // the number.
      size_t digits = at;
      if (!ReadDigits(text, digits, 999) || digits >= text.size() || text[digits] != ']') {
        return bad(at, "a mass number in brackets is 1 to 3 digits");
      }
      at = digits + 1;
    }
    if (at >= text.size() || !IsUpper(text[at])) return bad(at, "an element symbol expected");
    ++at;
    for (int i = 0; i < 3 && at < text.size() && IsLower(text[at]); ++i) ++at;
    // Case separates the symbols: Co is one, CO is two. The text starts at the bracket if there is
    // one, so [13]C is a symbol of its own and is not merged with C.
    const std::string symbol(text.substr(from, at - from));
    int32_t count = 1;
    if (at < text.size() && IsDigit(text[at])) {
      const size_t digits = at;
      const std::optional<int32_t> n = ReadDigits(text, at, kIonAtomCountLimit);
      if (!n || *n < 1) return bad(digits, "a count is a whole number from 1 to 9999");
      count = *n;
    }
    partStart = false;
    // The limit holds for a symbol's total over all parts, not just for each number: H9999+H is
    // refused.
    auto same = std::find_if(out.begin(), out.end(),
                             [&](const AtomCount& a) { return a.symbol == symbol; });
    if (same == out.end()) {
      out.push_back({symbol, count});
    } else if (same->count + count > kIonAtomCountLimit) {
      return quoted + " has more than 9999 " + symbol;
    } else {
      same->count += count;
    }
  }
  return std::nullopt;
}

// A list from ParseAtomCounts reads back as the same list, but the division into parts is lost:
// CH3CN+H comes out as C2H4N.
std::string AtomCountsText(const AtomCounts& atoms) {
  if (atoms.empty()) return "-";
  std::string text;
  for (const AtomCount& a : atoms) {
    text += a.symbol;
    if (a.count != 1) text += FormatInt(a.count);
  }
  return text;
}

IonTable ReadIonTable(std::istream& in) {
  IonTable table;
  std::string line;
  bool tooLong = false;
  int64_t number = 0;
  // Runs parallel to table.types: lines[i] is the line types[i] was read from, needed to report a
  // duplicate name.
  std::vector<int64_t> lines;  // of the ion types read
  // Empties the table on an error, so the caller gets all the ion types or none. The line number
  // is captured by reference and is the one current at the call.
  const auto refuse = [&](std::string reason) {
    table.types.clear();
    table.error = IonTableError{number, std::move(reason)};
    return table;
  };
  while (ReadLine(in, line, tooLong)) {
    // Blank and comment lines count too, so that the number matches the line in the input.
    ++number;
    if (tooLong) {
      return refuse("the line is longer than " + FormatInt(static_cast<int64_t>(kIonLineLimit)) +
                    " characters");
    }
    // A ';' starts a comment only as the first character that is not blank; later in the line it
    // belongs to a field.
    const size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == ';') continue;
    IonType ion;
    if (auto error = ReadIonLine(line, ion)) return refuse(*error);
    for (size_t i = 0; i < table.types.size(); ++i) {
      if (table.types[i].name == ion.name) {
        return refuse("the ion type '" + ion.name + "' is named a second time (first on line " +
                      FormatInt(lines[i]) + ")");
      }
    }
    // Tested before adding, so a table with exactly kIonTypeLimit types is accepted.
    if (table.types.size() >= kIonTypeLimit) {
      return refuse("more than " + FormatInt(static_cast<int64_t>(kIonTypeLimit)) +
                    " ion types");
    }
    table.types.push_back(std::move(ion));
    lines.push_back(number);
  }
  return table;
}

std::string IonTableErrorMessage(const std::string& file, const IonTableError& error) {
  return file + ":" + FormatInt(error.line) + ": " + error.reason;
}

// The result follows the order of the table, not of the list, and holds a type once: if the table
// has [M+H]+, [M+Na]+ and [M-H]-, the list "[M+Na]+,positive" selects 0 and 1. After an error,
// selected is empty.
std::optional<std::string> SelectIonTypes(std::string_view list, const std::vector<IonType>& types,
                                          std::vector<size_t>& selected) {
  selected.clear();
  std::vector<bool> chosen(types.size(), false);
  size_t at = 0;
  for (;;) {
    const size_t comma = list.find(',', at);
    std::string_view name =
        list.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at);
    // "[M+H]+, [M+Na]+" as typed: names hold no blanks, the blanks round them go.
    while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.remove_prefix(1);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
    // An empty list and a trailing comma end here as well: the position then equals the list's
    // size, for which substr gives an empty view instead of throwing.
    if (name.empty()) {
      return std::string("the ion list has an empty name (write names of the ion table "
                         "separated by commas, or positive or negative)");
    }
    bool found = false;
    for (size_t i = 0; i < types.size(); ++i) {
      const bool pick = name == kPositiveIons   ? types[i].charge > 0
                        : name == kNegativeIons ? types[i].charge < 0
                                                : name == types[i].name;
      if (pick) chosen[i] = found = true;
    }
    // A sign word that matches nothing is let through, since another name in the list may still
    // select an ion type.
    if (!found && name != kPositiveIons && name != kNegativeIons) {
      std::string names;
      for (const IonType& t : types) names += (names.empty() ? "" : " ") + t.name;
      return "the ion table has no ion type '" + std::string(name) + "' (it has " +
             (names.empty() ? std::string("none") : names) + ")";
    }
    if (comma == std::string_view::npos) break;
    at = comma + 1;
  }
  for (size_t i = 0; i < types.size(); ++i) {
    if (chosen[i]) selected.push_back(i);
  }
  // An unknown name has returned by now, so only sign words can leave the selection empty.
  if (selected.empty()) return std::string("the ion table has no ion type of that sign");
  return std::nullopt;
}

}  // namespace quorva
