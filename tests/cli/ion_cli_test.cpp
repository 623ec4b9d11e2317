// quorva-cli --ion and --ppm: the rows of each ion type in every format,
// their counts, and the errors of the options and of the ion table.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/batch_cli.h"
#include "cli/cli.h"
#include "tests/support/cli_run.h"
#include "tests/support/start_folder.h"

namespace quorva {
namespace {

namespace fs = std::filesystem;

using testing::CliRun;
using testing::RunBatch;
using testing::RunSingle;

// Each test runs in a folder of its own holding the shipped tables, as a
// user's start folder would.
class IonCommandLine : public ::testing::Test {
 protected:
  testing::StartFolder start_{"quorva-ion-cli", {QUORVA_IONS_FILE, QUORVA_ELEMENTS_FILE}};
};

TEST_F(IonCommandLine, RowsOfEachIonTypeInEveryFormat) {
  const std::vector<std::string> search = {"Mass=195.0877", "Tolerance=2", "--ion",
                                           "[M+Na]+,[M+H]+"};
  auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> args = search;
    args.insert(args.end(), more.begin(), more.end());
    return RunSingle(args);
  };
  // The table's order, whatever the list's.
  EXPECT_EQ(with({}).out,
            "\nPossible Composition\t\tC:0-30 \tH:0-50 \tN:0-5 \tO:0-10 \t\n"
            "Tolerance (mmu)\t\t2.0\nMeasured m/z \t\t195.08770\nIon Types\t\t[M+H]+ [M+Na]+\n\n"
            "Ion:\tFormula:      \tRDB:\tMeasured Mass:\tTolerance:\n"
            "[M+H]+\tC7H14O6\t1.0\t195.086314\t1.386\n"
            "[M+H]+\tC8H10N4O2\t6.0\t195.087652\t0.048\n"
            "[M+H]+\tC10H12NO3\t5.5\t195.088994\t-1.294\n"
            "[M+Na]+\tC8H14NO3\t2.5\t195.086589\t1.111\n"
            "[M+Na]+\tC11H12N2\t7.0\t195.089269\t-1.569\n");
  EXPECT_EQ(with({"--format", "csv", "--ppm", "8"}).out,
            "Elemental, Composition, Report\nMeasured m/z,195.0877\nIon Types,[M+H]+ [M+Na]+\n"
            "Tolerance (ppm),8\n\nIon,Formula,RDB,Calculated Mwt,Tolereance,Deviation (ppm)\n"
            "[M+H]+,C7H14O6,1.0,195.086314,1.386,7.103\n"
            "[M+H]+,C8H10N4O2,6.0,195.087652,0.048,0.248\n"
            "[M+H]+,C10H12NO3,5.5,195.088994,-1.294,-6.634\n"
            "[M+Na]+,C8H14NO3,2.5,195.086589,1.111,5.695\n");
  EXPECT_EQ(with({"--format", "text"}).out,
            "Elemental Composition Report\nIon\tFormula\tRDB \tCalculated Mwt\tTolereance\n" +
                std::string(45, '-') +
                "\n[M+H]+\tC7H14O6\t1.0\t195.086314\t\t1.386\n"
                "[M+H]+\tC8H10N4O2\t6.0\t195.087652\t\t0.048\n"
                "[M+H]+\tC10H12NO3\t5.5\t195.088994\t\t-1.294\n"
                "[M+Na]+\tC8H14NO3\t2.5\t195.086589\t\t1.111\n"
                "[M+Na]+\tC11H12N2\t7.0\t195.089269\t\t-1.569\n");

  // JSON: the rows of the two ion types are those of each alone, one after
  // the other, and so are their counts.
  const std::string both = with({"--format", "json"}).out;
  const std::string h =
      RunSingle({"Mass=195.0877", "Tolerance=2", "--ion", "[M+H]+", "--format", "json"}).out;
  const std::string na =
      RunSingle({"Mass=195.0877", "Tolerance=2", "--ion", "[M+Na]+", "--format", "json"}).out;
  const auto rows = [](const std::string& json) {
    return json.substr(10, json.find("]], \"searched\"") - 9);
  };
  const auto ions = [](const std::string& json) {
    return json.substr(json.find("\"ions\": [") + 9, json.rfind("]}") - json.find("\"ions\": [") - 9);
  };
  EXPECT_EQ(rows(both), rows(h) + ", " + rows(na));
  EXPECT_EQ(ions(both), ions(h) + ", " + ions(na));
  EXPECT_NE(both.find("[\"C8H10N4O2\", \"6.0\", \"195.087652\", \"0.048\", {\"ion\": \"[M+H]+\"}]"),
            std::string::npos)
      << both;
  EXPECT_NE(both.find("\"hits\": \"5\""), std::string::npos);

