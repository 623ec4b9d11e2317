// Printing through the print dialog seam onto a real printer surface: a PDF file.
#include "printing/print_list_ctrl.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QPrinter>
#include <QProcess>
#include <QTemporaryDir>

#include "tests/printing/print_fakes.h"
#include "ui/ui_services.h"

namespace quorva {
namespace {

// The print dialog, answered by the test: confirms with a PDF file as printer.
class PdfPrinterUi : public UiServices {
 public:
  // Counts the call and notes the orientation before looking at confirm, so a refused dialog is
  // recorded too. On confirmation only the output format and file name are set; the page layout
  // stays as the engine passed it in.
  bool ChoosePrinter(QWidget*, QPrinter& printer) override {
    ++dialogs;
    orientations.push_back(printer.pageLayout().orientation());
    if (!confirm) return false;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    return true;
  }
  int dialogs = 0;
  bool confirm = true;
  QString path;
  std::vector<QPageLayout::Orientation> orientations;
};

// Wires an engine to fake data and to the test's print dialog. Members are destroyed in reverse
// order, so the engine goes first, while the list, lines and dialog it uses still exist, and the
// temporary folder goes last.
class PrintListCtrlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    ui.path = dir.filePath("list.pdf");
    SetUiServices(&ui);
    list = testing::FormulaList();
    lines = testing::FormulaHeaderLines();
    // The settings an engine gets when nothing is stored.
    engine.m_hListCtrl = &list;
    // The engine holds addresses of the fixture's own fakes, so a test can still change them after
    // SetUp, as clearing list.rows does.
    engine.m_pHeaderListBox = &lines;
    engine.m_szHeaderFace = engine.m_szFooterFace = engine.m_szListFace = "Times New Roman";
    engine.m_nHeaderSize = 12;
    engine.m_crHeaderShading = engine.m_crFooterShading = kPrintRed;
  }
  // The services pointer is global and ui dies with the fixture, so it must be cleared here or
  // later code would reach a destroyed object.
  void TearDown() override { SetUiServices(nullptr); }

  // Runs the external pdftotext program, with "-" sending the text to standard output. A program
  // that does not start, takes over 30 seconds or exits with an error gives an empty string, so an
  // empty result can also mean that the tool is not installed.
  QString PdfText() {
    QProcess pdftotext;
    pdftotext.start("pdftotext", {ui.path, "-"});
    if (!pdftotext.waitForFinished(30000) || pdftotext.exitCode() != 0) return {};
    return QString::fromLatin1(pdftotext.readAllStandardOutput());
  }

  QTemporaryDir dir;
  PdfPrinterUi ui;
  testing::FakeList list;
  testing::FakeLines lines;
  CPrintListCtrl engine;
};

TEST_F(PrintListCtrlTest, PrintsTitleHeaderLinesAndRowsToPdf) {
  const std::string title = "Elemental Composition Listing Mass 162.063000";
  ASSERT_EQ(engine.Print(nullptr, title), 1);
  EXPECT_EQ(ui.dialogs, 1);
  const QString text = PdfText();
  ASSERT_FALSE(text.isEmpty());
  EXPECT_TRUE(text.contains(QString::fromLatin1(title.c_str()))) << text.toStdString();
  for (const std::string& line : lines.lines) {
    EXPECT_TRUE(text.contains(QString::fromLatin1(line.c_str()))) << line;
  }
  for (const auto& row : list.rows) {
    EXPECT_TRUE(text.contains(QString::fromLatin1(row[0].c_str()))) << row[0];
  }
  EXPECT_TRUE(text.contains("Page : 1"));
  EXPECT_TRUE(text.contains("Calc. Mass"));

  // The printer is kept: the next run prints without a dialog.
  ASSERT_TRUE(QFile::remove(ui.path));
  // The first file was removed, so text found below can only come from this run. It lands at the
  // same path because the kept printer still holds the file name.
  ASSERT_EQ(engine.Print(nullptr, title), 1);
  EXPECT_EQ(ui.dialogs, 1);
  EXPECT_TRUE(PdfText().contains("C11H6"));
}

