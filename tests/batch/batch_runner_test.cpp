/*
 * Runs lists of masses through the batch runner and MassSearch and compares rows, order, counts
 * and end states with what a single search of the same mass gives. The order, refusal and stopping
 * tests go through RunItems, which feeds a vector to RunBatch by way of ListedItems and gathers
 * the deliveries in a Delivered. The thread test calls RunBatchInSlots with work and deliver steps
 * of its own, and the last two tests call MassSearch::Run directly. ListedItems keeps a reference
 * to the vector, so the vector has to outlive the run.
 */
#include "batch/batch_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <sstream>
#include <string_view>
#include <string>
#include <utility>
#include <vector>

#include "engine/ion_types.h"
#include "engine/search.h"
#include "engine/search_request.h"
#include "engine/search_session.h"
#include "engine/textconv.h"

namespace quorva {
namespace {

// The default settings with these fields' texts.
StoredSearchSettings TextsWith(std::initializer_list<std::pair<const char*, const char*>> fields) {
  // Starting from the defaults lets a test name just the fields it changes. What FindCompKey
  // returns is used directly as an index, so a key must be one it knows; a key listed twice keeps
  // its last text.
  StoredSearchSettings texts = StoredSearchSettings::Defaults();
  for (const auto& [key, text] : fields) texts[FindCompKey(key)] = text;
  return texts;
}

// Masses from 100 to about 400 u with the built-in settings: small searches,
// a few with no match, the odd line with its own tolerance and charge.
std::vector<BatchItem> MakeItems(int count) {
  std::vector<BatchItem> items;
  for (int i = 0; i < count; ++i) {
    BatchItem item;
    item.entry.id = "m" + std::to_string(i);
    // Item 3, for example, has mass 108.1549 and the text "108.1549". A list of 120 ends near 423
    // u, one of 400 near 1185 u.
    item.entry.mass = 100.0 + 2.7183 * i;
    item.entry.massText = FormatFixed(item.entry.mass, 4);
    // The periods 7 and 5 share no factor, so the overrides occur alone and together: item 3 has a
    // tolerance, item 2 a charge, item 17 both.
    if (i % 7 == 3) item.entry.toleranceMmu = 1.0;
    if (i % 5 == 2) item.entry.charge = 1.0;
    item.entry.line = i + 2;
    item.entry.ordinal = i + 1;
    items.push_back(item);
  }
  return items;
}

// The items of a list as a batch's masses; taken(n) hears of each one taken.
class ListedItems : public MassSource {
 public:
  explicit ListedItems(const std::vector<BatchItem>& items,
                       std::function<void(size_t)> taken = nullptr)
      : items_(items), taken_(std::move(taken)) {}
  bool Next(BatchItem& item) override {
    if (next_ == items_.size()) return false;
    // next_ moves on before taken_ is called, so the first call reports 1, not 0. Neither step
    // takes a lock, so calls to Next() must not overlap.
    item = items_[next_++];
    if (taken_) taken_(next_);
    return true;
  }

