// The main window driven through its real widgets, headless.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <clocale>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/maker_site.h"
#include "app/quorva_dlg.h"
#include "elements/element_loader.h"
#include "engine/profile.h"
#include "engine/report.h"
#include "engine/search_session.h"
#include "engine/slots.h"
#include "listctrl/list_ctrl.h"
#include "printing/print_list_ctrl.h"
#include "printing/print_setup_dialog.h"
#include "tests/support/scripted_ui.h"

namespace quorva {
namespace {

using testing::ScriptedUi;

// The built-in settings' search, in the order found.
const std::vector<ResultRow> kDefaultRows = {
    {"CH8N5O3", "0.5", "138.062714", "-7.514"},   {"C2H8N3O4", "0.5", "138.051481", "3.719"},
    {"C3H10N2O4", "0.0", "138.064057", "-8.857"}, {"C4H10O5", "0.0", "138.052823", "2.377"},
    {"C5H6N4O", "5.0", "138.054161", "1.039"},    {"C7H8NO2", "4.5", "138.055504", "-0.304"},
    {"C11H6", "9.0", "138.046950", "8.250"},
};

const char* const kDefaultClipboard =
    "\n"
    "Possible Composition\t\tC:0-11 \tH:0-50 \tN:0-5 \tO:0-8 \t\n"
    "Tolerance (mmu)\t\t10.0\n"
    "Measured Mass \t\t138.05520\n"
    "Charge\t\t+0.0\n"
    "\n"
    "Formula:      \tRDB:\tMeasured Mass:\tTolerance:\n"
    "CH8N5O3\t0.5\t138.062714\t-7.514\n"
    "C2H8N3O4\t0.5\t138.051481\t3.719\n"
    "C3H10N2O4\t0.0\t138.064057\t-8.857\n"
    "C4H10O5\t0.0\t138.052823\t2.377\n"
    "C5H6N4O\t5.0\t138.054161\t1.039\n"
    "C7H8NO2\t4.5\t138.055504\t-0.304\n"
    "C11H6\t9.0\t138.046950\t8.250\n";

// Unlike the clipboard text, this form carries the parameters as typed ("138.0552", "0", "10") and
// not as formatted numbers. The spelling "Tolereance" is part of the expected bytes.
const char* const kDefaultCsv =
    "Elemental, Composition, Report\n"
    "Measured Mass,138.0552\n"
    "Charge,0\n"
    "Tolerance (mmu),10\n"
    "\n"
    "Formula,RDB,Calculated Mwt,Tolereance\n"
    "CH8N5O3,0.5,138.062714,-7.514\n"
    "C2H8N3O4,0.5,138.051481,3.719\n"
    "C3H10N2O4,0.0,138.064057,-8.857\n"
    "C4H10O5,0.0,138.052823,2.377\n"
    "C5H6N4O,5.0,138.054161,1.039\n"
    "C7H8NO2,4.5,138.055504,-0.304\n"
    "C11H6,9.0,138.046950,8.250\n";

// The text form has no parameter lines at all. The short formula C11H6 is followed by two tabs and
// the longer ones by one, which keeps the RDB column aligned.
const char* const kDefaultTextReport =
    "Elemental Composition Report\n"
    "Formula\tRDB \tCalculated Mwt\tTolereance\n"
    "---------------------------------------------\n"
    "CH8N5O3\t0.5\t138.062714\t\t-7.514\n"
    "C2H8N3O4\t0.5\t138.051481\t\t3.719\n"
    "C3H10N2O4\t0.0\t138.064057\t\t-8.857\n"
    "C4H10O5\t0.0\t138.052823\t\t2.377\n"
    "C5H6N4O\t5.0\t138.054161\t\t1.039\n"
    "C7H8NO2\t4.5\t138.055504\t\t-0.304\n"
    "C11H6\t\t9.0\t138.046950\t\t8.250\n";

// Gives one byte per character, so the result compares directly with the narrow literals. It suits
// the plain ASCII texts expected here.
std::string Latin1(const QString& text) {
  return text.toLatin1().toStdString();
}

// Reads without text mode, so line ends are compared byte for byte. The marker returned on failure
// equals no expected report, so an unreadable file shows up as a failed comparison.
std::string ReadFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return "<unreadable>";
  return file.readAll().toStdString();
}

// Needs the pdftotext program on the search path; "-" sends its text to standard output. A program
// that is absent, fails or takes over 30 seconds gives an empty string, which callers must check
// before they look for words in it.
QString PdfText(const QString& path) {
  QProcess pdftotext;
  pdftotext.start("pdftotext", {path, "-"});
  if (!pdftotext.waitForFinished(30000) || pdftotext.exitCode() != 0) return {};
  return QString::fromLatin1(pdftotext.readAllStandardOutput());
}

// Replaces whatever the file held. The file is closed when the local object goes away on return,
// so its bytes are on disk before the caller's next step.
bool WriteFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Runs trigger, which is expected to open a modal dialog; inspect sees that
// dialog, which is then rejected unless inspect closed it. Returns whether a modal dialog appeared.
bool WithModalDialog(const std::function<void()>& trigger,
                     const std::function<void(QDialog*)>& inspect) {
  // A modal dialog runs its own event loop inside trigger, so code after trigger would come too
  // late to touch it. The timer fires within that loop instead, which means inspect runs while
  // trigger is still on the stack. A dialog that appears only after trigger has returned is not
  // seen.
  bool seen = false;
  QTimer poll;
  poll.setInterval(5);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!modal) return;
    seen = true;
    // Stopped before inspect runs: a click made in there can process events, and another tick
    // would call inspect a second time for the same dialog.
    poll.stop();
    inspect(modal);
    // Without this a dialog that inspect leaves open would keep trigger from returning, and the
    // test would hang. One that inspect closed is already hidden and keeps its own result.
    if (modal->isVisible()) modal->reject();
  });
  poll.start();
  trigger();
  poll.stop();
  return seen;
}

// Gives each test an open main window over an empty in-memory profile and scripted prompts. Tests
// type into fields, press buttons by object name and then read the list, the labels, the profile
// or what ui_ recorded.
class MainDialogTest : public ::testing::Test {
 protected:
  void SetUp() override { Open(); }

