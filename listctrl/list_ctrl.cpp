/*
 * Shows a table whose rows are either owned by the model or read on demand from a RowTextSource
 * through an index vector, and sorts it when a header is clicked. A click sets the direction,
 * moves the arrow in the header and runs SortRows on the model, which reads cell texts and answers
 * with one PermuteRows call. That call reorders the owned rows or just the index vector, and
 * remaps the view's persistent indexes. The first edit that needs rows of its own copies the
 * source's texts and drops the source. Column numbers are logical ones, so dragging a header
 * section changes neither cells nor sort registrations.
 */
#include "listctrl/list_ctrl.h"

#include <QAbstractTableModel>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionHeader>
#include <algorithm>
#include <utility>

#include "ui/single_byte.h"
#include "ui/wait_cursor.h"

namespace quorva {

namespace {

Qt::Alignment ToQt(ColumnAlignment align) {
  switch (align) {
    case ColumnAlignment::Right:
      return Qt::AlignRight;
    case ColumnAlignment::Center:
      return Qt::AlignHCenter;
    case ColumnAlignment::Left:
      break;
  }
  return Qt::AlignLeft;
}

// The arrow bitmaps, top row first: D dark, W light, L background.
constexpr const char* kArrowDown[9] = {"DDDDDDDDD", "DLLLLLLLW", "LDLLLLLWL",
                                       "LDLLLLLWL", "LLDLLLWLL", "LLDLLLWLL",
                                       "LLLDLWLLL", "LLLDLWLLL", "LLLLDLLLL"};
constexpr const char* kArrowUp[9] = {"LLLLDLLLL", "LLLLDLLLL", "LLLDLWLLL",
                                     "LLLDLWLLL", "LLDLLLWLL", "LLDLLLWLL",
                                     "LDLLLLLWL", "LDLLLLLWL", "DWWWWWWWW"};
// Width and height of both bitmaps above; HeaderArrowImage indexes their strings with it.
constexpr int kArrowSize = 9;
constexpr int kArrowGap = 4;  // between the title and the arrow

}  // namespace

QImage HeaderArrowImage(bool ascending, QColor dark, QColor light, QColor face) {
  // The format has an alpha channel, so a transparent face colour lets whatever is already painted
  // show through.
  QImage image(kArrowSize, kArrowSize, QImage::Format_ARGB32);
  const auto& rows = ascending ? kArrowUp : kArrowDown;
  for (int y = 0; y < kArrowSize; ++y) {
    for (int x = 0; x < kArrowSize; ++x) {
      const char c = rows[y][x];
      image.setPixelColor(x, y, c == 'D' ? dark : (c == 'W' ? light : face));
    }
  }
  return image;
}

// The rows: cells as single-byte texts plus each row's item data.
class ListRowsModel : public QAbstractTableModel, public SortableRows {
 public:
  struct Column {
    std::string title;
    ColumnAlignment align = ColumnAlignment::Left;
  };
  // One owned row. cells may be shorter than the column list; Cell reads what is absent as empty.
  struct Row {
    std::vector<std::string> cells;
    quintptr data = 0;
  };

  using QAbstractTableModel::QAbstractTableModel;

