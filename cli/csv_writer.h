#pragma once
// How quorva-cli writes a CSV line: fields separated by commas, each quoted
// only where RFC 4180 needs it (CsvField), the line ended by a line feed.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/report.h"

namespace quorva {

class CsvLine {
 public:
  // Appends to out; End() finishes the line.
  explicit CsvLine(std::string& out) : out_(out) {}

  // A text, quoted where it holds a comma, a quote or a line break.
  CsvLine& Field(std::string_view text);
  // A row's four cells: formula, RDB, calculated mass, deviation.
  CsvLine& Fields(const ResultRow& row);
  // Fields made already (a number's text, a record's first fields), as they are.
  CsvLine& Raw(std::string_view text);
  CsvLine& Int(int64_t value);
  // FormatFixed(value, decimals); an empty field for no value.
  CsvLine& Fixed(std::optional<double> value, int decimals);
  // count empty fields.
  CsvLine& Empty(int count = 1);
  void End() { out_ += '\n'; }

 private:
  void Separate();

  std::string& out_;
  bool first_ = true;
};

}  // namespace quorva
