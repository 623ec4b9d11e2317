// The sortable list widget, driven through its header as a user would.
#include "listctrl/list_ctrl.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QSignalSpy>
#include <QTest>
#include <string>
#include <vector>

namespace quorva {
namespace {

using Texts = std::vector<std::string>;

// The main window's hit list: formula as text, the three numbers as floats.
class HitList : public ::testing::Test {
 protected:
  void SetUp() override {
    list.InsertColumn(0, "Formula:  ", 120, ColumnAlignment::Left);
    list.InsertColumn(1, "RDB", 60, ColumnAlignment::Left);
    list.InsertColumn(2, "Calc Mass", 90, ColumnAlignment::Left);
    list.InsertColumn(3, "Deviation mmu", 90, ColumnAlignment::Left);
    // Column 0 is left unregistered and so sorts as text, while these three compare as numbers.
    for (unsigned c : {1u, 2u, 3u}) list.AddFloatColumn(c);
    // The rows are out of order in every column, and two of them share the deviation 0.100, so the
    // tests also see what a sort does with a tie.
    list.AppendRows({{"C9H10N", "5.5", "132.081324", "0.100"},
                     {"C10H2", "9.0", "122.015650", "-1.500"},
                     {"C2H14N6", "-0.5", "146.138", "-0.200"},
                     {"C10H14", "4.0", "134.109550", "0.100"}});
    // Item data records the insertion position, so a row can be recognised after sorting: 100 is
    // C9H10N, 101 is C10H2, 102 is C2H14N6 and 103 is C10H14.
    for (int r = 0; r < list.RowCount(); ++r) list.SetItemData(r, static_cast<quintptr>(100 + r));
    list.resize(500, 300);
    list.show();
    // Clicks and grabs need a window that is laid out and on screen. If this assertion fails,
    // GoogleTest skips the test body.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
  }

  Texts Column(int c) const {
    Texts out;
    for (int r = 0; r < list.RowCount(); ++r) out.push_back(list.CellText(r, c));
    return out;
  }

  // A real mouse click on the heading of a column, wherever it was dragged.
  void ClickHeading(int column) {
    QHeaderView* header = list.horizontalHeader();
    // sectionViewportPosition takes the logical column, so the point follows a heading that was
    // dragged elsewhere. The middle of the section keeps clear of the edges, where a press would
    // begin a resize.
    const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                    header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
  }

