// The main window while a search runs: live counts, Stop, Escape, the listed
// row bound, and closing mid-search. Headless.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <map>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "app/quorva_dlg.h"
#include "engine/profile.h"
#include "engine/search_session.h"
#include "engine/slots.h"
#include "engine/stored_settings.h"
#include "listctrl/list_ctrl.h"
#include "tests/support/scripted_ui.h"

namespace quorva {
namespace {

using testing::ScriptedUi;

// Field texts by object name. A search the literal enumeration would need
// hours for: some 10^14 combinations.
const std::map<QString, QString> kEndlessLiteral = {
    {"massEdit", "1200.52"}, {"toleranceEdit", "5000"}, {"maxEdit0", "500"},
    {"maxEdit2", "1000"},    {"maxEdit4", "100"},       {"maxEdit6", "100"},
    {"maxEdit7", "50"},      {"maxEdit11", "50"},       {"maxEdit12", "50"},
};

// Hits past counting for the fast engine: slot 13 holds an element of a
// millionth of a mass unit, a window 2000 u wide takes every count of it up to
// about 10^9 with each of some 30 000 formulas.
const std::map<QString, QString> kEndlessHits = {{"toleranceEdit", "1000000"},
                                                 {"maxEdit13", "2147483647"}};

class RunningSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    table_ = BuiltInSlotTable();
    dlg_ = std::make_unique<CQuorvaDlg>(profile_, table_);
    dlg_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg_.get()));
  }
  void TearDown() override { dlg_.reset(); }

  template <class T>
  T* Get(const QString& name) {
    T* widget = dlg_->findChild<T*>(name);
    EXPECT_NE(widget, nullptr) << name.toStdString();
    return widget;
  }
  void SetFields(const std::map<QString, QString>& texts) {
    for (const auto& [name, text] : texts) Get<QLineEdit>(name)->setText(text);
  }
  QString Label(const QString& name) { return Get<QLabel>(name)->text(); }
  int64_t Count(const QString& name) { return std::atoll(Label(name).toLatin1().constData()); }
  void ClickCalculate() { QTest::mouseClick(Get<QPushButton>("calculateButton"), Qt::LeftButton); }

  // The texts in the window now, as a plain search would take them.
  StoredSearchSettings FieldTexts() {
    StoredSearchSettings texts = LoadStoredSearchSettings(profile_);
    for (int i = 0; i < kCompKeyCount; ++i) {
      const QString name = [&] {
        const CompKey& key = kCompKeys[static_cast<size_t>(i)];
        switch (key.field) {
          case CompField::Mass:
            return QStringLiteral("massEdit");
          case CompField::Tolerance:
            return QStringLiteral("toleranceEdit");
          case CompField::Charge:
            return QStringLiteral("chargeEdit");
          case CompField::MinRdb:
            return QStringLiteral("minRdbEdit");
          case CompField::SlotMin:
            return QStringLiteral("minEdit%1").arg(key.slot);
          case CompField::SlotMax:
            return QStringLiteral("maxEdit%1").arg(key.slot);
        }
        return QString();
      }();
      texts[i] = Get<QLineEdit>(name)->text().toStdString();
    }
    return texts;
  }

  // Starts a search that will not end by itself and checks the running state.
  void StartEndless() {
    ClickCalculate();
    ASSERT_TRUE(dlg_->Searching());
    EXPECT_EQ(Get<QPushButton>("calculateButton")->text(), "Stop");
    EXPECT_TRUE(Get<QProgressBar>("searchProgress")->isVisible());
    for (const char* name : {"massEdit", "maxEdit3", "elementButton5", "copyButton", "saveAsButton",
                             "printButton", "resultList"})
      EXPECT_FALSE(Get<QWidget>(name)->isEnabled()) << name;
    EXPECT_TRUE(Get<QWidget>("exitButton")->isEnabled());
  }

  // Waits up to a second for the window to be idle; returns the time it took.
  qint64 MillisecondsToIdle() {
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !dlg_->Searching(); }, 1000));
    return clock.elapsed();
  }

  void ExpectIdleAndUsable() {
    EXPECT_FALSE(dlg_->Searching());
    EXPECT_EQ(Get<QPushButton>("calculateButton")->text(), "Calculate");
    EXPECT_FALSE(Get<QProgressBar>("searchProgress")->isVisible());
    for (const char* name : {"massEdit", "copyButton", "resultList", "elementButton5"})
      EXPECT_TRUE(Get<QWidget>(name)->isEnabled()) << name;
  }

  ScriptedUi ui_;
  MemoryProfileStore profile_;
  ElementSlotTable table_;
  std::unique_ptr<CQuorvaDlg> dlg_;
};