 private:
  const std::vector<BatchItem>& items_;
  std::function<void(size_t)> taken_;
  size_t next_ = 0;
};

// The two vectors run in parallel: ids[i] and results[i] come from the same delivery.
struct Delivered {
  std::vector<std::string> ids;
  std::vector<MassResult> results;
};

// keepGoing gets the number of items delivered so far, the current one included, and its false
// ends the run. maxAhead is raised but not reset here, so the caller starts it at 0.
BatchEnd RunItems(const MassSearch& search, const std::vector<BatchItem>& items,
                  BatchRunOptions options, Delivered& delivered, int64_t* maxAhead = nullptr,
                  const std::function<bool(size_t)>& keepGoing = nullptr) {
  std::atomic<size_t> handedOn{0};  // Next() runs on the pool's threads
  // Measures how far reading runs ahead of delivery: taking the fifth item when two have been
  // handed on gives 3. maxAhead is a plain integer, which relies on Next() being called by one
  // thread at a time.
  ListedItems next(items, [&](size_t taken) {
    if (maxAhead) {
      *maxAhead = std::max(*maxAhead, static_cast<int64_t>(taken - handedOn.load()));
    }
  });
  auto deliver = [&](BatchItem& item, MassResult& result) {
    // The prefix puts a refusal's place and its reason into the one list of ids that the tests
    // compare.
    delivered.ids.push_back(item.refused ? "refused:" + item.error.reason : item.entry.id);
    delivered.results.push_back(result);
    // Raised after the result is stored, so the item being handed on still counts as ahead until
    // this point.
    ++handedOn;
    return keepGoing ? keepGoing(delivered.ids.size()) : true;
  };
  return RunBatch(search, next, deliver, options);
}

TEST(BatchRunner, EveryThreadCountGivesTheSingleSearchesInInputOrder) {
  StoredSearchSettings texts = StoredSearchSettings::Defaults();
  texts[CompKeyIndexOf(CompField::MinRdb)] = "0";
  const MassSearch search(ReadSearchTexts(texts, BuiltInSlotTable()));
  const std::vector<BatchItem> items = MakeItems(120);

  // The single search of every mass, as "Calculate" runs it.
  std::vector<std::vector<ResultRow>> expected;
  for (const BatchItem& item : items) {
    // Table and parameters are built anew for each mass, so one item's tolerance or charge can't
    // carry over to the next.
    ElementSlotTable table = BuiltInSlotTable();
    SearchParameters params;
    ApplySearchTexts(texts, table, params);
    // Set after the texts are applied, so that the item's own values win over those of the
    // settings.
    params.measuredMass = item.entry.mass;
    if (item.entry.toleranceMmu) params.toleranceMmu = *item.entry.toleranceMmu;
    if (item.entry.charge) params.charge = *item.entry.charge;
    // Turns each hit into the four cell texts a batch row holds. A search without a match gives
    // one row with the notice in the first cell, so it compares like a hit.
    struct Rows : SearchObserver {
      std::vector<ResultRow> rows;
      void HitFound(int64_t, const CompositionHit& h) override {
        rows.push_back({h.formula, h.RdbText(), h.CalcMassText(), h.DeviationText()});
      }
      void NoMatches() override { rows.push_back({kNoMatchesText, "", "", ""}); }
    } rows;
    RunCompositionSearch(table, params, rows);
    expected.push_back(rows.rows);
  }
  // Makes sure the list holds at least one mass without a match; otherwise the no-match row would
  // go uncompared.
  ASSERT_TRUE(std::any_of(expected.begin(), expected.end(),
                          [](const auto& r) { return r[0][0] == kNoMatchesText; }));

  for (const int jobs : {1, 2, 4}) {
    // A window of 1 forces the tightest hand-over, 3 is less than the four jobs of the largest
    // run, and 0 leaves the size to the runner.
    for (const int window : {1, 3, 0}) {
      SCOPED_TRACE("jobs " + std::to_string(jobs) + " window " + std::to_string(window));
      Delivered delivered;
      int64_t maxAhead = 0;
      EXPECT_EQ(RunItems(search, items, {.jobs = jobs, .window = window}, delivered, &maxAhead),
                BatchEnd::Finished);
      // Stops the test on a wrong count, since the loop below indexes both lists by the same i.
      ASSERT_EQ(delivered.ids.size(), items.size());
      for (size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(delivered.ids[i], items[i].entry.id);
        EXPECT_EQ(delivered.results[i].rows, expected[i]) << items[i].entry.massText;
      }
      // Memory is bounded by the window (and the one result being handed
      // on), whatever the length of the list.
      EXPECT_LE(maxAhead, (window > 0 ? window : 8 * jobs) + 1);
    }
  }
}

TEST(BatchRunner, RefusedItemsPassThroughInTheirPlace) {
  const MassSearch search(ReadSearchTexts(StoredSearchSettings::Defaults(), BuiltInSlotTable()));
  std::vector<BatchItem> items = MakeItems(6);
  // Only the flag and the reason are set; the item keeps its mass, so an empty result shows that
  // it was not searched.
  items[2].refused = true;
  items[2].error.reason = "bad";
  Delivered delivered;
  RunItems(search, items, {.jobs = 3}, delivered);
  EXPECT_EQ(delivered.ids, (std::vector<std::string>{"m0", "m1", "refused:bad", "m3", "m4", "m5"}));
  // A refused item has no rows at all, not even the no-match row of a search that found nothing.
  EXPECT_TRUE(delivered.results[2].rows.empty());
}

TEST(BatchRunner, StopsWhenCancelledOrWhenDeliveryFails) {
  const MassSearch search(ReadSearchTexts(StoredSearchSettings::Defaults(), BuiltInSlotTable()));
  const std::vector<BatchItem> items = MakeItems(400);

  std::atomic<bool> cancel{false};
  Delivered cancelled;
  const BatchEnd end = RunItems(search, items, {.jobs = 2, .window = 4, .cancel = &cancel},
                                cancelled, nullptr, [&](size_t n) {
                                  // The flag is raised inside the tenth delivery, which still
                                  // returns true, so the run must end because of the flag and not
                                  // as Stopped. Results already under way may follow, hence a
                                  // range of 10 to 19 rather than an exact count.
                                  if (n == 10) cancel = true;
                                  return true;
                                });
  EXPECT_EQ(end, BatchEnd::Cancelled);
  EXPECT_GE(cancelled.ids.size(), 10u);
  EXPECT_LT(cancelled.ids.size(), 20u);

  Delivered stopped;
  // The fifth call returns false after its item has been stored. Exactly five ids therefore means
  // that nothing is delivered after a refusal to go on.
  EXPECT_EQ(RunItems(search, items, {.jobs = 2}, stopped, nullptr, [](size_t n) { return n < 5; }),
            BatchEnd::Stopped);
  EXPECT_EQ(stopped.ids.size(), 5u);
}

// Counts a search's rows and polls, and asks it to stop after some rows or polls.
struct StoppingSink : MassRowSink {
  // A negative limit is switched off, so a sink with neither limit set never asks for a stop.
  int64_t stopAfterRows = -1;
  int64_t stopAfterPolls = -1;
  int64_t rows = 0;
  int64_t polls = 0;
  void Hit(const ResultRow&, double) override { ++rows; }
  void NoMatches(const ResultRow&) override { ++rows; }
  bool ShouldStop() override {
    // The poll is counted before the test, so a limit of 3 is met on the third poll itself.
    ++polls;
    return (stopAfterRows >= 0 && rows >= stopAfterRows) ||
           (stopAfterPolls >= 0 && polls >= stopAfterPolls);
  }
};

// The threads of this process now (Linux: /proc/self/status), -1 if unknown.
int ThreadsNow() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    // rfind with position 0 matches only at the start of the line. The label is 8 characters long,
    // and stoi skips the blanks before the number.
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  }
  return -1;
}