TEST_F(PrintListCtrlTest, CancelledDialogFailsAndKeepsNoPrinter) {
  ui.confirm = false;
  EXPECT_EQ(engine.Print(nullptr, "T"), 0);
  EXPECT_EQ(engine.Printer(), nullptr);
  EXPECT_EQ(engine.m_hPrinterDC, nullptr);
  EXPECT_FALSE(QFile::exists(ui.path));
  // Cancelling again shows the dialog again.
  EXPECT_EQ(engine.Print(nullptr, "T"), 0);
  EXPECT_EQ(ui.dialogs, 2);
}

TEST_F(PrintListCtrlTest, DialogStartsFromTheEngineOrientation) {
  EXPECT_EQ(engine.SetLandscape(1), 1);
  ASSERT_TRUE(engine.ChoosePrinter(nullptr));
  ASSERT_EQ(ui.orientations.size(), 1u);
  EXPECT_EQ(ui.orientations[0], QPageLayout::Landscape);
  ASSERT_NE(engine.Printer(), nullptr);
  // The pixel size follows the page layout, so a width above the height shows that landscape
  // reached the printer itself.
  EXPECT_GT(engine.Printer()->width(), engine.Printer()->height());

  // A printer once chosen keeps its orientation.
  engine.SetLandscape(0);
  EXPECT_EQ(engine.Printer()->pageLayout().orientation(), QPageLayout::Landscape);
  EXPECT_EQ(engine.Print(nullptr, "T"), 1);
  EXPECT_EQ(ui.dialogs, 1);
}

// An empty list counts as success, unlike a null list, which fails the run; neither leaves a file.
TEST_F(PrintListCtrlTest, EmptyListSucceedsWithoutOutput) {
  list.rows.clear();
  EXPECT_EQ(engine.Print(nullptr, "T"), 1);
  EXPECT_FALSE(QFile::exists(ui.path));
}

// The folder in the path does not exist, so the printer cannot open its file and Print must return
// 0.
TEST_F(PrintListCtrlTest, AnOutputFileThatCannotBeWrittenFailsTheRun) {
  ui.path = dir.filePath("missing-folder/list.pdf");
  EXPECT_EQ(engine.Print(nullptr, "T"), 0);
  EXPECT_FALSE(QFile::exists(ui.path));
}

TEST_F(PrintListCtrlTest, NoListFailsAfterTheDialog) {
  engine.m_hListCtrl = nullptr;
  EXPECT_EQ(engine.Print(nullptr, "T"), 0);
  EXPECT_EQ(ui.dialogs, 1);
  EXPECT_FALSE(QFile::exists(ui.path));
}

TEST_F(PrintListCtrlTest, FontsScaleFromScreenToPrinterResolution) {
  ASSERT_TRUE(engine.ChoosePrinter(nullptr));
  const int printerDpi = engine.Printer()->logicalDpiY();
  const int screenDpi = engine.m_hPrinterDC->ScreenDpiY();
  ASSERT_GT(screenDpi, 0);
  // Integer arithmetic that multiplies before it divides: at 1200 dpi on paper and 96 on screen,
  // 12 becomes 14400 / 96 = 150. Dividing first would lose the fraction of the ratio.
  EXPECT_EQ(engine.ScaleFontSize(12), 12 * printerDpi / screenDpi);
  // A font made for a cell height has about that line height on the printer.
  PrintSurface& dc = *engine.m_hPrinterDC;
  const PrintFontId font = dc.CreateFont(150, "Times New Roman");
  ASSERT_NE(font, kNoPrintFont);
  EXPECT_EQ(dc.FontHeight(font), 150);
  const int x = dc.TextWidth(font, "X");
  // Loose limits for a 150 pixel font: they catch a width measured at another scale without
  // depending on the exact face.
  EXPECT_GT(x, 40);
  EXPECT_LT(x, 150);
  dc.DeleteFont(font);
}

}  // namespace
}  // namespace quorva