TEST_F(RunningSearchTest, StopEndsALiteralSearchWithinASecondAndKeepsTheRowsFound) {
  dlg_->SetSearchStrategy(SearchStrategy::Exhaustive);
  dlg_->SetListedRowLimit(1000);
  SetFields(kEndlessLiteral);
  StartEndless();
  QTest::qWait(700);
  EXPECT_GT(Count("searchedLabel"), 0);  // counts move while it runs
  ClickCalculate();                      // "Stop"
  EXPECT_LT(MillisecondsToIdle(), 1000);
  ExpectIdleAndUsable();
  EXPECT_TRUE(Get<QLabel>("searchNote")->isVisible());
  EXPECT_TRUE(Label("searchNote").contains("Stopped")) << Label("searchNote").toStdString();
  const int64_t hits = Count("hitsLabel");
  EXPECT_EQ(dlg_->ResultList()->RowCount(), std::min<int64_t>(hits, 1000));
  EXPECT_TRUE(dlg_->Session().Stopped());
}

TEST_F(RunningSearchTest, EscapeStopsAFastSearchOfEndlessHitsAndTheWindowStays) {
  table_[13].symbol = "Zz";
  table_[13].exactMass = 1e-6;
  table_[13].rdbFactor = 0.0f;  // divalent: any count keeps the formula's RDB
  dlg_->SetListedRowLimit(100);
  SetFields(kEndlessHits);
  StartEndless();
  QTest::qWait(300);
  EXPECT_GT(Count("hitsLabel"), 0);
  QTest::keyClick(dlg_.get(), Qt::Key_Escape);
  EXPECT_LT(MillisecondsToIdle(), 1000);
  ExpectIdleAndUsable();
  EXPECT_TRUE(dlg_->isVisible());
  EXPECT_EQ(dlg_->ResultList()->RowCount(), 100);
  EXPECT_GT(Count("hitsLabel"), 100);  // the true count, past the listed rows
  EXPECT_EQ(dlg_->ResultList()->CellText(1, 0), "Zz");
  EXPECT_EQ(dlg_->ResultList()->CellText(99, 0), "Zz99");
  // A stop is not news worth a message box; the note says it.
  EXPECT_TRUE(ui_.messages.empty());

  // Calculate starts afresh: the built-in search, whole, and no note.
  Get<QLineEdit>("maxEdit13")->setText("0");
  Get<QLineEdit>("toleranceEdit")->setText("10");
  ClickCalculate();
  dlg_->WaitForSearchEnd();
  EXPECT_EQ(Label("hitsLabel"), "7");
  EXPECT_EQ(dlg_->ResultList()->RowCount(), 7);
  EXPECT_FALSE(Get<QLabel>("searchNote")->isVisible());
  EXPECT_FALSE(dlg_->Session().Stopped());
}

