/*
 * Opens ELEMENT_DISPLAY on the shipped element file and on made-up ones, and checks what it shows,
 * hands back and copies. A test sets the element folder, builds the dialog and calls InitDialog,
 * which fills the notes box and the list. The ui member takes the place of the user: it records
 * file requests and the clipboard text, and supplies the path in openPath as the answer. Several
 * expected values are read from the shipped file itself through the element file functions.
 */
#include <gtest/gtest.h>

#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "tests/support/scripted_ui.h"
#include "elements/element_file.h"
#include "elements/element_loader.h"
#include "elements/element_table_dialog.h"
#include "engine/profile.h"
#include "listctrl/list_ctrl.h"

namespace quorva {
namespace {

namespace fs = std::filesystem;

class ElementTable : public ::testing::Test {
 protected:
  // The element folder outlives a test, and the tests here change it, so it is saved and put back.
  void SetUp() override { savedFolder = ElementFolder(); }
  void TearDown() override { SetElementFolder(savedFolder); }

  static std::vector<ElementRecord> ShippedRecords() {
    std::ifstream in(QUORVA_ELEMENTS_FILE);
    return ReadElementRecords(in);
  }
  static std::vector<std::string> ShippedNotes() {
    std::ifstream in(QUORVA_ELEMENTS_FILE);
    return ReadElementNotes(in);
  }