  // Replaces the window as a restart of the program would: the slot table goes back to its
  // built-in values, while profile_ is kept, so the new window reads what a test or an earlier
  // window stored there.
  void Open() {
    // The old window goes first, so it is gone before the table it was built with is overwritten.
    dlg_.reset();
    table_ = BuiltInSlotTable();
    dlg_ = std::make_unique<CQuorvaDlg>(profile_, table_);
    dlg_->show();
    // A fatal assertion here leaves only Open. After SetUp the framework then skips the test body,
    // but a test that calls Open itself would carry on.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg_.get()));
  }

  // Searches the window's whole child tree by object name and type. A miss is recorded as a
  // failure with the name, yet null is still returned, so names passed to the helpers below must
  // exist.
  template <class T>
  T* Get(const QString& name) {
    T* widget = dlg_->findChild<T*>(name);
    EXPECT_NE(widget, nullptr) << name.toStdString();
    return widget;
  }
  QLineEdit* Field(const QString& name) { return Get<QLineEdit>(name); }
  // A click on "Calculate" waits for the search it starts to end.
  void Click(const QString& buttonName) {
    // For a button that opens a modal dialog this call returns only once the dialog is closed, so
    // such clicks go through WithModalDialog.
    QTest::mouseClick(Get<QPushButton>(buttonName), Qt::LeftButton);
    // Tests read the rows and counts directly after Click, so the search must have ended by then.
    if (buttonName == "calculateButton") dlg_->WaitForSearchEnd();
  }
  std::string LabelText(const QString& name) { return Latin1(Get<QLabel>(name)->text()); }
  MyListCtrl* List() { return dlg_->ResultList(); }

  // Reads the cells in display order, so the result changes after a sort. A cell without text
  // comes back as an empty string.
  std::vector<ResultRow> Rows() {
    std::vector<ResultRow> rows;
    for (int r = 0; r < List()->RowCount(); ++r) {
      rows.push_back({List()->CellText(r, 0), List()->CellText(r, 1), List()->CellText(r, 2),
                      List()->CellText(r, 3)});
    }
    return rows;
  }
  // Takes a column from 0 to 3: formula, RDB, calculated mass, deviation.
  std::vector<std::string> Column(int column) {
    std::vector<std::string> texts;
    for (const ResultRow& row : Rows()) texts.push_back(row[static_cast<size_t>(column)]);
    return texts;
  }

  // Clicks the middle of the section, away from its edges, where a press would start a resize. The
  // event goes to the viewport because that is the widget of a header view that receives the
  // mouse.
  void ClickHeader(int column) {
    QHeaderView* header = List()->horizontalHeader();
    const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                    header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
  }

  // Here row counts from 0 in display order, so after a sort it is not the order found. The row
  // has to exist and be scrolled into view, or its rectangle has no usable centre.
  void DoubleClickRow(int row) {
    const QRect cell = List()->visualRect(List()->model()->index(row, 0));
    QTest::mouseDClick(List()->viewport(), Qt::LeftButton, {}, cell.center());
  }

  // Stands in for the prompts: savePath and printPdfPath are the answers given, and an unset path
  // acts as Cancel. Messages, save requests and the copied text pile up here through a whole test,
  // also across Open.
  ScriptedUi ui_;
  // The window writes its settings into this object, so tests check storing by reading it
  // afterwards.
  MemoryProfileStore profile_;
  ElementSlotTable table_;
  // Declared last so that it is destroyed first, while the profile and the table it was given
  // still exist.
  std::unique_ptr<CQuorvaDlg> dlg_;
};

TEST_F(MainDialogTest, FirstStartShowsBuiltInTextsSymbolsAndColumns) {
  EXPECT_EQ(dlg_->windowTitle(), "Quorva 2020");
  EXPECT_FALSE(dlg_->windowIcon().isNull());
  EXPECT_EQ(Field("massEdit")->text(), "138.0552");
  EXPECT_EQ(Field("toleranceEdit")->text(), "10");
  EXPECT_EQ(Field("chargeEdit")->text(), "0");
  EXPECT_EQ(Field("minRdbEdit")->text(), "-0.5");

  // The position in this array is the slot number used in the widget names: minEdit2 belongs to H,
  // maxEdit4 to N, maxEdit6 to O, maxEdit12 to Cl and maxEdit13 to Br.
  const char* symbols[kSlotCount] = {"C", "[13]C", "H",  "D", "N", "[15]N", "O",
                                     "F", "Na",    "Si", "P", "S", "Cl",    "Br"};
  const char* maxima[kSlotCount] = {"30", "0", "50", "0", "5", "0", "10",
                                    "0",  "0", "0",  "0", "0", "0", "0"};
  for (int slot = 0; slot < kSlotCount; ++slot) {
    SCOPED_TRACE(slot);
    EXPECT_EQ(Get<QPushButton>(QStringLiteral("elementButton%1").arg(slot))->text(), symbols[slot]);
    EXPECT_EQ(Field(QStringLiteral("minEdit%1").arg(slot))->text(), "0");
    EXPECT_EQ(Field(QStringLiteral("maxEdit%1").arg(slot))->text(), maxima[slot]);
  }

  ASSERT_EQ(List()->ColumnCount(), 4);
  const char* titles[] = {"Formula:  ", "RDB", "Calc Mass", "Deviation mmu"};
  for (int c = 0; c < 4; ++c) EXPECT_EQ(List()->ColumnTitle(c), titles[c]);
  // Multiplying before dividing matters in whole numbers: a text 105 pixels wide gives 1575 / 10 =
  // 157, whereas 15 / 10 taken first would be 1 and lose the extra half.
  EXPECT_EQ(List()->ColumnWidth(0), List()->StringWidth("123456789909900") * 15 / 10);
  EXPECT_EQ(List()->ColumnWidth(3), List()->StringWidth("1234567890") * 15 / 10);
  EXPECT_EQ(List()->RowCount(), 0);
  EXPECT_EQ(LabelText("searchedLabel"), "0");
  EXPECT_EQ(LabelText("hitsLabel"), "0");
  for (const char* name : {"calculateButton", "helpButton", "saveAsButton", "printButton",
                           "printSetupButton", "copyButton", "exitButton"}) {
    EXPECT_NE(dlg_->findChild<QPushButton*>(name), nullptr) << name;
  }
  // The default button is the one a dialog presses on Enter.
  EXPECT_TRUE(Get<QPushButton>("calculateButton")->isDefault());
}

