// The main window's ion types and tolerance unit, driven through its widgets
// headless; and the "Searched" label, which shows any 64-bit count whole.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/isotope_window.h"
#include "app/pattern_rank_dialog.h"
#include "app/quorva_dlg.h"
#include "elements/element_loader.h"
#include "engine/profile.h"
#include "engine/search_session.h"
#include "listctrl/list_ctrl.h"
#include "tests/support/scripted_ui.h"
#include "tests/support/start_folder.h"

namespace quorva {
namespace {

namespace fs = std::filesystem;
using testing::ScriptedUi;

class IonWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The shipped tables in the folder the program starts in.
    start_.emplace("quorva-ion-window", std::initializer_list<fs::path>{QUORVA_IONS_FILE});
    savedElements_ = ElementFolder();
    SetElementFolder(fs::path(QUORVA_ELEMENTS_FILE).parent_path());
    Open();
  }
  void TearDown() override {
    dlg_.reset();
    SetElementFolder(savedElements_);
    start_.reset();
  }
  void Open() {
    dlg_.reset();
    table_ = BuiltInSlotTable();
    dlg_ = std::make_unique<CQuorvaDlg>(profile_, table_);
    dlg_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg_.get()));
  }
  template <class T>
  T* Get(const QString& name) {
    T* widget = dlg_->findChild<T*>(name);
    EXPECT_NE(widget, nullptr) << name.toStdString();
    return widget;
  }
  void Calculate() {
    QTest::mouseClick(Get<QPushButton>("calculateButton"), Qt::LeftButton);
    dlg_->WaitForSearchEnd();
  }
  MyListCtrl* List() { return dlg_->ResultList(); }

  ScriptedUi ui_;
  MemoryProfileStore profile_;
  ElementSlotTable table_;
  std::unique_ptr<CQuorvaDlg> dlg_;
  std::optional<testing::StartFolder> start_;
  fs::path savedElements_;
};

TEST_F(IonWindowTest, TheDefaultSearchesTheIonAsTypedAndStoresNothingNew) {
  EXPECT_EQ(Get<QLineEdit>("ionTypesEdit")->text(), "");
  EXPECT_EQ(Get<QComboBox>("toleranceUnitBox")->currentText(), "mmu");
  Calculate();
  EXPECT_EQ(List()->ColumnCount(), 4);
  QTest::mouseClick(Get<QPushButton>("exitButton"), Qt::LeftButton);
  EXPECT_FALSE(profile_.Contains("Ions", "Types"));
  EXPECT_FALSE(profile_.Contains("Ions", "ToleranceUnit"));
}

