// The batch window, opened from the main window and driven through its
// widgets, headless: reading a list, the settings it shows, a run on worker
// threads, Stop, ion types, and the results' list dialog with Copy, Save As
// and Print.
#include "app/batch_window.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/quorva_dlg.h"
#include "elements/element_loader.h"
#include "engine/profile.h"
#include "engine/report.h"
#include "engine/search.h"
#include "listctrl/list_ctrl.h"
#include "tests/support/scripted_ui.h"
#include "tests/support/start_folder.h"

namespace quorva {
namespace {

using testing::ScriptedUi;

// Gives the text as one byte per character so that it compares with plain string literals.
// Characters outside Latin-1 do not survive the conversion, so it suits only text that stays
// within it.
std::string Latin1(const QString& text) {
  return text.toLatin1().toStdString();
}

namespace fs = std::filesystem;

// Gives each test a shown main window with the built-in slot table, an in-memory settings store
// and scripted answers to the dialogs. The element folder is shared state outside the fixture, so
// it is saved and put back around every test.
class BatchWindowTest : public ::testing::Test {
 protected:
  // Prepares the folders and the table before the dialog is made. If the last assertion fails, the
  // test body is skipped but TearDown still runs.
  void SetUp() override {
    // The shipped tables in the folder the program starts in, for ion types.
    start_.emplace("quorva-batch-window", std::initializer_list<fs::path>{QUORVA_IONS_FILE});
    // Read before the next line replaces it, as TearDown has no other source for the old folder.
    savedElements_ = ElementFolder();
    SetElementFolder(fs::path(QUORVA_ELEMENTS_FILE).parent_path());
    table_ = BuiltInSlotTable();
    dlg_ = std::make_unique<CQuorvaDlg>(profile_, table_);
    dlg_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg_.get()));
  }

  // Undoes SetUp in reverse: the main window goes first, while the element folder and the start
  // folder it was made with are still in place.
  void TearDown() override {
    dlg_.reset();
    SetElementFolder(savedElements_);
    start_.reset();
  }

  // Finds an input of the main window by its object name. A name that does not exist gives null,
  // and the callers use the result unchecked, so renaming a widget means changing the names here
  // too.
  QLineEdit* Field(const char* name) { return dlg_->findChild<QLineEdit*>(name); }

  // Opens the batch window through the main window's action rather than by constructing it, so the
  // action's connection is tested as well. Tests that need certain settings from the start fill
  // the main window's fields before calling this.
  BatchWindow* OpenBatch() {
    auto* action = dlg_->findChild<QAction*>("batchAction");
    EXPECT_NE(action, nullptr);
    action->trigger();
    BatchWindow* batch = dlg_->Batch();
    EXPECT_NE(batch, nullptr);
    EXPECT_TRUE(batch->isVisible());
    return batch;
  }

  // Finds a widget below parent, at any depth, by both type and object name. A miss is reported
  // with the name looked for and gives null.
  template <class T>
  static T* Get(QWidget* parent, const char* name) {
    T* widget = parent->findChild<T*>(name);
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }

  // Copies the results' cells as text, row by row, so that they can still be compared after a
  // later run has replaced the results. Without a results dialog it gives no rows, which callers
  // that index into the result must rule out first. Without ion types the seven columns are name,
  // mass, formula, RDB, calculated mass, deviation and ppm; with them, an ion column follows the
  // mass and the last one is the deviation.
  static std::vector<std::vector<std::string>> ResultRows(BatchWindow* batch) {
    std::vector<std::vector<std::string>> rows;
    BatchResultsDialog* results = batch->ResultsDialog();
    if (!results) return rows;
    results->InitDialog();
    for (int r = 0; r < results->m_List->RowCount(); ++r) {
      std::vector<std::string> row;
      for (int c = 0; c < results->m_List->ColumnCount(); ++c) {
        row.push_back(results->m_List->CellText(r, c));
      }
      rows.push_back(row);
    }
    return rows;
  }

