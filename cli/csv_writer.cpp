/*
 * Appends CSV fields to the caller's string, where Separate() puts the comma before each field but
 * the first, so each field must pass through it exactly once.
 */
#include "cli/csv_writer.h"

#include "engine/textconv.h"

namespace quorva {

void CsvLine::Separate() {
  if (!first_) out_ += ',';
  first_ = false;
}

CsvLine& CsvLine::Field(std::string_view text) {
  Separate();
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
    out_ += text;  // most fields need no quotes
  } else {
    out_ += CsvField(std::string(text));
  }
  return *this;
}

CsvLine& CsvLine::Fields(const ResultRow& row) {
  for (const std::string& cell : row) Field(cell);
  return *this;
}

CsvLine& CsvLine::Raw(std::string_view text) {
  Separate();
  out_ += text;
  return *this;
}

CsvLine& CsvLine::Int(int64_t value) {
  return Raw(FormatInt(value));
}

CsvLine& CsvLine::Fixed(std::optional<double> value, int decimals) {
  // A missing value still goes through Raw, so its comma is written and later columns keep their
  // places.
  return Raw(value ? FormatFixed(*value, decimals) : std::string());
}

CsvLine& CsvLine::Empty(int count) {
  // On a fresh line Empty(3) writes ",,".
  for (int i = 0; i < count; ++i) Separate();
  return *this;
}

}  // namespace quorva
