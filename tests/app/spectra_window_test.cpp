// The spectra window, driven through the main window, headless: a small MGF
// file read on the worker, its rows handed to the search, faulty files, and
// the recent files of the File menu.
#include "app/spectra_window.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>

#include "app/isotope_window.h"
#include "app/quorva_dlg.h"
#include "chem/mass_error.h"
#include "elements/element_loader.h"
#include "engine/profile.h"
#include "spectra/spectrum_rank.h"
#include "spectra/spectrum_reader.h"
#include "tests/support/scripted_ui.h"
#include "tests/support/start_folder.h"

namespace quorva {
namespace {

namespace fs = std::filesystem;
using testing::ScriptedUi;

// A full scan with caffeine's [M+H]+ and its M+1, M+2 peaks (13C steps of
// 1.00335 u) and an unrelated peak; then an MS2 of that ion, and a negative
// MS2 whose precursor has no peak in the full scan.
constexpr const char* kFixture =
    "BEGIN IONS\n"
    "TITLE=full scan\n"
    "MSLEVEL=1\n"
    "IONMODE=Positive\n"
    "RTINSECONDS=60\n"
    "150.0000 20\n"
    "195.08765 1000\n"
    "196.09101 95\n"
    "197.09436 7\n"
    "300.0000 50\n"
    "END IONS\n"
    "BEGIN IONS\n"
    "TITLE=caffeine\n"
    "PEPMASS=195.08765 1200\n"
    "CHARGE=1+\n"
    "IONMODE=Positive\n"
    "RTINSECONDS=61.5\n"
    "110.0713 12.5\n"
    "138.0662 100\n"
    "END IONS\n"
    "BEGIN IONS\n"
    "TITLE=theobromine, negative\n"
    "PEPMASS=179.05750\n"
    "CHARGE=1-\n"
    "IONMODE=Negative\n"
    "RTINSECONDS=63\n"
    "136.0516 100\n"
    "END IONS\n";

class SpectraWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    start_.emplace("quorva-spectra-window", std::initializer_list<fs::path>{QUORVA_IONS_FILE});
    savedElements_ = ElementFolder();
    SetElementFolder(fs::path(QUORVA_ELEMENTS_FILE).parent_path());
    ASSERT_TRUE(dir_.isValid());
    table_ = BuiltInSlotTable();
    dlg_ = std::make_unique<CQuorvaDlg>(profile_, table_);
    dlg_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg_.get()));
  }
  void TearDown() override {
    dlg_.reset();
    SetElementFolder(savedElements_);
    start_.reset();
  }
  QString Write(const char* name, const std::string& bytes) {
    const QString path = dir_.filePath(QString::fromUtf8(name));
    std::ofstream(QFile::encodeName(path).toStdString(), std::ios::binary) << bytes;
    return path;
  }
  // Opens a file as the File menu does and waits for its rows.
  SpectraWindow* Open(const QString& path) {
    ui_.openPath = path;
    dlg_->findChild<QAction*>("openSpectraAction")->trigger();
    SpectraWindow* w = dlg_->SpectraView();
    if (w) w->WaitForReadEnd();
    return w;
  }
  QTableView* Table(SpectraWindow* w) { return w->findChild<QTableView*>("spectraTable"); }
  // Makes current the table's row of the spectrum with this index in the file.
  void SelectSpectrum(SpectraWindow* w, int index) {
    QTableView* table = Table(w);
    for (int row = 0; row < table->model()->rowCount(); ++row) {
      if (table->model()->index(row, 0).data().toInt() == index) {
        table->setCurrentIndex(table->model()->index(row, 0));
        return;
      }
    }
    ADD_FAILURE() << "no row of spectrum " << index;
  }
  QString Field(const char* name) { return dlg_->findChild<QLineEdit*>(name)->text(); }
  QString MeasuredBox() {
    IsotopeWindow* iso = dlg_->IsotopeView();
    return iso ? iso->findChild<QPlainTextEdit*>("measuredBox")->toPlainText() : QString();
  }

  ScriptedUi ui_;
  MemoryProfileStore profile_;
  ElementSlotTable table_;
  std::unique_ptr<CQuorvaDlg> dlg_;
  std::optional<testing::StartFolder> start_;
  fs::path savedElements_;
  QTemporaryDir dir_;
};