TEST_F(MainDialogTest, StoredTextsAreShownAsStored) {
  // The fields are filled while the window is built, so stored values have to be written before
  // Open. "abc" shows that the text is not turned into a number on the way.
  profile_.WriteString("Comp", "Mass", "abc");
  profile_.WriteString("Comp", "Br_max", "2");
  profile_.WriteString("Comp", "RDB", "0");
  Open();
  EXPECT_EQ(Field("massEdit")->text(), "abc");
  EXPECT_EQ(Field("maxEdit13")->text(), "2");
  EXPECT_EQ(Field("minRdbEdit")->text(), "0");
  // A key that is not in the profile falls back to its built-in text.
  EXPECT_EQ(Field("maxEdit0")->text(), "30");
}

// A line edit holds 32767 characters unless told otherwise: a longer stored
// text must come back whole, not cut inside a name, after Calculate and Exit.
TEST_F(MainDialogTest, StoredTextsOfAnyLengthAreShownAndStoredWhole) {
  // Each round adds 15 characters, so the loop ends at 40005 and the last name brings the text to
  // 40013, well past 32767.
  std::string ions;
  while (ions.size() <= 40000) ions += "[M+H]+,[M+Na]+,";
  ions += "[M+NH4]+";
  // Trailing zeros lengthen the text to 40008 characters without changing the number, so the
  // search below must still find the default rows.
  const std::string mass = "138.0552" + std::string(40000, '0');
  profile_.WriteString("Ions", "Types", ions);
  profile_.WriteString("Comp", "Mass", mass);
  Open();
  EXPECT_EQ(Field("ionTypesEdit")->text().size(), static_cast<qsizetype>(ions.size()));
  EXPECT_EQ(Field("massEdit")->text().size(), static_cast<qsizetype>(mass.size()));
  Field("ionTypesEdit")->clear();  // the search as typed (the built-in table has no ions.txt)
  Click("calculateButton");
  EXPECT_EQ(Rows(), kDefaultRows);
  // Puts the long list back after a search that ran with the field empty. Had Exit stored the
  // empty text, the profile check below would fail.
  Field("ionTypesEdit")->setText(QString::fromStdString(ions));
  Click("exitButton");
  EXPECT_EQ(profile_.GetString("Ions", "Types", ""), ions);
  EXPECT_EQ(profile_.GetString("Comp", "Mass", ""), mass);
}

TEST_F(MainDialogTest, CalculateWithBuiltInSettingsShowsSevenHits) {
  Click("calculateButton");
  EXPECT_EQ(Rows(), kDefaultRows);
  EXPECT_EQ(LabelText("searchedLabel"), "30619");
  EXPECT_EQ(LabelText("hitsLabel"), "7");

  // The capping of one search does not carry over into the next.
  Click("calculateButton");
  EXPECT_EQ(Rows(), kDefaultRows);
  // The fields still say 30 C and 10 O, so an equal count shows that the second search started
  // from the same ranges as the first.
  EXPECT_EQ(LabelText("searchedLabel"), "30619");
}

TEST_F(MainDialogTest, CalculateShowsCountsAndNoMatchesRow) {
  // Tolerance 0.5 leaves only the hit at -0.304, since the next nearest is 1.039 away. A minimum
  // RDB of 1 keeps 5.0, 4.5 and 9.0, but the searched count stays 30619, so candidates dropped for
  // their RDB are still counted. A negative tolerance searches nothing, and neither does a minimum
  // of 12 C, which weighs 144 against a mass of 138.0552.
  const struct {
    const char* field;
    const char* text;
    const char* searched;
    const char* hits;
    std::vector<std::string> formulas;
  } cases[] = {
      {"toleranceEdit", "0.5", "19722", "1", {"C7H8NO2"}},
      {"minRdbEdit", "1", "30619", "3", {"C5H6N4O", "C7H8NO2", "C11H6"}},
      {"toleranceEdit", "-1", "0", "0", {"No matches"}},
      {"minEdit0", "12", "0", "0", {"No matches"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.field) + "=" + c.text);
    // Nothing was stored, so the new window shows the built-in texts again and each case changes
    // one field only.
    Open();
    Field(c.field)->setText(c.text);
    Click("calculateButton");
    EXPECT_EQ(Column(0), c.formulas);
    EXPECT_EQ(LabelText("searchedLabel"), c.searched);
    EXPECT_EQ(LabelText("hitsLabel"), c.hits);
  }
  // The "No matches" row has only its first cell.
  Field("toleranceEdit")->setText("-1");
  Click("calculateButton");
  EXPECT_EQ(Rows(), (std::vector<ResultRow>{{"No matches", "", "", ""}}));

  // Texts are read as the C library reads numbers, never refused.
  Open();
  // Reading stops at the first character that does not fit: "12abc" gives 12, "abc" gives 0, "-3"
  // stays negative and "1e-3" is 0.001.
  Field("minEdit2")->setText("12abc");
  Field("maxEdit12")->setText("abc");
  Field("minEdit12")->setText("-3");
  Field("toleranceEdit")->setText("1e-3");
  Click("calculateButton");
  // The settings keep the typed text while the searched table below holds the number read from it,
  // so the same field is checked in both forms.
  EXPECT_EQ(dlg_->Settings()[FindCompKey("H_min")], "12abc");
  const ElementSlotTable& searched = dlg_->Session().Table();
  EXPECT_EQ(searched[2].minCount, 12);
  EXPECT_EQ(searched[12].maxCount, 0);
  EXPECT_EQ(searched[12].minCount, -3);
  // The window's own table keeps the ranges it was given.
  EXPECT_EQ(table_[2].minCount, BuiltInSlotTable()[2].minCount);
  EXPECT_EQ(dlg_->Parameters().toleranceMmu, 0.001);
}

