// The isotope window and Rank, driven through the main window, headless.
#include "app/isotope_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <memory>

#include "app/pattern_rank_dialog.h"
#include "app/quorva_dlg.h"
#include "elements/element_loader.h"
#include "engine/profile.h"
#include "listctrl/list_ctrl.h"
#include "tests/support/scripted_ui.h"

namespace quorva {
namespace {

namespace fs = std::filesystem;
using testing::ScriptedUi;

class IsotopeWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedFolder_ = ElementFolder();
    SetElementFolder(fs::path(QUORVA_ELEMENTS_FILE).parent_path());
    table_ = BuiltInSlotTable();
    dlg_ = std::make_unique<CQuorvaDlg>(profile_, table_);
    dlg_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg_.get()));
    QTest::mouseClick(dlg_->findChild<QPushButton*>("calculateButton"), Qt::LeftButton);
    dlg_->WaitForSearchEnd();
  }
  void TearDown() override {
    dlg_.reset();
    SetElementFolder(savedFolder_);
  }

  // Row 5 of the built-in search is C7H8NO2, row 4 C5H6N4O.
  IsotopeWindow* DoubleClickRow(int row) {
    MyListCtrl* list = dlg_->ResultList();
    const QRect cell = list->visualRect(list->model()->index(row, 0));
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, cell.center());
    return dlg_->IsotopeView();
  }
  template <class T>
  T* Get(IsotopeWindow* w, const char* name) {
    T* widget = w->findChild<T*>(name);
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }

  ScriptedUi ui_;
  MemoryProfileStore profile_;
  ElementSlotTable table_;
  std::unique_ptr<CQuorvaDlg> dlg_;
  fs::path savedFolder_;
};

TEST_F(IsotopeWindowTest, DoubleClickStoresTheFormulaAndShowsTheHit) {
  IsotopeWindow* w = DoubleClickRow(5);
  EXPECT_EQ(profile_.GetString("ISO", "Formula", "?"), "C7H8NO2");
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(w->isVisible());
  EXPECT_FALSE(w->isModal());
  const QString facts = Get<QPlainTextEdit>(w, "factsBox")->toPlainText();
  EXPECT_TRUE(facts.contains("Formula (Hill)    C7H8NO2")) << facts.toStdString();
  EXPECT_TRUE(facts.contains("m/z               138.055504   (neutral)")) << facts.toStdString();
  EXPECT_TRUE(facts.contains("Electron parity   odd-electron")) << facts.toStdString();
  EXPECT_TRUE(facts.contains("Molecule M        C7H8NO2   (neutral")) << facts.toStdString();
  EXPECT_TRUE(facts.contains("Nitrogen rule     FAIL")) << facts.toStdString();
  EXPECT_TRUE(facts.contains("SENIOR 1          FAIL   valence sum 43 is odd (must be even)"))
      << facts.toStdString();
  EXPECT_TRUE(facts.contains("SENIOR 3          pass")) << facts.toStdString();

  // The table shows the pattern the chemistry computes.
  auto* table = Get<QTableWidget>(w, "patternTable");
  const std::vector<Centroid>& centroids = w->Evidence().pattern.centroids;
  ASSERT_GE(centroids.size(), 3u);
  ASSERT_EQ(table->rowCount(), static_cast<int>(centroids.size()));
  EXPECT_EQ(table->item(0, 0)->text(), "138.055504");
  EXPECT_EQ(table->item(0, 1)->text(), "100.00");
  EXPECT_EQ(Get<IsotopePlot>(w, "isotopePlot")->Theoretical().size(), centroids.size());

  // Another hit goes into the same window; the stored key follows it as before.
  EXPECT_EQ(DoubleClickRow(4), w);
  EXPECT_EQ(profile_.GetString("ISO", "Formula", "?"), "C5H6N4O");
  EXPECT_TRUE(w->windowTitle().endsWith("C5H6N4O"));
  EXPECT_TRUE(Get<QPlainTextEdit>(w, "factsBox")->toPlainText().contains("C5H6N4O"));

  // The main list is untouched.
  EXPECT_EQ(dlg_->ResultList()->RowCount(), 7);
  EXPECT_EQ(dlg_->ResultList()->CellText(5, 0), "C7H8NO2");
}

TEST_F(IsotopeWindowTest, NoMatchesOpensNothing) {
  dlg_->findChild<QLineEdit*>("toleranceEdit")->setText("-1");
  QTest::mouseClick(dlg_->findChild<QPushButton*>("calculateButton"), Qt::LeftButton);
  dlg_->WaitForSearchEnd();
  IsotopeWindow* w = DoubleClickRow(0);
  EXPECT_EQ(profile_.GetString("ISO", "Formula", "?"), "No matches");
  EXPECT_TRUE(w == nullptr || !w->isVisible());
}