// Notes the most threads the process had while a search's rows came: a
// search's walk on several cores hands its rows on while its threads run.
class ThreadWatch : public MassRowSink {
 public:
  // The maximum is shared: each search makes its own watch, and several may update the same atomic
  // at once.
  explicit ThreadWatch(std::atomic<int>& most) : most_(most) {}
  void Hit(const ResultRow&, double) override { Watch(); }
  void NoMatches(const ResultRow&) override { Watch(); }

 private:
  void Watch() {
    const int now = ThreadsNow();
    // A failed exchange loads the current maximum into seen, so the loop tries again only while
    // now is still larger. If 5 is stored, now is 7 and another thread writes 8 first, seen
    // becomes 8 and the 8 stays.
    for (int seen = most_.load(); now > seen && !most_.compare_exchange_weak(seen, now);) {
    }
  }
  std::atomic<int>& most_;
};

TEST(BatchRunner, ItsJobsAreEveryThreadItTakes) {
  // Masses whose exact counts take the single search (the last slot, Br, has
  // a range), each a walk long enough to go on every core of its own.
  const MassSearch search(ReadSearchTexts(TextsWith({{"Tolerance", "5"},
                                                     {"RDB", "-1000"},
                                                     {"C_max", "100"},
                                                     {"H_max", "200"},
                                                     {"N_max", "20"},
                                                     {"O_max", "30"},
                                                     {"S_max", "5"},
                                                     {"P_max", "5"},
                                                     {"Br_max", "2"}}),
                                          BuiltInSlotTable()));
  std::vector<BatchItem> items = MakeItems(12);
  for (BatchItem& item : items) item.entry.mass += 500.0;
  const int before = ThreadsNow();
  // An unknown thread count is -1 and would make the limits below meaningless, so the test ends
  // here.
  ASSERT_GT(before, 0);
  for (const int jobs : {1, 2}) {
    SCOPED_TRACE("jobs " + std::to_string(jobs));
    std::atomic<int> most{0};
    int64_t hits = 0;
    // One place for each slot of the window. work fills counts[slot] and deliver reads it for the
    // same item, so the vector must be as large as the runner's window for these options.
    std::vector<MassCounts> counts(BatchWindowSize({.jobs = jobs}));
    ListedItems next(items);
    const auto work = [&](BatchItem& item, size_t slot, const std::atomic<bool>&) {
      ThreadWatch watch(most);
      counts[slot] = search.Run(item.entry, true, watch);
    };
    const auto deliver = [&](BatchItem&, size_t slot) {
      hits += counts[slot].hits;
      return true;
    };
    EXPECT_EQ(RunBatchInSlots(next, work, deliver, {.jobs = jobs}), BatchEnd::Finished);
    // Threads are counted only when a row arrives, so the searches must give plenty of rows for
    // the maximum to mean anything.
    EXPECT_GT(hits, 1000);
    EXPECT_GT(most.load(), before);
    // Starting from 1 thread, two jobs may bring the process to 3 at most, whatever threads a
    // single search would like to use.
    EXPECT_LE(most.load(), before + jobs);
  }
}

