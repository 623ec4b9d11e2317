// The general list dialog: its layout and its four commands, headless, with
// the modal services replaced by a script.
#include "listctrl/general_list_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <string>
#include <vector>

#include "engine/profile.h"
#include "printing/print_setup_dialog.h"
#include "tests/support/scripted_ui.h"
#include "ui/ui_services.h"

namespace quorva {
namespace {

// A list dialog as a derived dialog makes one: notes, columns, rows.
class IsotopeDialog : public MyGeneralListCtrl {
 public:
  // Notes and rows are only stored here; they reach the controls when the dialog is initialised.
  IsotopeDialog(ProfileStore& profile, std::vector<std::string> notes,
                std::vector<std::vector<std::string>> rows)
      : MyGeneralListCtrl(profile), notes_(std::move(notes)), rows_(std::move(rows)) {}

  // Records the fill steps in the order they run, so a test can see a step that is missing,
  // repeated or out of place.
  std::vector<std::string> calls;
  int oks = 0;

 protected:
  // The base class goes first, then notes, columns and rows. The title is set here too, so it
  // reads "Dialog" until initialisation has run.
  bool OnInitDialog() override {
    MyGeneralListCtrl::OnInitDialog();
    setWindowTitle("Isotopes");
    FillNotes();
    SetupColumns();
    FillRows();
    return true;
  }
  void FillNotes() override {
    calls.push_back("notes");
    for (const auto& n : notes_) AddNote(n);
  }
  // Columns 0 and 2 are registered as integer and float columns after they are inserted; "symbol"
  // is registered as neither.
  void SetupColumns() override {
    calls.push_back("columns");
    m_List->InsertColumn(0, "atomic weight", 80, ColumnAlignment::Right);
    m_List->AddIntColumn(0);
    m_List->InsertColumn(1, "symbol", 60, ColumnAlignment::Right);
    m_List->InsertColumn(2, "Exact mass", 90, ColumnAlignment::Right);
    m_List->AddFloatColumn(2);
  }
  void FillRows() override {
    calls.push_back("rows");
    m_List->AppendRows(rows_);
  }
  // Counts before handing on to the base class, which lets a test tell OK from other ways of
  // closing.
  void OnOK() override {
    ++oks;
    MyGeneralListCtrl::OnOK();
  }

 private:
  std::vector<std::string> notes_;
  std::vector<std::vector<std::string>> rows_;
};

// The weights start as 12, 1, 79, which is neither ascending nor descending, so a sort in either
// direction shows. The blank before 1.007825 must come through in the output.
const std::vector<std::vector<std::string>> kRows = {
    {"12", "C", "12.000000"}, {"1", "H", " 1.007825"}, {"79", "Br", "78.918338"}};
const std::string kRule(49, '_');

// Each test gets its own fixture, so messages, clipboard, profile and folder start fresh, and
// QTemporaryDir removes the folder at the end.
class ListDialog : public ::testing::Test {
 protected:
  // The file is opened without text mode, so CR LF comes back unchanged. A file that cannot be
  // opened gives "<missing>", which differs from an empty one.
  std::string ReadFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return "<missing>";
    const QByteArray bytes = file.readAll();
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
  }
  // A clipboard that was never set reads as an empty string; otherwise each character becomes one
  // Latin-1 byte.
  std::string Clipboard() const { return ui.clipboard.value_or("").toLatin1().toStdString(); }

