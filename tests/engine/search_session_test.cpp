// The search session against the search and the report functions it stands
// for: the same rows, counts and texts, from compact hit records.
#include "engine/search_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "engine/report.h"
#include "engine/stored_settings.h"
#include "search_recorder.h"

namespace quorva {
namespace {

StoredSearchSettings Texts(std::vector<std::pair<const char*, const char*>> set) {
  StoredSearchSettings texts = StoredSearchSettings::Defaults();
  for (auto [key, text] : set) texts[FindCompKey(key)] = text;
  return texts;
}

// What the window did before the session: texts into a table, the search,
// rows from the notifications, reports from the rows.
struct Reference {
  ElementSlotTable table;
  SearchParameters params;
  testing::SearchRecord record;
};
Reference RunReference(const StoredSearchSettings& texts, const ElementSlotTable& table,
                       SearchStrategy strategy) {
  Reference r{table, {}, {}};
  ApplySearchTexts(texts, r.table, r.params);
  r.record = testing::RecordSearch(r.table, r.params, strategy);
  return r;
}

TEST(SearchSession, GivesTheSearchsRowsCountsAndReportsInAnyDisplayOrder) {
  ElementSlotTable iodine = BuiltInSlotTable();
  ASSERT_EQ(ReassignSlot(iodine, 13, "I", "126.904473", "1"), SlotReassignment::Changed);
  const struct {
    const char* name;
    StoredSearchSettings texts;
    ElementSlotTable table;
  } cases[] = {
      {"defaults", Texts({}), BuiltInSlotTable()},
      {"no hits", Texts({{"Tolerance", "-5"}}), BuiltInSlotTable()},
      {"charged, wide",
       Texts({{"Mass", "300.1"},
              {"Tolerance", "80"},
              {"Charge", "-1"},
              {"C13_max", "2"},
              {"S_max", "2"},
              {"RDB", "-3"}}),
       BuiltInSlotTable()},
      {"iodine", Texts({{"Mass", "253.9"}, {"Tolerance", "100"}, {"Br_max", "1"}}), iodine},
  };
  for (const auto& c : cases) {
    for (const SearchStrategy strategy : {SearchStrategy::Fast, SearchStrategy::Exhaustive}) {
      SCOPED_TRACE(c.name);
      const ElementSlotTable callerTable = c.table;
      SearchSession session(ReadSearchTexts(c.texts, c.table), c.texts);
      session.Run(strategy);
      const Reference ref = RunReference(c.texts, c.table, strategy);

      // The caller's table is not written to; the session's holds the capped ranges.
      for (int i = 0; i < kSlotCount; ++i) {
        EXPECT_EQ(c.table[i].maxCount, callerTable[i].maxCount);
        EXPECT_EQ(session.Table()[i].maxCount, ref.table[i].maxCount);
      }
      ASSERT_EQ(session.ListedRowCount(), ref.record.rows.size());
      for (size_t r = 0; r < ref.record.rows.size(); ++r)
        for (int col = 0; col < 4; ++col)
          ASSERT_EQ(session.CellText(r, col), ref.record.rows[r][static_cast<size_t>(col)]);
      EXPECT_EQ(session.SearchedText(), ref.record.SearchedText());
      EXPECT_EQ(session.HitsText(), std::to_string(ref.record.outcome.hits));
      EXPECT_EQ(session.Computed(), ref.record.outcome.computed);
      EXPECT_FALSE(session.Stopped());

      // Reports in a shuffled display order, against the report functions.
      std::vector<int> order(ref.record.rows.size());
      std::iota(order.begin(), order.end(), 0);
      std::reverse(order.begin(), order.end());
      if (order.size() > 2) std::swap(order[0], order[order.size() / 2]);
      std::vector<ResultRow> shown;
      for (const int i : order) shown.push_back(ref.record.rows[static_cast<size_t>(i)]);
      const ReportLines lines = BuildReportLines(ref.table, ref.params, shown);
      EXPECT_EQ(session.BuildReportLines(order).lines, lines.lines);
      EXPECT_EQ(session.HeaderLines(), lines.headerLines);
      EXPECT_EQ(session.ClipboardText(order), BuildClipboardText(lines.lines));
      EXPECT_EQ(session.CsvReport(order),
                BuildCsvReport(c.texts.Text(CompField::Mass), c.texts.Text(CompField::Charge),
                               c.texts.Text(CompField::Tolerance), shown));
      EXPECT_EQ(session.TextReport(order), BuildTextReport(shown));
      EXPECT_EQ(session.TextReport(), BuildTextReport(ref.record.rows));
    }
  }
}

TEST(SearchSession, BeforeARunReportsTheTableAsGivenAndTheInitialParameters) {
  const StoredSearchSettings texts = Texts({{"Mass", "200.5"}, {"Tolerance", "3"}});
  SearchSession session(ReadSearchTexts(texts, BuiltInSlotTable()), texts);
  EXPECT_EQ(session.ListedRowCount(), 0u);
  EXPECT_EQ(session.SearchedText(), "0");
  EXPECT_EQ(session.HitsText(), "0");
  EXPECT_EQ(session.ClipboardText(),
            "\nPossible Composition\t\tC:0-30 \tH:0-50 \tN:0-5 \tO:0-10 \t\n"
            "Tolerance (mmu)\t\t5.0\nMeasured Mass \t\t138.05520\nCharge\t\t+0.0\n\n"
            "Formula:\tRDB:\tMeasured Mass:\tTolerance:\n");
  EXPECT_EQ(session.CsvReport().substr(0, 51),
            "Elemental, Composition, Report\nMeasured Mass,200.5\n");
  EXPECT_EQ(session.PrintTitle(), "Elemental Composition Listing Mass 200.5");
  EXPECT_EQ(session.DefaultReportFileName(), "ElementalComposition Mass 200.5");

  // A slot given another element after the search: the header shows its new
  // symbol with the search's range, the rows keep their formulas.
  SearchSession searched(ReadSearchTexts(Texts({}), BuiltInSlotTable()), Texts({}));
  searched.Run();
  searched.RenameSlot(0, "X");
  EXPECT_EQ(searched.HeaderLines()[0],
            "Possible Composition\t\tX:0-11 \tH:0-50 \tN:0-5 \tO:0-8 \t");
  EXPECT_EQ(searched.CellText(6, 0), "C11H6");
}

// Keeps the hits it hears of and can stop the search after a number of them.
class Listener : public HitListener {
 public:
  explicit Listener(int64_t stopAfter) : stopAfter_(stopAfter) {}
  void OnHit(const HitRecord& hit) override { heard.push_back(hit); }
  bool ShouldStop() override { return static_cast<int64_t>(heard.size()) >= stopAfter_; }
  std::vector<HitRecord> heard;