TEST_F(SpectraWindowTest, ListsTheSpectraAndPlotsTheSelectedOne) {
  SpectraWindow* w = Open(Write("run.mgf", kFixture));
  ASSERT_NE(w, nullptr);
  EXPECT_FALSE(w->Reading());
  EXPECT_TRUE(ui_.messages.empty());
  QTableView* table = Table(w);
  ASSERT_EQ(table->model()->rowCount(), 3);
  // Index, RT (min), MS level, precursor m/z, charge, peaks, base peak m/z.
  const QStringList expected[] = {
      {"0", "1.000", "1", "", "", "5", "195.08765"},
      {"1", "1.025", "2", "195.08765", "1+", "2", "138.06620"},
      {"2", "1.050", "2", "179.05750", "1-", "1", "136.05160"},
  };
  for (int row = 0; row < 3; ++row) {
    QStringList cells;
    for (int c = 0; c < 7; ++c) cells << table->model()->index(row, c).data().toString();
    EXPECT_EQ(cells, expected[row]) << "row " << row;
  }
  // Sorting by precursor m/z, descending, puts the caffeine MS2 first.
  table->sortByColumn(3, Qt::DescendingOrder);
  EXPECT_EQ(table->model()->index(0, 0).data().toString(), "1");

  // The MS2 is plotted with its precursor; its envelope is the full scan's three peaks.
  SelectSpectrum(w, 1);
  EXPECT_EQ(w->Plot()->Mz(), (std::vector<double>{110.0713, 138.0662}));
  ASSERT_NE(w->Current(), nullptr);
  EXPECT_EQ(w->Current()->pattern.mz, (std::vector<double>{195.08765, 196.09101, 197.09436}));
  EXPECT_EQ(w->findChild<QTableWidget*>("envelopeTable")->rowCount(), 3);

  // The wheel zooms the m/z axis about the pointer, a double-click shows all again.
  SpectrumPlot* plot = w->Plot();
  plot->resize(600, 300);
  const double low = plot->ViewLow(), high = plot->ViewHigh();
  const QPoint at(static_cast<int>(std::lround(plot->XOfMz(138.0662))), plot->height() / 2);
  QWheelEvent wheel(at, plot->mapToGlobal(at), {}, {0, 240}, Qt::NoButton, {}, Qt::NoScrollPhase,
                    false);
  QCoreApplication::sendEvent(plot, &wheel);
  EXPECT_LT(plot->ViewHigh() - plot->ViewLow(), (high - low) * 0.7);
  EXPECT_NEAR(plot->XOfMz(138.0662), at.x(), 1.0);  // the m/z under the pointer stays there
  QTest::mouseDClick(plot, Qt::LeftButton, {}, QPoint(plot->width() - 20, 20));
  EXPECT_DOUBLE_EQ(plot->ViewLow(), low);
  EXPECT_DOUBLE_EQ(plot->ViewHigh(), high);
}

// Enter on a row hands it to the main window: Mass, the ion type of its
// polarity, and for an MS2 with an MS1 envelope the pattern in the isotope
// window. An MS1 row hands nothing over.
TEST_F(SpectraWindowTest, EnterOnARowSearchesItsPrecursor) {
  SpectraWindow* w = Open(Write("run.mgf", kFixture));
  ASSERT_NE(w, nullptr);
  struct Case {
    int spectrum;
    const char* mass;
    const char* ion;
    const char* pattern;  // the isotope window's measured box afterwards
  };
  const Case cases[] = {
      {0, "", "", ""},  // the full scan: nothing to hand over
      {1, "195.08765", "[M+H]+", "195.08765 1000.0\n196.09101 95.0\n197.09436 7.0\n"},
      {2, "179.05750", "[M-H]-", nullptr},  // no envelope: the box keeps what it had
  };
  dlg_->findChild<QLineEdit*>("massEdit")->clear();
  dlg_->findChild<QLineEdit*>("ionTypesEdit")->clear();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spectrum);
    const QString before = MeasuredBox();
    SelectSpectrum(w, c.spectrum);
    QTest::keyClick(Table(w), Qt::Key_Return);
    if (dlg_->Searching()) dlg_->WaitForSearchEnd(false);
    EXPECT_EQ(Field("massEdit"), c.mass);
    EXPECT_EQ(Field("ionTypesEdit"), c.ion);
    EXPECT_EQ(MeasuredBox(), c.pattern ? QString::fromLatin1(c.pattern) : before);
    if (c.spectrum > 0) {
      EXPECT_GT(dlg_->ResultList()->RowCount(), 0);  // Calculate ran
    }
  }
  // The caffeine hand-over ranked the list against the pattern.
  ASSERT_NE(dlg_->IsotopeView(), nullptr);
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return dlg_->IsotopeView()->findChild<QWidget*>("patternRankDialog") != nullptr; },
      20000));
}