  // QAbstractItemModel
  int rowCount(const QModelIndex& parent = {}) const override {
    // A table has no child rows, so a valid parent has to report none.
    if (parent.isValid()) return 0;
    // While a source is shown rows_ is empty and order_ alone gives the count.
    return static_cast<int>(source_ ? order_.size() : rows_.size());
  }
  int columnCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid()) return {};
    if (role == Qt::DisplayRole) return FromBytes(Cell(index.row(), index.column()));
    if (role == Qt::TextAlignmentRole)
      return QVariant::fromValue(ToQt(columns_[static_cast<size_t>(index.column())].align) |
                                 Qt::AlignVCenter);
    return {};
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount()) return {};
    const Column& column = columns_[static_cast<size_t>(section)];
    if (role == Qt::DisplayRole) return FromBytes(column.title);
    if (role == Qt::TextAlignmentRole)
      return QVariant::fromValue(ToQt(column.align) | Qt::AlignVCenter);
    return {};
  }
  Qt::ItemFlags flags(const QModelIndex& index) const override {
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
  }

  // SortableRows
  int RowCount() const override { return rowCount(); }
  int ColumnCount() const override { return columnCount(); }
  std::string CellText(int row, int column) const override { return Cell(row, column); }
  // Moves the rows and then tells the views where each one went. order maps new to old and
  // newRowOf is its inverse: with order {2, 0, 1}, old row 2 becomes row 0, so newRowOf is {1, 2,
  // 0}.
  void PermuteRows(const std::vector<int>& order) override {
    // Must come before anything moves: views save their selection and current cell as persistent
    // indexes on this signal.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::vector<int> newRowOf(order.size());
    for (size_t k = 0; k < order.size(); ++k)
      newRowOf[static_cast<size_t>(order[k])] = static_cast<int>(k);
    // The source itself is never reordered. The new order is composed with the present one: order_
    // {1, 2, 0} under order {2, 0, 1} becomes {0, 1, 2}.
    if (source_) {
      std::vector<int> sortedOrder(order.size());
      for (size_t k = 0; k < order.size(); ++k)
        sortedOrder[k] = order_[static_cast<size_t>(order[k])];
      order_ = std::move(sortedOrder);
    } else {
      PermuteOwnRows(order);
    }
    // Selection and current cell live in these indexes. Without the remapping they would stay at
    // the old row numbers and so point at other rows after the sort.
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex& index : from)
      to.append(index.isValid()
                    ? createIndex(newRowOf[static_cast<size_t>(index.row())], index.column())
                    : QModelIndex());
    changePersistentIndexList(from, to);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
  }

  // Switches to reading rows from source, in its own order at first; the columns stay as they are.
  // The source is borrowed and asked again for each text, so it must outlive its use here. A null
  // source leaves an empty list, whatever rowCount says.
  void ShowSource(const RowTextSource* source, size_t rowCount) {
    beginResetModel();
    rows_.clear();
    source_ = source;
    order_.resize(source ? rowCount : 0);
    for (size_t i = 0; i < order_.size(); ++i) order_[i] = static_cast<int>(i);
    endResetModel();
  }
  // Element k is the source row shown at row k. Empty when the rows are owned.
  const std::vector<int>& SourceOrder() const { return order_; }

 private:
  void PermuteOwnRows(const std::vector<int>& order) {
    std::vector<Row> sorted;
    sorted.reserve(rows_.size());
    // Each row is moved out, not copied, so order must name each row exactly once; a repeated
    // number would pick up an emptied row.
    for (const int from : order) sorted.push_back(std::move(rows_[static_cast<size_t>(from)]));
    rows_ = std::move(sorted);
  }

  // Copies the source's texts into own rows, before an edit of single rows.
  void TakeOwnRows() {
    // Callers run this before they announce their own change. Rows are copied in the order shown,
    // so row numbers, row count and texts stay the same and the views need no signal for it.
    if (!source_) return;
    // At least one cell, so a row can hold its first text even before there are columns.
    const size_t width = std::max<size_t>(columns_.size(), 1);
    rows_.clear();
    rows_.reserve(order_.size());
    for (const int index : order_) {
      Row row;
      row.cells.resize(width);
      for (size_t c = 0; c < columns_.size(); ++c)
        row.cells[c] = source_->CellText(static_cast<size_t>(index), static_cast<int>(c));
      rows_.push_back(std::move(row));
    }
    source_ = nullptr;
    order_.clear();
  }

 public:
  // Editing.
  int InsertColumn(int index, Column column) {
    // The source numbers its texts by column, so a column put in between would make the later ones
    // read the wrong text. Owned cells can be shifted along instead.
    TakeOwnRows();
    index = std::clamp(index, 0, columnCount());
    beginInsertColumns({}, index, index);
    columns_.insert(columns_.begin() + index, std::move(column));
    for (Row& row : rows_) {
      // A row too short to reach index is left alone: with 2 cells and index 3 there is no place
      // to insert at, and the new cell reads as empty anyway.
      if (static_cast<int>(row.cells.size()) >= index)
        row.cells.insert(row.cells.begin() + index, std::string());
    }
    endInsertColumns();
    return index;
  }
  void RemoveColumnsFrom(int first) {
    first = std::max(first, 0);
    // Also covers an empty column list, for which the range announced below would be invalid.
    if (first >= columnCount()) return;
    // A source's rows keep their texts: the columns past the end go unread.
    beginRemoveColumns({}, first, columnCount() - 1);
    columns_.resize(static_cast<size_t>(first));
    for (Row& row : rows_) {
      if (row.cells.size() > static_cast<size_t>(first)) row.cells.resize(static_cast<size_t>(first));
    }
    endRemoveColumns();
  }
  // An index past the end appends, and the row really used is returned. A negative index is not
  // caught here; MyListCtrl::InsertRow turns it away.
  int InsertRow(int index, const std::string& firstCell) {
    TakeOwnRows();
    index = std::min(index, rowCount());
    beginInsertRows({}, index, index);
    Row row;
    row.cells.resize(std::max<size_t>(columns_.size(), 1));
    row.cells[0] = firstCell;
    rows_.insert(rows_.begin() + index, std::move(row));
    endInsertRows();
    return index;
  }
  void AppendRows(std::vector<std::vector<std::string>> cells) {
    // Nothing to add would give a last row before the first in beginInsertRows. Leaving here also
    // keeps a shown source in place.
    if (cells.empty()) return;
    TakeOwnRows();
    const int first = rowCount();
    // The last row is inclusive: 3 rows added to 5 are announced as 5 to 7.
    beginInsertRows({}, first, first + static_cast<int>(cells.size()) - 1);
    rows_.reserve(rows_.size() + cells.size());
    const size_t width = std::max<size_t>(columns_.size(), 1);
    for (auto& rowCells : cells) {
      // Cells beyond the columns have nowhere to live, as in a list view.
      rowCells.resize(width);
      rows_.push_back(Row{std::move(rowCells), 0});
    }
    endInsertRows();
  }
  void SetCell(int row, int column, const std::string& text) {
    // Checked before TakeOwnRows, so an edit that is refused does not cost the copy of all source
    // rows.
    if (!ValidRow(row) || column < 0 || column >= columnCount()) return;
    TakeOwnRows();
    auto& cells = rows_[static_cast<size_t>(row)].cells;
    // Rows can be shorter than the column list, so the row grows up to the cell being set.
    if (static_cast<size_t>(column) >= cells.size()) cells.resize(static_cast<size_t>(column) + 1);
    cells[static_cast<size_t>(column)] = text;
    const QModelIndex at = index(row, column);
    emit dataChanged(at, at, {Qt::DisplayRole});
  }
  void Clear() {
    beginResetModel();
    rows_.clear();
    source_ = nullptr;
    order_.clear();
    endResetModel();
  }
  // Source rows have no place for item data, so setting it makes the rows owned, with 0 in all the
  // others.
  void SetData(int row, quintptr data) {
    if (!ValidRow(row)) return;
    TakeOwnRows();
    rows_[static_cast<size_t>(row)].data = data;
  }
  quintptr Data(int row) const {
    return ValidRow(row) && !source_ ? rows_[static_cast<size_t>(row)].data : 0;
  }
  // Points into columns_, so the result is good only until columns are inserted or removed.
  const Column* ColumnAt(int column) const {
    return column >= 0 && column < columnCount() ? &columns_[static_cast<size_t>(column)] : nullptr;
  }
  // The one place where texts are read, for display, sorting and listing alike; numbers out of
  // range give an empty text.
  std::string Cell(int row, int column) const {
    if (!ValidRow(row) || column < 0) return {};
    if (source_) {
      if (column >= columnCount()) return {};
      // Row goes through order_, since the source knows only its own numbering.
      return source_->CellText(static_cast<size_t>(order_[static_cast<size_t>(row)]), column);
    }
    // The limit here is the row's own cell count, not the column count: a row inserted before
    // there are columns still gives its first text.
    const auto& cells = rows_[static_cast<size_t>(row)].cells;
    return static_cast<size_t>(column) < cells.size() ? cells[static_cast<size_t>(column)]
                                                      : std::string();
  }

 private:
  bool ValidRow(int row) const { return row >= 0 && row < rowCount(); }

  std::vector<Column> columns_;
  std::vector<Row> rows_;
  const RowTextSource* source_ = nullptr;  // when set, rows are order_ into it
  std::vector<int> order_;
};

