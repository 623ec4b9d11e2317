// Element buttons: the element table opens over the main window and the
// chosen row's element takes the slot.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>

#include "app/quorva_dlg.h"
#include "elements/element_loader.h"
#include "elements/element_table_dialog.h"
#include "engine/profile.h"
#include "listctrl/list_ctrl.h"
#include "tests/support/scripted_ui.h"

namespace quorva {
namespace {

namespace fs = std::filesystem;

// Tests reassigning an element slot through the real main dialog, with settings kept in memory. A
// button press opens a modal element table, a scripted action picks a row or backs out, and the
// tests then read the outcome from the button, from table_, which the dialog changes in place, and
// from ui_. The element folder is global state, so it is saved before each test and put back
// after.
class ElementButtons : public ::testing::Test {
 protected:
  void SetUp() override {
    savedFolder_ = ElementFolder();
    SetElementFolder(fs::path(QUORVA_ELEMENTS_FILE).parent_path());
    dlg_ = std::make_unique<CQuorvaDlg>(profile_, table_);
  }
  void TearDown() override {
    // The dialog goes first, while the folder it was built with is still set.
    dlg_.reset();
    SetElementFolder(savedFolder_);
  }

  // Presses the slot's button and lets act run inside the element table.
  void PressButton(int slot, std::function<void(ELEMENT_DISPLAY&)> act) {
    bool opened = false;
    // Queued before the click because click() blocks while the table is open; the timer then fires
    // inside the table's own event loop. A failed ASSERT leaves only the lambda, so opened stays
    // false and the check after the click fails too.
    QTimer::singleShot(0, [&] {
      auto* table = qobject_cast<ELEMENT_DISPLAY*>(QApplication::activeModalWidget());
      ASSERT_NE(table, nullptr);
      opened = true;
      act(*table);
    });
    dlg_->ElementButton(slot)->click();
    EXPECT_TRUE(opened);
  }

  static void ChooseSymbol(ELEMENT_DISPLAY& table, const std::string& symbol) {
    for (int row = 0; row < table.m_List->RowCount(); ++row) {
      if (table.m_List->CellText(row, 1) == symbol) {
        table.m_List->SelectRow(row);
        table.OnOK();
        return;
      }
    }
    ADD_FAILURE() << "no row " << symbol;
    // Closes the table even on failure; otherwise click() would never return and the test would
    // hang.
    table.reject();
  }

  QLineEdit* Field(const char* name) { return dlg_->findChild<QLineEdit*>(name); }

  MemoryProfileStore profile_;
  ElementSlotTable table_ = BuiltInSlotTable();
  std::unique_ptr<CQuorvaDlg> dlg_;
  testing::ScriptedUi ui_;
  fs::path savedFolder_;
};

TEST_F(ElementButtons, ChosenElementTakesTheSlotAndAppearsInFormulas) {
  PressButton(13, [](ELEMENT_DISPLAY& t) { ChooseSymbol(t, "I"); });
  EXPECT_EQ(dlg_->ElementButton(13)->text(), "I");
  EXPECT_EQ(table_[13].symbol, "I");
  EXPECT_NEAR(table_[13].exactMass, 126.90447, 1e-5);
  EXPECT_EQ(table_[13].rdbFactor, -1.0f);
  EXPECT_EQ(table_[13].code, 'B');
  EXPECT_EQ(Field("minEdit13")->text(), "0");
  EXPECT_EQ(Field("maxEdit13")->text(), "0");

  // CH3I, the iodine in the last place of the formula.
  Field("massEdit")->setText("141.9279");
  // With the minimum at 0 this allows one iodine: 12 + 3 × 1.007825 + 126.90447 = 141.927945, next
  // to the typed mass.
  Field("maxEdit13")->setText("1");
  dlg_->OnCalculate();
  dlg_->WaitForSearchEnd();
  MyListCtrl* list = dlg_->ResultList();
  bool found = false;
  for (int row = 0; row < list->RowCount(); ++row) found |= list->CellText(row, 0) == "CH3I";
  EXPECT_TRUE(found);

  // The range is still stored under the built-in element's keys.
  dlg_->OnOK();
  EXPECT_EQ(profile_.GetString("Comp", "Br_max", ""), "1");
}

TEST_F(ElementButtons, CancelOrNoSelectionChangesNothing) {
  PressButton(0, [](ELEMENT_DISPLAY& t) { t.reject(); });
  // OK with no row selected must act like Cancel.
  PressButton(0, [](ELEMENT_DISPLAY& t) { t.OnOK(); });
  EXPECT_EQ(dlg_->ElementButton(0)->text(), "C");
  EXPECT_EQ(table_[0].symbol, "C");
  EXPECT_EQ(table_[0].exactMass, 12.0);
  EXPECT_TRUE(ui_.messages.empty());
}

TEST_F(ElementButtons, ASymbolLongerThanASlotTakesIsRefused) {
  QTemporaryDir dir;
  // The unnamed stream closes at the end of this statement, so the file is complete before the
  // table reads it.
  std::ofstream(fs::path(dir.path().toStdString()) / "elements.txt")
      << "; table\n; columns\n; ruler\n12 [12]Carbon 12.000000 98.9 4\n";
  SetElementFolder(dir.path().toStdString());
  PressButton(0, [](ELEMENT_DISPLAY& t) { ChooseSymbol(t, "[12]Carbon"); });
  EXPECT_EQ(table_[0].symbol, "C");
  EXPECT_EQ(dlg_->ElementButton(0)->text(), "C");
  // Stops here if the count differs, since messages[0] is read next.
  ASSERT_EQ(ui_.messages.size(), 1u);
  EXPECT_NE(ui_.messages[0].text.indexOf("[12]Carbon"), -1);
}

}  // namespace
}  // namespace quorva