  // Answers the open, save and print dialogs from openPath, savePath and printPdfPath, and records
  // the clipboard and the messages shown. An answer has to be set before the call that asks for
  // it.
  ScriptedUi ui_;
  // Starts empty and lives in memory, so a test can tell from empty() whether anything was stored.
  MemoryProfileStore profile_;
  ElementSlotTable table_;
  std::unique_ptr<CQuorvaDlg> dlg_;
  // Optional so that the folder can be made in SetUp and given up in TearDown at a fixed point,
  // after the main window is gone.
  std::optional<testing::StartFolder> start_;
  fs::path savedElements_;
};

// Runs 30 masses as a batch, then searches each one alone in the main window and compares the rows
// cell by cell. The single searches serve as the reference, so no expected formulas are written
// down here.
TEST_F(BatchWindowTest, RunsThePastedListWithTheMainWindowsSettingsAsSingleSearchesWould) {
  Field("toleranceEdit")->setText("5");
  Field("minRdbEdit")->setText("0");
  // Taken after the two fields are set and before the batch window opens, so any later difference
  // in the texts would come from the batch.
  const StoredSearchSettings storedBefore = dlg_->Settings();
  BatchWindow* batch = OpenBatch();

  std::string list = "name\tmz\tz\n";
  std::vector<std::string> masses;
  for (int i = 0; i < 30; ++i) {
    // Cuts the six decimals of to_string to four: 109.137000 becomes 109.1370. Every mass here has
    // three digits before the point, so eight characters always fit, and the same text goes into
    // the list and later into the mass field.
    masses.push_back(std::to_string(100.0 + 9.137 * i).substr(0, 8));
    // Only p4 states a charge. The others leave the column blank and so take the main window's
    // charge, which is 0 here.
    list += "p" + std::to_string(i) + "\t" + masses.back() + "\t" + (i == 4 ? "1" : "") + "\n";
  }
  list += "bad\t12,5\t\n";
  Get<QPlainTextEdit>(batch, "listEdit")->setPlainText(QString::fromLatin1(list));
  EXPECT_EQ(Latin1(Get<QLabel>(batch, "readLabel")->text()), "30 masses read, 1 line refused");
  auto* refused = Get<QListWidget>(batch, "refusedList");
  ASSERT_EQ(refused->count(), 1);
  EXPECT_EQ(Latin1(refused->item(0)->text()),
            "pasted list:32: the mass '12,5' is not a number (write the decimal point as '.', "
            "e.g. 12.5)");

  QTest::mouseClick(Get<QPushButton>(batch, "runButton"), Qt::LeftButton);
  ASSERT_TRUE(batch->WaitForRun(60000));
  // rfind with position 0 matches only at the start, so this tests a prefix and leaves the rest of
  // the status text open.
  EXPECT_EQ(Latin1(Get<QLabel>(batch, "statusLabel")->text()).rfind("Done: 30 of 30 masses", 0),
            0u);
  ASSERT_NE(batch->ResultsDialog(), nullptr);
  EXPECT_TRUE(batch->ResultsDialog()->isVisible());
  const std::vector<std::vector<std::string>> rows = ResultRows(batch);

  // The main window kept its texts, its list and its stored keys.
  EXPECT_EQ(dlg_->Settings().texts, storedBefore.texts);
  // Has to be checked before the loop below, since OnCalculate fills this very list.
  EXPECT_EQ(dlg_->ResultList()->RowCount(), 0);
  EXPECT_TRUE(profile_.empty());

  // Each mass's rows are what "Calculate" shows for it, in the list's order.
  size_t at = 0;
  // One position, at, runs through the batch rows while the single searches are repeated in list
  // order. A missing row trips the bound check, and a surplus one the comparison after the loop.
  for (int i = 0; i < 30; ++i) {
    Field("massEdit")->setText(QString::fromStdString(masses[static_cast<size_t>(i)]));
    Field("chargeEdit")->setText(i == 4 ? "1" : "0");
    dlg_->OnCalculate();
    dlg_->WaitForSearchEnd();
    const std::vector<ResultRow> single = dlg_->DisplayedRows();
    for (const ResultRow& s : single) {
      ASSERT_LT(at, rows.size());
      const std::vector<std::string>& b = rows[at++];
      EXPECT_EQ(b[0], "p" + std::to_string(i));
      EXPECT_EQ(b[1], masses[static_cast<size_t>(i)]);
      // Columns 2 to 5 of a batch row are the four cells of a main window row; the batch puts name
      // and mass before them and ppm after.
      EXPECT_EQ((ResultRow{b[2], b[3], b[4], b[5]}), s);
      // A mass without matches still takes one row. Its calculated mass is blank, and std::stod
      // would throw on that, so this case is split off first.
      if (s[0] == kNoMatchesText) {
        EXPECT_EQ(b[6], "");
      } else {
        // ppm against the calculated mass.
        const double calc = std::stod(s[2]);
        // The margin of 0.01 is needed because the calculated mass is read back from its rounded
        // text, and the ppm cell is itself rounded to two decimals.
        EXPECT_NEAR(std::stod(b[6]),
                    (std::stod(masses[static_cast<size_t>(i)]) - calc) / calc * 1e6, 0.01);
      }
    }
  }
  EXPECT_EQ(at, rows.size());

  const std::vector<std::string> notes = [&] {
    std::vector<std::string> n;
    const HeaderLineSource& source = batch->ResultsDialog()->Notes();
    for (int i = 0; i < source.LineCount(); ++i) n.push_back(source.Line(i));
    return n;
  }();
  // Compares the notes whole, so their order counts too: the list's summary, then the settings,
  // then the refused lines.
  EXPECT_EQ(notes, (std::vector<std::string>{
                       "Peak list pasted list: 30 masses, 1 line refused",
                       "Possible Composition\t\tC:0-30 \tH:0-50 \tN:0-5 \tO:0-10 \t",
                       "Tolerance (mmu)\t\t5.0", "Charge\t\t+0.0", "RDB min\t\t0.0",
                       "Refused pasted list:32: the mass '12,5' is not a number (write the "
                       "decimal point as '.', e.g. 12.5)"}));
}

