// The isotope window and Rank, driven through the main window, headless.
#include "app/isotope_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QHeaderView>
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
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

#include "app/pattern_rank_dialog.h"
#include "app/quorva_dlg.h"
#include "elements/element_loader.h"
#include "engine/profile.h"
#include "engine/textconv.h"
#include "listctrl/list_ctrl.h"
#include "tests/support/scripted_ui.h"

namespace quorva {
namespace {

namespace fs = std::filesystem;
using testing::ScriptedUi;

// The width a view's column needs for its widest cell.
int ColumnTextWidth(const QAbstractItemView* view, int column) {
  return view->sizeHintForColumn(column);
}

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

  // The facts table's rows as "name | value   detail".
  QStringList FactRows(IsotopeWindow* w) {
    QStringList rows;
    auto* facts = Get<QTableWidget>(w, "factsBox");
    if (!facts || facts->columnCount() != 2) return rows;
    for (int r = 0; r < facts->rowCount(); ++r) {
      rows.append(facts->item(r, 0)->text() + " | " + facts->item(r, 1)->text());
    }
    return rows;
  }
  // Rank over w's hits; the dialog once it is there.
  PatternRankDialog* Rank(IsotopeWindow* w) {
    QTest::mouseClick(Get<QPushButton>(w, "rankButton"), Qt::LeftButton);
    // Rank runs off the window's thread; the dialog comes when it is done.
    PatternRankDialog* rank = nullptr;
    for (int i = 0; i < 500 && !rank; ++i) {
      QTest::qWait(10);
      rank = w->findChild<PatternRankDialog*>("patternRankDialog");
    }
    return rank;
  }
  void Search(const char* mass, const char* tolerance, const char* charge) {
    dlg_->findChild<QLineEdit*>("massEdit")->setText(mass);
    dlg_->findChild<QLineEdit*>("toleranceEdit")->setText(tolerance);
    dlg_->findChild<QLineEdit*>("chargeEdit")->setText(charge);
    QTest::mouseClick(dlg_->findChild<QPushButton*>("calculateButton"), Qt::LeftButton);
    dlg_->WaitForSearchEnd();
  }
  int RowOf(const std::string& formula) {
    for (int r = 0; r < dlg_->ResultList()->RowCount(); ++r) {
      if (dlg_->ResultList()->CellText(r, 0) == formula) return r;
    }
    return -1;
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
  // The facts as the window shows them, name and value with its detail...
  const QStringList rows = FactRows(w);
  for (const char* row : {"Formula (Hill) | C7H8NO2", "m/z | 138.055504   neutral",
                          "Electron parity | odd-electron ion",
                          "Molecule M | C7H8NO2   neutral: the formula itself; the rules judge it",
                          "Nitrogen rule | FAIL   nominal mass 138 even, 1 N odd (must match)",
                          "SENIOR 1 | FAIL   valence sum 43 is odd (must be even)"}) {
    EXPECT_TRUE(rows.contains(row)) << row << "\n" << rows.join('\n').toStdString();
  }
  // ... and as the printed page gives them.
  const QString facts = w->FactsText();
  EXPECT_TRUE(facts.contains("Formula (Hill)    C7H8NO2\n")) << facts.toStdString();
  EXPECT_TRUE(facts.contains("m/z               138.055504   (neutral)")) << facts.toStdString();
  EXPECT_TRUE(facts.contains("Electron parity   odd-electron")) << facts.toStdString();
  EXPECT_TRUE(facts.contains("Molecule M        C7H8NO2   (neutral")) << facts.toStdString();
  EXPECT_TRUE(facts.contains("Nitrogen rule     FAIL")) << facts.toStdString();
  EXPECT_TRUE(facts.contains("SENIOR 1          FAIL   valence sum 43 is odd (must be even)"))
      << facts.toStdString();
  EXPECT_TRUE(facts.contains("SENIOR 3          pass")) << facts.toStdString();
  EXPECT_EQ(facts.count('\n'), rows.size());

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
  EXPECT_TRUE(FactRows(w).contains("Formula (Hill) | C5H6N4O"));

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
  // Peaks of intensity 0 alone show no pattern: refused, not scored as a perfect match.
  w->SetMeasuredText("138.0555 0\n139.0589 0\n");
  EXPECT_EQ(score->text(),
            "Measured pattern: the pattern has no peaks above intensity 0 (write one m/z and "
            "intensity a line)");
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
  PatternRankDialog* rank = Rank(w);
  ASSERT_NE(rank, nullptr);
  EXPECT_FALSE(w->Ranking());
  EXPECT_TRUE(rank->isVisible());
  MyListCtrl* list = rank->m_List;
  ASSERT_EQ(list->RowCount(), 7);
  // The columns as a chemist reads them: share, formula and ion, m/z, ppm, the
  // score and its parts, the rules.
  const std::vector<std::string> titles = {"Share %", "Formula", "Molecule M",    "m/z",
                                           "ppm",     "Score",   "Mass",          "Pattern",
                                           "Prior",   "Parity",  "Nitrogen rule", "SENIOR",
                                           "Element ratios"};
  ASSERT_EQ(list->ColumnCount(), static_cast<int>(titles.size()));
  for (int c = 0; c < list->ColumnCount(); ++c) EXPECT_EQ(list->ColumnTitle(c), titles[c]);
  EXPECT_EQ(list->CellText(0, 1), "C3H10N2O4");
  EXPECT_EQ(list->CellText(0, 2), "C3H10N2O4");  // neutral: M is the formula itself
  EXPECT_EQ(list->CellText(0, 3), FormatFixed(w->Evidence().facts.mz, 6));
  EXPECT_EQ(list->CellText(0, 4), FormatFixed(w->Evidence().facts.ppm, 2));
  EXPECT_GT(std::stod(list->CellText(0, 0)), 99.0);
  double shares = 0.0;
  for (int r = 0; r < 7; ++r) {
    shares += std::stod(list->CellText(r, 0));
    const double score = std::stod(list->CellText(r, 5));
    const double parts = std::stod(list->CellText(r, 6)) + std::stod(list->CellText(r, 7)) +
                         std::stod(list->CellText(r, 8));
    EXPECT_NEAR(score, parts, 0.02) << r;
    if (r > 0) {
      EXPECT_GE(std::stod(list->CellText(r - 1, 5)), score) << r;
    }
  }
  EXPECT_NEAR(shares, 100.0, 0.05);
  EXPECT_EQ(list->CellText(0, 9), "even");
  EXPECT_EQ(list->CellText(0, 10), "pass");

  // At the size it opens at, every column shows whole, title and texts, with
  // no scrolling sideways.
  QApplication::processEvents();
  EXPECT_EQ(rank->size(),
            QSize(PatternRankDialog::kDefaultWidth, PatternRankDialog::kDefaultHeight));
  int total = 0;
  for (int c = 0; c < list->ColumnCount(); ++c) {
    const std::string& title = titles[static_cast<size_t>(c)];
    EXPECT_GE(list->ColumnWidth(c), list->StringWidth(QString::fromStdString(title)) + 13) << title;
    EXPECT_GE(list->ColumnWidth(c), ColumnTextWidth(list, c)) << title;
    total += list->ColumnWidth(c);
  }
  std::printf("Rank at %dx%d: columns %d px of %d\n", rank->width(), rank->height(), total,
              list->viewport()->width());
  EXPECT_LE(total, list->viewport()->width());

  // Copy gives the columns as shown.
  rank->OnCopy();
  ASSERT_TRUE(ui_.clipboard.has_value());
  std::string titleLine;
  for (const std::string& t : titles) titleLine += t + "\t";
  EXPECT_NE(ui_.clipboard->toStdString().find("\n\n" + titleLine + "\n"), std::string::npos);

  // The notes say once what the share is, and show every line whole at this
  // size; smaller, as many whole lines as fit.
  QListWidget* notes = rank->m_NotesBox;
  int shareLines = 0;
  for (int i = 0; i < notes->count(); ++i) {
    shareLines += notes->item(i)->text().contains("share", Qt::CaseInsensitive);
  }
  EXPECT_EQ(shareLines, 1);
  const int lineHeight = notes->sizeHintForRow(0);
  std::printf("Rank notes: %d lines of %d px in %d px\n", notes->count(), lineHeight,
              notes->viewport()->height());
  EXPECT_GE(notes->viewport()->height(), notes->count() * lineHeight);
  for (const int height : {320, 420, 500}) {
    rank->resize(700, height);
    EXPECT_EQ(notes->viewport()->height() % lineHeight, 0) << height;
    EXPECT_GE(notes->viewport()->height(), 4 * lineHeight) << height;
  }

  // The dialog can be resized and the list takes the room.
  EXPECT_GT(rank->maximumWidth(), rank->minimumWidth());
  const int before = list->width();
  rank->resize(rank->width() + 200, rank->height() + 100);
  EXPECT_EQ(list->width(), before + 200);
  EXPECT_GE(notes->count(), 10);
  rank->close();
}

// With the SENIOR filter, the notes count the hits left out in good English.
TEST_F(IsotopeWindowTest, RankNotesCountTheHitsLeftOut) {
  // Within 3 mmu: C4H10O5, C5H6N4O and C7H8NO2, whose valence sum (43) is odd;
  // within 10 mmu two more break SENIOR 1.
  const struct {
    const char* tolerance;
    const char* note;
  } cases[] = {
      {"3", "1 hit left out: its molecule M breaks a SENIOR valence rule."},
      {"10", "3 hits left out: their molecule M breaks a SENIOR valence rule."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tolerance);
    Search("138.0552", c.tolerance, "0");
    IsotopeWindow* w = DoubleClickRow(RowOf("C5H6N4O"));
    ASSERT_NE(w, nullptr);
    Get<QCheckBox>(w, "seniorFilterBox")->setChecked(true);
    PatternRankDialog* rank = Rank(w);
    ASSERT_NE(rank, nullptr);
    QStringList notes;
    for (int i = 0; i < rank->m_NotesBox->count(); ++i) notes << rank->m_NotesBox->item(i)->text();
    EXPECT_TRUE(notes.contains(c.note)) << notes.join('\n').toStdString();
    rank->close();
    delete rank;
  }
}

// At the size it opens at, the isotope window shows every fact whole: a table
// of names and values, each on one line, none scrolled out of sight.
TEST_F(IsotopeWindowTest, TheFactsFitTheWindowAtItsDefaultSize) {
  const struct {
    const char* charge;
    const char* formula;
  } cases[] = {{"0", "C7H8NO2"}, {"1", "C7H8NO2"}, {"-1", "C7H8NO2"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.charge);
    Search("138.0552", "10", c.charge);
    IsotopeWindow* w = DoubleClickRow(RowOf(c.formula));
    ASSERT_NE(w, nullptr);
    w->SetMeasuredText("138.0550 100\n139.0584 7.7\n140.0592 0.5\n");
    QApplication::processEvents();
    EXPECT_EQ(w->size(), QSize(1040, 640));
    auto* facts = Get<QTableWidget>(w, "factsBox");
    ASSERT_NE(facts, nullptr);
    ASSERT_EQ(facts->columnCount(), 2);
    EXPECT_EQ(facts->rowCount(), static_cast<int>(w->Facts().size()));
    EXPECT_GE(facts->rowCount(), 12);
    std::printf(
        "Facts (charge %s): %d rows, %d px of %d high; columns %d + %d px (texts %d + %d)\n",
        c.charge, facts->rowCount(), facts->verticalHeader()->length(), facts->viewport()->height(),
        facts->columnWidth(0), facts->columnWidth(1), ColumnTextWidth(facts, 0),
        ColumnTextWidth(facts, 1));
    EXPECT_LE(facts->verticalHeader()->length(), facts->viewport()->height());
    for (int col = 0; col < 2; ++col) {
      EXPECT_GE(facts->columnWidth(col), ColumnTextWidth(facts, col)) << col;
    }
    EXPECT_LE(facts->columnWidth(0) + facts->columnWidth(1), facts->viewport()->width());
    // Below them, the pattern table keeps room for its main peaks.
    EXPECT_GE(Get<QTableWidget>(w, "patternTable")->height(), 100);
  }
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