// With ion types and ppm the list, the reports and the stored choice are
// those of the session the same request makes.
TEST_F(IonWindowTest, IonTypesAndPpmAreSearchedShownStoredAndRestored) {
  Get<QLineEdit>("massEdit")->setText("195.0877");
  Get<QLineEdit>("ionTypesEdit")->setText("[M+Na]+,[M+H]+");
  Get<QComboBox>("toleranceUnitBox")->setCurrentIndex(1);
  Get<QLineEdit>("toleranceEdit")->setText("8");
  Calculate();
  ASSERT_EQ(List()->ColumnCount(), 6);
  EXPECT_EQ(List()->ColumnTitle(4), "Ion");
  EXPECT_EQ(List()->ColumnTitle(5), "Deviation ppm");
  const std::vector<std::vector<std::string>> expected = {
      {"C7H14O6", "1.0", "195.086314", "1.386", "[M+H]+", "7.103"},
      {"C8H10N4O2", "6.0", "195.087652", "0.048", "[M+H]+", "0.248"},
      {"C10H12NO3", "5.5", "195.088994", "-1.294", "[M+H]+", "-6.634"},
      {"C8H14NO3", "2.5", "195.086589", "1.111", "[M+Na]+", "5.695"},
  };
  ASSERT_EQ(List()->RowCount(), 4);
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 6; ++c) {
      EXPECT_EQ(List()->CellText(r, c), expected[static_cast<size_t>(r)][static_cast<size_t>(c)])
          << r << " " << c;
    }
  }
  // The reports are the session's (quorva-cli --ion --ppm writes the same).
  QTest::mouseClick(Get<QPushButton>("copyButton"), Qt::LeftButton);
  ASSERT_TRUE(ui_.clipboard);
  EXPECT_EQ(ui_.clipboard->toStdString(), dlg_->Session().ClipboardText());
  EXPECT_NE(ui_.clipboard->indexOf("Ion Types\t\t[M+H]+ [M+Na]+\n"), -1);

  // Ion types alone, then ppm alone: the fifth column follows.
  Get<QComboBox>("toleranceUnitBox")->setCurrentIndex(0);
  Get<QLineEdit>("toleranceEdit")->setText("2");
  Calculate();
  ASSERT_EQ(List()->ColumnCount(), 5);
  EXPECT_EQ(List()->ColumnTitle(4), "Ion");
  Get<QLineEdit>("ionTypesEdit")->setText("");
  Get<QComboBox>("toleranceUnitBox")->setCurrentIndex(1);
  Calculate();
  ASSERT_EQ(List()->ColumnCount(), 5);
  EXPECT_EQ(List()->ColumnTitle(4), "Deviation ppm");

  // Back to the ion as typed: the four columns again.
  Get<QLineEdit>("ionTypesEdit")->setText("");
  Get<QComboBox>("toleranceUnitBox")->setCurrentIndex(0);
  Get<QLineEdit>("toleranceEdit")->setText("10");
  Calculate();
  EXPECT_EQ(List()->ColumnCount(), 4);

  Get<QLineEdit>("ionTypesEdit")->setText("positive");
  Get<QComboBox>("toleranceUnitBox")->setCurrentIndex(1);
  QTest::mouseClick(Get<QPushButton>("exitButton"), Qt::LeftButton);
  EXPECT_EQ(profile_.GetString("Ions", "Types", "?"), "positive");
  EXPECT_EQ(profile_.GetString("Ions", "ToleranceUnit", "?"), "ppm");
  Open();
  EXPECT_EQ(Get<QLineEdit>("ionTypesEdit")->text(), "positive");
  EXPECT_EQ(Get<QComboBox>("toleranceUnitBox")->currentText(), "ppm");
}

// The ion type and the deviation in ppm are seen beside the four columns
// where they fit (they were once off to the right); a search of the ion as
// typed shows the four as a fresh window does.
TEST_F(IonWindowTest, IonColumnsAreFittedBesideTheFourWhichKeepTheirWidthsOtherwise) {
  std::vector<int> fresh;
  for (int c = 0; c < 4; ++c) fresh.push_back(List()->columnWidth(c));
  Get<QLineEdit>("massEdit")->setText("195.0877");
  Get<QLineEdit>("ionTypesEdit")->setText("[M+H]+");
  Get<QComboBox>("toleranceUnitBox")->setCurrentIndex(1);
  Get<QLineEdit>("toleranceEdit")->setText("8");
  Calculate();
  ASSERT_EQ(List()->ColumnCount(), 6);
  int right = 0;
  for (int c = 0; c < 6; ++c) {
    // Title and cells whole.
    const QHeaderView* header = List()->horizontalHeader();
    EXPECT_GE(List()->columnWidth(c),
              header->fontMetrics().horizontalAdvance(
                  header->model()->headerData(c, Qt::Horizontal).toString()) +
                  2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header))
        << c;
    for (int r = 0; r < List()->RowCount(); ++r) {
      EXPECT_GT(List()->columnWidth(c),
                List()->StringWidth(QString::fromStdString(List()->CellText(r, c))))
          << r << " " << c;
    }
    right += List()->columnWidth(c);
  }
  EXPECT_LE(right, List()->viewport()->width());
  EXPECT_GE(right, List()->viewport()->width() - 1);  // the formula takes what is left

  Get<QLineEdit>("ionTypesEdit")->setText("");
  Get<QComboBox>("toleranceUnitBox")->setCurrentIndex(0);
  Calculate();
  ASSERT_EQ(List()->ColumnCount(), 4);
  for (int c = 0; c < 4; ++c) EXPECT_EQ(List()->columnWidth(c), fresh[static_cast<size_t>(c)]) << c;
}

TEST_F(IonWindowTest, AListTheTableCannotServeIsToldAndNothingRuns) {
  Calculate();
  const int rows = List()->RowCount();
  Get<QLineEdit>("ionTypesEdit")->setText("[M+H]+,[M+Q]+");
  Calculate();
  ASSERT_EQ(ui_.messages.size(), 1u);
  EXPECT_NE(ui_.messages[0].text.indexOf("no ion type '[M+Q]+'"), -1);
  EXPECT_EQ(List()->RowCount(), rows);
}