  EXPECT_EQ(RunSingle({"Mass=5", "--ion", "[M-H]-", "--format", "json"}).out,
            "{\"rows\": [[\"No matches\", \"\", \"\", \"\", null]], \"searched\": \"0\", "
            "\"hits\": \"0\", \"computed\": 6, \"ions\": [{\"ion\": \"[M-H]-\", \"searched\": "
            "\"0\", \"hits\": \"0\", \"computed\": 6}]}\n");
}

// --explain tells of the ion: its formula, m/z and isotopes; the rules are
// judged on M, which the object names by its ion type.
TEST_F(IonCommandLine, ExplainDescribesTheIonAndJudgesM) {
  const CliRun r = RunSingle(
      {"Mass=217.0696", "Tolerance=0.5", "--ion", "[M+Na]+", "--format", "json", "--explain"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("[\"C8H10N4O2\", \"6.0\", \"217.069596\", \"0.004\", {\"ion\": "
                       "\"[M+Na]+\", \"hill\": \"C8H10N4NaO2\", \"mz\": 217.069596, "),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\"molecule\": {\"form\": \"[M+Na]+\", \"formula\": \"C8H10N4O2\"}"),
            std::string::npos);
  EXPECT_NE(r.out.find("\"isotopes\": [[217.069596, 100.0000], "), std::string::npos);
  // Ranked, the same object with its share.
  const CliRun ranked = RunSingle({"Mass=217.0696", "Tolerance=0.5", "--ion", "[M+Na]+", "--format",
                                   "json", "--explain", "--rank"});
  EXPECT_NE(ranked.out.find("{\"ion\": \"[M+Na]+\", \"hill\": \"C8H10N4NaO2\""),
            std::string::npos);
  EXPECT_NE(ranked.out.find("\"share\": 100.0000}"), std::string::npos) << ranked.out;
}

TEST_F(IonCommandLine, PpmAloneAddsTheDeviationInPpm) {
  EXPECT_EQ(RunSingle({"Mass=195.0877", "--ppm", "3", "--format", "text"}).out,
            "Elemental Composition Report\nFormula\tRDB \tCalculated Mwt\tTolereance\t"
            "Deviation (ppm)\n" +
                std::string(45, '-') + "\nC8H11N4O2\t5.5\t195.088201\t\t-0.501\t-2.566\n");
  EXPECT_EQ(RunSingle({"Mass=195.0877", "--ppm=3", "--format", "json"}).out,
            "{\"rows\": [[\"C8H11N4O2\", \"5.5\", \"195.088201\", \"-0.501\", "
            "{\"deviation_ppm\": -2.566}]], \"searched\": \"27701\", \"hits\": \"1\", "
            "\"computed\": 57222}\n");
  // 3 ppm of 195.0877 is 0.585 mmu: the same hits as that tolerance in mmu.
  const std::string mmu = RunSingle({"Mass=195.0877", "Tolerance=0.5853", "--format", "csv"}).out;
  EXPECT_NE(mmu.find("\nC8H11N4O2,5.5,195.088201,-0.501\n"), std::string::npos);
}

TEST_F(IonCommandLine, BadOptionsAndTablesAreToldBeforeAnySearch) {
  const struct {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"--ion", "[M+Q]+"}, "no ion type '[M+Q]+'"},
      {{"--ion"}, "--ion needs a list"},
      {{"--ion", ""}, "--ion needs a list"},
      {{"--ppm", "abc"}, "--ppm 'abc' is not a tolerance in ppm"},
      {{"--ppm", "-1"}, "--ppm '-1'"},
      {{"--ppm", "nan"}, "--ppm 'nan'"},
      {{"--ppm", "0x5"}, "--ppm '0x5'"},
      {{"--ppm", " 5"}, "--ppm ' 5'"},
  };
  for (const auto& c : cases) {
    const CliRun r = RunSingle(c.args);
    EXPECT_EQ(r.status, 2) << c.says;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  }
  std::ofstream("ions.txt") << "[M+H]+ 1 +1 H -\n[M+K]+ 1 +1 k -\n";
  const CliRun bad = RunSingle({"--ion", "[M+H]+"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.err, "quorva-cli: --ion: ions.txt:2: atoms added: 'k' is not a formula "
                     "(an element symbol expected at character 1; write e.g. NH4 or CH3CN+H, or - "
                     "for none)\n");
  // An atom the element table lacks.
  std::ofstream("ions.txt") << "[M+Xx]+ 1 +1 Xx -\n";
  const CliRun noMass = RunSingle({"--ion", "positive"});
  EXPECT_EQ(noMass.status, 2);
  EXPECT_NE(noMass.err.find("ion type [M+Xx]+: the element table has no mass for Xx"),
            std::string::npos);
}