  testing::ScriptedUi ui;
  MemoryProfileStore profile;
  QTemporaryDir dir;
};

TEST_F(ListDialog, LayoutAndInitialisation) {
  IsotopeDialog dialog(profile, {"note"}, kRows);
  EXPECT_EQ(dialog.windowTitle(), "Dialog");
  // Construction alone fills nothing; the first show does, and the second must not repeat it.
  EXPECT_TRUE(dialog.calls.empty());
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  dialog.show();  // once only
  EXPECT_EQ(dialog.calls, (std::vector<std::string>{"notes", "columns", "rows"}));
  EXPECT_EQ(dialog.windowTitle(), "Isotopes");

  // The control ids are part of what is checked, and only OK, id 1, may be the default button.
  const struct {
    int id;
    const char* text;
  } buttons[] = {
      {1, "OK"}, {1128, "Print Setup"}, {1063, "Print"}, {1062, "Save As"}, {1002, "Copy"}};
  for (const auto& b : buttons) {
    auto* button = qobject_cast<QPushButton*>(dialog.Control(b.id));
    ASSERT_NE(button, nullptr) << b.id;
    EXPECT_EQ(button->text(), b.text);
    EXPECT_EQ(button->isDefault(), b.id == 1) << b.id;
  }
  EXPECT_EQ(dialog.findChildren<QPushButton*>().size(), 5);  // no Cancel
  EXPECT_EQ(dialog.Control(1067), dialog.m_NotesBox);
  EXPECT_EQ(dialog.Control(2029), dialog.m_List);
  // An id that no control has gives null.
  EXPECT_EQ(dialog.Control(1000), nullptr);

  // The arrangement of the layout: notes above the list, both as wide as
  // the dialog less the margins; OK at the right edge below, the other four
  // left to right in a row, each at least as wide as OK and as its text needs.
  const QRect notes = dialog.m_NotesBox->geometry(), list = dialog.m_List->geometry();
  EXPECT_EQ(notes.left(), list.left());
  EXPECT_EQ(notes.right(), list.right());
  // QRect::bottom() is the last row inside the rectangle, so the row below it is bottom() + 1.
  EXPECT_NEAR(notes.bottom() + 1, list.top(), 1);
  EXPECT_EQ(dialog.Control(1)->geometry().right(), list.right());
  // Holds the right edge of the button before. Each button must start beyond it, which proves both
  // the order and that none overlap.
  int x = 0;
  for (int id : {1128, 1063, 1062, 1002}) {
    const QRect r = dialog.Control(id)->geometry();
    EXPECT_GT(r.left(), x);
    EXPECT_GT(r.top(), list.bottom());
    EXPECT_GE(r.width(), dialog.Control(1)->width() - 1);  // edges rounded one by one
    EXPECT_GE(r.width(), dialog.Control(id)->sizeHint().width()) << id;
    EXPECT_NEAR(r.height(), dialog.Control(1)->height(), 1);
    x = r.right();
  }
  // As right() is the last column inside, the right margin is width - right - 1: a list from 10 to
  // 389 in a width of 400 leaves 10 on both sides.
  EXPECT_NEAR(dialog.width() - list.right() - 1, list.left(), 1);  // equal side margins
  EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());           // fixed frame

  // The engine prints this list with the notes in its page header.
  EXPECT_EQ(dialog.m_Printer.m_hListCtrl, dialog.m_List);
  // An assertion, because the next checks go through this pointer.
  ASSERT_NE(dialog.m_Printer.m_pHeaderListBox, nullptr);
  EXPECT_EQ(dialog.m_Printer.m_pHeaderListBox->LineCount(), 1);
  EXPECT_EQ(dialog.m_Printer.m_pHeaderListBox->Line(0), "note");
  EXPECT_EQ(dialog.m_List->selectionMode(), QAbstractItemView::SingleSelection);
}

TEST_F(ListDialog, CopyWithNotesDraggedColumnsAndSortedRows) {
  IsotopeDialog dialog(profile, {"Isotopes of the elements", ""}, kRows);
  // Initialises the dialog without showing it, which is enough for the commands.
  dialog.InitDialog();
  // Dragging changes only the visual order. The text keeps the columns as they were inserted, and
  // the 2 in the click below still means "Exact mass".
  dialog.m_List->horizontalHeader()->moveSection(2, 0);  // "Exact mass" dragged to the front
  dialog.m_List->OnHeaderItemClick(2);                   // by exact mass, ascending
  dialog.OnCopy();
  EXPECT_EQ(Clipboard(),
            "Isotopes of the elements\n\n\n"
            "atomic weight\tsymbol\tExact mass\t\n"
            "1\tH\t 1.007825\t\n"
            "12\tC\t12.000000\t\n"
            "79\tBr\t78.918338\t\n");
  EXPECT_TRUE(ui.messages.empty());
}

