// The column sort: exact result orders (ties included) and the row-by-row
// algorithm as an oracle.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/textconv.h"
#include "listctrl/core/row_sort.h"

namespace quorva {
namespace {

// Rows of cells plus an id per row, so a test sees where every row went.
class TableRows : public SortableRows {
 public:
  // The loop counts cells_, not the parameter, which has already been moved from. Ids are the row
  // numbers at the start and travel with their rows from then on.
  TableRows(int columns, std::vector<std::vector<std::string>> cells)
      : columns_(columns), cells_(std::move(cells)) {
    for (size_t i = 0; i < cells_.size(); ++i) ids_.push_back(static_cast<int>(i));
  }
  static TableRows Column(std::vector<std::string> texts) {
    std::vector<std::vector<std::string>> cells;
    for (auto& t : texts) cells.push_back({t});
    return TableRows(1, std::move(cells));
  }

  int RowCount() const override { return static_cast<int>(cells_.size()); }
  int ColumnCount() const override { return columns_; }
  // A row shorter than the column count reads as empty cells at its end; the row index itself must
  // be valid.
  std::string CellText(int row, int column) const override {
    const auto& r = cells_[static_cast<size_t>(row)];
    return static_cast<size_t>(column) < r.size() ? r[static_cast<size_t>(column)] : std::string();
  }
  // order[k] is the present index of the row that goes to place k: ids {0, 1, 2} with order {2, 0,
  // 1} become {2, 0, 1}. The result is built in new vectors, because writing in place would
  // overwrite rows still to be read. The call is counted so that a test can prove a refused sort
  // never got here.
  void PermuteRows(const std::vector<int>& order) override {
    ++permutes_;
    std::vector<std::vector<std::string>> cells;
    std::vector<int> ids;
    for (int from : order) {
      cells.push_back(cells_[static_cast<size_t>(from)]);
      ids.push_back(ids_[static_cast<size_t>(from)]);
    }
    cells_ = std::move(cells);
    ids_ = std::move(ids);
  }
  // The single exchange of LiteralSort. It moves the id with the cells and leaves permutes_ alone.
  void Exchange(int a, int b) {
    std::swap(cells_[static_cast<size_t>(a)], cells_[static_cast<size_t>(b)]);
    std::swap(ids_[static_cast<size_t>(a)], ids_[static_cast<size_t>(b)]);
  }

  const std::vector<int>& ids() const { return ids_; }
  std::vector<std::string> ColumnTexts(int column) const {
    std::vector<std::string> out;
    for (int r = 0; r < RowCount(); ++r) out.push_back(CellText(r, column));
    return out;
  }
  int permutes() const { return permutes_; }

