/*
 * Stands in for the on-screen list and the header lines behind the printing interfaces, so a print
 * run needs no widget. Tests fill the public vectors directly, and the overrides read them on
 * every call, so changes between runs take effect at once. Width queries and auto-sizing also
 * leave entries in a shared log, from which a test can check their order.
 */
#pragma once
// A list and header lines held in memory, for printing tests.

#include <string>
#include <vector>

#include "printing/layout/printable_list.h"

namespace quorva::testing {

struct FakeColumn {
  std::string title;
  int width = 100;  // on-screen width; 0 = hidden
  ColumnAlignment align = ColumnAlignment::Left;
  int autoSizedWidth = 120;  // what AutoSizeColumn sets
};

class FakeList : public PrintableList {
 public:
  std::vector<FakeColumn> columns;
  std::vector<std::vector<std::string>> rows;
  // Mutable because ColumnWidth is const and still has to record its call.
  mutable std::vector<std::string> log;  // "width c" and "autosize c", in call order

  int ColumnCount() const override { return static_cast<int>(columns.size()); }
  std::string ColumnTitle(int c) const override { return columns.at(c).title; }
  int ColumnWidth(int c) const override {
    log.push_back("width " + std::to_string(c));
    return columns.at(c).width;
  }
  ColumnAlignment ColumnAlign(int c) const override { return columns.at(c).align; }
  int RowCount() const override { return static_cast<int>(rows.size()); }
  std::string CellText(int r, int c) const override {
    const auto& row = rows.at(r);
    // A row may hold fewer cells than there are columns and then reads as empty there; a row index
    // out of range throws from at().
    return c < static_cast<int>(row.size()) ? row[c] : std::string();
  }
  void AutoSizeColumn(int c) override {
    log.push_back("autosize " + std::to_string(c));
    // Auto-sizing overwrites the width, so a hidden column becomes visible and stays so until the
    // test resets it.
    columns.at(c).width = columns.at(c).autoSizedWidth;
  }
};

class FakeLines : public HeaderLineSource {
 public:
  std::vector<std::string> lines;
  int LineCount() const override { return static_cast<int>(lines.size()); }
  std::string Line(int i) const override { return lines.at(i); }
};

// The hit list of the default search and its four parameter lines.
inline FakeList FormulaList() {
  FakeList list;
  list.columns = {{"Formula", 100, ColumnAlignment::Left},
                  {"RDB", 60, ColumnAlignment::Right},
                  {"Calc. Mass", 90, ColumnAlignment::Right},
                  {"Diff(mmu)", 80, ColumnAlignment::Right}};
  // The last column is the searched mass minus the calculated one, in thousandths: 162.063000 -
  // 162.062514 gives 0.486.
  list.rows = {
      {"CH8N5O3", "-0.5", "162.062514", "0.486"},    {"C2H8N3O4", "0.0", "162.051281", "11.719"},
      {"C3H10N2O4", "-0.5", "162.064055", "-1.055"}, {"C4H10O5", "-1.0", "162.052822", "10.178"},
      {"C5H6N4O", "4.5", "162.053610", "9.390"},     {"C7H8NO2", "4.5", "162.055504", "7.496"},
      {"C11H6", "9.0", "162.046400", "16.600"}};
  return list;
}

inline FakeLines FormulaHeaderLines() {
  FakeLines lines;
  lines.lines = {"Mass 162.063000 Tolerance 5.000 mmu Charge 0 Min RDB -1.0",
                 "C 0-20 H 0-40 N 0-10 O 0-10", "Searched 123456 combinations", "Hits 7"};
  return lines;
}

}  // namespace quorva::testing