// A horizontal header that draws the sort arrow at the right of one title.
class ArrowHeaderView : public QHeaderView {
 public:
  explicit ArrowHeaderView(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {}

  void SetArrow(int section, bool ascending) {
    arrowSection_ = section;
    ascending_ = ascending;
    // Repaints the whole header, which both removes the arrow from the old section and draws it in
    // the new one.
    viewport()->update();
  }
  int ArrowSection() const { return arrowSection_; }

 protected:
  // Sections without the arrow are left to the base class. For the arrow's section, background and
  // title are drawn in separate steps so that the title can be given less room.
  void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override {
    if (logicalIndex != arrowSection_ || !rect.isValid()) {
      QHeaderView::paintSection(painter, rect, logicalIndex);
      return;
    }
    QStyleOptionHeaderV2 option;
    // General header state first, then the values of this section, which build on it.
    initStyleOption(&option);
    initStyleOptionForIndex(&option, logicalIndex);
    option.rect = rect;
    style()->drawControl(QStyle::CE_HeaderSection, &option, painter, this);

    // The title keeps its alignment in what is left beside the arrow.
    QStyleOptionHeaderV2 label = option;
    const QRect labelRect = style()->subElementRect(QStyle::SE_HeaderLabel, &option, this);
    // Takes 9 + 4 = 13 pixels off the right: a label area 100 wide leaves 87 for the title.
    label.rect = labelRect.adjusted(0, 0, -(kArrowSize + kArrowGap), 0);
    style()->drawControl(QStyle::CE_HeaderLabel, &label, painter, this);

    const int textWidth =
        std::min(option.fontMetrics.horizontalAdvance(option.text), label.rect.width());
    // For a left-aligned title the arrow follows the text. With the label area starting at 4 and a
    // text of 30 it lands at 4 + 30 + 4 = 38.
    int x = label.rect.left() + textWidth + kArrowGap;
    if (option.textAlignment & Qt::AlignRight)
      x = label.rect.right() + 1 + kArrowGap;
    else if (option.textAlignment & Qt::AlignHCenter)
      x = label.rect.center().x() + textWidth / 2 + kArrowGap;
    // Keeps the arrow inside the label area. With that area at 4 and 100 wide the limit is 103 + 1
    // - 9 = 95, just where a title filling its 87 pixels puts it.
    x = std::min(x, labelRect.right() + 1 - kArrowSize);
    // Half of 9 is 4, so four pixel rows lie above the centre row and four below it.
    const int y = rect.center().y() - kArrowSize / 2;
    // The bitmap's background takes the header's own face.
    const QPalette& palette = option.palette;
    painter->drawImage(QPoint(x, y),
                       HeaderArrowImage(ascending_, palette.color(QPalette::Dark),
                                        palette.color(QPalette::Light), Qt::transparent));
  }

 private:
  // Logical index of the section with the arrow, so the arrow travels with a dragged column; -1
  // draws none.
  int arrowSection_ = -1;
  bool ascending_ = true;
};

MyListCtrl::MyListCtrl(QWidget* parent)
    : QTableView(parent), model_(new ListRowsModel(this)), header_(new ArrowHeaderView(this)) {
  setHorizontalHeader(header_);
  setModel(model_);
  // Qt's own sorting stays off. The sectionClicked connection below does the work, through
  // OnHeaderItemClick.
  setSortingEnabled(false);
  setShowGrid(true);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setWordWrap(false);
  setTabKeyNavigation(false);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);