TEST_F(MainDialogTest, EnterInAnyFieldRunsCalculate) {
  // Alternate the tolerance so that each Enter visibly runs a new search.
  int run = 0;
  for (const char* name : {"massEdit", "toleranceEdit", "chargeEdit", "minRdbEdit", "minEdit0",
                           "maxEdit6", "minEdit13", "maxEdit13"}) {
    SCOPED_TRACE(name);
    // Runs 0, 2, 4 and 6 are narrow and expect 1 hit, the others expect 7. Neighbouring runs thus
    // differ, and a label left over from the previous run fails the check.
    const bool narrow = run++ % 2 == 0;
    Field("toleranceEdit")->setText(narrow ? "0.5" : "10");
    QLineEdit* field = Field(name);
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(LabelText("hitsLabel"), narrow ? "1" : "7");
    EXPECT_TRUE(dlg_->isVisible());
  }
}

TEST_F(MainDialogTest, HeaderClicksSortTheHitsAndReportsFollowTheDisplayOrder) {
  Click("calculateButton");

  // The list starts sorted by column 0 ascending, so the first click on it
  // descends; formulas compare as text.
  ClickHeader(0);
  // As text, a letter sorts after a digit, so CH8N5O3 comes first when descending, and C11H6 comes
  // last because '1' is below '2', although it has the most carbon.
  const std::vector<std::string> descending = {"CH8N5O3",   "C7H8NO2",  "C5H6N4O", "C4H10O5",
                                               "C3H10N2O4", "C2H8N3O4", "C11H6"};
  EXPECT_EQ(Column(0), descending);
  ClickHeader(0);
  EXPECT_EQ(Column(0), std::vector<std::string>(descending.rbegin(), descending.rend()));

  ClickHeader(3);  // deviation, as numbers, ascending at the first click
  // Text order would put "-0.304" before "-7.514", so this sequence can come only from comparing
  // values.
  EXPECT_EQ(Column(3), (std::vector<std::string>{"-8.857", "-7.514", "-0.304", "1.039", "2.377",
                                                 "3.719", "8.250"}));
  ClickHeader(3);
  EXPECT_EQ(Column(3), (std::vector<std::string>{"8.250", "3.719", "2.377", "1.039", "-0.304",
                                                 "-7.514", "-8.857"}));

  // Column 3 was left descending, yet the first click on another column sorts ascending: the
  // direction is not carried over.
  ClickHeader(2);
  EXPECT_EQ(Column(2).front(), "138.046950");
  EXPECT_EQ(Column(2).back(), "138.064057");

  // Copy and SaveAs list the rows as they are shown now.
  Click("copyButton");
  ASSERT_TRUE(ui_.clipboard);
  const std::string clipboard = Latin1(*ui_.clipboard);
  // Starting the pattern at the end of the column titles proves that C11H6 is the first row, and
  // the start of the next formula that C2H8N3O4, with the second lowest mass, follows it.
  EXPECT_NE(clipboard.find("Tolerance:\nC11H6\t9.0\t138.046950\t8.250\nC2H8N3O4\t"),
            std::string::npos);
  QTemporaryDir dir;
  ui_.savePath = dir.filePath("sorted.csv");
  Click("saveAsButton");
  EXPECT_NE(ReadFile(*ui_.savePath).find("Tolereance\nC11H6,9.0,138.046950,8.250\nC2H8N3O4,"),
            std::string::npos);
}

TEST_F(MainDialogTest, CopyPutsTheReportOnTheClipboard) {
  // Before any search: the initial parameters and no rows.
  Click("copyButton");
  ASSERT_TRUE(ui_.clipboard);
  // The tolerance field shows 10 at this point but the report says 5.0, and the ranges are
  // uncapped: until Calculate has run, the report uses the initial parameters and does not read
  // the fields.
  EXPECT_EQ(Latin1(*ui_.clipboard),
            "\nPossible Composition\t\tC:0-30 \tH:0-50 \tN:0-5 \tO:0-10 \t\n"
            "Tolerance (mmu)\t\t5.0\nMeasured Mass \t\t138.05520\nCharge\t\t+0.0\n\n"
            "Formula:\tRDB:\tMeasured Mass:\tTolerance:\n");

  Click("calculateButton");
  // Calculate drops the lines that the earlier copy built. They stay empty until the next copy or
  // print fills them again.
  EXPECT_TRUE(dlg_->HeaderLines().empty());
  Click("copyButton");
  EXPECT_EQ(Latin1(*ui_.clipboard), kDefaultClipboard);
  // Checks the real clipboard as well as the text recorded by ui_.
  EXPECT_EQ(Latin1(QGuiApplication::clipboard()->text()), kDefaultClipboard);
  // Seven lines come before the rows: a blank, four parameter lines, another blank and the titles.
  // With 7 hits that makes 14.
  EXPECT_EQ(dlg_->ReportLines().size(), 14u);

  // A second copy rebuilds the lines instead of adding to them.
  Click("copyButton");
  EXPECT_EQ(dlg_->ReportLines().size(), 14u);
  EXPECT_EQ(dlg_->HeaderLines(),
            (std::vector<std::string>{"Possible Composition\t\tC:0-11 \tH:0-50 \tN:0-5 \tO:0-8 \t",
                                      "Tolerance (mmu)\t\t10.0", "Measured Mass \t\t138.05520",
                                      "Charge\t\t+0.0"}));
  EXPECT_TRUE(ui_.messages.empty());
}