  fs::path savedFolder;
  testing::ScriptedUi ui;
  MemoryProfileStore profile;
};

TEST_F(ElementTable, OpensWithTheNotesAndEveryRecordOfTheShippedFile) {
  SetElementFolder(fs::path(QUORVA_ELEMENTS_FILE).parent_path());
  ELEMENT_DISPLAY dialog(profile);
  dialog.InitDialog();
  EXPECT_EQ(dialog.windowTitle(), "Elemental composition and isotopic abundances");
  EXPECT_TRUE(ui.openRequests.empty());

  const std::vector<std::string> notes = ShippedNotes();
  ASSERT_EQ(dialog.m_NotesBox->count(), static_cast<int>(notes.size()));
  EXPECT_EQ(dialog.m_NotesBox->item(0)->text().toStdString(), notes[0]);

  ASSERT_EQ(dialog.m_List->ColumnCount(), 5);
  const char* titles[] = {"atomic weight", "symbol", "Exact mass", "%Relative Abundance",
                          "Valence"};
  for (int c = 0; c < 5; ++c) EXPECT_EQ(dialog.m_List->ColumnTitle(c), titles[c]);
  EXPECT_EQ(dialog.m_List->ColumnAlign(0), ColumnAlignment::Left);
  EXPECT_EQ(dialog.m_List->ColumnAlign(2), ColumnAlignment::Right);
  // The title's width with its trailing blanks, plus 30 percent. The multiplication comes first
  // because 13 / 10 alone would be 1 in integers: a width of 100 gives 130.
  EXPECT_EQ(dialog.m_List->ColumnWidth(2),
            dialog.m_List->StringWidth("Exact mass        ") * 13 / 10);

  ASSERT_EQ(dialog.m_List->RowCount(), ElementRecordCount);
  EXPECT_EQ(dialog.m_List->CellText(0, 1), "H");
  EXPECT_EQ(dialog.m_List->CellText(0, 2), " 1.007825");
}

TEST_F(ElementTable, OkHandsBackTheSelectedRowAsShownAfterSorting) {
  SetElementFolder(fs::path(QUORVA_ELEMENTS_FILE).parent_path());
  const std::vector<ElementRecord> records = ShippedRecords();
  // Taken from the file, not from the list, so the sort order of the dialog is checked against an
  // independent result. The file must hold at least one record for the result to be dereferenced.
  const ElementRecord heaviest = *std::max_element(
      records.begin(), records.end(),
      [](const ElementRecord& a, const ElementRecord& b) { return a.exactMass < b.exactMass; });

  ELEMENT_DISPLAY dialog(profile);
  dialog.InitDialog();
  dialog.m_List->OnHeaderItemClick(2);  // ascending
  dialog.m_List->OnHeaderItemClick(2);  // descending
  dialog.m_List->SelectRow(0);
  dialog.OnOK();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  // The dialog returns the texts as the list shows them, rounded to six decimals and padded, not
  // the numbers from the file.
  const auto texts = ElementRecordTexts(heaviest);
  EXPECT_EQ(dialog.m_strSymbol, heaviest.symbol);
  EXPECT_EQ(dialog.m_strExactMass, texts[kElementColumnExactMass]);
  EXPECT_EQ(dialog.m_strValence, texts[kElementColumnValence]);
}

TEST_F(ElementTable, OkWithoutASelectionHandsBackEmptyTexts) {
  SetElementFolder(fs::path(QUORVA_ELEMENTS_FILE).parent_path());
  ELEMENT_DISPLAY dialog(profile);
  dialog.InitDialog();
  dialog.OnOK();
  // The result is the same as with a row selected, so a caller has to look at the texts to learn
  // whether one was chosen.
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.m_strSymbol, "");
  EXPECT_EQ(dialog.m_strExactMass, "");
  EXPECT_EQ(dialog.m_strValence, "");
}

TEST_F(ElementTable, MissingFileAsksAndCancelGivesAnEmptyTable) {
  QTemporaryDir empty;
  SetElementFolder(empty.path().toStdString());
  ELEMENT_DISPLAY dialog(profile);
  dialog.InitDialog();
  // Exactly one request: the notes and the records are both missing, but only one of the two loads
  // asks.
  ASSERT_EQ(ui.openRequests.size(), 1u);
  EXPECT_EQ(ui.openRequests[0].filter, "find elements.txt (*.txt);;All Files (*.*)");
  EXPECT_EQ(ui.openRequests[0].initialName, "*.txt");
  EXPECT_EQ(dialog.m_NotesBox->count(), 0);
  EXPECT_EQ(dialog.m_List->RowCount(), 0);
  EXPECT_EQ(dialog.m_List->ColumnCount(), 5);
  dialog.OnOK();
  EXPECT_EQ(dialog.m_strSymbol, "");
}

TEST_F(ElementTable, AChosenFileFolderServesTheRestOfTheRun) {
  QTemporaryDir empty;
  QTemporaryDir other;
  // The copy keeps the name elements.txt, because the records are looked up under that name in the
  // chosen folder.
  const fs::path copy = fs::path(other.path().toStdString()) / "elements.txt";
  fs::copy_file(QUORVA_ELEMENTS_FILE, copy);
  SetElementFolder(empty.path().toStdString());
  ui.openPath = QString::fromStdString(copy.string());
  {
    // The block destroys the first dialog before the second is built, so what the second one finds
    // can only come from the run-wide folder.
    ELEMENT_DISPLAY dialog(profile);
    dialog.InitDialog();
    EXPECT_EQ(dialog.m_List->RowCount(), ElementRecordCount);
    EXPECT_GT(dialog.m_NotesBox->count(), 0);
  }
  ELEMENT_DISPLAY again(profile);
  again.InitDialog();
  EXPECT_EQ(ui.openRequests.size(), 1u) << "asked again";
  EXPECT_EQ(again.m_List->RowCount(), ElementRecordCount);
}

TEST_F(ElementTable, AFileOfNotesOpensWithTheNoteLimitAndItsRecords) {
  QTemporaryDir folder;
  SetElementFolder(folder.path().toStdString());
  {
    // The inner block closes the file, and so flushes it, before the dialog reads it.
    std::ofstream file(fs::path(folder.path().toStdString()) / "elements.txt", std::ios::binary);
    for (int i = 0; i < 300'000; ++i) file << "; a note line\n";
    file << "12 C 12 98.93 4\n";
  }
  ELEMENT_DISPLAY dialog(profile);
  dialog.InitDialog();
  // One row more than the limit, for the closing line that counts the notes left out. The last two
  // comment lines are dropped beforehand and are missing from that count.
  ASSERT_EQ(dialog.m_NotesBox->count(), static_cast<int>(kElementNoteLimit) + 1);
  EXPECT_EQ(dialog.m_NotesBox->item(0)->text(), "; a note line");
  EXPECT_EQ(dialog.m_NotesBox->item(static_cast<int>(kElementNoteLimit))->text().toStdString(),
            ElementNotesLeftOutText(300'000 - 2 - kElementNoteLimit));
  EXPECT_EQ(dialog.m_List->RowCount(), 1);
}

TEST_F(ElementTable, CopyPutsTheNotesAboveTheTable) {
  SetElementFolder(fs::path(QUORVA_ELEMENTS_FILE).parent_path());
  ELEMENT_DISPLAY dialog(profile);
  dialog.InitDialog();
  dialog.OnCopy();
  // If nothing was copied, the empty text makes the checks below fail instead of throwing.
  const std::string text = ui.clipboard.value_or("").toStdString();
  const std::vector<std::string> notes = ShippedNotes();
  // A reverse search that starts at position 0 can match only there, so this tests that the text
  // begins with the first note.
  EXPECT_EQ(text.rfind(notes[0] + "\n", 0), 0u);
  // A blank line separates the notes from the titles. A tab follows each cell, the last in a row
  // too, and the mass keeps its padding blank.
  EXPECT_NE(text.find("\n\natomic weight\tsymbol\tExact mass\t%Relative Abundance\tValence\t\n1\tH\t "
                      "1.007825\t99.988500\t1\t\n"),
            std::string::npos);
}

}  // namespace
}  // namespace quorva