TEST_F(BatchWindowTest, ResultsCopySaveAndPrintThroughTheListDialog) {
  BatchWindow* batch = OpenBatch();
  batch->SetListText("mass\n138.0552\n50.5\n", "peaks.csv");
  batch->OnRun();
  ASSERT_TRUE(batch->WaitForRun(60000));
  BatchResultsDialog* results = batch->ResultsDialog();
  ASSERT_NE(results, nullptr);
  const std::vector<std::vector<std::string>> rows = ResultRows(batch);
  ASSERT_EQ(rows.size(), 8u);
  // The deviation is measured minus calculated: 138.0552 - 138.062714 = -0.007514, or -7.514 mmu.
  // Divided by the calculated mass that is about -54.43 ppm; the rounded cells alone would give
  // -54.42, so the ppm value rests on more digits than are shown.
  EXPECT_EQ(rows[0], (std::vector<std::string>{"2", "138.0552", "CH8N5O3", "0.5", "138.062714",
                                               "-7.514", "-54.43"}));
  EXPECT_EQ(rows[7], (std::vector<std::string>{"3", "50.5", "No matches", "", "", "", ""}));

  results->OnCopy();
  ASSERT_TRUE(ui_.clipboard.has_value());
  const std::string copied = Latin1(*ui_.clipboard);
  EXPECT_NE(copied.find("Peak list peaks.csv: 2 masses, 0 lines refused"), std::string::npos);
  EXPECT_NE(copied.find("2\t138.0552\tCH8N5O3\t0.5\t138.062714\t-7.514\t-54.43"), std::string::npos)
      << copied;

  QTemporaryDir dir;
  // The path lies in a temporary folder that is deleted when the test ends, so the file has to be
  // read back before then.
  ui_.savePath = dir.filePath("batch.csv");
  results->OnSaveAs();
  QFile saved(*ui_.savePath);
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  const std::string csv = saved.readAll().toStdString();
  // The same cells that Copy separates with tabs are separated with commas in the saved file.
  EXPECT_NE(csv.find("3,50.5,No matches"), std::string::npos) << csv;

  ui_.printPdfPath = dir.filePath("batch.pdf");
  results->OnPrint();
  // Covers Copy, Save As and Print together: none of them may have shown a message.
  EXPECT_TRUE(ui_.messages.empty());
  EXPECT_GT(QFile(*ui_.printPdfPath).size(), 0);
}

