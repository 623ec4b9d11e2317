// The element file reader on any bytes: both passes stay within the format's
// limits, every record's texts read back as the record, and a number field
// reads as the C library reads the same decimal text.

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "elements/element_file.h"
#include "engine/textconv.h"
#include "tests/fuzz/fuzz_check.h"

namespace quorva {
namespace {

// Lists the whitespace of the C locale by hand, so the result does not vary with the locale or
// with the sign of char.
bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

void CheckNotes(const std::string& text) {
  std::istringstream in(text);
  const std::vector<std::string> notes = ReadElementNotes(in);
  // The result may hold one note more than kElementNoteLimit, so do not size storage by the limit
  // alone.
  FUZZ_CHECK(notes.size() <= kElementNoteLimit + 1);
  for (const std::string& note : notes) {
    FUZZ_CHECK(!note.empty() && note[0] == ';');
    FUZZ_CHECK(note.size() <= kElementLineLimit);
    FUZZ_CHECK(note.find('\n') == std::string::npos);
  }
}

std::vector<ElementRecord> CheckRecords(const std::string& text) {
  std::istringstream in(text);
  int clears = 0;
  std::vector<ElementRecord> records;
  // The callbacks rebuild the list from outside the reader: indexes must run 0, 1, 2 without gaps,
  // and the returned count must match what was delivered. The clear callback must run exactly
  // once, even for input with no records.
  const int count = ReadElementRecords(
      in, [&clears] { ++clears; },
      [&records](int index, const ElementRecord& record) {
        FUZZ_CHECK(index == static_cast<int>(records.size()));
        records.push_back(record);
      });
  FUZZ_CHECK(clears == 1);
  FUZZ_CHECK(count == static_cast<int>(records.size()));
  FUZZ_CHECK(count <= ElementRecordCount);
  for (const ElementRecord& r : records) {
    FUZZ_CHECK(!r.symbol.empty() && r.symbol.size() <= kElementSymbolLimit);
    for (const char c : r.symbol) FUZZ_CHECK(!IsSpace(c));
    FUZZ_CHECK(std::isfinite(r.exactMass) && std::isfinite(r.abundance));
    const auto texts = ElementRecordTexts(r);
    FUZZ_CHECK(ParseInt(texts[kElementColumnMassNumber]) == r.massNumber);
    FUZZ_CHECK(texts[kElementColumnSymbol] == r.symbol);
    FUZZ_CHECK(ParseInt(texts[kElementColumnValence]) == r.valence);
    for (const int column : {kElementColumnExactMass, kElementColumnAbundance}) {
      const double value = column == kElementColumnExactMass ? r.exactMass : r.abundance;
      const std::string& shown = texts[static_cast<size_t>(column)];
      // A value such as 1.007825 takes eight characters at six decimals, so its text must be
      // padded to pass. ParseDouble skips leading blanks when reading it back.
      FUZZ_CHECK(shown.size() >= 9);
      // Six decimals: the shown value is the value rounded to a millionth.
      FUZZ_CHECK(std::fabs(ParseDouble(shown) - value) <= 5.000001e-7 + std::fabs(value) * 1e-15);
    }
  }
  return records;
}

// Records written in a plain layout read back as themselves.
void CheckRoundTrip(const std::vector<ElementRecord>& records) {
  std::string text;
  for (const ElementRecord& r : records) {
    char numbers[128];
    // Seventeen significant digits are enough to recover any finite double exactly, which is why
    // the comparisons below use == without a tolerance. The trailing word checks that text after
    // the valence is ignored.
    std::snprintf(numbers, sizeof numbers, " %.17g %.17g %d remark\n", r.exactMass, r.abundance,
                  r.valence);
    text += std::to_string(r.massNumber) + " " + r.symbol + numbers;
  }
  std::istringstream in(text);
  const std::vector<ElementRecord> again = ReadElementRecords(in);
  FUZZ_CHECK(again.size() == records.size());
  for (size_t i = 0; i < again.size(); ++i) {
    FUZZ_CHECK(again[i].massNumber == records[i].massNumber);
    FUZZ_CHECK(again[i].symbol == records[i].symbol);
    FUZZ_CHECK(again[i].exactMass == records[i].exactMass);
    FUZZ_CHECK(again[i].abundance == records[i].abundance);
    FUZZ_CHECK(again[i].valence == records[i].valence);
  }
}

// A decimal number field, built from the input's digits, reads as strtod
// reads it: the reader keeps a bounded part of long fields.
void CheckNumberField(fuzz::ByteReader& reader) {
  std::string number;
  if (reader.Bool()) number += reader.Bool() ? '-' : '+';
  // Appends up to three runs of one repeated digit, or none at all. About a third of the runs may
  // reach 1999 digits, which exercises the bounded part that the reader keeps.
  const auto digits = [&reader, &number] {
    const size_t runs = reader.Index(4);
    for (size_t r = 0; r < runs; ++r) {
      const char digit = static_cast<char>('0' + reader.Index(10));
      number.append(reader.Index(3) == 0 ? reader.Index(2000) : reader.Index(4), digit);
    }
  };
  digits();
  if (reader.Bool()) {
    number += '.';
    digits();
  }
  if (reader.Bool()) {
    number += reader.Bool() ? 'e' : 'E';
    if (reader.Bool()) number += reader.Bool() ? '-' : '+';
    digits();
  }
  // The number stands in the exact mass column; the other fields are valid, so the number alone
  // decides whether the record is kept.
  const std::string text = "1 X " + number + " 2 3\n";
  std::istringstream in(text);
  const std::vector<ElementRecord> records = ReadElementRecords(in);
  // A digit must come before any exponent mark. In ".e5" the first digit is at 2 and the mark at
  // 1, so this is false; with no digits at all both searches can give npos, which is false too.
  const bool hasDigits = number.find_first_of("0123456789") < number.find_first_of("eE");
  const double expected = std::strtod(number.c_str(), nullptr);
  // A field without a mantissa digit, or one that overflows to infinity, must drop the whole
  // record instead of storing a zero or an infinity.
  if (!hasDigits || !std::isfinite(expected)) {
    FUZZ_CHECK(records.empty());
    return;
  }
  FUZZ_CHECK(records.size() == 1);
  FUZZ_CHECK(records[0].exactMass == expected);
  // Needed besides the equality above, because -0.0 == 0.0 is true.
  FUZZ_CHECK(std::signbit(records[0].exactMass) == std::signbit(expected));
}

}  // namespace
}  // namespace quorva

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quorva;
  const std::string text(reinterpret_cast<const char*>(data), size);
  CheckNotes(text);
  // CheckRecords runs first and returns records with finite numbers and symbols free of
  // whitespace, which the plain layout needs to be read back.
  CheckRoundTrip(CheckRecords(text));
  // The same bytes are used again, now as choices that build a number field, so even input that
  // holds no valid record tests the number reader.
  fuzz::ByteReader reader(data, size);
  CheckNumberField(reader);
  return 0;
}