TEST_F(IsotopeWindowTest, MeasuredPatternScoreResolutionAndCopy) {
  IsotopeWindow* w = DoubleClickRow(5);
  ASSERT_NE(w, nullptr);
  auto* score = Get<QLabel>(w, "scoreLabel");
  // Without a measured pattern the mass alone scores, and Rank ranks by it.
  EXPECT_TRUE(score->text().startsWith("Score: ")) << score->text().toStdString();
  EXPECT_TRUE(score->text().contains("mass alone")) << score->text().toStdString();
  EXPECT_TRUE(Get<QPushButton>(w, "rankButton")->isEnabled());

  // The theoretical table, pasted back without its header line, scores 0 (a
  // perfect match) but for the rounding of its texts.
  std::string rows = w->TableText();
  const std::string header = rows.substr(0, rows.find('\n') + 1);
  EXPECT_EQ(header, "m/z\tRelative intensity\n");
  rows.erase(0, header.size());
  w->SetMeasuredText(QString::fromStdString(rows));
  ASSERT_TRUE(w->Evidence().score.has_value());
  EXPECT_GT(w->Evidence().score->mass + w->Evidence().score->pattern, -0.01);
  EXPECT_EQ(w->Evidence().score->matched,
            static_cast<int>(w->Evidence().pattern.centroids.size()));
  EXPECT_TRUE(score->text().contains(" = mass ")) << score->text().toStdString();
  EXPECT_EQ(Get<IsotopePlot>(w, "isotopePlot")->Measured().size(),
            w->Evidence().pattern.centroids.size());
  EXPECT_TRUE(Get<QPushButton>(w, "rankButton")->isEnabled());

  // M+1 far too high: far less likely.
  w->SetMeasuredText("138.0555 100\n139.0589 50\n");
  EXPECT_LT(w->Evidence().score->Total(), -10.0);

  // A wider intensity accuracy forgives more; the settings are stored.
  const double narrow = w->Evidence().score->Total();
  Get<QDoubleSpinBox>(w, "intensityAccuracyBox")->setValue(20.0);
  EXPECT_GT(w->Evidence().score->Total(), narrow);
  Get<QDoubleSpinBox>(w, "massAccuracyBox")->setValue(3.5);
  EXPECT_EQ(profile_.GetString("IsotopeScore", "IntensityAccuracyPercent", "?"), "20.0");
  EXPECT_EQ(profile_.GetString("IsotopeScore", "MassAccuracyPpm", "?"), "3.50");
  // The relative mass accuracy weighs the M+1 peak's m/z against the M peak's;
  // it is stored beside the mass accuracy.
  auto* relative = Get<QDoubleSpinBox>(w, "relativeMassAccuracyBox");
  EXPECT_EQ(relative->value(), kDefaultRelativeMassAccuracyPpm);
  w->SetMeasuredText("138.0555 100\n139.0590 8\n");
  const double loose = w->Evidence().score->massRelative;
  EXPECT_LT(loose, -0.1);
  relative->setValue(0.5);
  EXPECT_NEAR(w->Evidence().score->massRelative, 4.0 * loose, 1e-9);
  EXPECT_EQ(profile_.GetString("IsotopeScore", "RelativeMassAccuracyPpm", "?"), "0.50");
  w->SetMeasuredText("138.0555 100\n139.0589 50\n");
  Get<QCheckBox>(w, "seniorFilterBox")->setChecked(true);
  EXPECT_EQ(profile_.GetString("IsotopeScore", "SeniorFilter", "?"), "1");
  // C7H8NO2 as a neutral molecule is a radical: with even-electron species
  // expected it starts ln(100) behind; without, not.
  ASSERT_TRUE(Get<QCheckBox>(w, "evenElectronBox")->isChecked());
  EXPECT_NEAR(w->Evidence().score->prior, kOddElectronPrior, 1e-12);
  const double withPrior = w->Evidence().score->Total();
  Get<QCheckBox>(w, "evenElectronBox")->setChecked(false);
  EXPECT_EQ(w->Evidence().score->prior, 0.0);
  EXPECT_NEAR(w->Evidence().score->Total() - withPrior, -kOddElectronPrior, 1e-9);
  EXPECT_EQ(profile_.GetString("IsotopeScore", "EvenElectron", "?"), "0");

  w->SetMeasuredText("138.0555 100\nm/z intensity\n");
  EXPECT_EQ(score->text(),
            "Measured pattern: line 2: 'm/z intensity' is not an m/z and an intensity (two "
            "numbers, such as 138.0550 100)");
  EXPECT_FALSE(Get<QPushButton>(w, "rankButton")->isEnabled());

  // A lower resolving power merges the M+1 fine structure ([13]C and [15]N).
  const size_t fine = w->Evidence().pattern.centroids.size();
  Get<QSpinBox>(w, "resolvingPowerBox")->setValue(2000);
  EXPECT_LT(w->Evidence().pattern.centroids.size(), fine);
  EXPECT_EQ(Get<QTableWidget>(w, "patternTable")->rowCount(),
            static_cast<int>(w->Evidence().pattern.centroids.size()));

  QTest::mouseClick(Get<QPushButton>(w, "copyButton"), Qt::LeftButton);
  ASSERT_TRUE(ui_.clipboard.has_value());
  EXPECT_EQ(ui_.clipboard->toStdString(), w->TableText());
}

