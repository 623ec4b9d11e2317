#pragma once
// MyListCtrl: the report-style list used wherever the program shows a table.
// A header click sorts all rows in place by that column, alternating
// direction, and marks the column with an arrow at the right of its title.
//
// API contract (the main window and the general list dialog build on it):
// rows are shown in the model's order (no proxy model); a sort permutes the
// model's rows in place, with persistent indexes remapped, so selection and
// the current index travel with their rows.
//
// Texts are single-byte texts; they are shown and returned byte for byte
// (Latin-1 on screen).

#include <QColor>
#include <QImage>
#include <QTableView>
#include <string>
#include <vector>

#include "listctrl/core/row_sort.h"
#include "printing/layout/printable_list.h"

namespace quorva {

class ListRowsModel;
class ArrowHeaderView;

// Rows kept elsewhere (a search's hits), whose texts the list asks for when
// it shows, sorts or prints them.
class RowTextSource {
 public:
  virtual ~RowTextSource() = default;
  virtual std::string CellText(size_t row, int column) const = 0;
};

class MyListCtrl : public QTableView, public PrintableList {
  Q_OBJECT
 public:
  explicit MyListCtrl(QWidget* parent = nullptr);
  ~MyListCtrl() override;

  // Columns, in their defined order (the order the owner inserts them).
  // Returns the new column's index (index clamped to 0 .. ColumnCount()). As
  // with the platform's list views, column 0 is always left-aligned.
  int InsertColumn(int index, const QString& title, int widthPx, ColumnAlignment align);
  // Removes the columns from first on, with their cells and sort kinds.
  void DeleteColumnsFrom(int first);
  // Sort keys: the first list holding a column wins (integer, then float);
  // any other column sorts as text. Indexes may repeat; nothing is removed.
  void AddIntColumn(unsigned column);
  void AddFloatColumn(unsigned column);
  int StringWidth(const QString& text) const;  // width of text in the list's font, pixels

  // Rows (single-byte report texts).
  // Inserts a row whose other cells are empty; index beyond the end appends.
  // Returns the row's index, or -1 for a negative index.
  int InsertRow(int index, const std::string& firstCell);
  void SetCellText(int row, int column, const std::string& text);  // ignored when out of range
  void AppendRows(std::vector<std::vector<std::string>> rows);     // bulk append
  void DeleteAllRows();
  // Shows rows 0 .. rowCount - 1 of source in that order, in place of the
  // list's own rows; the source must outlive its use (until DeleteAllRows or
  // the next ShowRowsFrom). A sort then permutes only the display order. Any
  // other row edit first copies the texts into the list's own rows.
  void ShowRowsFrom(const RowTextSource* source, size_t rowCount);
  // The display order as source rows (row k shows source row order[k]);
  // empty while the list shows its own rows.
  const std::vector<int>& SourceOrder() const;
  void SetItemData(int row, quintptr data);
  quintptr ItemData(int row) const;  // 0 when out of range

  // Selection.
  int SelectionMark() const;     // row last clicked (current index), -1 when none
  int FirstSelectedRow() const;  // -1 when none
  void SelectRow(int row);

  // What a header click does: arrow, direction, sort. Also run by the header's click signal.
  void OnHeaderItemClick(int column);
  int SortColumn() const;
  bool SortAscending() const;
  int ArrowColumn() const;  // the column showing the arrow, -1 before the first click

  // Sorts rows first .. last (last -1 = the last row) by column; false, and
  // nothing changes, when the column is not a column or fewer than two rows
  // are in the range. Shows the wait cursor meanwhile.
  bool SortByText(int column, bool ascending, int first = 0, int last = -1);
  bool SortByInteger(int column, bool ascending, int first = 0, int last = -1);
  bool SortByFloat(int column, bool ascending, int first = 0, int last = -1);
  SortKind ColumnSortKind(int column) const;

  // PrintableList
  int ColumnCount() const override;
  std::string ColumnTitle(int column) const override;
  int ColumnWidth(int column) const override;
  ColumnAlignment ColumnAlign(int column) const override;
  int RowCount() const override;
  std::string CellText(int row, int column) const override;
  void AutoSizeColumn(int column) override;

 signals:
  // A double-click in the list: the row under the pointer, or -1 below the rows.
  void rowDoubleClicked(int row);

 protected:
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  bool Sort(int column, SortKind kind, bool ascending, int first, int last);

  ListRowsModel* model_;
  ArrowHeaderView* header_;
  int sortColumn_ = 0;
  bool ascending_ = true;
  std::vector<unsigned> intColumns_;
  std::vector<unsigned> floatColumns_;
};

// The 9 x 9 header arrow (up when ascending), drawn with dark for the outline's
// shaded side, light for its lit side and face for the background.
QImage HeaderArrowImage(bool ascending, QColor dark, QColor light, QColor face);

}  // namespace quorva