TEST_F(RunningSearchTest, LiveCountsRiseAndEndOnThePlainSearchsTexts) {
  // About 3 10^8 combinations for the literal enumeration: long enough to be
  // watched, short enough for a test.
  dlg_->SetSearchStrategy(SearchStrategy::Exhaustive);
  SetFields({{"massEdit", "452.1882"},
             {"toleranceEdit", "2"},
             {"maxEdit0", "40"},
             {"maxEdit2", "80"},
             {"maxEdit4", "10"},
             {"maxEdit6", "15"},
             {"maxEdit11", "3"},
             {"maxEdit10", "3"},
             {"maxEdit7", "5"}});
  SearchSession plain(ReadSearchTexts(FieldTexts(), table_), FieldTexts());
  plain.Run();

  std::vector<std::pair<int64_t, int64_t>> seen;
  QTimer sample;
  sample.setInterval(10);
  QObject::connect(&sample, &QTimer::timeout,
                   [&] { seen.emplace_back(Count("searchedLabel"), Count("hitsLabel")); });
  sample.start();
  ClickCalculate();
  const bool live = dlg_->Searching();
  EXPECT_TRUE(QTest::qWaitFor([&] { return !dlg_->Searching(); }, 600000));
  sample.stop();
  seen.emplace_back(Count("searchedLabel"), Count("hitsLabel"));

  EXPECT_TRUE(live) << "the search ended before the window went live; make it longer";
  EXPECT_GT(seen.size(), 3u);
  for (size_t i = 1; i < seen.size(); ++i) {
    EXPECT_LE(seen[i - 1].first, seen[i].first) << i;
    EXPECT_LE(seen[i - 1].second, seen[i].second) << i;
  }
  EXPECT_EQ(Label("searchedLabel").toStdString(), plain.SearchedText());
  EXPECT_EQ(Label("hitsLabel").toStdString(), plain.HitsText());
  ASSERT_EQ(static_cast<size_t>(dlg_->ResultList()->RowCount()), plain.ListedRowCount());
  for (int row = 0; row < dlg_->ResultList()->RowCount(); ++row)
    for (int column = 0; column < 4; ++column)
      ASSERT_EQ(dlg_->ResultList()->CellText(row, column),
                plain.CellText(static_cast<size_t>(row), column));
  EXPECT_FALSE(Get<QLabel>("searchNote")->isVisible());
}

TEST_F(RunningSearchTest, ListsTheBoundedRowsAndTellsTheTrueCount) {
  dlg_->SetListedRowLimit(50);
  SetFields({{"toleranceEdit", "1000"}});
  SearchSession plain(ReadSearchTexts(FieldTexts(), table_), FieldTexts());
  plain.Run();
  ASSERT_GT(plain.HitCount(), 50);

  ClickCalculate();
  dlg_->WaitForSearchEnd();
  EXPECT_EQ(Label("hitsLabel").toStdString(), plain.HitsText());
  EXPECT_EQ(Label("searchedLabel").toStdString(), plain.SearchedText());
  EXPECT_EQ(dlg_->ResultList()->RowCount(), 50);
  ASSERT_EQ(ui_.messages.size(), 1u);
  EXPECT_TRUE(ui_.messages[0].text.startsWith(QString::number(plain.HitCount()) +
                                              " hits were found; only the first 50 are listed"))
      << ui_.messages[0].text.toStdString();
  EXPECT_TRUE(Label("searchNote").contains("first 50"));

  // Copy hands on the listed rows, as they are listed, and nothing else.
  std::vector<int> first50(50);
  std::iota(first50.begin(), first50.end(), 0);
  QPushButton* copy = Get<QPushButton>("copyButton");
  QTest::mouseClick(copy, Qt::LeftButton);
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), plain.ClipboardText(first50));
}

TEST_F(RunningSearchTest, ClosingOrExitDuringASearchStopsItFirst) {
  dlg_->SetSearchStrategy(SearchStrategy::Exhaustive);
  SetFields(kEndlessLiteral);
  StartEndless();
  QTest::qWait(100);
  dlg_->close();
  EXPECT_FALSE(dlg_->isVisible());
  EXPECT_FALSE(dlg_->Searching());

  // Exit stores the texts of the stopped search.
  dlg_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg_.get()));
  StartEndless();
  QTest::mouseClick(Get<QPushButton>("exitButton"), Qt::LeftButton);
  EXPECT_FALSE(dlg_->isVisible());
  EXPECT_EQ(profile_.GetString("Comp", "Mass", ""), "1200.52");
  EXPECT_EQ(profile_.GetString("Comp", "C_max", ""), "500");

  // And a window destroyed mid-search joins its worker.
  dlg_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg_.get()));
  StartEndless();
  dlg_.reset();
}

}  // namespace
}  // namespace quorva