TEST_F(ListDialog, CopyWithoutNotesAndEmptyList) {
  IsotopeDialog withRows(profile, {}, {{"1", "H", "1.0"}});
  withRows.InitDialog();
  withRows.OnCopy();
  EXPECT_EQ(Clipboard(), "\natomic weight\tsymbol\tExact mass\t\n1\tH\t1.0\t\n");

  // With no rows the titles are still copied.
  IsotopeDialog empty(profile, {}, {});
  empty.InitDialog();
  empty.OnCopy();
  EXPECT_EQ(Clipboard(), "\natomic weight\tsymbol\tExact mass\t\n");

  ui.clipboardWorks = false;  // a clipboard that cannot be had: nothing said
  empty.OnCopy();
  EXPECT_TRUE(ui.messages.empty());
}

TEST_F(ListDialog, SaveAsChoosesTheSeparatorByExtension) {
  // The comma inside the last cell shows that cells are written without quotes, in the csv file as
  // well.
  IsotopeDialog dialog(profile, {"note one", "note two"}, {{"35", "Cl", "34.968853, 35"}});
  dialog.InitDialog();
  const std::string head = "\r\n" + kRule + "\r\nnote one\r\nnote two\r\n" + kRule + "\r\n";
  const struct {
    const char* name;
    std::string body;
  } cases[] = {
      {"list.csv", "atomic weight,symbol,Exact mass,\r\n35,Cl,34.968853, 35,\r\n"},
      {"list.txt",
       "atomic weight     symbol     Exact mass     \r\n35     Cl     34.968853, 35     \r\n"},
      {"list.CSV",
       "atomic weight     symbol     Exact mass     \r\n35     Cl     34.968853, 35     \r\n"},
      {"list",
       "atomic weight     symbol     Exact mass     \r\n35     Cl     34.968853, 35     \r\n"},
  };
  // One dialog is saved four times, with only the extension changing; the head is the same in each
  // file.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The path the scripted save dialog will answer with; it must be set before OnSaveAs.
    ui.savePath = dir.filePath(c.name);
    dialog.OnSaveAs();
    EXPECT_EQ(ReadFile(*ui.savePath), head + c.body);
  }
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_EQ(ui.saveRequests.back().initialName, "Listing");
  EXPECT_EQ(ui.saveRequests.back().defaultSuffix, "txt");
  EXPECT_TRUE(ui.saveRequests.back().confirmOverwrite);
  EXPECT_EQ(ui.saveRequests.back().filter,
            "Text files (*.txt);;Excel csv files (*.csv);;All Files (*.*)");
}

TEST_F(ListDialog, SaveAsEmptyListSortedRowsAndOverwrite) {
  IsotopeDialog empty(profile, {}, {});
  empty.InitDialog();
  ui.savePath = dir.filePath("empty.csv");
  empty.OnSaveAs();
  EXPECT_EQ(ReadFile(*ui.savePath),
            "\r\n" + kRule + "\r\n" + kRule + "\r\natomic weight,symbol,Exact mass,\r\n");

  // Saved over an existing, longer file: only the new listing remains.
  IsotopeDialog dialog(profile, {}, kRows);
  dialog.InitDialog();
  dialog.m_List->OnHeaderItemClick(0);  // first click on column 0: descending
  // The path still names empty.csv, so this listing replaces the one saved above. Had it been
  // appended, the rules would appear twice.
  dialog.OnSaveAs();
  EXPECT_EQ(ReadFile(*ui.savePath),
            "\r\n" + kRule + "\r\n" + kRule +
                "\r\natomic weight,symbol,Exact mass,\r\n79,Br,78.918338,\r\n12,C,12.000000,\r\n"
                "1,H, 1.007825,\r\n");
}