 private:
  int64_t stopAfter_;
};

TEST(SearchSession, KeepsAtMostTheLimitAndStopsWhenAsked) {
  const StoredSearchSettings wide = Texts(
      {{"Mass", "400"}, {"Tolerance", "3000"}, {"RDB", "-9"}, {"C_max", "40"}, {"H_max", "80"}});
  SearchSession all(ReadSearchTexts(wide, BuiltInSlotTable()), wide);
  all.Run();
  ASSERT_GT(all.HitCount(), 1000);

  // A limit keeps the first hits and counts on.
  for (const SearchStrategy strategy : {SearchStrategy::Fast, SearchStrategy::Exhaustive}) {
    SearchSession limited(ReadSearchTexts(wide, BuiltInSlotTable()), wide);
    Listener listener(SearchSession::kKeepAll);
    limited.Run(strategy, 100, &listener);
    EXPECT_EQ(limited.HitCount(), all.HitCount());
    EXPECT_EQ(limited.SearchedText(), all.SearchedText());
    ASSERT_EQ(limited.ListedRowCount(), 100u);
    EXPECT_EQ(limited.UnlistedHits(), all.HitCount() - 100);
    EXPECT_EQ(listener.heard.size(), static_cast<size_t>(all.HitCount()));
    for (size_t r = 0; r < 100; ++r) EXPECT_EQ(limited.CellText(r, 0), all.CellText(r, 0));
  }

  // Stopping keeps the rows found so far, with their count, and no "No matches".
  for (const SearchStrategy strategy : {SearchStrategy::Fast, SearchStrategy::Exhaustive}) {
    SearchSession stopped(ReadSearchTexts(wide, BuiltInSlotTable()), wide);
    Listener listener(250);
    stopped.Run(strategy, SearchSession::kKeepAll, &listener);
    EXPECT_TRUE(stopped.Stopped());
    EXPECT_EQ(stopped.HitCount(), 250);
    EXPECT_EQ(stopped.HitsText(), "250");
    ASSERT_EQ(stopped.ListedRowCount(), 250u);
    EXPECT_EQ(stopped.CellText(249, 2), all.CellText(249, 2));
  }
  SearchSession stoppedAtOnce(ReadSearchTexts(wide, BuiltInSlotTable()), wide);
  stoppedAtOnce.RequestStop();
  stoppedAtOnce.Run();
  EXPECT_TRUE(stoppedAtOnce.Stopped());
  EXPECT_EQ(stoppedAtOnce.ListedRowCount(), 0u);
}

// Past the first few thousand the hits go into large blocks: every record
// reads back as heard, across the blocks' edges.
TEST(SearchSession, KeepsHundredsOfThousandsOfHitsAsTheyWereFound) {
  const StoredSearchSettings wide = Texts({{"Mass", "600"},
                                           {"Tolerance", "20000"},
                                           {"RDB", "-1000"},
                                           {"C_max", "50"},
                                           {"H_max", "100"},
                                           {"N_max", "20"},
                                           {"O_max", "20"}});
  SearchSession session(ReadSearchTexts(wide, BuiltInSlotTable()), wide);
  Listener listener(SearchSession::kKeepAll);
  session.Run(SearchStrategy::Fast, SearchSession::kKeepAll, &listener);
  ASSERT_GT(session.HitCount(), 100000);
  ASSERT_EQ(session.Hits().size(), listener.heard.size());
  for (size_t i = 0; i < listener.heard.size(); ++i) {
    const HitRecord& kept = session.Hits()[i];
    const HitRecord& heard = listener.heard[i];
    ASSERT_TRUE(kept.counts == heard.counts && kept.mass == heard.mass && kept.rdb == heard.rdb)
        << "hit " << i;
  }
}

// A search that would run for hours with nothing ever inside the window
// (every sum of these masses is an even number of mmu, the window lies
// between two of them) still hears a stop at once, in both engines.
TEST(SearchSession, AStopIsHeardWhenNothingComesInsideTheWindow) {
  ElementSlotTable table = BuiltInSlotTable();
  table[0] = {"A", 0.002, 0.0f, 0, 0, 0, 0};
  table[1] = {"B", 0.004, 0.0f, 0, 0, 0, 0};
  table[2] = {"E", 0.006, 0.0f, 0, 0, 0, 0};
  const StoredSearchSettings texts = Texts({{"Mass", "1001.001"},
                                            {"Tolerance", "0.1"},
                                            {"RDB", "-1000000"},
                                            {"C_max", "1000000"},
                                            {"C13_max", "1000000"},
                                            {"H_max", "1000000"},
                                            {"N_max", "0"},
                                            {"O_max", "0"}});
  for (const SearchStrategy strategy : {SearchStrategy::Fast, SearchStrategy::Exhaustive}) {
    SearchSession session(ReadSearchTexts(texts, table), texts);
    std::thread search([&] { session.Run(strategy); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto stop = std::chrono::steady_clock::now();
    session.RequestStop();
    search.join();
    EXPECT_LT(std::chrono::steady_clock::now() - stop, std::chrono::seconds(2));
    EXPECT_TRUE(session.Stopped());
    EXPECT_EQ(session.HitCount(), 0);
  }
}

}  // namespace
}  // namespace quorva
