/*
 * Pins the exact texts built from search results: the clipboard lines, the CSV and text reports,
 * and the names offered for files and printouts. Expected strings are compared character by
 * character, tabs, blanks and spelling included, so a change in the output needs the same change
 * here. The rows are handed in ready made and no search runs. The header lines take their ranges
 * from a slot table and their other values from the search parameters, while the CSV report takes
 * plain field texts.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/report.h"
#include "engine/slots.h"

namespace quorva {
namespace {

// Columns are formula, RDB, calculated mass and deviation. The deviation is measured minus
// calculated mass in mmu: 138.0552 - 138.055504 = -0.000304, shown as "-0.304".
const std::vector<ResultRow> kTwoRows = {{"C7H8NO2", "4.5", "138.055504", "-0.304"},
                                         {"C11H6", "9.0", "138.046950", "8.250"}};

TEST(ReportTexts, ClipboardTextBeforeAnySearch) {
  const ReportLines report = BuildReportLines(BuiltInSlotTable(), SearchParameters{}, {});
  EXPECT_EQ(BuildClipboardText(report.lines),
            "\n"
            "Possible Composition\t\tC:0-30 \tH:0-50 \tN:0-5 \tO:0-10 \t\n"
            "Tolerance (mmu)\t\t5.0\n"
            "Measured Mass \t\t138.05520\n"
            "Charge\t\t+0.0\n"
            "\n"
            "Formula:\tRDB:\tMeasured Mass:\tTolerance:\n");
  // The header lines are lines[1] to lines[4] of the full list; the blank lines around them and
  // the column line are not among them.
  EXPECT_EQ(report.headerLines.size(), 4u);
  EXPECT_EQ(report.headerLines[3], "Charge\t\t+0.0");
}

TEST(ReportTexts, ColumnLinePadsForTheLongestFormula) {
  const struct {
    const char* formula;
    size_t blanks;
  } cases[] = {{"C6H6", 0}, {"C7H8NO", 0}, {"C7H8NO2", 2}, {"C10H12N2", 4}, {"C11H12NO2", 6},
               {"No matches", 8}};
  // Each character past six adds two blanks: "C7H8NO2" has 7 and gets 2, "No matches" has 10 and
  // gets 8.
  for (const auto& c : cases) {
    // The short "C" row comes last, so the padding has to come from the longest formula and not
    // from the last one.
    const ReportLines r = BuildReportLines(BuiltInSlotTable(), SearchParameters{},
                                           {{c.formula, "", "", ""}, {"C", "", "", ""}});
    EXPECT_EQ(r.lines[6], "Formula:" + std::string(c.blanks, ' ') + "\tRDB:\tMeasured Mass:\tTolerance:")
        << c.formula;
  }
}

TEST(ReportTexts, RangeLineListsSlotsWithPositiveMaximum) {
  ElementSlotTable table = BuiltInSlotTable();
  for (int i = 0; i < kSlotCount; ++i) table[i].maxCount = 0;
  table[1].maxCount = 2;
  // A minimum above the maximum does not hide a slot: only the maximum decides, and the range is
  // printed as it stands, "O:5-2".
  table[6].minCount = 5;
  table[6].maxCount = 2;
  table[13].minCount = 1;
  table[13].maxCount = -1;
  SearchParameters params;
  params.charge = -1.0;
  params.toleranceMmu = 10.0;
  const ReportLines r = BuildReportLines(table, params, kTwoRows);
  EXPECT_EQ(r.lines[1], "Possible Composition\t\t[13]C:0-2 \tO:5-2 \t");
  EXPECT_EQ(r.lines[4], "Charge\t\t-1.0");
  EXPECT_EQ(r.lines[7], "C7H8NO2\t4.5\t138.055504\t-0.304");
  // Seven fixed lines, from the leading blank line to the column line, plus two rows.
  EXPECT_EQ(r.lines.size(), 9u);
}

TEST(ReportTexts, CsvReportUsesTheFieldTextsAsTyped) {
  EXPECT_EQ(BuildCsvReport("138.0552", "0", "10", kTwoRows),
            "Elemental, Composition, Report\n"
            "Measured Mass,138.0552\n"
            "Charge,0\n"
            "Tolerance (mmu),10\n"
            "\n"
            "Formula,RDB,Calculated Mwt,Tolereance\n"
            "C7H8NO2,4.5,138.055504,-0.304\n"
            "C11H6,9.0,138.046950,8.250\n");
  // The placeholder row is written like a hit, so its three empty fields keep their commas.
  const std::string noMatches = BuildCsvReport("a", "b", "c", {{"No matches", "", "", ""}});
  EXPECT_TRUE(noMatches.ends_with("Tolereance\nNo matches,,,\n")) << noMatches;
}

TEST(ReportTexts, CsvReportQuotesOnlyFieldsThatNeedIt) {
  // A comma, a double quote, a line feed or a carriage return puts a field in quotes, and inner
  // quotes are doubled, so a lone quote becomes four. The substr further down skips the 31
  // characters of the title line and takes the 20 of the mass line.
  EXPECT_EQ(BuildCsvReport("36,5", "say \"1\"", "1\n2", {{"C,l", "a\rb", "1.0", "\""}}),
            "Elemental, Composition, Report\n"
            "Measured Mass,\"36,5\"\n"
            "Charge,\"say \"\"1\"\"\"\n"
            "Tolerance (mmu),\"1\n2\"\n"
            "\n"
            "Formula,RDB,Calculated Mwt,Tolereance\n"
            "\"C,l\",\"a\rb\",1.0,\"\"\"\"\n");
  // Blanks, tabs, semicolons and single quotes need no quotes.
  EXPECT_EQ(BuildCsvReport(" 1\t;'", "", "", {}).substr(31, 20), "Measured Mass, 1\t;'\n");
}

TEST(ReportTexts, TextReportAlignsShortFormulasWithAnExtraTab) {
  // "C6H6" gets a second tab to reach the next column, the six characters of "C5H6N4" need one.
  // "No matches" ends in four tabs: one after the formula, one after the RDB and two after the
  // mass.
  EXPECT_EQ(BuildTextReport({{"C6H6", "4.0", "78.046950", "-0.000"},
                             {"C5H6N4", "5.0", "1.0", "2.0"},
                             {"No matches", "", "", ""}}),
            "Elemental Composition Report\n"
            "Formula\tRDB \tCalculated Mwt\tTolereance\n"
            "---------------------------------------------\n"
            "C6H6\t\t4.0\t78.046950\t\t-0.000\n"
            "C5H6N4\t5.0\t1.0\t\t2.0\n"
            "No matches\t\t\t\t\n");
  EXPECT_EQ(BuildTextReport({}),
            "Elemental Composition Report\nFormula\tRDB \tCalculated Mwt\tTolereance\n" +
                std::string(45, '-') + "\n");
}

// The comparison minds case, so "CSV" does not select the CSV report. A dot before the last slash
// or backslash does not start an extension, nor does one followed by text with a blank. The
// default file name ends in the measured mass, whose decimal point makes "0552" the extension.
TEST(ReportTexts, SaveAsChoosesTheReportByExtension) {
  const struct {
    const char* path;
    const char* extension;
    bool csv;
  } cases[] = {
      {"/tmp/result.csv", "csv", true},
      {"/tmp/result.CSV", "CSV", false},
      {"/tmp/result.txt", "txt", false},
      {"/tmp/result", "", false},
      {"/tmp/ElementalComposition Mass 138.0552", "0552", false},
      {"/tmp/my.dir/result", "", false},
      {"/tmp/a.b c", "", false},
      {"C:\\a.csv\\x", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReportFileExtension(c.path), c.extension) << c.path;
    EXPECT_EQ(IsCsvReportPath(c.path), c.csv) << c.path;
  }
  EXPECT_EQ(DefaultReportFileName("138.0552"), "ElementalComposition Mass 138.0552");
  EXPECT_EQ(PrintTitle("138.0552"), "Elemental Composition Listing Mass 138.0552");
}

}  // namespace
}  // namespace quorva