// Stops a run that is under way and checks the state of the buttons, the status text, the notes
// and the rows that remain. The search must be slow enough that it is still going when Stop is
// clicked.
TEST_F(BatchWindowTest, StopEndsARunEarlyAndKeepsWhatWasFound) {
  // Wide ranges and a wide window make a long run.
  Field("toleranceEdit")->setText("20");
  Field("minRdbEdit")->setText("-1000");
  // Raises the upper limit of several element slots. The fields are found by name, with the slot's
  // number in place of %1.
  for (int slot : {0, 2, 4, 6, 10, 11}) {
    dlg_->findChild<QLineEdit*>(QStringLiteral("maxEdit%1").arg(slot))->setText("10000");
  }
  BatchWindow* batch = OpenBatch();
  // A single job keeps the run long and lets the masses be worked through from the top of the
  // list.
  batch->SetJobs(1);
  std::string list;
  for (int i = 0; i < 20000; ++i) list += std::to_string(300.0 + 0.01 * i) + "\n";
  batch->SetListText(list, "many.txt");
  batch->OnRun();
  // Holds only because OnRun returns while the search goes on in the background.
  EXPECT_TRUE(batch->IsRunning());
  EXPECT_FALSE(Get<QPushButton>(batch, "runButton")->isEnabled());
  EXPECT_TRUE(Get<QPushButton>(batch, "stopButton")->isEnabled());
  // Stop once the first results are in.
  auto* progress = Get<QProgressBar>(batch, "progressBar");
  // qWait keeps the event loop turning, so that the progress bar can be updated while the test
  // waits; a plain sleep would block that. The loop ends at the first progress or after 60
  // seconds, and the assertion after it tells the two apart.
  for (QDeadlineTimer wait(60000); progress->value() == 0 && !wait.hasExpired();) QTest::qWait(10);
  ASSERT_GT(progress->value(), 0);
  QTest::mouseClick(Get<QPushButton>(batch, "stopButton"), Qt::LeftButton);
  ASSERT_TRUE(batch->WaitForRun(30000));
  const std::string status = Latin1(Get<QLabel>(batch, "statusLabel")->text());
  EXPECT_EQ(status.rfind("Stopped: ", 0), 0u) << status;
  ASSERT_NE(batch->ResultsDialog(), nullptr);
  const std::vector<std::vector<std::string>> rows = ResultRows(batch);
  // Has to be fatal, because rows[0] is read below.
  ASSERT_FALSE(rows.empty());
  const HeaderLineSource& notes = batch->ResultsDialog()->Notes();
  // The note about stopping is the last one, after the summary and the settings.
  EXPECT_EQ(notes.Line(notes.LineCount() - 1).rfind("Stopped after ", 0), 0u);
  // The masses that were searched are the list's first ones, whole.
  EXPECT_EQ(rows[0][0], "1");
  EXPECT_TRUE(Get<QPushButton>(batch, "runButton")->isEnabled());
}

TEST_F(BatchWindowTest, OpensPeakListFilesAndSaysWhenOneCannotBeRead) {
  BatchWindow* batch = OpenBatch();
  QTemporaryDir dir;
  const QString path = dir.filePath("peaks.csv");
  {
    // The inner block closes the file, which writes out its buffered text before the window opens
    // it by path.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("id,m/z\nA,138.0552\nB,x\n");
  }
  ui_.openPath = path;
  QTest::mouseClick(Get<QPushButton>(batch, "openButton"), Qt::LeftButton);
  // The line "B,x" is refused by itself; the good mass on the line before it is kept.
  EXPECT_EQ(Latin1(Get<QLabel>(batch, "readLabel")->text()), "1 mass read, 1 line refused");
  EXPECT_EQ(Latin1(Get<QListWidget>(batch, "refusedList")->item(0)->text()),
            path.toStdString() +
                ":3: the mass 'x' is not a number (write it as a decimal number, e.g. 123.4567)");

  ui_.openPath = dir.filePath("missing.csv");
  batch->OnOpenFile();
  // Exactly one message also shows that opening the first file, with its refused line, raised
  // none.
  ASSERT_EQ(ui_.messages.size(), 1u);
  EXPECT_NE(Latin1(ui_.messages[0].text).find("could not be read"), std::string::npos);
  // A file that cannot be read leaves the earlier list and its counts in place.
  EXPECT_EQ(Latin1(Get<QLabel>(batch, "readLabel")->text()), "1 mass read, 1 line refused");

  // An empty list cannot be run.
  batch->SetListText("", "empty");
  EXPECT_FALSE(Get<QPushButton>(batch, "runButton")->isEnabled());
}