  // Dragging changes only the visual order. Model columns keep their numbers, and with them the
  // cells and the registered number columns.
  header_->setSectionsMovable(true);
  header_->setSectionsClickable(true);
  header_->setHighlightSections(false);
  header_->setStretchLastSection(false);
  header_->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  header_->setSectionResizeMode(QHeaderView::Interactive);

  // Report view: no row headings, rows one text line high.
  verticalHeader()->hide();
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);

  connect(header_, &QHeaderView::sectionClicked, this, &MyListCtrl::OnHeaderItemClick);
}

MyListCtrl::~MyListCtrl() = default;

// Returns where the column really went: index 5 in a list of two columns gives 2.
int MyListCtrl::InsertColumn(int index, const QString& title, int widthPx, ColumnAlignment align) {
  ListRowsModel::Column column;
  column.title = ToBytes(title);
  const int at = std::clamp(index, 0, ColumnCount());
  // A column inserted at the front is left-aligned, whatever was asked for.
  column.align = at == 0 ? ColumnAlignment::Left : align;
  model_->InsertColumn(at, std::move(column));
  // Only after the insertion, because the header has no section to size before it. Negative widths
  // count as 0.
  setColumnWidth(at, std::max(widthPx, 0));
  return at;
}

// Removes the columns first and onwards and forgets their sort registrations, so columns added
// later under the same numbers start out as text.
void MyListCtrl::DeleteColumnsFrom(int first) {
  model_->RemoveColumnsFrom(first);
  const auto beyond = [first](unsigned column) { return static_cast<int>(column) >= first; };
  std::erase_if(intColumns_, beyond);
  std::erase_if(floatColumns_, beyond);
  // Relies on the model having been cut already, as ColumnCount reads the new count.
  if (sortColumn_ >= ColumnCount()) sortColumn_ = 0;
}