TEST_F(IonWindowTest, TheMenuChecksAndTogglesIonTypesInTheTablesOrder) {
  auto* menu = Get<QMenu>("ionTypesMenu");
  Get<QLineEdit>("ionTypesEdit")->setText("[M+Na]+");
  emit menu->aboutToShow();
  QAction* h = nullptr;
  for (QAction* a : menu->actions()) {
    if (a->text() == "[M+Na]+") {
      EXPECT_TRUE(a->isChecked());
    }
    if (a->text() == "[M+H]+") h = a;
  }
  ASSERT_NE(h, nullptr);
  EXPECT_FALSE(h->isChecked());
  h->trigger();
  EXPECT_EQ(Get<QLineEdit>("ionTypesEdit")->text(), "[M+H]+,[M+Na]+");
}

// What a screen reader sees: the button in the window's tree, named for what
// it chooses, with the menu as its child and a checkable item for each ion
// type, which a press ticks into the field; the ticks follow the field.
TEST_F(IonWindowTest, AScreenReaderReachesAndTicksEveryIonType) {
  QAccessibleInterface* window = QAccessible::queryAccessibleInterface(dlg_.get());
  QAccessibleInterface* button =
      QAccessible::queryAccessibleInterface(Get<QToolButton>("ionTypesButton"));
  ASSERT_NE(button, nullptr);
  QAccessibleInterface* up = button;
  while (up && up->object() != window->object()) {
    QAccessibleInterface* parent = up->parent();
    ASSERT_NE(parent, nullptr);
    EXPECT_GE(parent->indexOfChild(up), 0);  // each step down the tree leads here
    up = parent;
  }
  EXPECT_EQ(button->role(), QAccessible::ButtonMenu);
  EXPECT_EQ(button->text(QAccessible::Name), "Choose ion types");
  EXPECT_TRUE(button->state().hasPopup);
  ASSERT_NE(button->actionInterface(), nullptr);
  EXPECT_TRUE(button->actionInterface()->actionNames().contains(
      QAccessibleActionInterface::showMenuAction()));

  ASSERT_EQ(button->childCount(), 1);
  QAccessibleInterface* menu = button->child(0);
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->role(), QAccessible::PopupMenu);
  EXPECT_EQ(button->indexOfChild(menu), 0);
  std::map<QString, QAccessibleInterface*> items;
  for (int i = 0; i < menu->childCount(); ++i) {
    QAccessibleInterface* item = menu->child(i);
    if (item->role() != QAccessible::MenuItem) continue;
    EXPECT_TRUE(item->state().checkable) << item->text(QAccessible::Name).toStdString();
    items[item->text(QAccessible::Name)] = item;
  }
  for (const char* name : {"positive", "negative", "[M+H]+", "[M+Na]+", "[M-H]-"}) {
    EXPECT_TRUE(items.count(name)) << name;
  }
  ASSERT_TRUE(items.count("[M+Na]+") && items.count("[M+H]+"));

  auto* field = Get<QLineEdit>("ionTypesEdit");
  items["[M+Na]+"]->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(field->text(), "[M+Na]+");
  EXPECT_TRUE(items["[M+Na]+"]->state().checked);
  items["[M+H]+"]->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(field->text(), "[M+H]+,[M+Na]+");
  field->setText("[M+H]+, negative");
  EXPECT_TRUE(items["[M+H]+"]->state().checked);
  EXPECT_TRUE(items["negative"]->state().checked);
  EXPECT_FALSE(items["[M+Na]+"]->state().checked);
}