  MyListCtrl list;
};

TEST_F(HitList, HeaderClicksSortAndAlternate) {
  // Column 0 starts as the sort column, ascending: the first click inverts.
  EXPECT_EQ(list.ArrowColumn(), -1);
  ClickHeading(0);
  EXPECT_EQ(list.SortColumn(), 0);
  EXPECT_FALSE(list.SortAscending());
  EXPECT_EQ(list.ArrowColumn(), 0);
  EXPECT_EQ(Column(0), (Texts{"C9H10N", "C2H14N6", "C10H2", "C10H14"}));

  ClickHeading(0);
  EXPECT_TRUE(list.SortAscending());
  // Text order compares character by character: C10H14 comes before C10H2 because '1' is less than
  // '2' at the fifth character, although 14 is the larger number.
  EXPECT_EQ(Column(0), (Texts{"C10H14", "C10H2", "C2H14N6", "C9H10N"}));

  // Another column starts ascending and takes the arrow.
  ClickHeading(3);
  EXPECT_EQ(list.SortColumn(), 3);
  EXPECT_TRUE(list.SortAscending());
  EXPECT_EQ(list.ArrowColumn(), 3);
  // Only a numeric comparison gives this order; as text, "-0.200" would come before "-1.500".
  EXPECT_EQ(Column(3), (Texts{"-1.500", "-0.200", "0.100", "0.100"}));

  ClickHeading(2);
  EXPECT_EQ(list.ArrowColumn(), 2);
  EXPECT_TRUE(list.SortAscending());
  EXPECT_EQ(Column(2), (Texts{"122.015650", "132.081324", "134.109550", "146.138"}));
}

TEST_F(HitList, DraggedHeadingStillSortsItsOwnColumn) {
  // moveSection takes visual positions. The logical index of the moved column stays 3, and that is
  // the index the sort must use; going by the visual position would sort column 0 instead.
  list.horizontalHeader()->moveSection(3, 0);  // "Deviation mmu" shown first
  ClickHeading(3);
  EXPECT_EQ(list.SortColumn(), 3);
  EXPECT_EQ(Column(3), (Texts{"-1.500", "-0.200", "0.100", "0.100"}));
  // Titles and cells keep their defined order for readers.
  EXPECT_EQ(list.ColumnTitle(0), "Formula:  ");
  // The top row is now the one with deviation -1.500, and its logical column 0 is still the
  // formula, although that column is shown second.
  EXPECT_EQ(list.CellText(0, 0), "C10H2");
}

TEST_F(HitList, SelectionCurrentRowAndItemDataTravel) {
  list.SelectRow(2);  // C2H14N6, item data 102
  ASSERT_EQ(list.FirstSelectedRow(), 2);
  list.OnHeaderItemClick(3);  // deviation ascending: it becomes row 1
  EXPECT_EQ(list.FirstSelectedRow(), 1);
  EXPECT_EQ(list.SelectionMark(), 1);
  EXPECT_EQ(list.CellText(1, 0), "C2H14N6");
  std::vector<quintptr> data;
  for (int r = 0; r < list.RowCount(); ++r) data.push_back(list.ItemData(r));
  // Rows 100 and 103 tie at 0.100 and end up in their former order, behind -1.500 (101) and -0.200
  // (102).
  EXPECT_EQ(data, (std::vector<quintptr>{101, 102, 100, 103}));
  // Exactly one row may be selected afterwards: the selection has to move with its row and not
  // also stay behind on the old position.
  EXPECT_EQ(list.selectionModel()->selectedRows().size(), 1);
}

TEST_F(HitList, SortKindByRegistration) {
  MyListCtrl l;
  l.InsertColumn(0, "a", 40, ColumnAlignment::Left);
  l.InsertColumn(1, "b", 40, ColumnAlignment::Left);
  l.InsertColumn(2, "c", 40, ColumnAlignment::Left);
  l.AddFloatColumn(1);
  l.AddIntColumn(1);  // both: integer wins
  l.AddFloatColumn(2);
  l.AddFloatColumn(2);  // repeats are harmless
  EXPECT_EQ(l.ColumnSortKind(0), SortKind::Text);
  EXPECT_EQ(l.ColumnSortKind(1), SortKind::Integer);
  EXPECT_EQ(l.ColumnSortKind(2), SortKind::Float);
  // In column 1 the values count as 12, 12 and 3. Exchanging x directly with z gives z, y, x, and
  // the tie between y and x then leaves them so, although x was inserted first.
  l.AppendRows({{"x", "12.7", ""}, {"y", "12", "0.5"}, {"z", "3", "-0.5"}});
  l.OnHeaderItemClick(1);
  EXPECT_EQ(l.CellText(0, 0), "z");
  EXPECT_EQ(l.CellText(1, 0), "y");  // 12.7 and 12 are equal: never exchanged
  EXPECT_EQ(l.CellText(2, 0), "x");
  l.OnHeaderItemClick(2);  // the empty cell counts as 0.0
  EXPECT_EQ(l.CellText(0, 2), "-0.5");
  // The cell still reads back as empty: sorting takes it as 0.0, between -0.5 and 0.5, without
  // writing a number into it.
  EXPECT_EQ(l.CellText(1, 2), "");
  EXPECT_EQ(l.CellText(2, 2), "0.5");
}

TEST_F(HitList, ShortListsOnlyMoveTheArrow) {
  MyListCtrl l;
  l.InsertColumn(0, "Formula:  ", 80, ColumnAlignment::Left);
  l.InsertColumn(1, "RDB", 80, ColumnAlignment::Left);
  l.InsertRow(0, "No matches");
  l.OnHeaderItemClick(1);
  EXPECT_EQ(l.ArrowColumn(), 1);
  EXPECT_TRUE(l.SortAscending());
  // The direction flips even though a single row leaves nothing to reorder.
  l.OnHeaderItemClick(1);
  EXPECT_FALSE(l.SortAscending());
  EXPECT_EQ(l.CellText(0, 0), "No matches");
  // Column 0 exists, so the refusal here comes from the list having just one row.
  EXPECT_FALSE(l.SortByText(0, true));
  EXPECT_FALSE(l.SortByFloat(2, true));  // not a column
}

// Finds the 9 x 9 arrow in a grabbed header by its dark and light pixels.
bool ContainsArrow(const QImage& image, const QRect& area, bool ascending, QColor dark,
                   QColor light) {
  // The background is transparent so that the comparison below can skip it; whatever the style
  // paints behind the arrow does not matter. Positions are used directly as image pixels, which
  // needs a grab with a device pixel ratio of 1.
  const QImage arrow = HeaderArrowImage(ascending, dark, light, Qt::transparent);
  // QRect::bottom() is the last row inside the rectangle, hence the + 1. In an area 20 high from
  // 0, bottom() is 19 and the last y tried is 11, covering rows 11 to 19.
  for (int y = area.top(); y + 9 <= area.bottom() + 1; ++y) {
    for (int x = area.left(); x + 9 <= area.right() + 1; ++x) {
      bool match = true;
      for (int ay = 0; ay < 9 && match; ++ay)
        for (int ax = 0; ax < 9 && match; ++ax) {
          const QColor want = arrow.pixelColor(ax, ay);
          if (want.alpha() != 0 && image.pixelColor(x + ax, y + ay).rgb() != want.rgb())
            match = false;
        }
      if (match) return true;
    }
  }
  return false;
}

TEST_F(HitList, ArrowIsPaintedRightOfTheSortedTitleOnly) {
  QHeaderView* header = list.horizontalHeader();
  // Fixed colours for the Dark and Light roles make the arrow's pixels predictable under any
  // style, so they can be compared exactly.
  QPalette palette = header->palette();
  const QColor dark(128, 128, 128), light(255, 255, 255);
  palette.setColor(QPalette::Dark, dark);
  palette.setColor(QPalette::Light, light);
  header->setPalette(palette);

  const auto sectionRect = [&](int c) {
    return QRect(header->sectionViewportPosition(c), 0, header->sectionSize(c), header->height());
  };
  const auto titleEnd = [&](int c) {
    return header->sectionViewportPosition(c) +
           header->fontMetrics().horizontalAdvance(QString::fromStdString(list.ColumnTitle(c)));
  };

  list.OnHeaderItemClick(2);
  QImage shot = header->grab().toImage();
  EXPECT_TRUE(ContainsArrow(shot, sectionRect(2), true, dark, light));
  // At the right of the title, not over it.
  QRect afterTitle = sectionRect(2);
  // setLeft keeps the right edge, so the search area shrinks to the part of the section behind the
  // title.
  afterTitle.setLeft(titleEnd(2));
  EXPECT_TRUE(ContainsArrow(shot, afterTitle, true, dark, light));
  EXPECT_FALSE(ContainsArrow(shot, sectionRect(2), false, dark, light));

  list.OnHeaderItemClick(3);
  // The first call makes column 3 the ascending sort column and the second inverts it, so the
  // arrow sought below is the descending one.
  list.OnHeaderItemClick(3);
  shot = header->grab().toImage();
  EXPECT_FALSE(ContainsArrow(shot, sectionRect(2), true, dark, light));
  EXPECT_TRUE(ContainsArrow(shot, sectionRect(3), false, dark, light));
}

TEST(HeaderArrow, BitmapsAsDrawn) {
  const auto render = [](bool ascending) {
    const QImage image =
        HeaderArrowImage(ascending, QColor(128, 128, 128), Qt::white, QColor(192, 192, 192));
    std::vector<std::string> rows;
    for (int y = 0; y < image.height(); ++y) {
      std::string row;
      for (int x = 0; x < image.width(); ++x) {
        const QRgb p = image.pixel(x, y);
        // Any colour other than the dark and the white one becomes 'L', the background included.
        row += p == qRgb(128, 128, 128) ? 'D' : (p == qRgb(255, 255, 255) ? 'W' : 'L');
      }
      rows.push_back(row);
    }
    return rows;
  };
  EXPECT_EQ(render(false), (std::vector<std::string>{"DDDDDDDDD", "DLLLLLLLW", "LDLLLLLWL",
                                                     "LDLLLLLWL", "LLDLLLWLL", "LLDLLLWLL",
                                                     "LLLDLWLLL", "LLLDLWLLL", "LLLLDLLLL"}));
  EXPECT_EQ(render(true), (std::vector<std::string>{"LLLLDLLLL", "LLLLDLLLL", "LLLDLWLLL",
                                                    "LLLDLWLLL", "LLDLLLWLL", "LLDLLLWLL",
                                                    "LDLLLLLWL", "LDLLLLLWL", "DWWWWWWWW"}));
}

TEST(ListRows, ColumnsRowsAndCells) {
  MyListCtrl l;
  EXPECT_EQ(l.InsertColumn(0, "atomic weight", 70, ColumnAlignment::Right), 0);
  EXPECT_EQ(l.InsertColumn(9, "symbol", 50, ColumnAlignment::Right), 1);  // clamped
  EXPECT_EQ(l.ColumnAlign(0), ColumnAlignment::Left);  // the first column is always left
  EXPECT_EQ(l.ColumnAlign(1), ColumnAlignment::Right);
  EXPECT_EQ(l.ColumnWidth(1), 50);
  EXPECT_EQ(l.ColumnTitle(1), "symbol");
  EXPECT_EQ(l.ColumnTitle(2), "");

  EXPECT_EQ(l.InsertRow(0, "1"), 0);
  EXPECT_EQ(l.InsertRow(7, "2"), 1);  // beyond the end: appended
  EXPECT_EQ(l.InsertRow(0, "0"), 0);
  // A negative row is refused with -1, whereas one beyond the end is accepted and appended.
  EXPECT_EQ(l.InsertRow(-1, "x"), -1);
  // The insertion at 0 has moved "1" down to row 1, so "H" lands beside it.
  l.SetCellText(1, 1, "H");
  l.SetCellText(1, 5, "ignored");
  l.SetCellText(9, 0, "ignored");
  // Surplus cells are dropped and absent ones read as empty, so both rows end up two columns wide.
  l.AppendRows({{"3", "Li", "too", "many"}, {"4"}});
  ASSERT_EQ(l.RowCount(), 5);
  const std::vector<std::vector<std::string>> want = {
      {"0", ""}, {"1", "H"}, {"2", ""}, {"3", "Li"}, {"4", ""}};
  for (int r = 0; r < 5; ++r)
    for (int c = 0; c < 2; ++c) EXPECT_EQ(l.CellText(r, c), want[r][c]) << r << "," << c;
  EXPECT_EQ(l.CellText(3, 2), "");
  EXPECT_EQ(l.model()->data(l.model()->index(3, 1)).toString(), "Li");

  // Single-byte texts come back byte for byte.
  l.SetCellText(0, 1, "\xb5g");
  EXPECT_EQ(l.CellText(0, 1), "\xb5g");

  l.DeleteAllRows();
  EXPECT_EQ(l.RowCount(), 0);
  EXPECT_EQ(l.ColumnCount(), 2);
}

TEST(ListRows, AutoSizeFitsEveryRow) {
  MyListCtrl l;
  l.InsertColumn(0, "F", 20, ColumnAlignment::Left);
  l.resize(200, 100);
  std::vector<std::vector<std::string>> rows(3000, {"C"});
  rows.back() = {"C123456789H123456789N123456789"};  // far out of view
  l.AppendRows(std::move(rows));
  l.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&l));
  // Qt's own sizing to contents examines a limited number of rows by default, so the long text in
  // row 2999 tests that the whole list is measured.
  l.AutoSizeColumn(0);
  EXPECT_GE(l.ColumnWidth(0), l.StringWidth("C123456789H123456789N123456789"));
}

TEST(ListRows, DoubleClickReportsTheRow) {
  MyListCtrl l;
  l.InsertColumn(0, "F", 100, ColumnAlignment::Left);
  l.AppendRows({{"a"}, {"b"}});
  l.resize(200, 200);
  l.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&l));
  QSignalSpy spy(&l, &MyListCtrl::rowDoubleClicked);
  const QRect second = l.visualRect(l.model()->index(1, 0));
  QTest::mouseDClick(l.viewport(), Qt::LeftButton, {}, second.center());
  // This point lies near the bottom of the viewport, below both rows, and is reported as row -1.
  QTest::mouseDClick(l.viewport(), Qt::LeftButton, {}, QPoint(10, l.viewport()->height() - 5));
  ASSERT_EQ(spy.count(), 2);
  EXPECT_EQ(spy.at(0).at(0).toInt(), 1);
  EXPECT_EQ(spy.at(1).at(0).toInt(), -1);
}

}  // namespace
}  // namespace quorva