// Keeps the number without checking it, so a column may be registered before it exists. Inserting
// columns does not renumber the entries.
void MyListCtrl::AddIntColumn(unsigned column) {
  intColumns_.push_back(column);
}
void MyListCtrl::AddFloatColumn(unsigned column) {
  floatColumns_.push_back(column);
}

int MyListCtrl::StringWidth(const QString& text) const {
  return fontMetrics().horizontalAdvance(text);
}

int MyListCtrl::InsertRow(int index, const std::string& firstCell) {
  if (index < 0) return -1;
  return model_->InsertRow(index, firstCell);
}

void MyListCtrl::SetCellText(int row, int column, const std::string& text) {
  model_->SetCell(row, column, text);
}

void MyListCtrl::AppendRows(std::vector<std::vector<std::string>> rows) {
  model_->AppendRows(std::move(rows));
}

void MyListCtrl::DeleteAllRows() {
  model_->Clear();
}
void MyListCtrl::ShowRowsFrom(const RowTextSource* source, size_t rowCount) {
  model_->ShowSource(source, rowCount);
}
const std::vector<int>& MyListCtrl::SourceOrder() const {
  return model_->SourceOrder();
}
void MyListCtrl::SetItemData(int row, quintptr data) {
  model_->SetData(row, data);
}
quintptr MyListCtrl::ItemData(int row) const {
  return model_->Data(row);
}

// The row of the current cell, which is not the same as the selection: there can be a current row
// with nothing selected. -1 when there is none.
int MyListCtrl::SelectionMark() const {
  const QModelIndex current = currentIndex();
  return current.isValid() ? current.row() : -1;
}

int MyListCtrl::FirstSelectedRow() const {
  int first = -1;
  // Qt returns the selected rows in no promised order, so the smallest is searched for: 7, 3, 5
  // gives 3.
  for (const QModelIndex& index : selectionModel()->selectedRows())
    if (first < 0 || index.row() < first) first = index.row();
  return first;
}