TEST_F(BatchWindowTest, ShowsWhereTheListCameFromWhatItRefusedAndTheSettingsRunTakes) {
  Field("toleranceEdit")->setText("5");
  BatchWindow* batch = OpenBatch();
  // Looks up the label and reads it anew at each call, so the later checks see the text as it is
  // then.
  auto settings = [&] { return Latin1(Get<QLabel>(batch, "settingsLabel")->text()); };
  EXPECT_NE(settings().find("main window's settings"), std::string::npos) << settings();
  EXPECT_NE(settings().find("Tolerance 5.0 mmu, charge +0.0, RDB min -0.5, ion types: none"),
            std::string::npos)
      << settings();
  EXPECT_NE(settings().find("C:0-30 H:0-50 N:0-5 O:0-10"), std::string::npos) << settings();
  // Changed in the main window: shown when the batch window is active again.
  Field("toleranceEdit")->setText("2");
  Field("maxEdit0")->setText("12");
  // Called directly, so the test does not depend on the window system making the batch window
  // active.
  batch->ShowSettings();
  EXPECT_NE(settings().find("Tolerance 2.0 mmu"), std::string::npos) << settings();
  // The space after the 12 is part of the check: without it, a range such as C:0-120 would match
  // as well.
  EXPECT_NE(settings().find("C:0-12 "), std::string::npos) << settings();

  EXPECT_EQ(Latin1(Get<QLabel>(batch, "sourceLabel")->text()), "Peak list: pasted");
  EXPECT_EQ(Latin1(Get<QLabel>(batch, "refusedLabel")->text()), "Refused lines: none");
  batch->SetListText("mass\n138.0552\nx\n", "/data/run 7/peaks.csv");
  EXPECT_EQ(Latin1(Get<QLabel>(batch, "sourceLabel")->text()), "Peak list: /data/run 7/peaks.csv");
  EXPECT_EQ(Latin1(Get<QLabel>(batch, "refusedLabel")->text()), "Refused lines (not searched):");
  EXPECT_EQ(Get<QLabel>(batch, "refusedLabel")->buddy(), Get<QListWidget>(batch, "refusedList"));
  // Typing into the list makes it a pasted one.
  Get<QPlainTextEdit>(batch, "listEdit")->appendPlainText("180.0634");
  EXPECT_EQ(Latin1(Get<QLabel>(batch, "sourceLabel")->text()), "Peak list: pasted");
}