TEST(MassSearch, ARunningSearchStopsWhenAsked) {
  // A mass of millions of hits, and one of none that walks for seconds: its
  // RDB minimum is out of reach.
  const StoredSearchSettings texts = TextsWith({{"Tolerance", "500"},
                                                {"RDB", "-1000"},
                                                {"C_max", "200"},
                                                {"H_max", "400"},
                                                {"N_max", "50"},
                                                {"O_max", "50"},
                                                {"S_max", "10"},
                                                {"P_max", "10"},
                                                {"Cl_max", "5"}});
  StoredSearchSettings none = texts;
  // The two searches differ in this one field, so the second has the same element ranges to walk
  // but no row to give.
  none[FindCompKey("RDB")] = "1000";
  const MassSearch many(ReadSearchTexts(texts, BuiltInSlotTable()));
  const MassSearch noHits(ReadSearchTexts(none, BuiltInSlotTable()));
  PeakEntry entry;
  entry.mass = 1200.52;
  for (const bool exactCounts : {true, false}) {
    // The first searches walk the combinations, later ones the shared tables.
    for (int round = 0; round < 8; ++round) {
      SCOPED_TRACE(std::string(exactCounts ? "exact counts" : "hits only") + ", search " +
                   std::to_string(round));
      StoppingSink afterRows;
      afterRows.stopAfterRows = 1000;
      const MassCounts counts = many.Run(entry, exactCounts, afterRows);
      EXPECT_TRUE(counts.stopped);
      // The count covers just the hits handed to the sink, also when the search is cut short.
      EXPECT_EQ(counts.hits, afterRows.rows);
      // The sink can ask for a stop only when polled, so some rows may still come after the
      // thousandth: fewer than 300 of them.
      EXPECT_LT(afterRows.rows, 1000 + 300);

      StoppingSink afterPolls;
      afterPolls.stopAfterPolls = 3;
      EXPECT_TRUE(noHits.Run(entry, exactCounts, afterPolls).stopped);
      // A stopped search hands on no no-match row either, as it can't know that there is none.
      EXPECT_EQ(afterPolls.rows, 0);
    }
  }
}