// A double-click on an ion type's hit shows that ion: its formula and m/z,
// with the rules judged on M.
TEST_F(IonWindowTest, TheIsotopeWindowShowsTheIon) {
  Get<QLineEdit>("massEdit")->setText("217.0696");
  Get<QLineEdit>("toleranceEdit")->setText("0.5");
  Get<QLineEdit>("ionTypesEdit")->setText("[M+Na]+");
  Calculate();
  ASSERT_EQ(List()->RowCount(), 1);
  List()->SelectRow(0);
  dlg_->OnResultDoubleClick();
  ASSERT_NE(dlg_->IsotopeView(), nullptr);
  auto* box = dlg_->IsotopeView()->findChild<QTableWidget*>("factsBox");
  ASSERT_NE(box, nullptr);
  ASSERT_GE(box->rowCount(), 5);
  QStringList rows;
  for (int r = 0; r < box->rowCount(); ++r) {
    rows << box->item(r, 0)->text() + " | " + box->item(r, 1)->text();
  }
  for (const char* row : {"Formula (Hill) | C8H10N4NaO2   listed as C8H10N4O2",
                          "m/z | 217.069596   charge +1", "Electron parity | even-electron ion",
                          "Molecule M | C8H10N4O2   the ion as [M+Na]+; the rules judge M"}) {
    EXPECT_TRUE(rows.contains(row)) << row << "\n" << rows.join('\n').toStdString();
  }
  const QString facts = dlg_->IsotopeView()->FactsText();  // the printed page's
  EXPECT_NE(facts.indexOf("C8H10N4NaO2   (listed as C8H10N4O2)"), -1) << facts.toStdString();
  EXPECT_NE(facts.indexOf("217.069596   (charge +1)"), -1) << facts.toStdString();
  EXPECT_NE(facts.indexOf("C8H10N4O2   (the ion as [M+Na]+; the rules judge M)"), -1);
}

// Rank scores each hit as the ion of its own ion type, so that the ion types
// compete for one measured pattern: caffeine's [M+H]+ pattern picks caffeine
// as [M+H]+ among the hits of three ion types.
TEST_F(IonWindowTest, RankScoresEachHitAsItsIon) {
  Get<QLineEdit>("massEdit")->setText("195.0877");
  Get<QLineEdit>("toleranceEdit")->setText("2");
  Get<QLineEdit>("ionTypesEdit")->setText("[M+H]+, [M+Na]+, [M+K]+");
  Calculate();
  const int rows = List()->RowCount();
  int caffeine = -1;
  for (int r = 0; r < rows; ++r) {
    if (List()->CellText(r, 0) == "C8H10N4O2") caffeine = r;
  }
  ASSERT_GE(caffeine, 0);
  ASSERT_EQ(List()->CellText(caffeine, 4), "[M+H]+");
  List()->SelectRow(caffeine);
  dlg_->OnResultDoubleClick();
  IsotopeWindow* w = dlg_->IsotopeView();
  ASSERT_NE(w, nullptr);
  std::string peaks = w->TableText();
  peaks.erase(0, peaks.find('\n') + 1);
  w->SetMeasuredText(QString::fromStdString(peaks));
  auto* rank = w->findChild<QPushButton*>("rankButton");
  ASSERT_NE(rank, nullptr);
  ASSERT_TRUE(rank->isEnabled());
  QTest::mouseClick(rank, Qt::LeftButton);
  PatternRankDialog* ranked = nullptr;
  for (int i = 0; i < 500 && !ranked; ++i) {
    QTest::qWait(10);
    ranked = w->findChild<PatternRankDialog*>("patternRankDialog");
  }
  ASSERT_NE(ranked, nullptr);
  MyListCtrl* list = ranked->m_List;
  ASSERT_EQ(list->RowCount(), rows);
  EXPECT_EQ(list->CellText(0, 2), "C8H10N4O2 [M+H]+");
  EXPECT_EQ(list->CellText(0, 1), "C8H11N4O2");
  EXPECT_GT(std::stod(list->CellText(0, 0)), 90.0);
  bool sodium = false;
  for (int r = 0; r < rows; ++r) {
    sodium = sodium || list->CellText(r, 2).find("[M+Na]+") != std::string::npos;
  }
  EXPECT_TRUE(sodium);
  ranked->close();
}

// "Searched" shows any count whole: the label is as wide as the widest 64-bit
// count in its font, and stays inside the window.
TEST_F(IonWindowTest, TheSearchedLabelShowsAny64BitCountWhole) {
  for (const char* name : {"searchedLabel", "hitsLabel"}) {
    QLabel* label = Get<QLabel>(name);
    label->setText("-9223372036854775808");
    EXPECT_GE(label->contentsRect().width(), label->fontMetrics().horizontalAdvance(label->text()))
        << name;
    EXPECT_LE(label->geometry().right(), label->parentWidget()->width()) << name;
  }
}

}  // namespace
}  // namespace quorva