// Checks the layout by measuring texts in the widgets' own fonts, so it holds whichever font the
// platform picks. The low RDB limit and the wide tolerance let long negative RDB values appear.
TEST_F(BatchWindowTest, TheResultsDialogGrowsAndShowsEveryTitleNumberAndNoteWhole) {
  Field("minRdbEdit")->setText("-20");
  Field("toleranceEdit")->setText("50");
  BatchWindow* batch = OpenBatch();
  batch->SetListText("mass\n300.1\n", "peaks.csv");
  batch->OnRun();
  ASSERT_TRUE(batch->WaitForRun(60000));
  BatchResultsDialog* results = batch->ResultsDialog();
  ASSERT_NE(results, nullptr);
  // Lets pending layout events run, so that the widths measured below are the final ones. The same
  // is needed again after the resize.
  QCoreApplication::processEvents();
  MyListCtrl* list = results->m_List;
  ASSERT_EQ(list->ColumnCount(), 7);

  // Resizable, at least the list dialogs' size; the list and the notes take the room.
  EXPECT_GT(results->maximumWidth(), results->minimumWidth());
  const int before = list->width();
  results->resize(results->width() + 200, results->height() + 100);
  QCoreApplication::processEvents();
  // The list takes up the whole of the added width, not just a share of it.
  EXPECT_EQ(list->width(), before + 200);
  EXPECT_EQ(results->m_NotesBox->width(), list->width());
  EXPECT_GT(results->Control(MyGeneralListCtrl::kIdOk)->geometry().left(), list->width() / 2);

  // Every title and the widest number fit their column; numbers to the right.
  const QFontMetrics metrics = list->horizontalHeader()->fontMetrics();
  int widestRdb = 0;
  for (int r = 0; r < list->RowCount(); ++r) {
    widestRdb = std::max(widestRdb,
                         metrics.horizontalAdvance(QString::fromStdString(list->CellText(r, 3))));
  }
  // A fixed sample of a wide value, so the column's least width is tested even if the search finds
  // no RDB that long. The 8 pixels are room beside the text.
  EXPECT_GE(list->ColumnWidth(3), metrics.horizontalAdvance("-10.5") + 8);
  EXPECT_GE(list->ColumnWidth(3), widestRdb + 8);
  for (int c = 0; c < list->ColumnCount(); ++c) {
    const QString title = QString::fromStdString(list->ColumnTitle(c));
    EXPECT_GE(list->ColumnWidth(c), metrics.horizontalAdvance(title) + 8) << title.toStdString();
    // Mass, RDB, calculated mass, deviation and ppm count as numbers; name (0) and formula (2) are
    // text and stay left-aligned.
    const bool number = c == 1 || c >= 3;
    EXPECT_EQ(list->ColumnAlign(c), number ? ColumnAlignment::Right : ColumnAlignment::Left) << c;
  }
  // The whole "Possible Composition" line is within the notes box's width.
  const QListWidget* notes = results->m_NotesBox;
  // Item 0 is the list's summary, so the composition is item 1. For measuring, each tab is counted
  // as four spaces.
  QString composition = notes->item(1)->text();
  ASSERT_TRUE(composition.startsWith("Possible Composition"));
  composition.replace(QLatin1Char('\t'), QStringLiteral("    "));
  EXPECT_GE(notes->viewport()->width(), notes->fontMetrics().horizontalAdvance(composition));
}

