// The MS/MS pane and Rank with a fragment spectrum, driven through the main
// window, headless, on a real spectrum: 9-methylguanine's [M+H]+ from the
// MassBank development set, whose true formula C6H7N5O the record gives.
#include "app/msms_window.h"

#include <gtest/gtest.h>

#include <QDoubleSpinBox>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <memory>

#include "app/isotope_window.h"
#include "app/pattern_rank_dialog.h"
#include "app/quorva_dlg.h"
#include "app/spectra_window.h"
#include "elements/element_loader.h"
#include "engine/profile.h"
#include "engine/textconv.h"
#include "listctrl/list_ctrl.h"
#include "spectra/spectrum_reader.h"
#include "tests/support/scripted_ui.h"
#include "tests/support/start_folder.h"

namespace quorva {
namespace {

namespace fs = std::filesystem;
using testing::ScriptedUi;

constexpr const char* kTitle = "MSBNK-BAFG-CSL23111011681";  // 9-methylguanine, [M+H]+
constexpr const char* kTruth = "C6H7N5O";
constexpr const char* kMass = "166.071470";  // its PEPMASS
// The nearest by mass within 10 mmu, first without the fragments.
constexpr const char* kNearest = "C5H11NO5";

// The record's peaks, read as the spectra window reads an MGF.
std::vector<Centroid> RecordPeaks() {
  const std::string path = std::string(QUORVA_MSMS_DATA) + "/massbank-dev.mgf";
  SpectrumReadError error;
  std::unique_ptr<SpectrumReader> reader = SpectrumReader::Open(path, error);
  if (!reader) return {};
  Spectrum s;
  while (reader->Next(s, error) != SpectrumReader::Status::End) {
    if (s.title != kTitle) continue;
    std::vector<Centroid> peaks;
    for (size_t i = 0; i < s.mz.size(); ++i) peaks.push_back({s.mz[i], s.intensity[i]});
    return peaks;
  }
  return {};
}

class MsmsWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    peaks_ = RecordPeaks();
    if (peaks_.empty()) GTEST_SKIP() << "no " << kTitle << " in " << QUORVA_MSMS_DATA;
    // The shipped ion table in the folder the program starts in.
    start_.emplace("quorva-msms-window", std::initializer_list<fs::path>{QUORVA_IONS_FILE});
    savedFolder_ = ElementFolder();
    SetElementFolder(fs::path(QUORVA_ELEMENTS_FILE).parent_path());
    table_ = BuiltInSlotTable();
    dlg_ = std::make_unique<CQuorvaDlg>(profile_, table_);
    dlg_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg_.get()));
  }
  void TearDown() override {
    if (!dlg_) return;
    dlg_.reset();
    SetElementFolder(savedFolder_);
    start_.reset();
  }

  // The record's precursor searched as [M+H]+ with the built-in ranges.
  void SearchRecord() {
    dlg_->findChild<QLineEdit*>("massEdit")->setText(kMass);
    dlg_->findChild<QLineEdit*>("ionTypesEdit")->setText("[M+H]+");
    QTest::mouseClick(dlg_->findChild<QPushButton*>("calculateButton"), Qt::LeftButton);
    dlg_->WaitForSearchEnd();
  }
  IsotopeWindow* ShowHit(const std::string& formula) {
    MyListCtrl* list = dlg_->ResultList();
    for (int r = 0; r < list->RowCount(); ++r) {
      if (list->CellText(r, 0) != formula) continue;
      QTest::mouseDClick(list->viewport(), Qt::LeftButton, {},
                         list->visualRect(list->model()->index(r, 0)).center());
      return dlg_->IsotopeView();
    }
    return nullptr;
  }
  MsmsWindow* OpenPane(IsotopeWindow* w) {
    QTest::mouseClick(w->findChild<QPushButton*>("msmsButton"), Qt::LeftButton);
    return w->MsmsView();
  }
  PatternRankDialog* Rank(IsotopeWindow* w) {
    if (auto* old = w->findChild<PatternRankDialog*>("patternRankDialog")) delete old;
    QTest::mouseClick(w->findChild<QPushButton*>("rankButton"), Qt::LeftButton);
    PatternRankDialog* rank = nullptr;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return (rank = w->findChild<PatternRankDialog*>("patternRankDialog")) != nullptr; },
        20000));
    return rank;
  }
  // The truth's annotation the other way: one candidate at once, with the
  // rules judged on M as the spectra's ranking judges them.
  FragmentAnnotation Expected() const {
    const Composition m = *ParseHitFormula(kTruth, table_);
    ResolvedIonType type;
    type.name = "[M+H]+";
    const IonAtoms atoms{*ParseHitFormula("H", table_), {}};
    FragmentAnnotation a = AnnotateIonFragments(m, type, atoms, peaks_);
    const Composition ion = IonComposition(m, 1, atoms);
    const double mz = IonMzOf(ion, 1);
    a.score.rules = RulesTerm(ComputeHitFacts(m, mz, mz, 0.0).rules);
    a.score.prior = MoleculePrior(m);
    return a;
  }
  static int Column(MyListCtrl* list, const std::string& title) {
    for (int c = 0; c < list->ColumnCount(); ++c) {
      if (list->ColumnTitle(c) == title) return c;
    }
    return -1;
  }

  ScriptedUi ui_;
  MemoryProfileStore profile_;
  ElementSlotTable table_;
  std::unique_ptr<CQuorvaDlg> dlg_;
  std::optional<testing::StartFolder> start_;
  fs::path savedFolder_;
  std::vector<Centroid> peaks_;
};