TEST_F(MainDialogTest, SaveAsWritesTheReportChosenByTheExtension) {
  Click("calculateButton");
  QTemporaryDir dir;
  // Only a lower-case ".csv" selects the comma form. ".CSV", no extension, or the ".0552" that
  // ends the suggested name all give the text report.
  const struct {
    const char* name;
    const char* expected;
  } cases[] = {
      {"report.csv", kDefaultCsv},
      {"report.txt", kDefaultTextReport},
      {"report.CSV", kDefaultTextReport},
      {"ElementalComposition Mass 138.0552", kDefaultTextReport},
      {"noextension", kDefaultTextReport},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ui_.savePath = dir.filePath(c.name);
    Click("saveAsButton");
    // Reads the exact path that was chosen, so a suffix added to the name while saving would make
    // this fail.
    EXPECT_EQ(ReadFile(*ui_.savePath), c.expected);
  }
  EXPECT_TRUE(ui_.messages.empty());

  ASSERT_FALSE(ui_.saveRequests.empty());
  const FileDialogRequest& request = ui_.saveRequests.front();
  EXPECT_EQ(request.initialName, "ElementalComposition Mass 138.0552");
  EXPECT_EQ(request.defaultSuffix, "txt");
  EXPECT_EQ(request.filter, "All Files (*.*);;excel (*.csv);;Text files (*.txt)");
  EXPECT_TRUE(request.confirmOverwrite);

  // An existing file is replaced whole; a cancelled dialog writes nothing.
  const QString existing = dir.filePath("existing.csv");
  // The old content is far longer than the report, so anything not cut off would show as trailing
  // x characters.
  ASSERT_TRUE(WriteFile(existing, QByteArray(4000, 'x')));
  ui_.savePath = existing;
  Click("saveAsButton");
  EXPECT_EQ(ReadFile(existing), kDefaultCsv);
  // An unset path plays the cancelled dialog.
  ui_.savePath.reset();
  const auto before = QDir(dir.path()).entryList(QDir::Files);
  Click("saveAsButton");
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), before);
}

// The leading space in " 1" reaches the CSV unchanged while the search reads it as 1. Allowing one
// [13]C brings in C5[13]CH6, whose mass 79.050305 lies 0.005 below zero deviation; CH7N2O2 at
// -0.452 also falls within 1.
TEST_F(MainDialogTest, SaveAsUsesTheMassTextAsTyped) {
  Field("massEdit")->setText("79.0503");
  Field("toleranceEdit")->setText(" 1");
  Field("maxEdit1")->setText("1");
  Click("calculateButton");
  QTemporaryDir dir;
  ui_.savePath = dir.filePath("r.csv");
  Click("saveAsButton");
  EXPECT_EQ(ui_.saveRequests.back().initialName, "ElementalComposition Mass 79.0503");
  EXPECT_EQ(ReadFile(*ui_.savePath),
            "Elemental, Composition, Report\nMeasured Mass,79.0503\nCharge,0\n"
            "Tolerance (mmu), 1\n\nFormula,RDB,Calculated Mwt,Tolereance\n"
            "CH7N2O2,-0.5,79.050752,-0.452\nC5[13]CH6,4.0,79.050305,-0.005\n");
}

TEST_F(MainDialogTest, AReportThatCannotBeWrittenIsReportedAndTheOldFileKept) {
  Click("calculateButton");
  QTemporaryDir dir;

  // A folder that does not exist.
  ui_.savePath = dir.filePath("missing/report.txt");
  Click("saveAsButton");
  ASSERT_EQ(ui_.messages.size(), 1u);
  EXPECT_EQ(ui_.messages[0].caption, "File error");
  // The message shows the path in the platform's own notation, so the expected path is converted
  // the same way.
  EXPECT_TRUE(ui_.messages[0].text.contains(QDir::toNativeSeparators(*ui_.savePath)));
  EXPECT_FALSE(QFile::exists(*ui_.savePath));

  // A write that fails part way (the file size limit stands in for a full
  // disk, and works whatever the user's rights).
  const QString existing = dir.filePath("old.txt");
  ASSERT_TRUE(WriteFile(existing, "old report\n"));
  ui_.savePath = existing;
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Going past the size limit raises SIGXFSZ, which ends the process by default. Ignored, it lets
  // the write fail with an error that the program can report, so this must come before the limit
  // is lowered.
  const auto previousHandler = signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  // Only the soft limit is lowered. The hard limit stays, so the old value can be set again
  // without special rights. Sixteen bytes are fewer than the report's first line needs.
  small.rlim_cur = 16;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  Click("saveAsButton");
  // The limit holds for every file the process writes, so it is lifted before any check can print,
  // and before the signal gets its old handler back.
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, previousHandler);

  ASSERT_EQ(ui_.messages.size(), 2u);
  EXPECT_EQ(ui_.messages[1].caption, "File error");
  EXPECT_TRUE(ui_.messages[1].text.contains(QDir::toNativeSeparators(existing)));
  EXPECT_EQ(ReadFile(existing), "old report\n");
  // The folder holds just the old file, so the failed save left no partial or temporary file
  // behind.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"old.txt"});
}

TEST_F(MainDialogTest, ExitStoresTheTextsOfTheLastCalculate) {
  Field("massEdit")->setText("140.1");
  Field("maxEdit13")->setText("2");
  Click("calculateButton");
  Field("massEdit")->setText("999");  // edited after the search: not stored
  Click("exitButton");

  EXPECT_EQ(dlg_->result(), QDialog::Accepted);
  EXPECT_FALSE(dlg_->isVisible());
  EXPECT_EQ(profile_.GetString("Comp", "Mass", "?"), "140.1");
  EXPECT_EQ(profile_.GetString("Comp", "Br_max", "?"), "2");
  // Exit writes every key, not just the two that were edited.
  for (const CompKey& key : kCompKeys) EXPECT_TRUE(profile_.Contains("Comp", key.key)) << key.key;
  // The typed maximum is stored, not the one the search was cut down to: 140.1 has room for only
  // 11 C.
  EXPECT_EQ(profile_.GetString("Comp", "C_max", "?"), "30");
  EXPECT_EQ(profile_.GetString("Comp", "RDB", "?"), "-0.5");

  // Without a search, the texts as loaded go back unchanged.
  Open();
  EXPECT_EQ(Field("massEdit")->text(), "140.1");
  // Typed but not followed by Calculate, so Exit must not pick it up.
  Field("massEdit")->setText("1");
  Click("exitButton");
  EXPECT_EQ(profile_.GetString("Comp", "Mass", "?"), "140.1");
}