 private:
  int columns_;
  std::vector<std::vector<std::string>> cells_;
  std::vector<int> ids_;
  int permutes_ = 0;
};

// The algorithm as the list performs it on its rows: the key is fetched at
// every comparison and rows are exchanged one pair at a time.
int KeyCompare(const TableRows& rows, int row, int column, SortKind kind,
               const std::string& pivot) {
  // Tells how the key of a row stands to the pivot: -1 before, 1 after, 0 equal. Both texts are
  // parsed anew at each call, which is slow but leaves no cached key that could get out of step
  // with the rows.
  const std::string text = rows.CellText(row, column);
  switch (kind) {
    case SortKind::Integer: {
      const int a = ParseInt(text.c_str()), b = ParseInt(pivot.c_str());
      return a < b ? -1 : (a > b ? 1 : 0);
    }
    // The 2 is neither -1 nor 1, so a scan stops at such a row, and it is not 0 either, so the
    // exchange step does swap it.
    case SortKind::Float: {
      const double a = ParseCDouble(text), b = ParseCDouble(pivot);
      return a < b ? -1 : (a > b ? 1 : (a == b ? 0 : 2));  // 2: unordered (NaN)
    }
    case SortKind::Text:
      // std::string compares chars as unsigned bytes, so "\xe9" sorts after "z" even where char is
      // signed.
      return text.compare(pivot) < 0 ? -1 : (text.compare(pivot) > 0 ? 1 : 0);
  }
  return 0;
}

// A quicksort that partitions from both ends and then sorts the two parts. A high of -1 stands for
// the last row. The result is false when the column is past the end or the range holds fewer than
// two rows; the results of the recursive calls are not needed.
bool LiteralSort(TableRows& rows, int column, SortKind kind, bool ascending, int low, int high) {
  if (column >= rows.ColumnCount()) return false;
  if (high == -1) high = rows.RowCount() - 1;
  if (high <= low) return false;
  // The pivot is a copy of the middle row's text, since that row may itself be exchanged during
  // the pass. For rows 0 to 4 it is row 2.
  const std::string pivot = rows.CellText((low + high) / 2, column);
  int i = low, j = high;
  while (i <= j) {
    // Both scans also stop at keys equal to the pivot, and the tests against high and low keep
    // them inside the range. Descending order only swaps which result lets a scan go on.
    if (ascending) {
      while (i < high && KeyCompare(rows, i, column, kind, pivot) == -1) ++i;
      while (j > low && KeyCompare(rows, j, column, kind, pivot) == 1) --j;
    } else {
      while (i < high && KeyCompare(rows, i, column, kind, pivot) == 1) ++i;
      while (j > low && KeyCompare(rows, j, column, kind, pivot) == -1) --j;
    }
    if (i <= j) {
      // Equal rows stay where they are, but i and j must still step, or the loop would not end.
      // With five equal keys the pairs are 0 and 4, 1 and 3, 2 and 2, and no row moves.
      if (KeyCompare(rows, i, column, kind, rows.CellText(j, column)) != 0) rows.Exchange(i, j);
      ++i;
      --j;
    }
  }
  // By now j is below i, and a row left between them is already in its place. A part is sorted
  // only if it has two rows or more, so j is above low here and cannot be mistaken for the -1 that
  // means the last row.
  if (low < j) LiteralSort(rows, column, kind, ascending, low, j);
  if (i < high) LiteralSort(rows, column, kind, ascending, i, high);
  return true;
}

// The field expectedIds gives the starting row numbers in the sorted order, which tells rows with
// equal keys apart where the texts alone cannot.
struct OrderCase {
  const char* name;
  SortKind kind;
  bool ascending;
  std::vector<std::string> texts;
  std::vector<std::string> expected;
  std::vector<int> expectedIds;  // empty: not checked
};

TEST(RowSort, ExactOrders) {
  // The ties case, traced: the keys are 2, 1, 2, 1, 1 and the pivot is row 2, key 2. Rows 0 and 4
  // are exchanged, then rows 2 and 3, giving ids 4, 1, 3, 2, 0. The parts 0 to 2 and 3 to 4 then
  // hold equal keys only, so nothing more moves.
  const std::vector<OrderCase> cases = {
      {"text: strcmp order, C10 before C2 and C9, upper before lower",
       SortKind::Text,
       true,
       {"C9H8", "c2", "C10H4", "C2", "Br", ""},
       {"", "Br", "C10H4", "C2", "C9H8", "c2"},
       {}},
      {"text descending",
       SortKind::Text,
       false,
       {"C9H8", "c2", "C10H4", "C2"},
       {"c2", "C9H8", "C2", "C10H4"},
       {}},
      {"text: bytes compare unsigned",
       SortKind::Text,
       true,
       {"\xe9t\xe9", "zeta", "Alpha"},
       {"Alpha", "zeta", "\xe9t\xe9"},
       {}},
      {"float: numeric, not text order",
       SortKind::Float,
       true,
       {"0.100", "-0.200", "-1.500"},
       {"-1.500", "-0.200", "0.100"},
       {}},
      {"float descending",
       SortKind::Float,
       false,
       {"-0.200", "0.100", "-1.500"},
       {"0.100", "-0.200", "-1.500"},
       {}},
      {"float: a text that is no number is 0.0",
       SortKind::Float,
       true,
       {"0.5", "", "-0.5"},
       {"-0.5", "", "0.5"},
       {2, 1, 0}},
      {"float: leading blanks, exponent, trailing junk",
       SortKind::Float,
       true,
       {"  2.5e1", "3abc", " 1.007825"},
       {" 1.007825", "3abc", "  2.5e1"},
       {}},
      {"integer: 12.7 and 12 are equal and never exchanged",
       SortKind::Integer,
       true,
       {"12.7", "12", "3"},
       {"3", "12", "12.7"},
       {2, 1, 0}},
      {"integer: atoi, so text after the digits is ignored",
       SortKind::Integer,
       true,
       {"79", " 7x", "-2", "abc"},
       {"-2", "abc", " 7x", "79"},
       {2, 3, 1, 0}},
      // All keys equal: the scans stop at once, nothing is ever exchanged.
      {"equal keys leave every row in place",
       SortKind::Text,
       true,
       {"x", "x", "x", "x", "x"},
       {"x", "x", "x", "x", "x"},
       {0, 1, 2, 3, 4}},
      {"equal keys descending too",
       SortKind::Float,
       false,
       {"1.0", "1", "1.00"},
       {"1.0", "1", "1.00"},
       {0, 1, 2}},
      // Ties move when other rows are exchanged around them (not stable).
      {"ties: order the algorithm gives",
       SortKind::Integer,
       true,
       {"2", "1a", "2", "1b", "1c"},
       {"1c", "1a", "1b", "2", "2"},
       {4, 1, 3, 2, 0}},
      {"already sorted",
       SortKind::Integer,
       true,
       {"1", "2", "3", "4"},
       {"1", "2", "3", "4"},
       {0, 1, 2, 3}},
      {"two rows reversed", SortKind::Text, false, {"a", "b"}, {"b", "a"}, {1, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TableRows rows = TableRows::Column(c.texts);
    EXPECT_TRUE(SortRows(rows, 0, c.kind, c.ascending));
    EXPECT_EQ(rows.ColumnTexts(0), c.expected);
    if (!c.expectedIds.empty()) {
      EXPECT_EQ(rows.ids(), c.expectedIds);
    }

    // The same texts go through the row-by-row sort, so the ids are checked even in the cases that
    // list none.
    TableRows literal = TableRows::Column(c.texts);
    LiteralSort(literal, 0, c.kind, c.ascending, 0, -1);
    EXPECT_EQ(rows.ids(), literal.ids());
  }
}

TEST(RowSort, RefusesWithoutChange) {
  struct Case {
    const char* name;
    int rowCount, column, first, last;
  };
  // The fields are row count, column, first and last, with -1 for the last row. Five rows end at
  // index 4, so a last of 5 is refused, not cut back.
  const std::vector<Case> cases = {
      {"no rows", 0, 0, 0, -1},
      {"one row", 1, 0, 0, -1},
      {"column = column count", 5, 2, 0, -1},
      {"column beyond", 5, 7, 0, -1},
      {"negative column", 5, -1, 0, -1},
      {"single-row range", 5, 0, 3, 3},
      {"last before first", 5, 0, 3, 1},
      {"last beyond the rows", 5, 0, 0, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::vector<std::string>> cells;
    // The keys fall, 9, 8, 7 and so on, so a sort that did run would have rows to move.
    for (int r = 0; r < c.rowCount; ++r) cells.push_back({std::to_string(9 - r), "x"});
    TableRows rows(2, cells);
    EXPECT_FALSE(SortByInteger(rows, c.column, true, c.first, c.last));
    EXPECT_EQ(rows.permutes(), 0);
  }
}

TEST(RowSort, KindSelectsTheKey) {
  // "1e1" is 1 as an integer and 10.0 as a float, and as text it falls between "10" and "9". So
  // each kind gives another order. The integer sort sees "9" and "9.5" as a tie, the float sort
  // "10" and "1e1".
  const std::vector<std::string> texts = {"10", "9", "9.5", "1e1"};
  TableRows asText = TableRows::Column(texts), asInt = TableRows::Column(texts),
            asFloat = TableRows::Column(texts);
  ASSERT_TRUE(SortByText(asText, 0, true));
  ASSERT_TRUE(SortByInteger(asInt, 0, true));
  ASSERT_TRUE(SortByFloat(asFloat, 0, true));
  EXPECT_EQ(asText.ColumnTexts(0), (std::vector<std::string>{"10", "1e1", "9", "9.5"}));
  EXPECT_EQ(asInt.ColumnTexts(0), (std::vector<std::string>{"1e1", "9", "9.5", "10"}));
  EXPECT_EQ(asFloat.ColumnTexts(0), (std::vector<std::string>{"9", "9.5", "10", "1e1"}));
}

TEST(RowSort, SubRangeLeavesOtherRowsAndWholeRowsMove) {
  // Only rows 1 to 3 are sorted; "z" and "a" stay at the ends although they are out of order. The
  // second column holds the starting row numbers and shows that whole rows move.
  TableRows rows(2, {{"z", "0"}, {"d", "1"}, {"c", "2"}, {"b", "3"}, {"a", "4"}});
  ASSERT_TRUE(SortByText(rows, 0, true, 1, 3));
  EXPECT_EQ(rows.ColumnTexts(0), (std::vector<std::string>{"z", "b", "c", "d", "a"}));
  EXPECT_EQ(rows.ColumnTexts(1), (std::vector<std::string>{"0", "3", "2", "1", "4"}));
}

TEST(RowSort, KeysStopAtAZeroByte) {
  // The explicit lengths keep the zero byte and what follows it in the string. In the next check
  // the literal is split because "\03" would be read as one octal escape.
  EXPECT_EQ(TextSortKey(std::string("ab\0z", 4)), "ab");
  EXPECT_EQ(IntegerSortKey(std::string("12\0"
                                       "3",
                                       4)),
            12);
  EXPECT_EQ(FloatSortKey(std::string("1.5\0"
                                     "9",
                                     5)),
            1.5);
}

// The fast sort against the row-by-row algorithm on random data with many
// ties, every kind, both directions, whole lists and sub-ranges.
TEST(RowSort, MatchesRowByRowAlgorithm) {
  // The fixed seed gives the same data on every run, so a failure can be repeated.
  std::mt19937 rng(20260417);
  // The first three values serve the trials with few distinct keys: "2" and "2.0" are equal as
  // numbers but not as text.
  const std::vector<std::string> pool = {"1",    "2",  "2.0",  "-3", "10",  "C10", "C2",
                                         "C9",   "",   "0",    "-0", "abc", "1e1", " 7",
                                         "12.7", "12", "-1.5", "B",  "b",   "nan"};
  int runs = 0;
  for (int size : {2, 3, 4, 5, 7, 16, 33, 100, 257, 1000}) {
    for (int trial = 0; trial < 12; ++trial) {
      std::vector<std::vector<std::string>> cells;
      // Few distinct values in some trials: ties everywhere.
      const size_t distinct = trial % 3 == 0 ? 3 : pool.size();
      // The braces make the two draws happen from left to right, so the data does not depend on
      // the compiler.
      for (int r = 0; r < size; ++r)
        cells.push_back({pool[rng() % distinct], pool[rng() % pool.size()]});
      for (SortKind kind : {SortKind::Text, SortKind::Integer, SortKind::Float}) {
        for (bool ascending : {true, false}) {
          // One trial in four starts at a random row, one sorts rows 0 to size / 2, and the rest
          // take the whole list. The random start may be the last row; both sorts must then
          // refuse, which the comparison of a and b covers.
          const int first =
              trial % 4 == 1 ? static_cast<int>(rng() % static_cast<unsigned>(size)) : 0;
          const int last = trial % 4 == 1 ? -1 : (trial % 4 == 2 ? size / 2 : -1);
          TableRows fast(2, cells), literal(2, cells);
          const bool a = SortRows(fast, 0, kind, ascending, first, last);
          const bool b = LiteralSort(literal, 0, kind, ascending, first, last);
          ASSERT_EQ(a, b) << size << " " << trial;
          // Ids are compared, not texts, so a tie resolved in another way fails too.
          ASSERT_EQ(fast.ids(), literal.ids()) << "size " << size << " trial " << trial << " kind "
                                               << static_cast<int>(kind) << " asc " << ascending;
          ++runs;
        }
      }
    }
  }
  // Guards against loops that compare nothing; a full pass makes 10 * 12 * 3 * 2 = 720 runs.
  EXPECT_GT(runs, 0);
}

// Whatever the ties, the result is in order (NaN aside).
TEST(RowSort, ResultIsOrdered) {
  std::mt19937 rng(7);
  for (bool ascending : {true, false}) {
    std::vector<double> keys;
    // There are 50 possible keys, from -5.0 to 7.25 in steps of 0.25, so 5000 rows hold many ties.
    // The steps are exact in binary.
    for (int i = 0; i < 5000; ++i) keys.push_back(static_cast<double>(rng() % 50) / 4.0 - 5.0);
    // SortOrder works on bare keys and returns row indexes, so the neighbours are looked up
    // through order.
    const std::vector<int> order = SortOrder(keys, ascending);
    for (size_t k = 1; k < order.size(); ++k) {
      const double prev = keys[static_cast<size_t>(order[k - 1])];
      const double cur = keys[static_cast<size_t>(order[k])];
      ASSERT_TRUE(ascending ? prev <= cur : prev >= cur) << k;
    }
  }
}

// Sorted input of 200 000 rows, and an organ pipe, where each pass splits off
// only a row or two (quadratic time, so fewer rows): the recursion stays
// shallow and the result is in order.
TEST(RowSort, LargeAdversarialInputs) {
  const int n = 200000, pipe = 40000;
  std::vector<int> ascendingKeys(n), organ(pipe);
  for (int i = 0; i < n; ++i) ascendingKeys[static_cast<size_t>(i)] = i;
  // The values rise from 0 to 19999, then fall from 20000 to 1. The largest keys lie in the
  // middle, where the pivot is taken: row (0 + 39999) / 2 = 19999 holds 19999, and only 20000 is
  // larger.
  for (int i = 0; i < pipe; ++i) organ[static_cast<size_t>(i)] = i < pipe / 2 ? i : pipe - i;
  for (const auto* keys : {&ascendingKeys, &organ}) {
    for (bool ascending : {true, false}) {
      const std::vector<int> order = SortOrder(*keys, ascending);
      for (size_t k = 1; k < order.size(); ++k) {
        const int prev = (*keys)[static_cast<size_t>(order[k - 1])];
        const int cur = (*keys)[static_cast<size_t>(order[k])];
        ASSERT_TRUE(ascending ? prev <= cur : prev >= cur) << k;
      }
    }
  }
}

}  // namespace
}  // namespace quorva