// The pane explains the true formula's peaks as the command line does: every
// peak read in the table, the explained ones with their fragment ion and
// loss, coloured and labelled in the plot; the score and its parts in the
// label; Copy and Print.
TEST_F(MsmsWindowTest, AnnotatesTheTruthOfARealSpectrum) {
  SearchRecord();
  IsotopeWindow* w = ShowHit(kTruth);
  ASSERT_NE(w, nullptr);
  MsmsWindow* pane = OpenPane(w);
  ASSERT_NE(pane, nullptr);
  EXPECT_TRUE(pane->isVisible());
  EXPECT_GE(pane->frameGeometry().left(), w->frameGeometry().right());  // beside it
  pane->findChild<QPlainTextEdit*>("fragmentsBox")
      ->setPlainText(QString::fromStdString(FragmentListText(peaks_)));

  const FragmentAnnotation expected = Expected();
  ASSERT_TRUE(pane->Annotation().has_value());
  const MsmsScore& got = pane->Annotation()->score;
  const MsmsScore& want = expected.score;
  EXPECT_NEAR(got.Total(), want.Total(), 1e-6);
  EXPECT_NEAR(got.rules, want.rules, 1e-12);
  EXPECT_NEAR(got.prior, want.prior, 1e-12);
  EXPECT_EQ(got.explainedPeaks, want.explainedPeaks);
  EXPECT_GE(want.explainedPeaks, 8);
  const QString label = pane->findChild<QLabel*>("msmsScoreLabel")->text();
  EXPECT_TRUE(label.startsWith(
      QString::fromStdString("MS/MS score: " + FormatScore(want.Total(), 2) + " = mass ")))
      << label.toStdString();
  for (const char* part : {" + size ", " + radical ", " + loss ", " + noise ", " + rules ",
                           " + prior ", " peaks explained, "}) {
    EXPECT_TRUE(label.contains(part)) << part;
  }
  EXPECT_EQ(pane->findChild<QLabel*>("msmsScoreLabel")->toolTip(),
            QString::fromLatin1(kMsmsScoreHelp));
  EXPECT_EQ(
      pane->findChild<QLabel*>("msmsHitLabel")->text(),
      "M = C6H7N5O as [M+H]+: precursor ion C6H8N5O+, m/z " +
          QString::fromStdString(FormatFixed(IonMzOf(*ParseHitFormula("C6H8N5O", table_), 1), 6)));

  // The table and the plot: each peak read, with its best explanation.
  auto* table = pane->findChild<QTableWidget*>("fragmentTable");
  ASSERT_EQ(table->rowCount(), static_cast<int>(expected.peaks.size()));
  const std::vector<FragmentPlot::Peak>& plotted =
      pane->findChild<FragmentPlot*>("fragmentPlot")->Peaks();
  ASSERT_EQ(plotted.size(), expected.peaks.size());
  for (size_t i = 0; i < expected.peaks.size(); ++i) {
    const PeakAnnotation& p = expected.peaks[i];
    const int r = static_cast<int>(i);
    SCOPED_TRACE(p.mz);
    EXPECT_EQ(table->item(r, 0)->text().toStdString(), FormatFixed(p.mz, 4));
    EXPECT_EQ(plotted[i].explained, p.explained);
    if (!p.explained) {
      EXPECT_EQ(table->item(r, 2)->text(), "-");
      continue;
    }
    const FragmentExplanation& e = p.explanations.front();
    EXPECT_EQ(table->item(r, 2)->text().toStdString(), HillFormula(e.fragment));
    EXPECT_EQ(plotted[i].formula.toStdString(), HillFormula(e.fragment));
    EXPECT_EQ(plotted[i].loss.toStdString(), HillFormula(e.loss));
    EXPECT_EQ(table->item(r, 4)->text().toStdString(), FormatFixed(e.ppm, 2));
    EXPECT_EQ(table->item(r, 5)->text(), e.radical ? "yes" : "no");
  }
  // The base peak: the precursor less ammonia, as the command line has it.
  int base = -1;
  for (int r = 0; r < table->rowCount(); ++r) {
    if (table->item(r, 0)->text() == "149.0460") base = r;
  }
  ASSERT_GE(base, 0);
  EXPECT_EQ(table->item(base, 2)->text(), "C6H5N4O");
  EXPECT_EQ(table->item(base, 3)->text(), "H3N");

  // Drawn: the base peak labelled, no label over another.
  FragmentPlot* plot = pane->findChild<FragmentPlot*>("fragmentPlot");
  QImage image(plot->size(), QImage::Format_RGB32);
  image.fill(Qt::white);
  {
    QPainter painter(&image);
    plot->Paint(painter, image.rect());
  }
  const auto& labels = plot->Labels();
  ASSERT_FALSE(labels.empty());
  EXPECT_EQ(plotted[labels.front().first].formula, "C6H5N4O");
  for (size_t a = 0; a < labels.size(); ++a) {
    for (size_t b = a + 1; b < labels.size(); ++b) {
      EXPECT_FALSE(labels[a].second.intersects(labels[b].second)) << a << " " << b;
    }
  }

  // Copy: the table as shown, a line a peak under the titles.
  QTest::mouseClick(pane->findChild<QPushButton*>("msmsCopyButton"), Qt::LeftButton);
  ASSERT_TRUE(ui_.clipboard.has_value());
  const QStringList lines = ui_.clipboard->split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), table->rowCount() + 1);
  EXPECT_EQ(lines[0], "m/z\tIntensity\tFragment ion\tLoss\tppm\tRadical");
  EXPECT_TRUE(lines[base + 1].startsWith("149.0460\t23.5\tC6H5N4O\tH3N\t"))
      << lines[base + 1].toStdString();

  // Print: the page with the plot and the table, into a PDF.
  QTemporaryDir dir;
  ui_.printPdfPath = dir.filePath("msms.pdf");
  QTest::mouseClick(pane->findChild<QPushButton*>("msmsPrintButton"), Qt::LeftButton);
  EXPECT_EQ(ui_.printDialogs, 1);
  EXPECT_GT(QFile(*ui_.printPdfPath).size(), 1000);
}