TEST_F(MainDialogTest, EscapeAndTheCloseBoxStoreNothing) {
  Field("massEdit")->setText("140.1");
  Click("calculateButton");
  QTest::keyClick(Field("massEdit"), Qt::Key_Escape);
  EXPECT_EQ(dlg_->result(), QDialog::Rejected);
  EXPECT_FALSE(dlg_->isVisible());
  // Even the texts of a finished search are not written when the window is left this way; the
  // profile has no key at all.
  EXPECT_TRUE(profile_.empty());

  Open();
  Click("calculateButton");
  // Closing the window takes the same path as Escape and ends with Rejected.
  dlg_->close();
  EXPECT_EQ(dlg_->result(), QDialog::Rejected);
  EXPECT_TRUE(profile_.empty());
}

TEST_F(MainDialogTest, DoubleClickStoresTheFormulaUnderTheSelectionMark) {
  Click("calculateButton");
  // Rows count from 0, so 5 is the sixth of the default rows, C7H8NO2.
  DoubleClickRow(5);
  EXPECT_EQ(profile_.GetString("ISO", "Formula", "?"), "C7H8NO2");

  Field("toleranceEdit")->setText("-1");
  Click("calculateButton");
  DoubleClickRow(0);
  // The text of the placeholder row is stored just like a formula.
  EXPECT_EQ(profile_.GetString("ISO", "Formula", "?"), "No matches");

  // No row under the mark: an empty value.
  Open();
  // The new window has an empty list, so this point in the viewport lies on no row.
  QTest::mouseDClick(List()->viewport(), Qt::LeftButton, {}, QPoint(20, 20));
  EXPECT_TRUE(profile_.Contains("ISO", "Formula"));
  // The key still held "No matches" from the previous double click, so an empty value proves that
  // it was overwritten and not left alone.
  EXPECT_EQ(profile_.GetString("ISO", "Formula", "?"), "");
}

TEST_F(MainDialogTest, CommaDecimalLocaleChangesNoText) {
  // Copied into a string because a later setlocale call may overwrite the buffer behind the
  // returned pointer.
  const std::string previousC = std::setlocale(LC_ALL, nullptr);
  const QLocale previousQt;
  // A failed call leaves the locale as it was, and Qt's default has not been touched yet, so
  // skipping here needs no clean-up.
  if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 is not generated";
  QLocale::setDefault(QLocale(QLocale::German));
  // Reopened so that the window is built, and its fields filled, under the German settings too.
  Open();

  Click("calculateButton");
  // Results are collected first and compared after both locales are restored, so no check runs
  // while the process-wide settings are changed.
  const std::vector<ResultRow> rows = Rows();
  const std::string searched = LabelText("searchedLabel");
  Click("copyButton");
  const std::string clipboard = ui_.clipboard ? Latin1(*ui_.clipboard) : "";
  QTemporaryDir dir;
  ui_.savePath = dir.filePath("r.csv");
  Click("saveAsButton");
  const std::string csv = ReadFile(*ui_.savePath);
  ClickHeader(3);
  const std::vector<std::string> sorted = Column(3);
  // Typed with a decimal comma, the mass is read as the C library reads it: 138.
  Field("massEdit")->setText("138,0552");
  Click("calculateButton");
  const std::string commaHits = LabelText("hitsLabel");

  std::setlocale(LC_ALL, previousC.c_str());
  QLocale::setDefault(previousQt);

  EXPECT_EQ(rows, kDefaultRows);
  EXPECT_EQ(searched, "30619");
  EXPECT_EQ(clipboard, kDefaultClipboard);
  EXPECT_EQ(csv, kDefaultCsv);
  EXPECT_EQ(sorted, (std::vector<std::string>{"-8.857", "-7.514", "-0.304", "1.039", "2.377",
                                              "3.719", "8.250"}));
  // The German locale uses a comma as its decimal mark, so 138.0 instead of 138.0552 shows that
  // reading stops at the comma whatever the locale.
  EXPECT_EQ(dlg_->Parameters().measuredMass, 138.0);
  EXPECT_NE(commaHits, "");
}

TEST_F(MainDialogTest, HelpButtonF1AndHelpMenuShowTheAboutBox) {
  QStringList texts;
  QString caption;
  auto inspect = [&](QDialog* about) {
    caption = about->windowTitle();
    texts.clear();
    for (QLabel* label : about->findChildren<QLabel*>()) {
      // Labels without text are passed over. The rest come in child order, so the comparison also
      // fixes the order of the paragraphs.
      if (!label->text().isEmpty()) texts << label->text();
    }
  };
  const QStringList expected = {
      "Quorva Version 1.0",
      "This program is a simple Quorva. Just enter in an accurate mass, select the elements that "
      "you want to use and then press the calculate button. You will get a listing of all the "
      "possible formula which fall within the tolerance set",
      "To use an element that is not listed just click on a element button for example the "
      "button labeled Br (Bromine) a popup list box appears with a list of all other possible "
      "elements just select the one you want.",
      "RDB should be set at -0.5 This makes sure that formulas that make sense are returned",
      "If you want all possible formula returned set RDB lower.",
  };

  int aboutResult = -1;
  EXPECT_TRUE(WithModalDialog([&] { Click("helpButton"); },
                              [&](QDialog* about) {
                                inspect(about);
                                QTest::mouseClick(about->findChild<QPushButton*>("okButton"),
                                                  Qt::LeftButton);
                                // Read inside the callback, where the dialog surely still exists;
                                // after the click on Help returns it may be gone.
                                aboutResult = about->result();
                              }));
  EXPECT_EQ(caption, "About Quorva 2020");
  EXPECT_EQ(texts, expected);
  EXPECT_EQ(aboutResult, QDialog::Accepted);  // OK closes it

  // Cleared before each way of opening the box, so a caption left from the previous one cannot
  // satisfy the check.
  caption.clear();
  dlg_->activateWindow();
  // The about box took the activation, and a window shortcut works only in the active window, so
  // the key is sent after activation has come back.
  ASSERT_TRUE(QTest::qWaitForWindowActive(dlg_.get()));
  EXPECT_TRUE(WithModalDialog([&] { QTest::keyClick(Field("chargeEdit"), Qt::Key_F1); }, inspect));
  EXPECT_EQ(caption, "About Quorva 2020");

  auto* helpAction = dlg_->findChild<QAction*>("helpAction");
  ASSERT_NE(helpAction, nullptr);
  EXPECT_EQ(helpAction->text(), "Quorva Help 2010");
  caption.clear();
  EXPECT_TRUE(WithModalDialog([&] { helpAction->trigger(); }, inspect));
  EXPECT_EQ(caption, "About Quorva 2020");
  EXPECT_TRUE(dlg_->isVisible());  // closing the about box leaves the main window open
}