TEST_F(ListDialog, CancelledSaveWritesNothing) {
  IsotopeDialog dialog(profile, {}, kRows);
  dialog.InitDialog();
  // No path stands for a cancelled dialog. The single request below shows that the user was asked,
  // and the empty folder that nothing was created.
  ui.savePath.reset();
  dialog.OnSaveAs();
  EXPECT_EQ(ui.saveRequests.size(), 1u);
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

TEST_F(ListDialog, UnwritablePathIsReportedAndNothingWritten) {
  IsotopeDialog dialog(profile, {"n"}, kRows);
  dialog.InitDialog();
  const QString missingFolder = dir.filePath("no such folder/list.csv");
  ASSERT_TRUE(QDir(dir.path()).mkdir("a folder"));
  // Two ways to fail, a folder that does not exist and a path that is itself a folder, lead to the
  // same message.
  for (const QString& path : {missingFolder, dir.filePath("a folder")}) {
    SCOPED_TRACE(path.toStdString());
    // Cleared for each path, so the count of one holds both times.
    ui.messages.clear();
    ui.savePath = path;
    dialog.OnSaveAs();
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].caption, "File error");
    EXPECT_EQ(ui.messages[0].text, "Invalid drive or directory");
    EXPECT_EQ(ui.messages[0].icon, MessageIcon::Question);
  }
  EXPECT_FALSE(QFile::exists(missingFolder));
  EXPECT_TRUE(QDir(dir.filePath("a folder")).isEmpty());
  // Nothing but the folder made by the test is left, so a failed save leaves no partial file
  // behind.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
            QStringList{"a folder"});
}

TEST_F(ListDialog, FailedPrintIsReported) {
  IsotopeDialog dialog(profile, {}, kRows);
  dialog.InitDialog();
  // No answer is scripted for the print dialog. A cancelled print is reported in the same way as a
  // failed one.
  dialog.OnPrint();  // the print dialog is cancelled
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].caption, "Quorva");
  EXPECT_EQ(ui.messages[0].text, "Failed to Print List Control");
  EXPECT_EQ(ui.messages[0].icon, MessageIcon::None);
}

TEST_F(ListDialog, PrintSetupAppliesOnlyOnOk) {
  IsotopeDialog dialog(profile, {}, kRows);
  dialog.InitDialog();
  ASSERT_EQ(dialog.m_Printer.m_bResizeColumns, 0);  // engine default; the layout dialog's is 1

  // Must be called before OnPrintSetup, which blocks while the setup dialog is open. The zero
  // timer fires in that dialog's own event loop, finds it as the active modal widget and clicks
  // the button with the given id.
  const auto closeSetupWith = [](int button) {
    QTimer::singleShot(0, [button] {
      auto* setup = qobject_cast<PrintList_Setup*>(QApplication::activeModalWidget());
      ASSERT_NE(setup, nullptr);
      setup->Control(button)->click();
    });
  };
  closeSetupWith(2);  // Cancel
  dialog.OnPrintSetup();
  EXPECT_EQ(dialog.m_Printer.m_bResizeColumns, 0);
  closeSetupWith(1);  // OK
  dialog.OnPrintSetup();
  // The setup dialog comes up with 1, and OK carries that over to the printer, although nothing in
  // it was changed by hand.
  EXPECT_EQ(dialog.m_Printer.m_bResizeColumns, 1);
}

TEST_F(ListDialog, EnterIsOkAndEscapeCancels) {
  IsotopeDialog dialog(profile, {}, kRows);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  dialog.m_List->setFocus();
  // The key goes to the list, not to a button, so this shows that Enter reaches OK from there, and
  // just once.
  QTest::keyClick(dialog.m_List, Qt::Key_Return);
  EXPECT_EQ(dialog.oks, 1);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);

  // The first dialog has been accepted by now, so Escape is tried on a new one; it must close
  // without passing through OnOK.
  IsotopeDialog other(profile, {}, kRows);
  other.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
  QTest::keyClick(&other, Qt::Key_Escape);
  EXPECT_EQ(other.oks, 0);
  EXPECT_FALSE(other.isVisible());
  EXPECT_EQ(other.result(), QDialog::Rejected);
}

}  // namespace
}  // namespace quorva