// The notes on the settings ("Name\t\tvalue") show their values in one column
// on screen, while Copy gives the lines as they are; every button shows its
// text whole.
TEST_F(BatchWindowTest, TheResultsNotesAlignTheirValuesAndTheButtonsFitTheirTexts) {
  Get<QLineEdit>(dlg_.get(), "ionTypesEdit")->setText("[M+H]+,[M+Na]+");
  Get<QComboBox>(dlg_.get(), "toleranceUnitBox")->setCurrentIndex(1);  // ppm
  Field("toleranceEdit")->setText("5");
  BatchWindow* batch = OpenBatch();
  batch->SetListText("mass\n195.0877\n", "peaks.csv");
  batch->OnRun();
  ASSERT_TRUE(batch->WaitForRun(60000));
  BatchResultsDialog* results = batch->ResultsDialog();
  ASSERT_NE(results, nullptr);
  QCoreApplication::processEvents();
  QListWidget* notes = results->m_NotesBox;
  // The cast gives null if the notes box has another kind of delegate, and everything below
  // depends on this one.
  auto* delegate = qobject_cast<AlignedNotesDelegate*>(notes->itemDelegate());
  ASSERT_NE(delegate, nullptr);
  const QFontMetrics fm = notes->fontMetrics();
  std::set<std::string> names;
  for (int i = 0; i < notes->count(); ++i) {
    const QString note = notes->item(i)->text();
    const auto pieces = delegate->Pieces(note, fm);
    // Only a name and value pair, marked by two tabs, is split into pieces. Other notes, such as
    // the list's summary, must give none.
    if (!note.contains("\t\t")) {
      EXPECT_TRUE(pieces.empty()) << Latin1(note);
      continue;
    }
    ASSERT_GE(pieces.size(), 2u) << Latin1(note);
    names.insert(Latin1(pieces[0].text));
    EXPECT_LT(pieces[0].x + fm.horizontalAdvance(pieces[0].text), delegate->ValueX());
    EXPECT_EQ(pieces[1].x, delegate->ValueX()) << Latin1(note);
    for (size_t k = 1; k < pieces.size(); ++k) {
      // Pieces after the first value stand on tab stops counted from the value column, not from
      // the left edge. For the value itself the difference is 0.
      EXPECT_EQ((pieces[k].x - delegate->ValueX()) % AlignedNotesDelegate::kTabStep, 0);
      if (k > 1) {
        // Each further piece must start beyond the end of the one before it, so that long ranges
        // do not overlap.
        EXPECT_GT(pieces[k].x, pieces[k - 1].x + fm.horizontalAdvance(pieces[k - 1].text));
      }
    }
    // Drawn whole, in the notes box's width.
    QString drawn;
    for (const auto& piece : pieces) drawn += piece.text;
    QString plain = note;
    // The pieces put together must be the note without its tabs, so no text is lost in splitting.
    // remove() changes the string in place, hence the copy.
    EXPECT_EQ(drawn, plain.remove('\t')) << Latin1(note);
  }
  // Also proves that the loop met all five settings; had no note contained two tabs, its checks
  // would have passed without testing anything.
  EXPECT_EQ(names, (std::set<std::string>{"Possible Composition", "Tolerance (ppm)", "Charge",
                                          "RDB min", "Ion Types"}));
  EXPECT_GE(notes->viewport()->width(), notes->sizeHintForColumn(0));
  // What Copy gives is unchanged: the lines as they are, tabs and all.
  results->OnCopy();
  ASSERT_TRUE(ui_.clipboard.has_value());
  // The line breaks on both sides make this match a whole line, with both tabs still in it.
  EXPECT_NE(ui_.clipboard->indexOf("\nTolerance (ppm)\t\t5.0\n"), -1) << Latin1(*ui_.clipboard);
  EXPECT_NE(ui_.clipboard->indexOf("\nCharge\t\tof each ion type\n"), -1);

  QWidget* previous = nullptr;
  // The ids are in the order expected from left to right. Each button is compared with the one
  // before it, and after the loop previous is the Copy button, which must end before OK begins.
  for (const int id : {MyGeneralListCtrl::kIdPrintSetup, MyGeneralListCtrl::kIdPrint,
                       MyGeneralListCtrl::kIdSaveAs, MyGeneralListCtrl::kIdCopy}) {
    QWidget* button = results->Control(id);
    EXPECT_GE(button->width(), button->sizeHint().width()) << id;
    if (previous) {
      EXPECT_GT(button->x(), previous->geometry().right()) << id;
      EXPECT_EQ(button->y(), previous->y()) << id;
    }
    previous = button;
  }
  EXPECT_LT(previous->geometry().right(), results->Control(MyGeneralListCtrl::kIdOk)->x());
}