TEST_F(MainDialogTest, UserGuideItemHandsTheGuidesPageToTheBrowser) {
  std::vector<QUrl> opened;
  // Takes the place of the browser: the address is noted, and returning true reports it as opened.
  SetUrlOpener([&](const QUrl& url) {
    opened.push_back(url);
    return true;
  });
  auto* guideAction = dlg_->findChild<QAction*>("userGuideAction");
  ASSERT_NE(guideAction, nullptr);
  EXPECT_EQ(guideAction->text(), "User guide");
  auto* helpMenu = dlg_->findChild<QMenu*>("helpMenu");
  ASSERT_NE(helpMenu, nullptr);
  EXPECT_TRUE(helpMenu->actions().contains(guideAction));
  EXPECT_TRUE(guideAction->shortcut().isEmpty());  // F1 stays with the about box
  guideAction->trigger();
  // The opener outlives this test and refers to a local vector, so it is taken out before that
  // vector goes away.
  SetUrlOpener({});
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);  // no about box
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_TRUE(opened[0].isLocalFile());
  EXPECT_EQ(opened[0], UserGuideUrl());
  EXPECT_EQ(opened[0].toLocalFile().toStdString(),
            UserGuidePath(QCoreApplication::applicationDirPath().toStdString()).string());
  EXPECT_TRUE(ui_.messages.empty());
}

// With no program to open the page (no xdg-open), the item says where the
// guide is, or that its page is missing, instead of doing nothing.
TEST_F(MainDialogTest, UserGuideThatNoProgramCanOpenIsToldWithItsPlace) {
  auto* guideAction = dlg_->findChild<QAction*>("userGuideAction");
  ASSERT_NE(guideAction, nullptr);
  QTemporaryDir dir;
  const QString page = dir.filePath("index.html");
  // The built guide's page (the menu item), a page that is there, and one that is not.
  const QUrl missing = QUrl::fromLocalFile(dir.filePath("nothing/index.html"));
  ASSERT_TRUE(WriteFile(page, "<html></html>"));
  // The first page belongs to the menu item and may or may not have been built, so its presence is
  // looked up in the loop and not assumed; the other two are fixed as present and absent.
  const QUrl pages[] = {UserGuideUrl(), QUrl::fromLocalFile(page), missing};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const QUrl url = pages[i];
    const bool present = QFileInfo::exists(url.toLocalFile());
    ui_.messages.clear();
    // Returning false stands for a system where nothing could open the page.
    SetUrlOpener([&](const QUrl&) { return false; });
    if (i == 0) {
      guideAction->trigger();
    } else {
      OpenUserGuideAt(url, dlg_.get());
    }
    SetUrlOpener({});
    ASSERT_EQ(ui_.messages.size(), 1u);
    const QString text = ui_.messages[0].text;
    EXPECT_EQ(ui_.messages[0].caption, "User guide");
    EXPECT_TRUE(text.contains(QDir::toNativeSeparators(url.toLocalFile()))) << Latin1(text);
    // "not at" must appear exactly when the page is absent; a page that exists is named without
    // it.
    EXPECT_EQ(text.contains("not at"), !present) << Latin1(text);
  }
}

TEST_F(MainDialogTest, MakerSiteItemOpensTheAddress) {
  std::vector<QUrl> opened;
  SetUrlOpener([&](const QUrl& url) {
    opened.push_back(url);
    return true;
  });
  auto* siteAction = dlg_->findChild<QAction*>("makerSiteAction");
  ASSERT_NE(siteAction, nullptr);
  EXPECT_EQ(siteAction->text(), kMakerSiteHost);
  auto* helpMenu = dlg_->findChild<QMenu*>("helpMenu");
  ASSERT_NE(helpMenu, nullptr);
  EXPECT_TRUE(helpMenu->actions().contains(siteAction));
  // The address goes through the same opener as the user guide, so the test catches it before any
  // browser starts.
  siteAction->trigger();
  SetUrlOpener({});
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], QUrl(kMakerSiteUrl));
  EXPECT_EQ(opened[0].host(), kMakerSiteHost);
}

TEST_F(MainDialogTest, PrintPrintsTitleHeaderLinesAndRows) {
  Click("calculateButton");

  // A cancelled print dialog is a failed print.
  Click("printButton");
  ASSERT_EQ(ui_.messages.size(), 1u);
  EXPECT_EQ(ui_.messages[0].text, "Failed to Print List Control");
  EXPECT_EQ(ui_.messages[0].caption, "Quorva");
  EXPECT_EQ(ui_.messages[0].icon, MessageIcon::None);
  // The parameter lines are built before the print dialog is answered, so they are there even
  // after a cancel.
  EXPECT_EQ(dlg_->HeaderLines().size(), 4u);

  // Printed twice: the parameter lines stand once in the page header.
  QTemporaryDir dir;
  ui_.printPdfPath = dir.filePath("hits.pdf");
  Click("printButton");
  Click("printButton");
  EXPECT_EQ(ui_.messages.size(), 1u);
  // One dialog for the cancelled print and one for the first that succeeded; the second successful
  // print asks nothing.
  EXPECT_EQ(ui_.printDialogs, 2);  // the printer chosen once is kept
  const QString text = PdfText(*ui_.printPdfPath);
  ASSERT_FALSE(text.isEmpty());
  EXPECT_TRUE(text.contains("Elemental Composition Listing Mass 138.0552")) << text.toStdString();
  // Three print attempts have built the parameter lines by now. A count of 1 shows that each
  // attempt starts them afresh.
  EXPECT_EQ(text.count("Measured Mass"), 1) << text.toStdString();
  EXPECT_EQ(text.count("Tolerance (mmu)"), 1);
  for (const ResultRow& row : kDefaultRows) {
    EXPECT_TRUE(text.contains(QString::fromLatin1(row[0].c_str()))) << row[0];
  }
}

