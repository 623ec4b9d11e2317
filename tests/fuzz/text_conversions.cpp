// The text conversions and the texts built from fields, against the C
// library and against readers of what they write: atoi, strtod and printf
// in the "C" locale; the CSV report read back by RFC 4180; JSON strings
// decoded; the terminal echo clean.

#include <locale.h>

#include <cerrno>
#include <cfloat>
#include <cstdarg>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/report.h"
#include "engine/search.h"
#include "engine/stored_settings.h"
#include "engine/text_escape.h"
#include "engine/textconv.h"
#include "tests/fuzz/fuzz_check.h"

namespace quorva {
namespace {

locale_t CLocale() {
  // Made on the first call and kept for the life of the process, so each later comparison reuses
  // it.
  static locale_t c = newlocale(LC_ALL_MASK, "C", locale_t{});
  return c;
}

// The blanks of the "C" locale spelled out, because std::isspace follows the current locale and is
// undefined for negative char values.
bool IsCSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Any two NaNs count as the same, whatever their sign or payload, while 0.0 and -0.0 differ, which
// == alone would miss.
bool SameDouble(double a, double b) {
  return (std::isnan(a) && std::isnan(b)) || (a == b && std::signbit(a) == std::signbit(b));
}

// The attribute makes the compiler check the arguments against the format; GCC accepts it in this
// position on a declaration but not on a definition.
std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Printf(const char* format, ...) {
  // The longest fixed text fits: with 20 decimals, -DBL_MAX takes a sign, 309 digits, a point and
  // 20 digits, 331 characters in all.
  char buf[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  return buf;
}

void CheckParsing(const std::string& text) {
  // The C library stops at a zero byte; so do the conversions, at the first
  // character that cannot continue a number.
  const char* c = text.c_str();
  errno = 0;
  const long long wide = std::strtoll(c, nullptr, 10);
  // strtoll saturates at the 64-bit limits and this narrows to 32 bits, so "99999999999" must read
  // as 2147483647 rather than wrap.
  const long long clamped = std::max<long long>(INT32_MIN, std::min<long long>(INT32_MAX, wide));
  FUZZ_CHECK(ParseInt(text) == clamped);

  // ParseCDouble has to follow strtod in everything, hexadecimal, infinities and NaN included.
  FUZZ_CHECK(SameDouble(ParseCDouble(text), strtod_l(c, nullptr, CLocale())));
  // Decimal notation: the same as strtod wherever strtod reads decimal notation.
  size_t i = 0;
  while (i < text.size() && IsCSpace(text[i])) ++i;
  // Blanks and one sign are passed over as strtod does, so that rest begins where the notation of
  // the number shows.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  const std::string_view rest = std::string_view(text).substr(i);
  const bool other = !rest.empty() && (std::strchr("iInN", rest[0]) != nullptr ||
                                       (rest.size() > 1 && rest[0] == '0' &&
                                        (rest[1] == 'x' || rest[1] == 'X')));
  // For texts such as "0x10" or "nan" the two readers may differ, and ParseDouble is only held to
  // never giving NaN.
  if (!other) FUZZ_CHECK(SameDouble(ParseDouble(text), strtod_l(c, nullptr, CLocale())));
  else FUZZ_CHECK(!std::isnan(ParseDouble(text)));
}

void CheckFormatting(double value, int decimals, int width, int64_t integer) {
  FUZZ_CHECK(FormatFixed(value, decimals) == Printf("%.*f", decimals, value));
  FUZZ_CHECK(FormatFixed(value, decimals, true) == Printf("%+.*f", decimals, value));
  FUZZ_CHECK(FormatFixedWidth(value, width, decimals) == Printf("%*.*f", width, decimals, value));
  FUZZ_CHECK(FormatInt(integer) == Printf("%lld", static_cast<long long>(integer)));
  CompositionHit hit;
  // As a float where it fits (a wider value is no float at all).
  hit.rdb = std::fabs(value) <= FLT_MAX || !std::isfinite(value)
                ? static_cast<float>(value)
                : std::copysign(INFINITY, static_cast<float>(std::signbit(value) ? -1 : 1));
  hit.calcMass = value;
  hit.deviationMmu = -value;
  // The expected text is made from the float widened to double, so it carries the float's rounding
  // and not the digits of value.
  FUZZ_CHECK(hit.RdbText() == Printf("%.1f", static_cast<double>(hit.rdb)));
  FUZZ_CHECK(hit.CalcMassText() == Printf("%.6f", value));
  // Negating 0.0 gives -0.0, so the text expected for a value of zero is "-0.000".
  FUZZ_CHECK(hit.DeviationText() == Printf("%.3f", -value));
}

// RFC 4180 records of a whole CSV text.
std::vector<std::vector<std::string>> ReadCsv(const std::string& text) {
  std::vector<std::vector<std::string>> records;
  std::vector<std::string> record;
  std::string field;
  size_t i = 0;
  // Tells an opening quote from one inside a field, and stays set after a quoted field until its
  // separator is reached.
  bool fieldStarted = false;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '"' && !fieldStarted) {
      fieldStarted = true;
      for (++i;; ++i) {
        FUZZ_CHECK(i < text.size());  // a closing quote
        if (text[i] == '"') {
          // A doubled quote stands for one and the field goes on, so "a""b" reads as a"b; a single
          // quote ends it.
          if (i + 1 < text.size() && text[i + 1] == '"') {
            field += '"';
            ++i;
          } else {
            ++i;
            break;
          }
        } else {
          field += text[i];
        }
      }
      // Only a separator may follow the closing quote; the next round of the outer loop then
      // stores the field.
      FUZZ_CHECK(i < text.size() && (text[i] == ',' || text[i] == '\n'));
      continue;
    }
    if (c == ',' || c == '\n') {
      // An empty line comes out as a record with one empty field, which CheckCsv counts on.
      record.push_back(field);
      field.clear();
      fieldStarted = false;
      if (c == '\n') {
        records.push_back(record);
        record.clear();
      }
      ++i;
      continue;
    }
    FUZZ_CHECK(c != '"' && c != '\r');  // bare fields hold neither
    field += c;
    fieldStarted = true;
    ++i;
  }
  FUZZ_CHECK(record.empty() && field.empty());  // the text ends with a line end
  return records;
}

void CheckCsv(const std::vector<std::string>& texts, const std::vector<ResultRow>& rows) {
  const std::string csv = BuildCsvReport(texts[0], texts[1], texts[2], rows);
  const auto records = ReadCsv(csv);
  // The six are the title, three values, the blank line and the column names, so the rows start at
  // record 6.
  FUZZ_CHECK(records.size() == 6 + rows.size());
  FUZZ_CHECK((records[1] == std::vector<std::string>{"Measured Mass", texts[0]}));
  FUZZ_CHECK((records[2] == std::vector<std::string>{"Charge", texts[1]}));
  FUZZ_CHECK((records[3] == std::vector<std::string>{"Tolerance (mmu)", texts[2]}));
  for (size_t r = 0; r < rows.size(); ++r) {
    FUZZ_CHECK((records[6 + r] == std::vector<std::string>(rows[r].begin(), rows[r].end())));
  }
  // Fields that need no quotes are written as they are.
  bool plain = true;
  for (const std::string& t : texts) plain = plain && t.find_first_of(",\"\r\n") == t.npos;
  if (plain && rows.empty()) {
    FUZZ_CHECK(csv == "Elemental, Composition, Report\nMeasured Mass," + texts[0] + "\nCharge," +
                          texts[1] + "\nTolerance (mmu)," + texts[2] +
                          "\n\nFormula,RDB,Calculated Mwt,Tolereance\n");
  }
}

// Capital digits give -1, which holds CheckJson to escapes in lower case.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

void CheckJson(const std::string& text) {
  std::string json;
  AppendJsonString(json, text);
  FUZZ_CHECK(json.size() >= 2 && json.front() == '"' && json.back() == '"');
  std::string decoded;
  for (size_t i = 1; i + 1 < json.size(); ++i) {
    const auto c = static_cast<unsigned char>(json[i]);
    FUZZ_CHECK(c >= 0x20 && c < 0x80 && c != '"');  // plain ASCII, as JSON allows it bare
    if (c != '\\') {
      decoded += json[i];
      continue;
    }
    // The letter after the backslash must come before the closing quote, which is the last
    // character.
    FUZZ_CHECK(i + 2 < json.size());
    const char e = json[++i];
    if (e == 'u') {
      // Here i is at the u, so the fourth digit, at i + 4, must also lie before the closing quote.
      FUZZ_CHECK(i + 5 < json.size());
      int cp = 0;
      for (int k = 1; k <= 4; ++k) {
        const int h = HexValue(json[i + static_cast<size_t>(k)]);
        FUZZ_CHECK(h >= 0);
        cp = cp * 16 + h;
      }
      FUZZ_CHECK(cp < 0x100);  // Latin-1
      decoded += static_cast<char>(cp);
      i += 4;
    } else {
      // The two strings run in parallel: n is at index 2 of the first, and index 2 of the second
      // is the line feed.
      const char* from = "\"\\nrt";
      const char* to = "\"\\\n\r\t";
      const char* at = std::strchr(from, e);
      // strchr also finds the terminating zero, so a zero byte has to be ruled out separately.
      FUZZ_CHECK(at != nullptr && e != 0);
      decoded += to[at - from];
    }
  }
  FUZZ_CHECK(decoded == text);
  // ASCII texts without controls, quote or backslash are written as they are.
  bool plain = true;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    plain = plain && c >= 0x20 && c < 0x80 && c != '"' && c != '\\';
  }
  if (plain) FUZZ_CHECK(json == "\"" + text + "\"");
}

