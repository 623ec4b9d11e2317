#pragma once
// What the list printing engine reads from a list at print time: the header
// items (text, on-screen width, alignment) and the cell texts, in the columns'
// defined order whatever order the user dragged them into on screen.

#include <string>
#include <vector>

namespace quorva {

enum class ColumnAlignment { Left, Center, Right };

class PrintableList {
 public:
  virtual ~PrintableList() = default;
  virtual int ColumnCount() const = 0;
  virtual std::string ColumnTitle(int column) const = 0;
  virtual int ColumnWidth(int column) const = 0;  // on-screen width in pixels; 0 = hidden
  virtual ColumnAlignment ColumnAlign(int column) const = 0;
  virtual int RowCount() const = 0;
  virtual std::string CellText(int row, int column) const = 0;
  // Fit the on-screen column to its header and contents ("Resize columns").
  virtual void AutoSizeColumn(int column) = 0;
};

// Lines printed in the page header: the main window's parameter lines or a
// list dialog's notes.
class HeaderLineSource {
 public:
  virtual ~HeaderLineSource() = default;
  virtual int LineCount() const = 0;
  virtual std::string Line(int index) const = 0;
};

// Header lines handed over as they are.
class HeaderLineList : public HeaderLineSource {
 public:
  std::vector<std::string> lines;
  int LineCount() const override { return static_cast<int>(lines.size()); }
  std::string Line(int index) const override { return lines[static_cast<size_t>(index)]; }
};

}  // namespace quorva