// A batch with ion types and a tolerance in ppm searches each mass as the
// single search of its request does: a line's tolerance column in mmu
// whatever the unit, its charge and ion column its own; rows and counts as
// the window shows them.
TEST(MassSearch, EachMassIsTheSingleSearchOfItsRequest) {
  std::istringstream tableText("[M+H]+ 1 +1 H -\n[M+Na]+ 1 +1 Na -\n[M-H]- 1 -1 - H\n");
  const IonTable ionTable = ReadIonTable(tableText);
  // Knows just the two atoms the ion table above names; any other symbol has no mass.
  const AtomMassLookup atomMass = [](std::string_view symbol) -> std::optional<double> {
    if (symbol == "H") return 1.00782503207;
    if (symbol == "Na") return 22.9897692809;
    return std::nullopt;
  };
  const StoredSearchSettings texts =
      TextsWith({{"Tolerance", "100"}, {"RDB", "-1"}, {"S_max", "1"}, {"Charge", "-1"}});
  for (const char* chosen : {"", "[M+H]+,[M+Na]+"}) {
    for (const ToleranceUnit unit : {ToleranceUnit::Mmu, ToleranceUnit::Ppm}) {
      SCOPED_TRACE(std::string(chosen) + (unit == ToleranceUnit::Ppm ? " ppm" : " mmu"));
      MassSearchIons ions;
      if (*chosen) {
        ASSERT_FALSE(ChooseBatchIons(ionTable.types, chosen, atomMass, BuiltInSlotTable(),
                                     "ions.txt", ions));
      }
      const SearchRequest request = ReadSearchTexts(texts, BuiltInSlotTable(), unit);
      const MassSearch search(request, ions);
      std::vector<BatchItem> items = MakeItems(24);
      // Item 5 names an ion type outside the chosen list, which shows that a line's own column
      // replaces the choice.
      if (*chosen) items[5].entry.ions = "[M-H]-";
      int64_t hits = 0;
      for (const BatchItem& item : items) {
        SCOPED_TRACE(item.entry.id);
        std::vector<size_t> types;
        // Gives indexes into ions.types, which are looked up below to fill the single request.
        ASSERT_FALSE(search.IonTypesOf(item.entry, types));
        SearchRequest single = request;
        single.measuredMz = item.entry.mass;
        if (item.entry.toleranceMmu) {
          single.tolerance = *item.entry.toleranceMmu;
          // The unit has to change along with the value; otherwise a line's 1 mmu would be taken
          // as 1 ppm in the ppm runs.
          single.toleranceUnit = ToleranceUnit::Mmu;
        }
        if (item.entry.charge) single.charge = *item.entry.charge;
        for (const size_t i : types) single.ions.push_back(ions.types[i]);
        SearchSession session(single, texts);
        session.Run();
        const MassResult result = search.Run(item.entry);
        ASSERT_EQ(result.rows.size(), session.ListedRowCount());
        for (size_t r = 0; r < result.rows.size(); ++r) {
          for (int col = 0; col < 4; ++col) {
            ASSERT_EQ(result.rows[r][static_cast<size_t>(col)], session.CellText(r, col));
          }
        }
        EXPECT_EQ(result.hits, session.HitCount());
        hits += result.hits;
        EXPECT_EQ(result.searchedText, session.SearchedText());
        EXPECT_EQ(result.computed, session.Computed());
        ASSERT_EQ(result.ions.size(), session.IonCounts().size());
        for (size_t i = 0; i < result.ions.size(); ++i) {
          EXPECT_EQ(result.ions[i].hitsText, FormatInt(session.IonCounts()[i].hits));
          EXPECT_EQ(result.ions[i].computed, session.IonCounts()[i].computed);
        }
      }
      // Guards against a comparison of empty results, which would agree without showing anything.
      EXPECT_GT(hits, 40) << hits;
    }
  }
}

}  // namespace
}  // namespace quorva
