#pragma once
// MyListCtrl: the report-style list used wherever the program shows a table.
// A header click sorts all rows in place by that column, alternating
// direction, and marks the column with an arrow at the right of its title.
//
// API contract (the main window and the general list dialog build on it):
// rows are shown in the model's order (no proxy model); a sort permutes the
// model's rows in place, with persistent indexes remapped, so selection and
// the current index travel with their rows.

#include <QTableView>
#include <string>
#include <vector>

#include "listctrl/printable_list.h"

namespace quorva {

// Sort keys of a column.
enum class SortKind { Text, Integer, Float };

class MyListCtrl : public QTableView, public PrintableList {
  Q_OBJECT
 public:
  explicit MyListCtrl(QWidget* parent = nullptr);

  // Columns, in their defined order (the order the owner inserts them).
  int InsertColumn(int index, const QString& title, int widthPx, ColumnAlignment align);
  void AddIntColumn(unsigned column);
  void AddFloatColumn(unsigned column);
  int StringWidth(const QString& text) const;  // width of text in the list's font, pixels

  // Rows (single-byte report texts).
  int InsertRow(int index, const std::string& firstCell);  // other cells empty; returns its index
  void SetCellText(int row, int column, const std::string& text);
  void AppendRows(std::vector<std::vector<std::string>> rows);  // bulk append
  void DeleteAllRows();
  void SetItemData(int row, quintptr data);
  quintptr ItemData(int row) const;

  // Selection.
  int SelectionMark() const;     // row last clicked (current index), -1 when none
  int FirstSelectedRow() const;  // -1 when none
  void SelectRow(int row);

  // What a header click does: arrow, direction, sort. Also run by the header's click signal.
  void OnHeaderItemClick(int column);
  int SortColumn() const;
  bool SortAscending() const;

  // PrintableList
  int ColumnCount() const override;
  std::string ColumnTitle(int column) const override;
  int ColumnWidth(int column) const override;
  ColumnAlignment ColumnAlign(int column) const override;
  int RowCount() const override;
  std::string CellText(int row, int column) const override;
  void AutoSizeColumn(int column) override;

 signals:
  void rowDoubleClicked(int row);
};

}  // namespace quorva