TEST_F(IsotopeWindowTest, RankListsEveryHitBestFirst) {
  IsotopeWindow* w = DoubleClickRow(2);  // C3H10N2O4
  ASSERT_NE(w, nullptr);
  std::string rows = w->TableText();
  rows.erase(0, rows.find('\n') + 1);
  w->SetMeasuredText(QString::fromStdString(rows));
  QTest::mouseClick(Get<QPushButton>(w, "rankButton"), Qt::LeftButton);
  // Rank runs off the window's thread; the dialog comes when it is done.
  PatternRankDialog* rank = nullptr;
  for (int i = 0; i < 500 && !rank; ++i) {
    QTest::qWait(10);
    rank = w->findChild<PatternRankDialog*>("patternRankDialog");
  }
  ASSERT_NE(rank, nullptr);
  EXPECT_FALSE(w->Ranking());
  EXPECT_TRUE(rank->isVisible());
  MyListCtrl* list = rank->m_List;
  ASSERT_EQ(list->RowCount(), 7);
  EXPECT_EQ(list->ColumnTitle(0), "Share %");
  EXPECT_EQ(list->ColumnTitle(1), "Score");
  EXPECT_EQ(list->ColumnTitle(4), "Prior");
  EXPECT_EQ(list->ColumnTitle(13), "Element ratios");
  EXPECT_EQ(list->CellText(0, 5), "C3H10N2O4");
  EXPECT_GT(std::stod(list->CellText(0, 0)), 99.0);
  double shares = 0.0;
  for (int r = 0; r < 7; ++r) {
    shares += std::stod(list->CellText(r, 0));
    if (r > 0) {
      EXPECT_GE(std::stod(list->CellText(r - 1, 1)), std::stod(list->CellText(r, 1))) << r;
    }
  }
  EXPECT_NEAR(shares, 100.0, 0.05);
  EXPECT_EQ(list->CellText(0, 10), "even");
  EXPECT_EQ(list->CellText(0, 11), "pass");
  // Every column is wide enough for its title; the dialog can be resized and
  // the list takes the room; the notes hold the score's definition whole.
  for (int c = 0; c < list->ColumnCount(); ++c) {
    EXPECT_GE(list->ColumnWidth(c), list->StringWidth(QString::fromStdString(list->ColumnTitle(c))))
        << list->ColumnTitle(c);
  }
  EXPECT_GT(rank->maximumWidth(), rank->minimumWidth());
  const int before = list->width();
  rank->resize(rank->width() + 200, rank->height() + 100);
  EXPECT_EQ(list->width(), before + 200);
  EXPECT_GE(rank->m_NotesBox->count(), 10);
  rank->close();
}

// The list's rows as Rank reads them: each formula's counts in the slots of
// its symbols; "No matches" (or any text not of the slots) without counts.
RankList Listed(const std::vector<std::string>& formulas, const ElementSlotTable& table) {
  RankList listed;
  for (const std::string& formula : formulas) {
    ListedHit row{formula, std::nullopt};
    if (const std::optional<Composition> parts = ParseHitFormula(formula, table)) {
      row.counts.emplace();
      for (const FormulaPart& part : *parts) {
        for (int slot = 0; slot < kSlotCount; ++slot) {
          if (table[slot].symbol == part.symbol) {
            (*row.counts)[static_cast<size_t>(slot)] = static_cast<int32_t>(part.count);
            break;
          }
        }
      }
    }
    listed.hits.push_back(std::move(row));
  }
  return listed;
}