TEST_F(BatchWindowTest, TheMainWindowsIonTypesAndPpmRunAsCalculateWouldRunThem) {
  Get<QLineEdit>(dlg_.get(), "ionTypesEdit")->setText("[M+H]+,[M+Na]+");
  Get<QComboBox>(dlg_.get(), "toleranceUnitBox")->setCurrentIndex(1);  // ppm
  Field("toleranceEdit")->setText("5");
  BatchWindow* batch = OpenBatch();
  const std::string settings = Latin1(Get<QLabel>(batch, "settingsLabel")->text());
  EXPECT_NE(settings.find("Tolerance 5.0 ppm, charge of each ion type,"), std::string::npos)
      << settings;
  EXPECT_NE(settings.find("ion types: [M+H]+,[M+Na]+"), std::string::npos) << settings;
  // The first two are the same neutral mass, about 194.0804, as [M+H]+ (plus 1.0073) and as
  // [M+Na]+ (plus 22.9892). The third is there for a mass without matches.
  const std::vector<std::string> masses = {"195.0877", "217.0696", "50.5"};
  batch->SetListText("mz\n" + masses[0] + "\n" + masses[1] + "\n" + masses[2] + "\n", "ions.csv");
  batch->OnRun();
  ASSERT_TRUE(batch->WaitForRun(60000));
  const std::vector<std::vector<std::string>> rows = ResultRows(batch);
  ASSERT_EQ(batch->ResultsDialog()->m_List->ColumnTitle(2), "Ion");
  const HeaderLineSource& notes = batch->ResultsDialog()->Notes();
  EXPECT_EQ(notes.Line(2), "Tolerance (ppm)\t\t5.0");
  EXPECT_EQ(notes.Line(3), "Charge\t\tof each ion type");
  EXPECT_EQ(notes.Line(5), "Ion Types\t\t[M+H]+,[M+Na]+");

  // Each mass's rows are the main window's for it: ion type, formula, RDB, m/z, deviation.
  size_t at = 0;
  for (size_t i = 0; i < masses.size(); ++i) {
    Field("massEdit")->setText(QString::fromStdString(masses[i]));
    dlg_->OnCalculate();
    dlg_->WaitForSearchEnd();
    MyListCtrl* list = dlg_->ResultList();
    for (int r = 0; r < list->RowCount(); ++r) {
      ASSERT_LT(at, rows.size());
      const std::vector<std::string>& b = rows[at++];
      EXPECT_EQ(b[0], std::to_string(i + 2));
      EXPECT_EQ(b[1], masses[i]);
      const std::string formula = list->CellText(r, 0);
      // The main window shows the ion type in its last column, the batch before the formula. A row
      // without matches names no ion.
      EXPECT_EQ(b[2], formula == kNoMatchesText ? "" : list->CellText(r, 4));
      EXPECT_EQ((std::vector<std::string>{b[3], b[4], b[5], b[6]}),
                (std::vector<std::string>{formula, list->CellText(r, 1), list->CellText(r, 2),
                                          list->CellText(r, 3)}));
    }
  }
  EXPECT_EQ(at, rows.size());
  // Three masses without a single match would still give three rows, so only more than three
  // proves that formulas were found.
  EXPECT_GT(rows.size(), 3u);

  // A line's ion column takes the place of the chosen ion types; one naming
  // what the table lacks is refused, and listed.
  batch->SetListText("mz,adduct\n217.0696,[M+Na]+\n200.1,[M+Zz]+\n195.0877,\n", "own.csv");
  batch->OnRun();
  ASSERT_TRUE(batch->WaitForRun(60000));
  const std::vector<std::vector<std::string>> own = ResultRows(batch);
  std::map<std::string, std::set<std::string>> ions;
  // Collects the ion types found for each line, under the line's number as its name.
  for (const auto& row : own) ions[row[0]].insert(row[2]);
  EXPECT_EQ(ions["2"], (std::set<std::string>{"[M+Na]+"}));
  // A refused line gets no row at all, not even one saying that nothing matched. count() is used
  // because operator[] would add the missing key.
  EXPECT_EQ(ions.count("3"), 0u);
  std::set<std::string> chosen;  // what the chosen ion types gave this mass before
  for (const auto& row : rows) {
    if (row[1] == "195.0877") chosen.insert(row[2]);
  }
  EXPECT_EQ(ions["4"], chosen);
  const HeaderLineSource& ownNotes = batch->ResultsDialog()->Notes();
  EXPECT_EQ(ownNotes.Line(ownNotes.LineCount() - 1).rfind("Refused own.csv:3: the ion column: ", 0),
            0u)
      << ownNotes.Line(ownNotes.LineCount() - 1);
  const std::string status = Latin1(Get<QLabel>(batch, "statusLabel")->text());
  EXPECT_EQ(status.rfind("Done: 2 of 3 masses, ", 0), 0u) << status;
  EXPECT_NE(status.find(", 1 refused for the ion column"), std::string::npos) << status;

  // An ion type the table lacks: Run says so and runs nothing.
  Get<QLineEdit>(dlg_.get(), "ionTypesEdit")->setText("[M+Zz]+");
  batch->OnRun();
  EXPECT_FALSE(batch->IsRunning());
  // The only message of the whole test: the line refused for its ion column was reported in the
  // notes and the status, not in a message.
  ASSERT_EQ(ui_.messages.size(), 1u);
  EXPECT_NE(Latin1(ui_.messages[0].text).find("cannot be searched"), std::string::npos);
}

}  // namespace
}  // namespace quorva
