#include "listctrl/core/row_sort.h"

#include <numeric>
#include <utility>

#include "engine/textconv.h"

namespace quorva {
namespace {

// Key comparisons. Text compares as strcmp does (std::string::compare is
// memcmp-like, unsigned bytes, proper prefix first); numbers by value. Float
// keys are equal only when == says so, so NaN keys always count as different.
int Compare(const std::string& a, const std::string& b) {
  return a.compare(b);
}
template <typename Number>
int Compare(Number a, Number b) {
  if (a < b) return -1;
  if (b < a) return 1;
  return 0;
}
bool Differ(const std::string& a, const std::string& b) {
  return a != b;
}
template <typename Number>
bool Differ(Number a, Number b) {
  return !(a == b);
}

template <typename Key>
bool Less(const Key& a, const Key& b) {
  return Compare(a, b) < 0;
}

// The middle-pivot quicksort over keys[low .. high], moving order[] along.
// Step for step the row-by-row algorithm: pivot captured by value, i stops at
// high and j at low, equal keys never exchanged, then low .. j and i .. high.
// The two sub-ranges are disjoint, so sorting the smaller one by recursion and
// the larger one in this loop gives the same result with a stack depth of at
// most log2(n).
template <typename Key>
void QuickSort(std::vector<Key>& keys, std::vector<int>& order, int low, int high, bool ascending) {
  while (low < high) {
    const Key pivot = keys[static_cast<size_t>(low + (high - low) / 2)];
    int i = low;
    int j = high;
    while (i <= j) {
      if (ascending) {
        while (i < high && Less(keys[static_cast<size_t>(i)], pivot)) ++i;
        while (j > low && Less(pivot, keys[static_cast<size_t>(j)])) --j;
      } else {
        while (i < high && Less(pivot, keys[static_cast<size_t>(i)])) ++i;
        while (j > low && Less(keys[static_cast<size_t>(j)], pivot)) --j;
      }
      if (i <= j) {
        const auto a = static_cast<size_t>(i);
        const auto b = static_cast<size_t>(j);
        if (Differ(keys[a], keys[b])) {
          std::swap(keys[a], keys[b]);
          std::swap(order[a], order[b]);
        }
        ++i;
        --j;
      }
    }
    if (j - low < high - i) {
      if (low < j) QuickSort(keys, order, low, j, ascending);
      low = i;
    } else {
      if (i < high) QuickSort(keys, order, i, high, ascending);
      high = j;
    }
  }
}

template <typename Key>
std::vector<int> OrderOf(std::vector<Key> keys, bool ascending) {
  std::vector<int> order(keys.size());
  std::iota(order.begin(), order.end(), 0);
  if (!keys.empty()) QuickSort(keys, order, 0, static_cast<int>(keys.size()) - 1, ascending);
  return order;
}

template <typename Key, typename MakeKey>
void SortRange(SortableRows& rows, int column, bool ascending, int first, int last,
               MakeKey makeKey) {
  std::vector<Key> keys;
  keys.reserve(static_cast<size_t>(last - first + 1));
  for (int row = first; row <= last; ++row) keys.push_back(makeKey(rows.CellText(row, column)));
  const std::vector<int> rangeOrder = OrderOf(std::move(keys), ascending);

  std::vector<int> order(static_cast<size_t>(rows.RowCount()));
  std::iota(order.begin(), order.end(), 0);
  bool moved = false;
  for (size_t k = 0; k < rangeOrder.size(); ++k) {
    const int from = first + rangeOrder[k];
    order[static_cast<size_t>(first) + k] = from;
    moved = moved || from != first + static_cast<int>(k);
  }
  if (moved) rows.PermuteRows(order);
}

}  // namespace

std::string TextSortKey(const std::string& text) {
  // A cell is a C string to strcmp: nothing after a zero byte counts.
  return std::string(text.c_str());
}

int IntegerSortKey(const std::string& text) {
  return ParseInt(text.c_str());
}

double FloatSortKey(const std::string& text) {
  return ParseCDouble(text);
}

std::vector<int> SortOrder(const std::vector<std::string>& keys, bool ascending) {
  return OrderOf(keys, ascending);
}
std::vector<int> SortOrder(const std::vector<int>& keys, bool ascending) {
  return OrderOf(keys, ascending);
}
std::vector<int> SortOrder(const std::vector<double>& keys, bool ascending) {
  return OrderOf(keys, ascending);
}

bool SortRows(SortableRows& rows, int column, SortKind kind, bool ascending, int first, int last) {
  if (column < 0 || column >= rows.ColumnCount()) return false;
  const int count = rows.RowCount();
  if (last == -1) last = count - 1;
  if (last <= first) return false;
  if (first < 0 || last >= count) return false;
  switch (kind) {
    case SortKind::Integer:
      SortRange<int>(rows, column, ascending, first, last, IntegerSortKey);
      break;
    case SortKind::Float:
      SortRange<double>(rows, column, ascending, first, last, FloatSortKey);
      break;
    case SortKind::Text:
      SortRange<std::string>(rows, column, ascending, first, last, TextSortKey);
      break;
  }
  return true;
}

bool SortByText(SortableRows& rows, int column, bool ascending, int first, int last) {
  return SortRows(rows, column, SortKind::Text, ascending, first, last);
}
bool SortByInteger(SortableRows& rows, int column, bool ascending, int first, int last) {
  return SortRows(rows, column, SortKind::Integer, ascending, first, last);
}
bool SortByFloat(SortableRows& rows, int column, bool ascending, int first, int last) {
  return SortRows(rows, column, SortKind::Float, ascending, first, last);
}

}  // namespace quorva