// Replaces any selection by this one row, makes it current and scrolls to it. A row out of range
// leaves everything as it is.
void MyListCtrl::SelectRow(int row) {
  if (row < 0 || row >= model_->rowCount()) return;
  const QModelIndex index = model_->index(row, 0);
  selectionModel()->setCurrentIndex(
      index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  scrollTo(index);
}

void MyListCtrl::OnHeaderItemClick(int column) {
  // Another column starts ascending, and the same column again flips. This must be worked out
  // before sortColumn_ is overwritten on the next line.
  ascending_ = column != sortColumn_ ? true : !ascending_;
  sortColumn_ = column;  // the old column's arrow goes with the new one's
  header_->SetArrow(column, ascending_);
  // The result is not looked at: with fewer than two rows nothing is sorted, yet the arrow and the
  // direction have changed. The -1 stands for the last row.
  Sort(column, ColumnSortKind(column), ascending_, 0, -1);
}

int MyListCtrl::SortColumn() const {
  return sortColumn_;
}
bool MyListCtrl::SortAscending() const {
  return ascending_;
}
int MyListCtrl::ArrowColumn() const {
  return header_->ArrowSection();
}

// Integer is tested first, so it wins for a column registered both ways; an unregistered one sorts
// as text.
SortKind MyListCtrl::ColumnSortKind(int column) const {
  const auto registered = [column](const std::vector<unsigned>& list) {
    // Tested before the cast, which would turn -1 into a huge unsigned number.
    return column >= 0 &&
           std::find(list.begin(), list.end(), static_cast<unsigned>(column)) != list.end();
  };
  if (registered(intColumns_)) return SortKind::Integer;
  if (registered(floatColumns_)) return SortKind::Float;
  return SortKind::Text;
}

bool MyListCtrl::SortByText(int column, bool ascending, int first, int last) {
  return Sort(column, SortKind::Text, ascending, first, last);
}
bool MyListCtrl::SortByInteger(int column, bool ascending, int first, int last) {
  return Sort(column, SortKind::Integer, ascending, first, last);
}
bool MyListCtrl::SortByFloat(int column, bool ascending, int first, int last) {
  return Sort(column, SortKind::Float, ascending, first, last);
}

// The path shared by header clicks and the SortBy calls. It leaves sortColumn_, ascending_ and the
// arrow alone, so a direct call sorts without changing what the header shows.
bool MyListCtrl::Sort(int column, SortKind kind, bool ascending, int first, int last) {
  WaitCursor wait;
  return SortRows(*model_, column, kind, ascending, first, last);
}

int MyListCtrl::ColumnCount() const {
  return model_->columnCount();
}

std::string MyListCtrl::ColumnTitle(int column) const {
  const auto* c = model_->ColumnAt(column);
  return c ? c->title : std::string();
}

int MyListCtrl::ColumnWidth(int column) const {
  // A hidden column counts as 0 wide, like one that does not exist.
  if (column < 0 || column >= ColumnCount() || header_->isSectionHidden(column)) return 0;
  return header_->sectionSize(column);
}

ColumnAlignment MyListCtrl::ColumnAlign(int column) const {
  const auto* c = model_->ColumnAt(column);
  return c ? c->align : ColumnAlignment::Left;
}

int MyListCtrl::RowCount() const {
  return model_->rowCount();
}

std::string MyListCtrl::CellText(int row, int column) const {
  // Stricter than the model's Cell, which can return the first text of a row even when there are
  // no columns.
  return column < ColumnCount() ? model_->Cell(row, column) : std::string();
}

void MyListCtrl::AutoSizeColumn(int column) {
  if (column < 0 || column >= ColumnCount()) return;
  if (header_->isSectionHidden(column)) header_->showSection(column);
  // Fit the title and every row, not only those in view. The widest text
  // decides, so only its row is measured in full through the delegate.
  const QFontMetrics metrics(font());
  // Starting the width at -1 lets a row with empty text (width 0) count, so a list with rows
  // always yields one to measure. Among equal widths the first row stays.
  int widestRow = -1;
  int widest = -1;
  for (int row = 0; row < RowCount(); ++row) {
    const int width = metrics.horizontalAdvance(FromBytes(model_->Cell(row, column)));
    if (width > widest) {
      widest = width;
      widestRow = row;
    }
  }
  int content = 0;
  // Without rows content remains 0 and the title alone sets the width.
  if (widestRow >= 0)
    content = sizeHintForIndex(model_->index(widestRow, column)).width() + (showGrid() ? 1 : 0);
  // The larger one wins: a content width of 80 and a title needing 95 give 95.
  header_->resizeSection(column, std::max(content, header_->sectionSizeHint(column)));
}

void MyListCtrl::mouseDoubleClickEvent(QMouseEvent* event) {
  // The base class goes first, and the row is looked up afterwards, so the number fits the rows as
  // they are once it is done.
  QTableView::mouseDoubleClickEvent(event);
  const QModelIndex index = indexAt(event->position().toPoint());
  // A double click beside or below the cells is reported as well, with row -1, so receivers must
  // check for it.
  emit rowDoubleClicked(index.isValid() ? index.row() : -1);
}

}  // namespace quorva
