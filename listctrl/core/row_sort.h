#pragma once
// The list's column sort, independent of any widget.
//
// A header click sorts the rows in place by one column with a quicksort whose
// exact result order (ties included) users see: the middle row is the pivot,
// rows with equal keys are never exchanged with each other, and the sort is
// not stable. Keys are read once per row here and the rows are moved once at
// the end, but the order is the one the row-by-row algorithm gives.

#include <string>
#include <vector>

namespace quorva {

// How the cells of a column compare.
enum class SortKind {
  Text,     // strcmp order on unsigned bytes: "C10" before "C2", "Z" before "a"
  Integer,  // atoi in the "C" locale: "12.7" and "12" are equal
  Float,    // atof in the "C" locale: a text that is not a number is 0.0
};

// The rows as the sort sees them.
class SortableRows {
 public:
  virtual ~SortableRows() = default;
  virtual int RowCount() const = 0;
  virtual int ColumnCount() const = 0;
  virtual std::string CellText(int row, int column) const = 0;
  // Reorders the rows so that row k afterwards holds what row order[k] held
  // before; order is a permutation of 0 .. RowCount() - 1. Everything that
  // belongs to a row (its cells, item data, selection) moves with it.
  virtual void PermuteRows(const std::vector<int>& order) = 0;
};

// Sorts rows first .. last (inclusive; last -1 = the last row) by column.
// Returns false and changes nothing when the column is outside the columns or
// the range holds fewer than two rows (or lies outside the rows).
bool SortRows(SortableRows& rows, int column, SortKind kind, bool ascending, int first = 0,
              int last = -1);

bool SortByText(SortableRows& rows, int column, bool ascending, int first = 0, int last = -1);
bool SortByInteger(SortableRows& rows, int column, bool ascending, int first = 0, int last = -1);
bool SortByFloat(SortableRows& rows, int column, bool ascending, int first = 0, int last = -1);

// The order SortRows would give, as a permutation of 0 .. size - 1 of the keys
// (result[k] = index of the key that ends up at position k). Exposed for the
// list widget's bulk sort and for tests.
std::vector<int> SortOrder(const std::vector<std::string>& keys, bool ascending);
std::vector<int> SortOrder(const std::vector<int>& keys, bool ascending);
std::vector<int> SortOrder(const std::vector<double>& keys, bool ascending);

// The key of one cell text.
std::string TextSortKey(const std::string& text);
int IntegerSortKey(const std::string& text);
double FloatSortKey(const std::string& text);

}  // namespace quorva