// A list that cannot be read is refused by the number of its first bad line,
// and Rank waits until it reads; blanks, tabs, commas and semicolons separate.
// The accuracy and its floor are kept in the profile.
TEST_F(MsmsWindowTest, RefusesBadLinesByNumberAndKeepsItsSettings) {
  SearchRecord();
  IsotopeWindow* w = ShowHit(kTruth);
  ASSERT_NE(w, nullptr);
  MsmsWindow* pane = OpenPane(w);
  ASSERT_NE(pane, nullptr);
  auto* box = pane->findChild<QPlainTextEdit*>("fragmentsBox");
  auto* rank = w->findChild<QPushButton*>("rankButton");
  const struct {
    const char* text;
    const char* error;  // nullptr: read
    size_t peaks;
  } cases[] = {
      {"149.046 23.5\n124.0503\t13.1\n\n97.041,0.7\n96.0566; 1.1\n", nullptr, 4},
      {"149.046 23.5\n124.0503 abc\n", "line 2: ", 0},
      {"149.046 23.5\n\n\n97.041 0.7 extra words\nm/z intensity\n", "line 4: ", 0},
      {"149.046 0\n", "no peak of intensity above 0", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    box->setPlainText(c.text);
    EXPECT_EQ(pane->Fragments().size(), c.peaks);
    const QString label = pane->findChild<QLabel*>("msmsScoreLabel")->text();
    if (c.error) {
      EXPECT_TRUE(label.startsWith(QStringLiteral("Fragment spectrum: ") + c.error))
          << label.toStdString();
      EXPECT_FALSE(pane->Annotation().has_value());
      EXPECT_FALSE(rank->isEnabled());
    } else {
      EXPECT_TRUE(label.startsWith("MS/MS score: ")) << label.toStdString();
      EXPECT_TRUE(rank->isEnabled());
    }
  }

  EXPECT_EQ(profile_.GetString("MsmsScore", "AccuracyPpm", "none"), "none");
  pane->findChild<QDoubleSpinBox*>("msmsAccuracyBox")->setValue(5.0);
  pane->findChild<QDoubleSpinBox*>("msmsFloorBox")->setValue(0.0);
  EXPECT_EQ(profile_.GetString("MsmsScore", "AccuracyPpm", ""), "5.00");
  EXPECT_EQ(profile_.GetString("MsmsScore", "AccuracyMda", ""), "0.00");
  MsmsWindow again(profile_);
  EXPECT_EQ(again.Settings().error.accuracyPpm, 5.0);
  EXPECT_EQ(again.Settings().error.accuracyMda, 0.0);
}

// Load reads a fragment list from a text file as if pasted, or the first
// spectrum of an MGF file; a file that cannot be read is told, the box kept.
TEST_F(MsmsWindowTest, LoadsAListOrAnMgfsFirstSpectrum) {
  SearchRecord();
  IsotopeWindow* w = ShowHit(kTruth);
  ASSERT_NE(w, nullptr);
  MsmsWindow* pane = OpenPane(w);
  ASSERT_NE(pane, nullptr);
  QTemporaryDir dir;
  const auto write = [&dir](const char* name, const char* text) {
    QFile f(dir.filePath(name));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
    return f.fileName();
  };
  const struct {
    const char* name;
    const char* text;  // nullptr: no such file
    const char* box;   // the box afterwards
    size_t messages;
  } cases[] = {
      // Line ends as Windows writes them: the box shows lines.
      {"list.txt", "149.046\t23.5\r\n124.0503,13.1\r\n", "149.046\t23.5\n124.0503,13.1\n", 0},
      {"run.mgf",
       "BEGIN IONS\nTITLE=first\nPEPMASS=166.07147\n149.046 23.5\n124.0503 13.1\nEND IONS\n"
       "BEGIN IONS\nTITLE=second\nPEPMASS=200\n150 1\nEND IONS\n",
       "124.050300 13.1\n149.046000 23.5\n", 0},
      {"missing.txt", nullptr, "124.050300 13.1\n149.046000 23.5\n", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ui_.messages.clear();
    ui_.openPath = c.text ? write(c.name, c.text) : dir.filePath(c.name);
    QTest::mouseClick(pane->findChild<QPushButton*>("msmsLoadButton"), Qt::LeftButton);
    EXPECT_EQ(pane->FragmentsText().toStdString(), c.box);
    EXPECT_EQ(pane->Fragments().size(), 2u);
    EXPECT_EQ(ui_.messages.size(), c.messages);
  }
}

// A search with a charge and no ion types lists the ions themselves: the
// pane reads the hit as listed, C6H8N5O+ scores as C6H7N5O as [M+H]+ does
// (the same ion, the same molecule judged). A neutral hit has no fragment
// spectrum, and says so.
TEST_F(MsmsWindowTest, AHitOfAChargeIsReadAsListedANeutralNotAtAll) {
  const struct {
    const char* charge;
    const char* formula;
    bool annotated;
  } cases[] = {{"1", "C6H8N5O", true}, {"0", "C6H7N5O", false}};
  const MsmsScore want = Expected().score;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.charge);
    dlg_->findChild<QLineEdit*>("massEdit")->setText(c.annotated ? kMass : "165.065645");
    dlg_->findChild<QLineEdit*>("chargeEdit")->setText(c.charge);
    QTest::mouseClick(dlg_->findChild<QPushButton*>("calculateButton"), Qt::LeftButton);
    dlg_->WaitForSearchEnd();
    IsotopeWindow* w = ShowHit(c.formula);
    ASSERT_NE(w, nullptr);
    MsmsWindow* pane = OpenPane(w);
    ASSERT_NE(pane, nullptr);
    pane->SetFragmentsText(QString::fromStdString(FragmentListText(peaks_)));
    const QString label = pane->findChild<QLabel*>("msmsScoreLabel")->text();
    ASSERT_EQ(pane->Annotation().has_value(), c.annotated) << label.toStdString();
    if (c.annotated) {
      EXPECT_NEAR(pane->Annotation()->score.Total(), want.Total(), 1e-6);
    } else {
      EXPECT_EQ(label, "MS/MS score: - (the hit is neutral: search with a charge or an ion type)");
    }
  }
}