TEST(RankHits, BestFirstWithSharesAndTheSeniorFilter) {
  std::ifstream in(QUORVA_ELEMENTS_FILE);
  const IsotopeTable isotopes(ReadElementRecords(in));
  ElementSlotTable slotTable = BuiltInSlotTable();
  slotTable[9].symbol = "Xq";  // a slot the element table lacks
  HitContext context;
  context.slotTable = &slotTable;
  context.isotopes = &isotopes;
  context.params.charge = 1.0;
  const PreparedPattern measured({{138.0550, 100.0}, {139.0584, 8.0}}, ScoreSettings{});
  const RankResult result =
      RankHits(Listed({"C7H8O2Xq", "No matches", "C7H9NO2", "C7H8NO2", "C6H4N3O"}, slotTable),
               context, &measured);
  const std::vector<RankedHit>& ranked = result.hits;
  ASSERT_EQ(ranked.size(), 5u);
  EXPECT_EQ(ranked[0].formula, "C7H8NO2");
  ASSERT_TRUE(ranked[0].score.has_value());
  EXPECT_GT(ranked[0].share, 99.0);
  EXPECT_GT(ranked[0].score->Total(), ranked[1].score->Total());
  EXPECT_NEAR(ranked[0].share + ranked[1].share + ranked[2].share, 100.0, 1e-9);
  EXPECT_EQ(ranked[3].formula, "C7H8O2Xq");  // no isotopes for Xq
  EXPECT_EQ(ranked[3].missing, std::vector<std::string>{"Xq"});
  EXPECT_FALSE(ranked[3].score.has_value());
  EXPECT_EQ(ranked[4].formula, "No matches");
  EXPECT_FALSE(ranked[4].read);
  // The filter leaves out the hits whose molecule M breaks a SENIOR rule:
  // neutral, C7H8NO2 has an odd valence sum.
  context.params.charge = 0.0;
  const RankResult filtered =
      RankHits(Listed({"C7H8NO2", "C7H7NO2"}, slotTable), context, &measured,
               /*seniorFilter=*/true);
  ASSERT_EQ(filtered.hits.size(), 1u);
  EXPECT_EQ(filtered.hits[0].formula, "C7H7NO2");
  EXPECT_EQ(filtered.leftOut, 1);
  // Without a measured pattern the mass alone ranks: the nearer first.
  context.params.measuredMass = 137.0477;
  const RankResult byMass = RankHits(Listed({"C6H5N3O", "C7H7NO2"}, slotTable), context, nullptr);
  EXPECT_EQ(byMass.hits[0].formula, "C7H7NO2");
}

TEST_F(IsotopeWindowTest, PrintsPlotAndTableToPdf) {
  IsotopeWindow* w = DoubleClickRow(5);
  ASSERT_NE(w, nullptr);
  w->SetMeasuredText("138.0555 100\n139.0589 8\n");
  QTemporaryDir dir;
  const QString pdf = dir.filePath("pattern.pdf");
  ui_.printPdfPath = pdf;
  QTest::mouseClick(Get<QPushButton>(w, "printButton"), Qt::LeftButton);
  EXPECT_EQ(ui_.printDialogs, 1);
  QFile file(pdf);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_TRUE(file.read(5).startsWith("%PDF"));
  QProcess pdftotext;
  pdftotext.start("pdftotext", {pdf, "-"});
  ASSERT_TRUE(pdftotext.waitForFinished(30000));
  const QString text = QString::fromLatin1(pdftotext.readAllStandardOutput());
  EXPECT_TRUE(text.contains("Isotope pattern of C7H8NO2")) << text.toStdString();
  EXPECT_TRUE(text.contains("139.058")) << text.toStdString();
  // What was scored: the measured peaks, the score with its parts, the settings.
  EXPECT_TRUE(text.contains("Measured m/z")) << text.toStdString();
  EXPECT_TRUE(text.contains("139.058900")) << text.toStdString();
  EXPECT_TRUE(text.contains("Score: ")) << text.toStdString();
  EXPECT_TRUE(text.contains("= mass ")) << text.toStdString();
  EXPECT_TRUE(text.contains("Mass accuracy 2.00 ppm")) << text.toStdString();

  // A cancelled print dialog prints nothing.
  ui_.printPdfPath.reset();
  QTest::mouseClick(Get<QPushButton>(w, "printButton"), Qt::LeftButton);
  EXPECT_EQ(ui_.printDialogs, 2);
  EXPECT_TRUE(ui_.messages.empty());
}

}  // namespace
}  // namespace quorva
