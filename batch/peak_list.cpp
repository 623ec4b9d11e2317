/*
 * Turns the text of a peak list into mass entries, one line at a time. Next drives the work: it
 * takes a line from ReadLine, skips blank and comment lines, cuts the rest up with SplitFields and
 * has ReadEntry check and convert the fields. The first line that isn't blank or a comment settles
 * the separator and the column positions, which stay in the reader for every later line, so lines
 * have to be taken in order from one reader. A refusal before that layout is known ends the
 * reading, while a bad data line later costs only itself. ReadPeakList runs the same loop to the
 * end and collects both outcomes.
 */
#include "batch/peak_list.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <system_error>

#include "engine/textconv.h"

namespace quorva {
namespace {

// A longer line is refused, and memory stays bounded whatever the input.
constexpr size_t kMaxLineLength = 1 << 20;

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// The result is a view into the caller's text, so that text has to outlive it.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// The whole text is one decimal number as the main window reads one.
bool IsDecimalNumber(std::string_view s) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  // Digits on both sides of the point are counted together, so "5." and ".5" pass while "." and
  // "+" fail.
  size_t digits = 0;
  while (i < s.size() && IsDigit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    for (++i; i < s.size() && IsDigit(s[i]); ++i) ++digits;
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    // An exponent needs at least one digit: "1e" and "1e+" are no numbers.
    if (i >= s.size() || !IsDigit(s[i])) return false;
    while (i < s.size() && IsDigit(s[i])) ++i;
  }
  // Anything left over fails the field: "12,5" stops at the comma with i at 2 of 4.
  return i == s.size();
}

// Shown in error texts: long or odd fields are cut and quoted.
std::string Quoted(std::string_view field) {
  constexpr size_t kShown = 40;
  std::string out = "'";
  for (size_t i = 0; i < field.size() && i < kShown; ++i) {
    // Taken as unsigned, because where char is signed the bytes of non-ASCII UTF-8 letters would
    // be negative, fall below 0x20 and be shown as '?'.
    const auto c = static_cast<unsigned char>(field[i]);
    out += (c < 0x20 || c == 0x7f) ? '?' : field[i];
  }
  if (field.size() > kShown) out += "...";
  return out + "'";
}

// Reads a number field; an error text when it is none.
std::optional<std::string> ReadNumber(std::string_view what, std::string_view field,
                                      double& value) {
  if (!IsDecimalNumber(field)) {
    std::string reason = "the " + std::string(what) + " " + Quoted(field) + " is not a number";
    // The hint is offered only if turning every comma into a point gives a number: "123,45"
    // suggests 123.45, but "1,234.5" becomes "1.234.5" and gets the general advice.
    std::string dotted(field);
    std::replace(dotted.begin(), dotted.end(), ',', '.');
    if (field.find(',') != std::string_view::npos && IsDecimalNumber(dotted)) {
      reason += " (write the decimal point as '.', e.g. " + dotted + ")";
    } else {
      reason += " (write it as a decimal number, e.g. 123.4567)";
    }
    return reason;
  }
  // The syntax check sets no bound on the exponent, so a text like "1e999" gets this far; the
  // range has to be tested on the value.
  value = ParseDouble(field);
  if (!std::isfinite(value))
    return "the " + std::string(what) + " " + Quoted(field) + " is too large";
  return std::nullopt;
}

// The values double as indexes into the columns array of ReadHeader, which has to grow with this
// list.
enum class Column { None, Mass, Id, Charge, Tolerance, Ion };

struct ColumnName {
  std::string name;  // lower case, without blanks, '_', '-', '.' and bracketed units
  std::string unit;  // the bracketed part, lower case, without blanks
};

// Splits a heading into a comparable name and its unit: "Mass (Da)" gives "mass" and "da", "Row
// m/z" gives "rowm/z" and no unit. Only ASCII letters are lowered, so the locale has no influence.
ColumnName NormaliseColumnName(std::string_view text) {
  ColumnName out;
  int depth = 0;
  for (const char raw : text) {
    const char c = (raw >= 'A' && raw <= 'Z') ? static_cast<char>(raw - 'A' + 'a') : raw;
    if (c == '(' || c == '[') {
      ++depth;
      continue;
    }
    // A closing bracket with none open is not skipped; it stays in the name as an ordinary
    // character.
    if ((c == ')' || c == ']') && depth > 0) {
      --depth;
      continue;
    }
    if (c == ' ' || c == '\t' || c == '_' || c == '-' || c == '.') continue;
    (depth > 0 ? out.unit : out.name) += c;
  }
  return out;
}

// Compares whole names, so a new entry must be written in the form NormaliseColumnName produces:
// lower case, without blanks, '_', '-' or '.'. The slash survives that step, which is why "mz" and
// "m/z" are both listed.
Column ColumnOf(const ColumnName& n, bool ionColumn) {
  static constexpr std::array<std::string_view, 16> kMass = {
      "mz",          "m/z",        "mass",        "measuredmass", "observedmass", "observedmz",
      "observedm/z", "measuredmz", "measuredm/z", "precursormz",  "precursorm/z", "precursormass",
      "rowm/z",      "rowmz",      "averagemz",   "mzmed"};
  static constexpr std::array<std::string_view, 8> kId = {
      "id", "name", "rowid", "featureid", "peakid", "alignmentid", "compound", "label"};
  static constexpr std::array<std::string_view, 4> kCharge = {"charge", "z", "chargestate",
                                                              "rowcharge"};
  static constexpr std::array<std::string_view, 2> kTolerance = {"tolerance", "tol"};
  auto in = [&n](const auto& names) {
    return std::find(names.begin(), names.end(), n.name) != names.end();
  };
  if (in(kMass)) return Column::Mass;
  if (in(kId)) return Column::Id;
  if (in(kCharge)) return Column::Charge;
  if (in(kTolerance)) return Column::Tolerance;
  static constexpr std::array<std::string_view, 4> kIon = {"ion", "adduct", "iontype",
                                                           "adducttype"};
  // Without ionColumn these names count as unknown, so a line whose only familiar heading is
  // "adduct" is not taken for a header.
  if (ionColumn && in(kIon)) return Column::Ion;
  return Column::None;
}

}  // namespace