// An MS2 spectrum handed over from the spectra window fills the pane, shows
// it, and Rank scores every hit by the fragments: the truth comes first, by
// the sum of the isotope and MS/MS scores. Emptied, Rank is as without them:
// the nearest mass first, the columns as they always were.
TEST_F(MsmsWindowTest, HandedOverFragmentsRankTheTruthFirst) {
  SpectrumPick pick;
  pick.mz = ParseDouble(kMass);
  pick.polarity = Polarity::Positive;
  pick.charge = 1;
  pick.precursor = true;
  pick.fragments = peaks_;
  dlg_->TakeSpectrumPick(pick);
  if (dlg_->Searching()) dlg_->WaitForSearchEnd(false);
  IsotopeWindow* w = dlg_->IsotopeView();
  ASSERT_NE(w, nullptr);
  MsmsWindow* pane = w->MsmsView();
  ASSERT_NE(pane, nullptr);
  EXPECT_TRUE(pane->isVisible());
  ASSERT_EQ(pane->Fragments().size(), peaks_.size());
  for (size_t i = 0; i < peaks_.size(); ++i) {
    EXPECT_NEAR(pane->Fragments()[i].mz, peaks_[i].mz, 1e-9);
    EXPECT_NEAR(pane->Fragments()[i].intensity, peaks_[i].intensity, 1e-9);
  }
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return w->findChild<PatternRankDialog*>("patternRankDialog") != nullptr; }, 20000));
  PatternRankDialog* rank = w->findChild<PatternRankDialog*>("patternRankDialog");
  MyListCtrl* list = rank->m_List;
  ASSERT_GE(list->RowCount(), 5);
  const std::vector<std::string> titles = {
      "Share %", "Formula",       "Molecule M", "m/z",           "ppm",         "Score",
      "Mass",    "Pattern",       "Prior",      "MS/MS",         "Explained %", "Explained peaks",
      "Parity",  "Nitrogen rule", "SENIOR",     "Element ratios"};
  ASSERT_EQ(list->ColumnCount(), static_cast<int>(titles.size()));
  for (int c = 0; c < list->ColumnCount(); ++c) EXPECT_EQ(list->ColumnTitle(c), titles[c]);
  EXPECT_EQ(list->CellText(0, 2), std::string(kTruth) + " [M+H]+");
  const MsmsScore want = Expected().score;
  EXPECT_EQ(list->CellText(0, 9), FormatScore(want.Total(), 2));
  EXPECT_EQ(list->CellText(0, 10), FormatFixed(want.explainedIntensity, 1));
  EXPECT_EQ(list->CellText(0, 11), FormatInt(want.explainedPeaks));
  double shares = 0.0;
  for (int r = 0; r < list->RowCount(); ++r) {
    SCOPED_TRACE(list->CellText(r, 2));
    shares += std::stod(list->CellText(r, 0));
    const double score = std::stod(list->CellText(r, 5));
    const double parts = std::stod(list->CellText(r, 6)) + std::stod(list->CellText(r, 7)) +
                         std::stod(list->CellText(r, 8)) + std::stod(list->CellText(r, 9));
    EXPECT_NEAR(score, parts, 0.03);
    if (r > 0) {
      EXPECT_GE(std::stod(list->CellText(r - 1, 5)), score);
    }
  }
  EXPECT_NEAR(shares, 100.0, 0.05);
  // Every column shows whole at the size it opens at.
  QApplication::processEvents();
  int total = 0;
  for (int c = 0; c < list->ColumnCount(); ++c) total += list->ColumnWidth(c);
  EXPECT_LE(total, list->viewport()->width());

  pane->SetFragmentsText(QString());
  rank = Rank(w);
  ASSERT_NE(rank, nullptr);
  list = rank->m_List;
  ASSERT_EQ(list->ColumnCount(), 13);
  EXPECT_EQ(list->ColumnTitle(9), "Parity");
  EXPECT_EQ(Column(list, "MS/MS"), -1);
  EXPECT_EQ(list->CellText(0, 2), std::string(kNearest) + " [M+H]+");
}

}  // namespace
}  // namespace quorva