void CheckTerminalEcho(const std::string& text) {
  const std::string echo = EscapeForTerminal(text);
  FUZZ_CHECK(fuzz::IsCleanUtf8(echo));
  // Escaping must leave alone a text that is already clean.
  if (fuzz::IsCleanUtf8(text)) FUZZ_CHECK(echo == text);
}

void CheckFieldTexts(const std::vector<std::string>& texts, fuzz::ByteReader& reader) {
  StoredSearchSettings settings = StoredSearchSettings::Defaults();
  for (int k = 0; k < kCompKeyCount; ++k) {
    // The input decides for each key whether it keeps its default or takes one of the texts, which
    // are reused in turn.
    if (reader.Bool()) settings[k] = texts[static_cast<size_t>(k) % texts.size()];
  }
  ElementSlotTable table = BuiltInSlotTable();
  SearchParameters params;
  ApplySearchTexts(settings, table, params);
  for (int slot = 0; slot < kSlotCount; ++slot) {
    FUZZ_CHECK(table[slot].minCount == ParseInt(settings[CompKeyIndexOfSlot(slot, false)]));
    FUZZ_CHECK(table[slot].maxCount == ParseInt(settings[CompKeyIndexOfSlot(slot, true)]));
    // BuildFormulaText reads count, so the parsed minimums become the combination to be written.
    table[slot].count = table[slot].minCount;
  }
  FUZZ_CHECK(SameDouble(params.measuredMass, ParseDouble(settings.Text(CompField::Mass))));
  // The report texts of any parameters and counts.
  const size_t slot = reader.Index(kSlotCount);
  // The expected formula is built from the table after this call, so it holds whatever symbol the
  // slot ends up with.
  ReassignSlot(table, static_cast<int>(slot), texts[0], texts[1], texts[2]);
  const std::string formula = BuildFormulaText(table, params);
  std::string expected;
  for (int s = 0; s < kSlotCount; ++s) {
    // Counts of zero or less leave the symbol out and a count of 1 goes unwritten: X, Y and Z with
    // 2, 1 and 0 give X2Y.
    if (table[s].count <= 0) continue;
    expected += table[s].symbol;
    if (table[s].count != 1) expected += std::to_string(table[s].count);
  }
  FUZZ_CHECK(formula == expected);
  std::vector<ResultRow> rows;
  rows.push_back({formula, texts[1], texts[2], texts[0]});
  const ReportLines lines = BuildReportLines(table, params, rows);
  FUZZ_CHECK(lines.lines.size() == 8 && lines.headerLines.size() == 4);
  // The results of this call and the next two are dropped; they are made just to run on these
  // values.
  BuildTextReport(rows);
  (void)CalcCombinationMass(table, params);
  (void)CalcCombinationRdb(table, params);
}

}  // namespace
}  // namespace quorva