// A tolerance in ppm whose window reaches beyond the counts the search can
// hold (which would empty it into a false "No matches") is refused; one just
// within lists every formula, as the same window in mmu does.
TEST_F(IonCommandLine, APpmWindowWiderThanTheSearchCanCountIsRefused) {
  const std::vector<std::vector<std::string>> refused = {
      {"Mass=1200.5", "--ppm", "1e15"},
      {"Mass=1200.5", "--ppm", "1e300"},
      {"Mass=1200.5", "--ppm", "1e15", "--ion", "[M+H]+"},
      {"Mass=1200.5", "--ppm", "1e300", "--ion", "positive,negative"},
  };
  for (const auto& args : refused) {
    const CliRun r = RunSingle(args);
    EXPECT_EQ(r.status, 2) << args[2];
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("quorva-cli: --ppm '" + args[2] + "' is too wide: its window reaches ", 0),
              0u)
        << r.err;
    EXPECT_NE(r.err.find("wider than the search can count (write e.g. --ppm 5)\n"),
              std::string::npos)
        << r.err;
  }
  const std::vector<std::string> few = {"C_max=2", "H_max=3", "N_max=0", "O_max=1", "RDB=-100",
                                        "--format", "csv"};
  auto with = [&](std::vector<std::string> args) {
    args.insert(args.end(), few.begin(), few.end());
    return RunSingle(args);
  };
  // 1e9 ppm of 100 is 1e5 u, 1e8 mmu.
  const CliRun wide = with({"Mass=100", "--ppm", "1e9"});
  const CliRun mmu = with({"Mass=100", "Tolerance=1e8"});
  ASSERT_EQ(wide.status, 0) << wide.err;
  // The report's six lines, then every formula of the ranges.
  EXPECT_EQ(std::count(wide.out.begin(), wide.out.end(), '\n'), 6 + 3 * 4 * 2) << wide.out;
  EXPECT_EQ(std::count(mmu.out.begin(), mmu.out.end(), '\n'), 6 + 3 * 4 * 2) << mmu.out;
  // The plain search in mmu empties as it always has.
  EXPECT_EQ(with({"Mass=100", "Tolerance=1e100"}).out,
            "Elemental, Composition, Report\nMeasured Mass,100\nCharge,0\nTolerance (mmu),1e100\n\n"
            "Formula,RDB,Calculated Mwt,Tolereance\nNo matches,,,\n");

  // A batch refuses each mass whose window is too wide, as a line it cannot search.
  const std::string list = "mz\n100\n1e7\n200\n";
  const CliRun stop = RunBatch({"-", "--ppm", "1e9", "C_max=2", "H_max=3", "N_max=0", "O_max=1"},
                               list);
  EXPECT_EQ(stop.status, 1);
  EXPECT_NE(stop.err.find("standard input:3: --ppm '1e9' is too wide: its window reaches 1e+10 u"),
            std::string::npos)
      << stop.err;
  EXPECT_EQ(stop.out.find("\n4,200,"), std::string::npos) << stop.out;
  const CliRun skip = RunBatch(
      {"-", "--ppm", "1e9", "C_max=2", "H_max=3", "N_max=0", "O_max=1", "--on-error", "skip"}, list);
  EXPECT_EQ(skip.status, 0) << skip.err;
  EXPECT_NE(skip.out.find("\n4,200,"), std::string::npos) << skip.out;
  EXPECT_NE(skip.err.find("standard input:3: --ppm '1e9' is too wide"), std::string::npos)
      << skip.err;
}

