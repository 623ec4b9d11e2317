/*
 * Runs whole composition searches with known answers and checks the rows, counts and notifications
 * they report. Setting texts are converted into a slot table and parameters, the search runs on
 * them, and a recorder collects what it announces. The known cases go through both the exhaustive
 * and the fast strategy and must give identical results, including the number of combinations
 * computed. The remaining tests cover the order of notifications, the capped ranges left in the
 * table, and the formula text.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "engine/search.h"
#include "engine/stored_settings.h"
#include "search_recorder.h"

namespace quorva {
namespace {

using testing::RecordSearch;
using testing::SearchRecord;

// Input of one search, starting from the default texts and the built-in table. A case changes
// texts through Set, or the table directly for what no text can express, such as an element's
// mass.
struct SearchSetup {
  StoredSearchSettings texts = StoredSearchSettings::Defaults();
  ElementSlotTable table = BuiltInSlotTable();

  // Returns the setup itself so that calls can be chained. The key must be a known one, spelled in
  // the right case: FindCompKey gives -1 for others, and the result is used as an index unchecked.
  SearchSetup& Set(const char* key, const char* text) {
    texts[FindCompKey(key)] = text;
    return *this;
  }
  SearchRecord Run(SearchStrategy strategy) {
    // The search writes capped maxima into the table it is given, so it works on a copy and the
    // setup stays as it was.
    ElementSlotTable t = table;
    SearchParameters params;
    ApplySearchTexts(texts, t, params);
    return RecordSearch(t, params, strategy);
  }
};

struct SearchCase {
  const char* name;
  SearchSetup setup;
  std::vector<ResultRow> rows;
  // The count at the last combination inside the mass window, as text; nullptr leaves it
  // unchecked.
  const char* searched;
  int64_t computed;  // -1: not checked
};

// In the order the search finds them, with the carbon count rising slowest; the rows are compared
// in this order.
const std::vector<ResultRow> kDefaultRows = {
    {"CH8N5O3", "0.5", "138.062714", "-7.514"}, {"C2H8N3O4", "0.5", "138.051481", "3.719"},
    {"C3H10N2O4", "0.0", "138.064057", "-8.857"}, {"C4H10O5", "0.0", "138.052823", "2.377"},
    {"C5H6N4O", "5.0", "138.054161", "1.039"},  {"C7H8NO2", "4.5", "138.055504", "-0.304"},
    {"C11H6", "9.0", "138.046950", "8.250"},
};
const ResultRow kNoMatches = {"No matches", "", "", ""};

std::vector<SearchCase> Cases() {
  std::vector<SearchCase> cases;
  // The mass caps C at 11 (138.0552 / 12 = 11.5) and O at 8, so 12 * 51 * 6 * 9 = 33048
  // combinations of C, H, N and O are computed. C11H6 is the last in the window, at 11 * 2754 + 6
  // * 54 + 1 = 30619.
  cases.push_back({"defaults", SearchSetup{}, kDefaultRows, "30619", 33048});
  // The last combination in the window is now C7H8NO2, at 7 * 2754 + 8 * 54 + 1 * 9 + 2 + 1 =
  // 19722. The computed count stays the same, as the ranges do not change.
  cases.push_back({"narrow tolerance", SearchSetup{}.Set("Tolerance", "0.5"),
                   {{"C7H8NO2", "4.5", "138.055504", "-0.304"}}, "19722", 33048});
  cases.push_back({"RDB minimum 1", SearchSetup{}.Set("RDB", "1"),
                   {kDefaultRows[4], kDefaultRows[5], kDefaultRows[6]}, "30619", 33048});
  // A positive charge lowers the calculated mass by 0.000549, which turns the deviation of C7H8NO2
  // from -0.304 into 0.245; a negative one raises it.
  cases.push_back({"charge +1", SearchSetup{}.Set("Tolerance", "0.5").Set("Charge", "1"),
                   {{"C7H8NO2", "4.5", "138.054955", "0.245"}}, nullptr, -1});
  cases.push_back({"charge -1", SearchSetup{}.Set("Tolerance", "1").Set("Charge", "-1"),
                   {{"C5H6N4O", "5.0", "138.054710", "0.490"},
                    {"C7H8NO2", "4.5", "138.056053", "-0.853"}},
                   nullptr, -1});
  cases.push_back({"RDB equal to the minimum is a hit",
                   SearchSetup{}.Set("Mass", "79.0503").Set("Tolerance", "1").Set("C13_max", "1"),
                   {{"CH7N2O2", "-0.5", "79.050752", "-0.452"},
                    {"C5[13]CH6", "4.0", "79.050305", "-0.005"}},
                   nullptr, -1});
  // The mass is 78.0469501926, so the deviation of about -0.0002 mmu rounds to zero but still
  // prints its minus sign.
  cases.push_back({"deviation keeps its sign", SearchSetup{}.Set("Mass", "78.04695").Set("Tolerance", "1"),
                   {{"C6H6", "4.0", "78.046950", "-0.000"}}, nullptr, -1});
  // The cap lowers the C maximum to 11, below the minimum of 12, so the range is empty and nothing
  // is computed.
  cases.push_back({"minimum above the cap", SearchSetup{}.Set("C_min", "12"), {kNoMatches}, "0", 0});
  cases.push_back({"minimum above maximum", SearchSetup{}.Set("N_min", "3").Set("N_max", "2"),
                   {kNoMatches}, "0", 0});
  cases.push_back({"negative tolerance", SearchSetup{}.Set("Tolerance", "-5"), {kNoMatches}, "0", -1});
  // Mass 0 caps every maximum at 0. That leaves the empty combination, which counts as a hit with
  // an empty formula and RDB 1.0.
  cases.push_back({"measured mass 0", SearchSetup{}.Set("Mass", "0"), {{"", "1.0", "0.000000", "0.000"}},
                   "1", 1});
  cases.push_back({"measured mass 0, charge 1", SearchSetup{}.Set("Mass", "0").Set("Charge", "1"),
                   {{"", "1.0", "-0.000549", "0.549"}}, "1", 1});
  // The ranges alone would allow 7 * 2 * 51 * 6 * 5 * 2 = 42840 combinations, yet 23707 are
  // computed. Both strategies must report this lower count, so the fast one has to account for the
  // exit as well.
  cases.push_back({"early exit in the innermost loop",
                   SearchSetup{}.Set("Mass", "79.0503").Set("Tolerance", "5").Set("C13_max", "1").Set(
                       "Br_max", "1"),
                   {{"[13]CH6N2O2", "0.0", "79.046282", "4.018"},
                    {"CH7N2O2", "-0.5", "79.050752", "-0.452"},
                    {"C5[13]CH6", "4.0", "79.050305", "-0.005"},
                    {"C6H7", "3.5", "79.054775", "-4.475"}},
                   "20857", 23707});
  cases.push_back({"zero mass empties every range",
                   [] {
                     SearchSetup s;
                     s.table[13].exactMass = 0.0;
                     s.Set("Br_max", "1");
                     return s;
                   }(),
                   {kNoMatches}, "0", 0});
  return cases;
}

TEST(CompositionSearch, KnownSearchesGiveTheirRowsAndCounts) {
  for (SearchStrategy strategy : {SearchStrategy::Exhaustive, SearchStrategy::Fast}) {
    for (SearchCase& c : Cases()) {
      const std::string label =
          std::string(c.name) + (strategy == SearchStrategy::Fast ? " (fast)" : " (exhaustive)");
      const SearchRecord r = c.setup.Run(strategy);
      EXPECT_EQ(r.rows, c.rows) << label;
      if (c.searched) {
        EXPECT_EQ(r.SearchedText(), c.searched) << label;
      }
      if (c.computed >= 0) {
        EXPECT_EQ(r.outcome.computed, c.computed) << label;
      }
      // The "No matches" row is recorded like a hit's row but is not a hit, so it counts as 0.
      const int64_t hits = c.rows == std::vector<ResultRow>{kNoMatches} ? 0 : int64_t(c.rows.size());
      EXPECT_EQ(r.outcome.hits, hits) << label;
      EXPECT_EQ(r.finishedHits, hits) << label;
    }
  }
}

TEST(CompositionSearch, NotificationsComeInOrder) {
  SearchRecord hit = SearchSetup{}.Run(SearchStrategy::Fast);
  // Hits are not entered in the events; their order shows in the indexes, which count up from 0.
  EXPECT_EQ(hit.events, (std::vector<std::string>{"start", "finish"}));
  EXPECT_EQ(hit.hitIndexes, (std::vector<int64_t>{0, 1, 2, 3, 4, 5, 6}));
  SearchRecord none = SearchSetup{}.Set("C_min", "12").Run(SearchStrategy::Fast);
  EXPECT_EQ(none.events, (std::vector<std::string>{"start", "nomatches", "finish"}));
}

// Both runs share one table. ApplySearchTexts restores the maximum from the texts before each
// search, so C goes from 30 to 11 twice and the second run does not start from the first one's
// cap.
TEST(CompositionSearch, CappingStaysInTheTableAndDoesNotAccumulate) {
  ElementSlotTable table = BuiltInSlotTable();
  StoredSearchSettings texts = StoredSearchSettings::Defaults();
  for (int run = 0; run < 2; ++run) {
    SearchParameters params;
    ApplySearchTexts(texts, table, params);
    const SearchRecord r = RecordSearch(table, params, SearchStrategy::Fast);
    EXPECT_EQ(r.rows, kDefaultRows) << "run " << run;
    EXPECT_EQ(table[0].maxCount, 11);
    EXPECT_EQ(table[2].maxCount, 50);
    EXPECT_EQ(table[4].maxCount, 5);
    EXPECT_EQ(table[6].maxCount, 8);
    EXPECT_EQ(table[13].maxCount, 0);
  }
}

TEST(CompositionSearch, FormulaWritesSlotsInTheirOrderAndSkipsNonPositiveCounts) {
  ElementSlotTable table = BuiltInSlotTable();
  table[0].count = 5;
  table[1].count = 1;
  table[2].count = 6;
  // A negative count is left out just as a zero is, and a count of 1 is written without a number.
  table[4].count = -2;
  table[13].symbol = "I";
  table[13].count = 1;
  EXPECT_EQ(BuildFormulaText(table, SearchParameters{}), "C5[13]CH6I");
}

}  // namespace
}  // namespace quorva