// The order and sizes of the reads decide what each input byte means, so changing them gives the
// saved corpus inputs another meaning.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quorva;
  fuzz::ByteReader reader(data, size);
  const int decimals = static_cast<int>(reader.Index(21));
  const int width = static_cast<int>(reader.Index(40));
  const double raw = reader.Double();
  const int64_t integer = static_cast<int64_t>(reader.Bits64());
  std::vector<std::string> texts;
  for (int i = 0; i < 6; ++i) texts.push_back(reader.Text(300));
  for (const std::string& text : texts) {
    CheckParsing(text);
    CheckFormatting(ParseCDouble(text), decimals, width, ParseInt(text));
    CheckJson(text);
    CheckTerminalEcho(text);
  }
  CheckFormatting(raw, decimals, width, integer);
  std::vector<ResultRow> rows;
  // Six texts give two overlapping rows, texts 0 to 3 and 2 to 5.
  for (size_t r = 0; r + 3 < texts.size(); r += 2) {
    rows.push_back({texts[r], texts[r + 1], texts[r + 2], texts[r + 3]});
  }
  CheckCsv(texts, rows);
  CheckFieldTexts(texts, reader);
  // Taken last, after CheckFieldTexts has drawn its choices from the same reader.
  const std::string rest(reader.Rest());
  CheckParsing(rest);
  CheckJson(rest);
  CheckTerminalEcho(rest);
  return 0;
}