std::string PeakListError::Message() const {
  if (line <= 0) return file + ": " + reason;
  return file + ":" + FormatInt(line) + ": " + reason;
}

PeakListReader::PeakListReader(std::istream& in, std::string fileName)
    : in_(in), fileName_(fileName == "-" ? "standard input" : std::move(fileName)) {}

PeakListError PeakListReader::ErrorAt(std::string reason) const {
  return {fileName_, lineNumber_, std::move(reason)};
}

// Reads straight from the stream buffer, since the stream's own read functions would catch an
// exception and merely set a state flag; here it reaches the catch below with its reason.
PeakListReader::LineRead PeakListReader::ReadLine(std::string& line) {
  line.clear();
  longLine_ = false;
  std::streambuf* buf = in_.rdbuf();
  if (!buf) return LineRead::End;
  using Traits = std::char_traits<char>;
  // A failed read (a directory, a closed descriptor, a device error) comes as
  // an exception from the stream buffer: the line it cuts short is not read.
  try {
    // The rest of a line refused as too long, passed over only now: a caller
    // that stops at the refusal reads no further.
    while (restOfLine_) {
      const int c = buf->sbumpc();
      if (c == Traits::eof() || c == '\n') {
        restOfLine_ = false;
      } else if (c == '\r') {
        // Looks ahead without consuming, so CR LF ends one line, not two, and a lone CR leaves the
        // next line's first character in place.
        if (buf->sgetc() == '\n') buf->sbumpc();
        restOfLine_ = false;
      }
    }
    int c = buf->sbumpc();
    // End is reported only when no character is left at all, so a last line without a line break
    // is still returned.
    if (c == Traits::eof()) return LineRead::End;
    // Blank and comment lines are counted too, which keeps the numbers in ids and error texts
    // those of the file.
    ++lineNumber_;
    for (; c != Traits::eof(); c = buf->sbumpc()) {
      if (c == '\n') break;
      if (c == '\r') {
        if (buf->sgetc() == '\n') buf->sbumpc();
        break;
      }
      // Tested before appending: a line of exactly 1048576 characters passes, one more is refused.
      // The character that trips the limit is no line end, so the later skip can't run into the
      // following line.
      if (line.size() == kMaxLineLength) {
        // Refused at the limit, without reading on to the line's end.
        longLine_ = true;
        restOfLine_ = true;
        break;
      }
      line += static_cast<char>(c);
    }
  } catch (const std::system_error& e) {  // std::ios_base::failure among them
    readError_ = e.code().message();
    return LineRead::Failed;
  }
  // Left in place, the mark would stick to the first field, and a heading such as "mz" would not
  // be recognised.
  if (lineNumber_ == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
  return LineRead::Line;
}

std::optional<std::string> PeakListReader::SplitFields(const std::string& line,
                                                       std::vector<std::string>& fields) const {
  fields.clear();
  // For blanks there is no separator character; '\0' only fills the place and the flag below
  // decides.
  const char sep = separator_ == Separator::Tab         ? '\t'
                   : separator_ == Separator::Comma     ? ','
                   : separator_ == Separator::Semicolon ? ';'
                                                        : '\0';
  const bool blanks = separator_ == Separator::Blanks;
  size_t i = 0;
  const size_t n = line.size();
  // A tab is not skipped when it is the separator, or empty fields between two tabs would vanish
  // and shift the columns after them.
  auto skipBlanks = [&] {
    while (i < n && (line[i] == ' ' || (line[i] == '\t' && sep != '\t'))) ++i;
  };
  skipBlanks();
  if (blanks && i == n) return std::nullopt;
  while (true) {
    std::string field;
    // A quote is special only at the start of a field; further in it is an ordinary character.
    // Blanks inside the quotes are kept, as only unquoted fields are trimmed.
    if (i < n && line[i] == '"') {
      ++i;
      bool closed = false;
      while (i < n) {
        if (line[i] == '"') {
          if (i + 1 < n && line[i + 1] == '"') {
            field += '"';
            i += 2;
            continue;
          }
          ++i;
          closed = true;
          break;
        }
        field += line[i++];
      }
      if (!closed) return "a quoted field has no closing quote";
      if (i < n && !IsBlank(line[i]) && line[i] != sep) {
        return "text after the closing quote of a field";
      }
      skipBlanks();
      // After a closing quote and blanks, more text is an error with a separator character, but
      // simply starts the next field when blanks separate.
      if (i < n && line[i] != sep && !blanks) return "text after the closing quote of a field";
    } else {
      const size_t start = i;
      while (i < n && !(blanks ? IsBlank(line[i]) : line[i] == sep)) ++i;
      field = std::string(Trim(std::string_view(line).substr(start, i - start)));
    }
    fields.push_back(std::move(field));
    if (blanks) {
      skipBlanks();
      if (i >= n) return std::nullopt;
      continue;
    }
    if (i >= n) return std::nullopt;
    // The loop goes round again even at the end of the line, so "a,b," gives three fields, the
    // last one empty.
    ++i;  // the separator
    skipBlanks();
  }
}

std::optional<std::string> PeakListReader::ReadHeader(const std::vector<std::string>& fields,
                                                      bool& isHeader) {
  // Indexed by Column, with -1 for a column not seen; the place of None stays unused.
  std::array<int, 6> columns;
  columns.fill(-1);
  isHeader = false;
  for (size_t i = 0; i < fields.size(); ++i) {
    const ColumnName name = NormaliseColumnName(fields[i]);
    const Column column = ColumnOf(name, readIonColumn_);
    if (column == Column::None) continue;
    isHeader = true;
    int& slot = columns[static_cast<size_t>(column)];
    if (slot >= 0) {
      return "the header names two columns for one purpose: " +
             Quoted(fields[static_cast<size_t>(slot)]) + " and " + Quoted(fields[i]);
    }
    // Of all units only this one is checked: "Tolerance (ppm)" is refused, while a bare "tol" is
    // taken to be in mmu.
    if (column == Column::Tolerance && !name.unit.empty() && name.unit != "mmu" &&
        name.unit != "mda") {
      return "the tolerance column " + Quoted(fields[i]) +
             " is not in mmu (the tolerances must be in mmu, the unit of the search settings)";
    }
    slot = static_cast<int>(i);
  }
  // The column members are still untouched here, so Next can look for the mass by itself.
  if (!isHeader) return std::nullopt;
  massColumn_ = columns[static_cast<size_t>(Column::Mass)];
  idColumn_ = columns[static_cast<size_t>(Column::Id)];
  chargeColumn_ = columns[static_cast<size_t>(Column::Charge)];
  toleranceColumn_ = columns[static_cast<size_t>(Column::Tolerance)];
  ionColumn_ = columns[static_cast<size_t>(Column::Ion)];
  if (massColumn_ < 0) {
    return "the header names no mass column (name it mz, m/z, mass or Measured Mass)";
  }
  return std::nullopt;
}

std::optional<std::string> PeakListReader::ReadEntry(const std::vector<std::string>& fields,
                                                     PeakEntry& entry) {
  // Gives nothing for a column the file lacks or a line too short to reach it, and an empty view
  // for a field that is there but empty. Charge, tolerance and ion treat both alike; mass and id
  // refuse both.
  auto field = [&fields](int column) -> std::optional<std::string_view> {
    if (column < 0 || static_cast<size_t>(column) >= fields.size()) return std::nullopt;
    return std::string_view(fields[static_cast<size_t>(column)]);
  };
  const std::optional<std::string_view> mass = field(massColumn_);
  if (!mass) {
    return "no mass: the line has " + FormatInt(static_cast<int64_t>(fields.size())) +
           (fields.size() == 1 ? " field" : " fields") + ", the mass is field " +
           FormatInt(massColumn_ + 1);
  }
  if (mass->empty()) return "the mass field is empty";
  // Filled aside and moved out at the end, so a refused line leaves the caller's entry as it was.
  PeakEntry e;
  e.line = lineNumber_;
  e.massText = std::string(*mass);
  if (auto error = ReadNumber("mass", *mass, e.mass)) return error;
  if (e.mass < 0) return "the mass " + Quoted(*mass) + " is negative";
  if (idColumn_ >= 0) {
    const std::optional<std::string_view> id = field(idColumn_);
    if (!id || id->empty()) return "the id is empty";
    e.id = std::string(*id);
  } else {
    e.id = FormatInt(lineNumber_);
  }
  if (const auto text = field(chargeColumn_); text && !text->empty()) {
    double value = 0.0;
    if (auto error = ReadNumber("charge", *text, value)) return error;
    e.charge = value;
  }
  if (const auto text = field(toleranceColumn_); text && !text->empty()) {
    double value = 0.0;
    if (auto error = ReadNumber("tolerance", *text, value)) return error;
    if (value < 0) return "the tolerance " + Quoted(*text) + " is negative";
    e.toleranceMmu = value;
  }
  if (const auto text = field(ionColumn_); text && !text->empty()) e.ions = std::string(*text);
  // Counted only once every check has passed: if the second of three lines is refused, the others
  // get ordinals 1 and 2.
  e.ordinal = ++masses_;
  entry = std::move(e);
  return std::nullopt;
}

PeakListReader::Status PeakListReader::Next(PeakEntry& entry, PeakListError& error) {
  if (fatal_) return Status::End;
  std::string line;
  std::vector<std::string> fields;
  for (LineRead read; (read = ReadLine(line)) != LineRead::End;) {
    if (read == LineRead::Failed) {
      // Nothing after a failed read can be trusted: the file ends there.
      error = {fileName_, 0,
               lineNumber_ == 0
                   ? "cannot be read: " + readError_
                   : "cannot be read past line " + FormatInt(lineNumber_) + ": " + readError_};
      fatal_ = true;
      return Status::Refused;
    }
    if (longLine_) {
      error = ErrorAt("the line is longer than " + FormatInt(kMaxLineLength) + " characters");
      if (!started_) fatal_ = true;
      return Status::Refused;
    }
    const std::string_view content = Trim(line);
    if (content.empty() || content.front() == '#') continue;

    if (separator_ == Separator::Unknown) {
      // A tab wins at once, while commas and semicolons are noted until the line ends, so "a;b,c"
      // is split at the comma. Separators inside quotes don't count; a doubled quote flips the
      // flag twice and changes nothing.
      separator_ = Separator::Blanks;
      bool quoted = false;
      bool comma = false, semicolon = false;
      for (const char c : line) {
        if (c == '"') quoted = !quoted;
        if (quoted) continue;
        if (c == '\t') {
          separator_ = Separator::Tab;
          break;
        }
        comma = comma || c == ',';
        semicolon = semicolon || c == ';';
      }
      if (separator_ == Separator::Blanks && comma) separator_ = Separator::Comma;
      if (separator_ == Separator::Blanks && semicolon) separator_ = Separator::Semicolon;
    }
    // Gets the line untrimmed, because a leading tab can stand for an empty first field.
    if (auto reason = SplitFields(line, fields)) {
      error = ErrorAt(*reason);
      if (!started_) fatal_ = true;
      return Status::Refused;
    }

    if (!started_) {
      started_ = true;
      bool isHeader = false;
      if (auto reason = ReadHeader(fields, isHeader)) {
        error = ErrorAt(*reason);
        fatal_ = true;
        return Status::Refused;
      }
      if (isHeader) {
        hasHeader_ = true;
        continue;
      }
      // For "A1,123.45,2" the mass becomes field index 1. The other columns stay at -1, so the 2
      // is not read as a charge, and the line goes on to ReadEntry as data.
      for (size_t i = 0; i < fields.size() && massColumn_ < 0; ++i) {
        if (IsDecimalNumber(fields[i])) massColumn_ = static_cast<int>(i);
      }
      if (massColumn_ < 0) {
        error = ErrorAt(
            "neither a header (no column named mz, m/z, mass or Measured Mass) nor a line "
            "with a mass (no field is a number)");
        fatal_ = true;
        return Status::Refused;
      }
    }

    // Not fatal: the layout is known by now, so the next call carries on with the following line.
    if (auto reason = ReadEntry(fields, entry)) {
      error = ErrorAt(*reason);
      return Status::Refused;
    }
    return Status::Mass;
  }
  return Status::End;
}

PeakList ReadPeakList(std::istream& in, const std::string& fileName, bool readIonColumn) {
  PeakList list;
  PeakListReader reader(in, fileName);
  // Has to come before the first Next, which may already match the header's names.
  reader.ReadIonColumn(readIonColumn);
  PeakEntry entry;
  PeakListError error;
  while (true) {
    // The loop ends even after a fatal refusal, since the next call then returns End. Moving entry
    // and error out is fine, as a successful read or a refusal assigns them whole.
    const PeakListReader::Status status = reader.Next(entry, error);
    if (status == PeakListReader::Status::End) break;
    if (status == PeakListReader::Status::Mass) {
      list.entries.push_back(std::move(entry));
    } else {
      list.refused.push_back(std::move(error));
    }
  }
  list.hasHeader = reader.HasHeader();
  return list;
}

}  // namespace quorva