TEST_F(MainDialogTest, PrintLayoutComesFromTheProfileAndPrintSetup) {
  EXPECT_EQ(dlg_->PrintEngine().m_hListCtrl, List());
  ASSERT_NE(dlg_->PrintEngine().m_pHeaderListBox, nullptr);
  Click("copyButton");
  // Copy fills the same header lines that the print engine reads through its list box, so a print
  // and a copy state the same parameters. Line counts from 0, making 2 the mass.
  EXPECT_EQ(dlg_->PrintEngine().m_pHeaderListBox->LineCount(), 4);
  EXPECT_EQ(dlg_->PrintEngine().m_pHeaderListBox->Line(2), "Measured Mass \t\t138.05520");
  EXPECT_EQ(dlg_->PrintEngine().Orientation(), QPageLayout::Portrait);

  // The engine takes its orientation from the profile when the window is built, hence the write
  // before Open.
  profile_.WriteString("Spectrum Globals", "CheckPL", "1");
  Open();
  EXPECT_EQ(dlg_->PrintEngine().Orientation(), QPageLayout::Landscape);

  // Print setup: Cancel changes nothing in the engine, OK applies the dialog.
  auto setLandscape = [](bool accept, bool landscape) {
    // Captured by value because the returned function runs later, inside the dialog, when these
    // two parameters no longer exist.
    return [=](QDialog* setup) {
      ASSERT_NE(qobject_cast<PrintList_Setup*>(setup), nullptr);
      auto* box = qobject_cast<PrintList_Setup*>(setup)->Control(1092);
      ASSERT_NE(box, nullptr);
      box->setChecked(landscape);
      if (accept) setup->accept();
    };
  };
  // The box is unticked but the dialog is not accepted, so WithModalDialog rejects it and
  // landscape must survive. The next call makes the same change with OK.
  EXPECT_TRUE(WithModalDialog([&] { Click("printSetupButton"); }, setLandscape(false, false)));
  EXPECT_EQ(dlg_->PrintEngine().Orientation(), QPageLayout::Landscape);
  EXPECT_TRUE(WithModalDialog([&] { Click("printSetupButton"); }, setLandscape(true, false)));
  EXPECT_EQ(dlg_->PrintEngine().Orientation(), QPageLayout::Portrait);
  EXPECT_TRUE(ui_.messages.empty());
}

TEST_F(MainDialogTest, ControlsNeitherOverlapNorCutTheirTextsNorMoveOnResize) {
  QWidget* content = List()->parentWidget();
  std::vector<QWidget*> controls;
  for (QObject* child : content->children()) {
    if (auto* w = qobject_cast<QWidget*>(child); w && w->isVisible()) controls.push_back(w);
  }
  ASSERT_GT(controls.size(), 60u);
  std::vector<QRect> before;
  std::vector<QRect> occupiedRects;
  for (QWidget* w : controls) {
    SCOPED_TRACE(w->objectName().toStdString() + " " +
                 (qobject_cast<QLabel*>(w) ? qobject_cast<QLabel*>(w)->text().toStdString() : ""));
    before.push_back(w->geometry());
    // Each control has to fit into the content's minimum size, so none is cut off at the smallest
    // window.
    EXPECT_TRUE(QRect(QPoint(0, 0), content->minimumSize()).contains(w->geometry()));
    QRect occupied = w->geometry();
    if (auto* label = qobject_cast<QLabel*>(w)) {
      // A label occupies the ink of its text, which starts at its top left.
      const QFontMetrics metrics = label->fontMetrics();
      EXPECT_LE(metrics.horizontalAdvance(label->text()), label->width());
      // The ink rectangle is measured from the baseline, so its top is negative; adding the ascent
      // moves it to the label's place. With y 100, ascent 12 and an ink top of -9, the ink starts
      // at 103. Whole label rectangles may overlap where their inks do not.
      occupied = metrics.tightBoundingRect(label->text())
                     .translated(label->x(), label->y() + metrics.ascent());
    }
    if (auto* button = qobject_cast<QPushButton*>(w)) {
      // Six pixels of the width are kept back for the button's frame.
      EXPECT_LE(button->fontMetrics().horizontalAdvance(button->text()), button->width() - 6);
    }
    occupiedRects.push_back(occupied);
  }
  for (size_t i = 0; i < controls.size(); ++i) {
    // Starting after i compares each pair once and no control with itself.
    for (size_t j = i + 1; j < controls.size(); ++j) {
      EXPECT_FALSE(occupiedRects[i].intersects(occupiedRects[j]))
          << controls[i]->objectName().toStdString() << " / "
          << controls[j]->objectName().toStdString();
    }
  }

  dlg_->resize(dlg_->width() + 200, dlg_->height() + 150);
  // Lets the resize and any layout work reach the controls before their positions are compared.
  QApplication::processEvents();
  for (size_t i = 0; i < controls.size(); ++i) EXPECT_EQ(controls[i]->geometry(), before[i]);
}

TEST_F(MainDialogTest, LargeResultsFillTheListCompletely) {
  // Wide ranges, a tolerance of 1000 and a minimum RDB of -100 let a very large number of formulas
  // through. Slots 10 and 11 are P and S.
  const struct {
    const char* field;
    const char* text;
  } settings[] = {{"massEdit", "600"}, {"toleranceEdit", "1000"}, {"maxEdit0", "50"},
                  {"maxEdit2", "100"}, {"maxEdit4", "20"},        {"maxEdit6", "20"},
                  {"maxEdit11", "5"},  {"maxEdit10", "4"},        {"minRdbEdit", "-100"}};
  for (const auto& s : settings) Field(s.field)->setText(s.text);
  Click("calculateButton");
  EXPECT_EQ(List()->RowCount(), 170890);
  EXPECT_EQ(LabelText("hitsLabel"), "170890");
  Click("copyButton");
  // The same seven leading lines as in the small report, plus one line for each of the 170890
  // rows, so none is dropped on the way to the report.
  EXPECT_EQ(dlg_->ReportLines().size(), 170897u);
}

}  // namespace
}  // namespace quorva