// A click on a peak of the full scan hands that peak over with its own
// isotopes from the same scan; the pick carries what the window knows.
TEST_F(SpectraWindowTest, AClickOnAPeakHandsItsMzOver) {
  std::vector<SpectrumPick> picks;
  SpectraWindow w([&](const SpectrumPick& p) { picks.push_back(p); });
  w.Open(Write("run.mgf", kFixture));
  w.WaitForReadEnd();
  w.show();
  w.Plot()->resize(600, 300);
  struct Case {
    int spectrum;
    double mz;
    std::vector<double> pattern;
    size_t fragments;
  };
  const Case cases[] = {
      {0, 195.08765, {195.08765, 196.09101, 197.09436}, 0},
      {0, 300.0, {300.0}, 0},
      {1, 138.0662, {}, 2},  // a fragment of the MS2: its peaks, no pattern
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mz);
    SelectSpectrum(&w, c.spectrum);
    picks.clear();
    SpectrumPlot* plot = w.Plot();
    QTest::mouseClick(
        plot, Qt::LeftButton, {},
        QPoint(static_cast<int>(std::lround(plot->XOfMz(c.mz))), plot->PlotArea().bottom() - 2));
    ASSERT_EQ(picks.size(), 1u);
    EXPECT_DOUBLE_EQ(picks[0].mz, c.mz);
    EXPECT_EQ(picks[0].polarity, Polarity::Positive);
    EXPECT_FALSE(picks[0].precursor);
    std::vector<double> pattern;
    for (const Centroid& p : picks[0].pattern) pattern.push_back(p.mz);
    EXPECT_EQ(pattern, c.pattern);
    EXPECT_EQ(picks[0].fragments.size(), c.fragments);
  }
  // Between the peaks there is none to pick.
  picks.clear();
  SelectSpectrum(&w, 0);
  QTest::mouseClick(
      w.Plot(), Qt::LeftButton, {},
      QPoint(static_cast<int>(w.Plot()->XOfMz(250.0)), w.Plot()->PlotArea().bottom() - 2));
  EXPECT_TRUE(picks.empty());
}

// The LC-MS/MS files, read by the window's worker, against the command
// line's way through them (the reader with its MS1 tracking): every spectrum
// listed, every MS2 with the same precursor pattern. Stop ends a read early.
TEST_F(SpectraWindowTest, InstrumentFilesMatchTheCommandLinesReading) {
  const std::string folder = QUORVA_SPECTRA_DATA;
  for (const char* name : {"171103_PMA_TK_QC_04-4to5min.mzML", "DOM_b.mzXML"}) {
    SCOPED_TRACE(name);
    const std::string path = folder + "/" + name;
    if (!fs::exists(path)) GTEST_SKIP() << "no " << path;
    SpectraWindow w([](const SpectrumPick&) {});
    w.Open(QString::fromStdString(path));
    w.WaitForReadEnd();
    EXPECT_TRUE(ui_.messages.empty());

    SpectrumReadError error;
    auto reader = SpectrumReader::Open(path, error);
    ASSERT_NE(reader, nullptr);
    Ms1Tracker tracker(kDefaultMassAccuracyPpm * kMatchWindowSd);
    size_t i = 0, ms2 = 0, withPattern = 0;
    Spectrum s;
    while (reader->Next(s, error) == SpectrumReader::Status::Spectrum) {
      ASSERT_LT(i, w.Spectra().size());
      const ListedSpectrum& listed = w.Spectra()[i++];
      EXPECT_EQ(listed.spectrum.index, s.index);
      EXPECT_EQ(listed.peakCount, s.mz.size());
      EXPECT_EQ(listed.spectrum.mz, s.mz);
      const MeasuredSpectrum measured = tracker.Take(s);
      if (s.msLevel == 2) {
        ++ms2;
        withPattern += !measured.pattern.Empty();
        EXPECT_EQ(listed.pattern.mz, measured.pattern.mz) << s.index;
        EXPECT_EQ(listed.pattern.intensity, measured.pattern.intensity) << s.index;
      }
    }
    EXPECT_EQ(i, w.Spectra().size());
    EXPECT_GT(ms2, 0u);
    if (std::string(name).find("mzML") != std::string::npos) {
      EXPECT_GT(withPattern, 0u);
    }

    // Stopped at once, the read ends with fewer rows and says so.
    SpectraWindow stopped([](const SpectrumPick&) {});
    stopped.Open(QString::fromStdString(path));
    stopped.StopReading();
    stopped.WaitForReadEnd();
    EXPECT_FALSE(stopped.Reading());
    EXPECT_LT(stopped.Spectra().size(), w.Spectra().size());
    EXPECT_TRUE(stopped.findChild<QLabel*>("statusLabel")->text().contains("stopped"));
  }
}