// A JSON text's "rows" and "ions" members, whatever comes around them.
std::string RowsAndIons(const std::string& json) {
  const size_t rows = json.find("\"rows\": [");
  const size_t rowsEnd = json.find("]], ", rows);
  const size_t ions = json.find("\"ions\": [");
  return json.substr(rows, rowsEnd + 2 - rows) + " " + json.substr(ions, json.rfind(']') + 1 - ions);
}

// Each mass of a batch with ion types as the single search of that mass
// with those ion types; a line's ion column, where given, in place of the
// option's list.
TEST_F(IonCommandLine, BatchSearchesEachMassAsTheSingleSearch) {
  const std::string list =
      "id,mz,adduct,charge\n"
      "a,195.0877,,-3\n"
      "b,217.0696,[M+Na]+,\n"
      "c,195.0877,\"[M+H]+,[M-H]-\",\n";
  const CliRun batch =
      RunBatch({"-", "--format", "json", "--ion", "[M+H]+,[M+Na]+", "Tolerance=2"}, list);
  ASSERT_EQ(batch.status, 0) << batch.err;
  std::vector<std::string> lines;
  std::istringstream in(batch.out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 3u);
  const struct {
    const char* mass;
    const char* ions;
  } singles[] = {{"195.0877", "[M+H]+,[M+Na]+"}, {"217.0696", "[M+Na]+"},
                 {"195.0877", "[M+H]+,[M-H]-"}};
  for (size_t i = 0; i < 3; ++i) {
    const CliRun single = RunSingle({std::string("Mass=") + singles[i].mass, "Tolerance=2", "--ion",
                                     singles[i].ions, "--format", "json"});
    EXPECT_EQ(RowsAndIons(lines[i]), RowsAndIons(single.out)) << i;
    // The counts too, searched by the exact search of a JSON batch.
    const std::string counts = single.out.substr(single.out.find("\"searched\""));
    EXPECT_NE(lines[i].find(counts.substr(0, counts.find(", \"ions\""))), std::string::npos)
        << lines[i];
  }

  // CSV: the ion column after the measured mass, the deviation in ppm last.
  const CliRun csv = RunBatch({"-", "--ion", "[M+H]+", "--ppm", "2"}, "mz\n195.0877\n100\n");
  EXPECT_EQ(csv.out,
            "Id,Measured Mass,Ion,Formula,RDB,Calculated Mass,Deviation (mmu),Deviation (ppm)\n"
            "2,195.0877,[M+H]+,C8H10N4O2,6.0,195.087652,0.048,0.248\n"
            "3,100,,No matches,,,,\n");
}

TEST_F(IonCommandLine, BatchRefusesALineNamingAnUnknownIonType) {
  const std::string list = "mz;ion\n195.0877;[M+H]+\n195.0877;[M+Q]+\n217.0696;[M+Na]+\n";
  const CliRun stop = RunBatch({"-", "--ion", "positive", "Tolerance=2"}, list);
  EXPECT_EQ(stop.status, 1);
  EXPECT_EQ(stop.out.find("217.0696"), std::string::npos);
  EXPECT_NE(stop.err.find("standard input:3: the ion column: the ion table has no ion type "
                          "'[M+Q]+'"),
            std::string::npos)
      << stop.err;
  const CliRun skip =
      RunBatch({"-", "--ion", "positive", "Tolerance=2", "--on-error", "skip"}, list);
  EXPECT_EQ(skip.status, 0);
  EXPECT_NE(skip.out.find("\n4,217.0696,[M+Na]+,C8H10N4O2,"), std::string::npos) << skip.out;
  EXPECT_NE(skip.err.find("standard input:3: the ion column"), std::string::npos);
  // Without --ion the column is passed over, as any other.
  const CliRun plain = RunBatch({"-", "Tolerance=2"}, list);
  EXPECT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(plain.out.substr(0, plain.out.find('\n')),
            "Id,Measured Mass,Formula,RDB,Calculated Mass,Deviation (mmu)");
}

}  // namespace
}  // namespace quorva