TEST_F(SpectraWindowTest, SuggestedIonTypesFollowPolarityAndCharge) {
  struct Case {
    Polarity polarity;
    int charge;
    std::optional<std::string> ion;
  };
  const Case cases[] = {
      {Polarity::Positive, 0, "[M+H]+"},    {Polarity::Positive, 1, "[M+H]+"},
      {Polarity::Positive, 2, "[M+2H]2+"},  {Polarity::Positive, 3, std::nullopt},
      {Polarity::Negative, 1, "[M-H]-"},    {Polarity::Negative, 2, std::nullopt},
      {Polarity::Unknown, 1, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SuggestedIonType(c.polarity, c.charge), c.ion)
        << static_cast<int>(c.polarity) << " " << c.charge;
  }
}

// A file that cannot be read at all gives a message naming it (and the
// spectrum where the fault is one spectrum's); a spectrum that cannot be read
// is passed over and told under the list.
TEST_F(SpectraWindowTest, FaultyFilesAreToldNotFatal) {
  const std::string good = "BEGIN IONS\nPEPMASS=195.08765\n138.0662 100\nEND IONS\n";
  struct Case {
    const char* name;
    std::optional<std::string> bytes;  // nothing: the file is not there
    int rows;
    const char* message;  // in the message box; nullptr: none
    const char* status;   // under the list
  };
  const Case cases[] = {
      {"missing.mgf", std::nullopt, 0, "missing.mgf", ""},
      {"binary.mgf", std::string("BEGIN IONS\n\x01\x02\x00\xff\xfe", 16), 0, "binary.mgf", ""},
      {"cut.mgf", good + "BEGIN IONS\nPEPMASS=200\n1 1\n", 1, "spectrum 1", ""},
      {"one_bad.mgf", good + "BEGIN IONS\nPEPMASS=abc\n1 1\nEND IONS\n" + good, 2, nullptr,
       "1 could not be read, the first: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ui_.messages.clear();
    const QString path = c.bytes ? Write(c.name, *c.bytes) : dir_.filePath(c.name);
    SpectraWindow* w = Open(path);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(Table(w)->model()->rowCount(), c.rows);
    if (c.message) {
      ASSERT_EQ(ui_.messages.size(), 1u);
      EXPECT_TRUE(ui_.messages[0].text.contains(QString::fromLatin1(c.message)))
          << ui_.messages[0].text.toStdString();
      EXPECT_TRUE(ui_.messages[0].text.contains(QString::fromLatin1(c.name)));
    } else {
      EXPECT_TRUE(ui_.messages.empty());
      const QString status = w->findChild<QLabel*>("statusLabel")->text();
      EXPECT_TRUE(status.contains(QString::fromLatin1(c.status) + path + ": spectrum 1"))
          << status.toStdString();
    }
  }
}

// The test mzML, which has no index, made long by a comment of 64 MiB before
// its spectra: the first pass that makes its index reads through it.
std::string LongMzmlWithoutIndex() {
  std::ifstream in(QUORVA_SPECTRA_TEST_DATA "/FileFilter_1_input.mzML", std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t at = text.find("<spectrumList");
  EXPECT_NE(at, std::string::npos);
  return text.insert(at, "<!--" + std::string(size_t{64} << 20, 'x') + "-->\n");
}

// Stop, and closing the window, end a read while it is still the first pass
// over a file without an index; only a file that opened joins the recent
// files (not one refused, nor one stopped before it opened).
TEST_F(SpectraWindowTest, StopEndsTheFirstPassAndOnlyOpenedFilesAreRecent) {
  const std::string bytes = LongMzmlWithoutIndex();
  const QString whole = Write("whole.mzML", bytes);
  const QString stopped = Write("stopped.mzML", bytes);
  const QString refused = Write("refused.mzML", "m/z,intensity\n1,2\n<b>");

  QElapsedTimer clock;
  clock.start();
  SpectraWindow* w = Open(whole);
  const qint64 wholeTime = clock.elapsed();
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(w->FileOpened());
  EXPECT_FALSE(w->Spectra().empty());
  EXPECT_TRUE(ui_.messages.empty());

  ui_.openPath = stopped;
  clock.restart();
  dlg_->findChild<QAction*>("openSpectraAction")->trigger();
  w->StopReading();
  w->WaitForReadEnd();
  const qint64 stopTime = clock.elapsed();
  EXPECT_LT(stopTime * 4, wholeTime) << stopTime << " ms stopped, " << wholeTime << " ms whole";
  EXPECT_FALSE(w->FileOpened());
  EXPECT_TRUE(w->Spectra().empty());
  EXPECT_TRUE(w->findChild<QLabel*>("statusLabel")->text().contains("stopped"));
  EXPECT_TRUE(ui_.messages.empty());  // a stop is no fault of the file

  Open(refused);
  EXPECT_EQ(ui_.messages.size(), 1u);
  EXPECT_FALSE(w->FileOpened());
  const QByteArray wholeUtf8 = whole.toUtf8();
  EXPECT_EQ(LoadRecentSpectraFiles(profile_), std::vector<std::string>{wholeUtf8.toStdString()});
  auto* first = dlg_->findChild<QAction*>("recentSpectraAction0");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->data().toString(), whole);
  EXPECT_EQ(dlg_->findChild<QAction*>("recentSpectraAction1"), nullptr);

  // A window closed in the first pass does not wait for its end.
  clock.restart();
  {
    SpectraWindow closing([](const SpectrumPick&) {});
    closing.Open(stopped);
  }
  EXPECT_LT(clock.elapsed() * 4, wholeTime);
}

TEST_F(SpectraWindowTest, TheFileMenuKeepsTheLastFiveFiles) {
  const QString a = Write("a.mgf", kFixture);
  std::vector<QString> paths;
  for (const char* name : {"b.mgf", "c.mgf", "d.mgf", "e.mgf", "f-\u00fc\u4e2d.mgf"})
    paths.push_back(Write(name, kFixture));
  Open(a);
  for (const QString& p : paths) Open(p);
  EXPECT_EQ(Open(paths[4])->Spectra().size(), 3u);  // a name beyond Latin-1 is read
  Open(paths[1]);                                   // c again: first, not twice
  const QStringList expected = {paths[1], paths[4], paths[3], paths[2], paths[0]};
  QStringList shown;
  for (int i = 0; i < 6; ++i) {
    if (auto* action = dlg_->findChild<QAction*>(QStringLiteral("recentSpectraAction%1").arg(i)))
      shown << action->data().toString();
  }
  EXPECT_EQ(shown.join('\n').toStdString(), expected.join('\n').toStdString());
  EXPECT_TRUE(ui_.messages.empty());
  EXPECT_EQ(profile_.GetString(kSectionSpectra, "Recent1", ""), paths[1].toStdString());
  EXPECT_EQ(dlg_->SpectraView()->Spectra().size(), 3u);  // the last, read through its name
  // A new window reads them back; its entry opens the file.
  dlg_ = std::make_unique<CQuorvaDlg>(profile_, table_);
  auto* second = dlg_->findChild<QAction*>("recentSpectraAction1");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->data().toString(), paths[4]);
  auto* third = dlg_->findChild<QAction*>("recentSpectraAction2");
  ASSERT_NE(third, nullptr);
  third->trigger();
  ASSERT_NE(dlg_->SpectraView(), nullptr);
  EXPECT_EQ(dlg_->SpectraView()->FileName(), paths[3]);
  dlg_->SpectraView()->WaitForReadEnd();
}

}  // namespace
}  // namespace quorva
