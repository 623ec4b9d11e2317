/*
 * Holds the batch search to the single search: a list goes through RunBatch, its masses go one by
 * one through RunSingle with the same settings, and the two outputs have to match once brought to
 * one form. The expected text is thus often computed, so a change that alters both searches alike
 * passes those tests. The helpers bridge the differences in layout, since a batch puts id and mass
 * first and the counts before the rows. Other tests pin literal messages and the exit status: 0
 * for a finished run, even with skipped lines, 1 for input that stops it, 2 for bad usage.
 */
#include "cli/batch_cli.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/cli_common.h"
#include "tests/support/cli_run.h"

namespace quorva {
namespace {

using testing::CliRun;
using testing::RunBatch;
using testing::RunSingle;

// std::getline drops the line end, so text with or without a final '\n' gives the same lines, and
// empty text gives none. Callers can therefore compare the size with a count of records.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The benchmark list's first masses (id,mass), its header included.
std::string ChnopsMasses(int count) {
  std::ifstream file(QUORVA_CHNOPS_FILE);
  std::string text, line;
  // i runs from 0 to count inclusive, so count + 1 lines are read: the header and count masses. A
  // shorter file ends the loop early, which the caller notices by the number of masses.
  for (int i = 0; i <= count && std::getline(file, line); ++i) text += line + "\n";
  return text;
}

// The benchmark's search: C, H, N, O, P and S 0-10 000 with its element
// masses, 1 mmu, no RDB limit.
const std::vector<std::string> kChnopsSettings = {
    "Tolerance=1", "RDB=-1000000",         "C_max=10000", "H_max=10000",
    "N_max=10000", "O_max=10000",          "P_max=10000", "S_max=10000",
    "--slot",      "2=H,1.00782503207,1",  "--slot",      "4=N,14.0030740048,3",
    "--slot",      "6=O,15.99491461956,2", "--slot",      "10=P,30.97376163,3",
    "--slot",      "11=S,31.97207100,2"};

// The single search's JSON members, counts first: "searched": ..., "hits": ...,
// "computed": N, "rows": [...], as a batch line has them after id and mass.
std::string CountsThenRows(const std::string& single) {
  // The search runs from the end, so the counts after the rows are the ones found. The second
  // substr starts behind the ", " and stops before the closing "}\n": 2 + 2 characters, hence the
  // - 4. Output of another shape comes back unchanged, so the failed comparison shows it as it
  // was.
  const size_t searched = single.rfind(", \"searched\": ");
  if (single.rfind("{\"rows\": ", 0) != 0 || searched == std::string::npos) return single;
  const std::string rows = single.substr(1, searched - 1);
  const std::string counts = single.substr(searched + 2, single.size() - searched - 4);
  return counts + ", " + rows;
}

// a is a copy, so shared settings such as kChnopsSettings stay as they are. b goes behind a, which
// keeps "-" or "merge" in front.
std::vector<std::string> With(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(BatchCommandLine, EveryMassGetsExactlyItsSingleSearch) {
  constexpr int kMasses = 300;
  const std::string list = ChnopsMasses(kMasses);
  const std::vector<std::string> masses = [&] {
    std::vector<std::string> m;
    for (const std::string& line : Lines(list)) m.push_back(line.substr(line.find(',') + 1));
    // The header went through the same cut as the masses, so its "mass" is the first entry and has
    // to go before masses[i] can be paired with output line i.
    m.erase(m.begin());
    return m;
  }();
  ASSERT_EQ(masses.size(), static_cast<size_t>(kMasses));

  // The two runs differ in format and in the number of jobs. Both are compared in list order
  // below, so the order of the output must not depend on which job finishes first.
  const CliRun json =
      RunBatch(With({"-", "--format", "json", "--jobs", "2"}, kChnopsSettings), list);
  const CliRun csv = RunBatch(With({"-", "--jobs", "3"}, kChnopsSettings), list);
  ASSERT_EQ(json.status, 0) << json.err;
  ASSERT_EQ(csv.status, 0) << csv.err;
  const std::vector<std::string> jsonLines = Lines(json.out);
  ASSERT_EQ(jsonLines.size(), masses.size());

  std::string expectedCsv = "Id,Measured Mass,Formula,RDB,Calculated Mass,Deviation (mmu)\n";
  int64_t rows = 0;
  for (size_t i = 0; i < masses.size(); ++i) {
    // The list has its own id column, counting from 1. Without one the batch uses the line number,
    // which would be i + 2 here because of the header.
    const std::string id = std::to_string(i + 1);
    const CliRun single =
        RunSingle(With({"Mass=" + masses[i], "--format", "json"}, kChnopsSettings));
    // {"searched": ...} becomes {"id": ..., "mass": ..., "searched": ...}.
    EXPECT_EQ(jsonLines[i], "{\"id\": \"" + id + "\", \"mass\": \"" + masses[i] + "\", " +
                                CountsThenRows(single.out) + "}")
        << masses[i];
    // The text report's rows, tab-separated, are the CSV rows.
    const std::vector<std::string> reportLines =
        Lines(RunSingle(With({"Mass=" + masses[i], "--format", "text"}, kChnopsSettings)).out);
    // The first three lines of the text report stand above its rows, so the rows begin at index 3.
    for (size_t r = 3; r < reportLines.size(); ++r, ++rows) {
      std::string row = reportLines[r];
      for (size_t tab; (tab = row.find('\t')) != std::string::npos;) {
        // Two tabs in a row separate one pair of columns, as one tab does, so both become a single
        // comma: "A\t\tB" gives "A,B", not "A,,B". Each pass removes at least one tab, so the loop
        // ends.
        row.replace(tab, row.compare(tab, 2, "\t\t") == 0 ? 2 : 1, ",");
      }
      expectedCsv += id + "," + masses[i] + "," + row + "\n";
    }
  }
  // Two searches that find nothing would agree as well; this makes sure that the comparison
  // covered real rows.
  EXPECT_GT(rows, 5000);
  EXPECT_EQ(csv.out, expectedCsv);
}

// An empty field falls back to the command line and a filled one wins over it: line a runs with
// Tolerance=5 and Charge=0, line b with 2 and 1, line c with 0.5 and -1.
TEST(BatchCommandLine, LinesOverrideToleranceAndCharge) {
  const std::string list =
      "name\tmz\tz\ttol\n"
      "a\t138.0552\t\t\n"
      "b\t138.0552\t1\t2\n"
      "c\t180.0634\t-1\t0.5\n";
  const CliRun batch = RunBatch({"-", "--format", "json", "Tolerance=5", "Charge=0"}, list);
  ASSERT_EQ(batch.status, 0) << batch.err;
  const std::vector<std::string> lines = Lines(batch.out);
  const std::vector<std::vector<std::string>> singles = {
      {"Mass=138.0552", "Tolerance=5", "Charge=0"},
      {"Mass=138.0552", "Tolerance=2", "Charge=1"},
      {"Mass=180.0634", "Tolerance=0.5", "Charge=-1"}};
  ASSERT_EQ(lines.size(), singles.size());
  for (size_t i = 0; i < singles.size(); ++i) {
    const std::string single = RunSingle(With(singles[i], {"--format", "json"})).out;
    // Cutting at "searched" leaves out id and mass, which the single search does not print.
    // CountsThenRows has dropped the closing brace, so it is put back here.
    EXPECT_EQ(lines[i].substr(lines[i].find("\"searched\"")), CountsThenRows(single) + "}");
  }
}

// A mass without hits still gets a row, so that it does not vanish from the output. The three
// empty fields keep it at the header's six columns, and an id with a comma is quoted again on the
// way out.
TEST(BatchCommandLine, NoMatchesLineAndQuotedFields) {
  const CliRun r = RunBatch({"-", "Tolerance=0.01"}, "name,mass\n\"x, y\",50.5\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "Id,Measured Mass,Formula,RDB,Calculated Mass,Deviation (mmu)\n"
            "\"x, y\",50.5,No matches,,,\n");
}

TEST(BatchCommandLine, BadLinesStopOrAreSkippedAndListed) {
  const std::string list = "mass\n138.0552\n12,5\n180.0634\n-1\n";
  const CliRun stop = RunBatch({"-", "--format", "json"}, list);
  EXPECT_EQ(stop.status, 1);
  EXPECT_EQ(Lines(stop.out).size(), 1u);  // the mass before the bad line
  EXPECT_EQ(stop.err,
            "quorva-cli: standard input:3: the mass '12,5' is not a number (write the decimal "
            "point as '.', e.g. 12.5)\n"
            "quorva-cli: stopped there; --on-error skip passes over such lines\n");

  const CliRun skip =
      RunBatch({"-", "--format", "json", "--on-error", "skip", "--jobs", "2"}, list);
  EXPECT_EQ(skip.status, 0);
  const std::vector<std::string> lines = Lines(skip.out);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].rfind("{\"id\": \"2\", \"mass\": \"138.0552\"", 0), 0u);
  EXPECT_EQ(lines[1].rfind("{\"id\": \"4\", \"mass\": \"180.0634\"", 0), 0u);  // not "3"
  EXPECT_EQ(skip.err,
            "quorva-cli: skipped 2 lines that could not be read:\n"
            "  standard input:3: the mass '12,5' is not a number (write the decimal point as "
            "'.', e.g. 12.5)\n"
            "  standard input:5: the mass '-1' is negative\n");

  // A header naming no mass column fails whatever the choice.
  const CliRun header = RunBatch({"-", "--on-error", "skip"}, "id,rt\n1,2\n");
  EXPECT_EQ(header.status, 1);
  EXPECT_EQ(header.err,
            "quorva-cli: standard input:1: the header names no mass column (name it mz, m/z, "
            "mass or Measured Mass)\n");
}

TEST(BatchCommandLine, ShardsMergedRoundRobinGiveTheWholeRun) {
  std::string list = "mass\n";
  // std::to_string writes six decimals, so the masses read 120.000000, 127.310000 and so on. 23 is
  // no multiple of the 4 shards, which makes the parts unequal: three of six lines and one of
  // five.
  for (int i = 0; i < 23; ++i) list += std::to_string(120 + 7.31 * i) + "\n";
  list += "oops\n";
  const CliRun whole = RunBatch({"-", "--format", "json", "--on-error", "skip"}, list);
  ASSERT_EQ(whole.status, 0);
  constexpr int kShards = 4;
  std::vector<std::vector<std::string>> parts;
  for (int s = 1; s <= kShards; ++s) {
    const CliRun part = RunBatch({"-", "--format", "json", "--on-error", "skip", "--shard",
                                  std::to_string(s) + "/" + std::to_string(kShards)},
                                 list);
    EXPECT_EQ(part.status, 0);
    EXPECT_EQ(part.err, whole.err);  // every shard reports the bad line
    parts.push_back(Lines(part.out));
  }
  // What the README's paste -d '\n' does.
  std::string merged;
  // Shard 1 gets the first mass of each round, so no part is longer than parts[0] and its size
  // bounds the loop. The check inside is for the last round, in which shard 4 has no mass left.
  for (size_t row = 0; row < parts[0].size(); ++row) {
    for (const auto& part : parts) {
      if (row < part.size()) merged += part[row] + "\n";
    }
  }
  EXPECT_EQ(merged, whole.out);
}

TEST(BatchCommandLine, ReadsFilesAndReportsOnesItCannot) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "quorva_batch_cli";
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "peaks.tsv").string();
  std::ofstream(path) << "138.0552\n";
  const CliRun r = RunBatch({path, "--format=json"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("{\"id\": \"1\", \"mass\": \"138.0552\", \"searched\": \"30619\"", 0), 0u);

  const CliRun missing = RunBatch({(dir / "none.csv").string()});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("cannot open"), std::string::npos);
  EXPECT_EQ(missing.out, "");
  const CliRun directory = RunBatch({dir.string()});
  EXPECT_EQ(directory.status, 1);
  EXPECT_NE(directory.err.find("is a directory"), std::string::npos);
  std::filesystem::remove_all(dir);
}

// Status 2 is kept for the command line itself. No test here creates a.csv, yet 2 is expected and
// not the 1 of a file that cannot be opened, so arguments have to be judged before the list is
// opened.
TEST(BatchCommandLine, BadUsageGivesOneLineOnStderrAndStatus2) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"a.csv", "b.csv"},
      {"a.csv", "--format", "copy"},
      {"a.csv", "--jobs", "0"},
      {"a.csv", "--jobs", "two"},
      {"a.csv", "--jobs"},
      {"a.csv", "--on-error", "ignore"},
      {"a.csv", "--shard", "0/4"},
      {"a.csv", "--shard", "5/4"},
      {"a.csv", "--shard", "4"},
      {"a.csv", "--shard", "1/0"},
      {"a.csv", "--engine", "fast"},
      {"a.csv", "--slot", "14=I,126.904473,1"},
  };
  for (const auto& args : cases) {
    const CliRun r = RunBatch(args);
    // back() on an empty vector is undefined, and the first case has no arguments.
    const std::string shown = args.empty() ? "(none)" : args.back();
    EXPECT_EQ(r.status, 2) << shown;
    EXPECT_EQ(r.out, "") << shown;
    // This has to come before the next check: on empty text find gives npos and size() - 1 wraps
    // round to the same value, so silence would pass as one line. For other text, a first '\n' at
    // the last position means exactly one line.
    ASSERT_FALSE(r.err.empty()) << shown;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  }
}

// Goes through RunSingle, not RunBatch, so it also covers the step that hands a leading "batch"
// over to the batch command.
TEST(BatchCommandLine, HelpAndTheDispatchFromTheCommandLine) {
  const CliRun help = RunSingle({"batch", "--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* part : {"quorva-cli batch FILE", "--shard I/N", "--on-error", "--jobs",
                           "JSON Lines", "No matches", "Example:"}) {
    EXPECT_NE(help.out.find(part), std::string::npos) << part;
  }
}

// The single search's CSV rows of a mass as the batch writes them.
std::string SingleCsvRows(const std::string& id, const std::string& mass,
                          const std::vector<std::string>& settings) {
  const CliRun single = RunSingle(With({"Mass=" + mass, "--format", "csv"}, settings));
  std::string rows;
  bool inRows = false;
  for (const std::string& line : Lines(single.out)) {
    if (inRows) rows += id + "," + mass + "," + line + "\n";
    // Set after the check above, so the column header itself is not taken, only what follows it.
    // The text has to equal the single search's header exactly; otherwise no row is collected.
    inRows = inRows || line == "Formula,RDB,Calculated Mwt,Tolereance";
  }
  return rows;
}

TEST(BatchCommandLine, MassesOfManyHitsComeWholeAndInOrder) {
  // Tens of thousands of hits a mass: their texts go to temporary files while
  // they wait, several masses at once.
  const std::vector<std::string> settings = {"Tolerance=20", "RDB=-1000", "C_max=80",
                                             "H_max=150",    "N_max=15",  "O_max=30",
                                             "S_max=4",      "P_max=3",   "Cl_max=4"};
  // The masses are unsorted on purpose of the check: the small 90.1 stands between large ones, and
  // its rows still have to come second, whichever search ends first.
  const std::vector<std::string> masses = {"700.5", "90.1", "812.25", "650.75", "733.3"};
  std::string list = "mz\n";
  for (const std::string& m : masses) list += m + "\n";
  const CliRun csv = RunBatch(With({"-", "--jobs", "2"}, settings), list);
  const CliRun json = RunBatch(With({"-", "--format", "json", "--jobs", "3"}, settings), list);
  ASSERT_EQ(csv.status, 0) << csv.err;
  ASSERT_EQ(json.status, 0) << json.err;
  std::string expectedCsv = "Id,Measured Mass,Formula,RDB,Calculated Mass,Deviation (mmu)\n";
  std::string expectedJson;
  for (size_t i = 0; i < masses.size(); ++i) {
    const std::string id = std::to_string(i + 2);
    expectedCsv += SingleCsvRows(id, masses[i], settings);
    const CliRun single = RunSingle(With({"Mass=" + masses[i], "--format", "json"}, settings));
    expectedJson += "{\"id\": \"" + id + "\", \"mass\": \"" + masses[i] + "\", " +
                    CountsThenRows(single.out) + "}\n";
  }
  EXPECT_GT(expectedCsv.size(), size_t{2} << 20);  // far more than a mass keeps in memory
  EXPECT_EQ(csv.out, expectedCsv);
  EXPECT_EQ(json.out, expectedJson);
}

TEST(BatchCommandLine, TheProgressCountReadsOnlyRegularFilesAhead) {
  const std::string list = "mz,id\n138.0552,a\n139.05,b\n";
  const std::string expected = RunBatch({"-"}, list).out;
  ASSERT_EQ(Lines(expected).size(), 15u);
  // A pipe named by a path, as <(cat list) gives it: read once, by the search.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // Nobody reads yet, so the write relies on the short list fitting into the pipe's buffer; a list
  // larger than that would block here.
  ASSERT_EQ(write(fds[1], list.data(), list.size()), static_cast<ssize_t>(list.size()));
  // The write end must be closed before the run, or the reader would never see the end of the
  // input. The read end stays open until after it, because the /dev/fd path names that descriptor.
  close(fds[1]);
  const CliRun piped = RunBatch({"/dev/fd/" + std::to_string(fds[0])}, "", {.progress = true});
  close(fds[0]);
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.out, expected);
  EXPECT_NE(piped.err.find("2 masses"), std::string::npos) << piped.err;
  // A regular file is counted first: the bar knows the total.
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / "quorva_progress_peaks.csv";
  std::ofstream(path) << list;
  const CliRun file = RunBatch({path.string()}, "", {.progress = true});
  std::filesystem::remove(path);
  EXPECT_EQ(file.out, expected);
  EXPECT_NE(file.err.find("2/2 masses"), std::string::npos) << file.err;
}

TEST(BatchCommandLine, SkippedLinesAreListedUpToAThousandThenCounted) {
  std::string list = "mass\n138.0552\n";
  for (int i = 0; i < 1500; ++i) list += "x" + std::to_string(i) + "\n";
  const CliRun r = RunBatch({"-", "--on-error", "skip"}, list);
  EXPECT_EQ(r.status, 0);
  const std::vector<std::string> lines = Lines(r.err);
  ASSERT_EQ(lines.size(), 1002u);
  EXPECT_EQ(lines[0], "quorva-cli: skipped 1500 lines that could not be read:");
  EXPECT_EQ(lines[1000].rfind("  standard input:1002: the mass 'x999' is not a number", 0), 0u);
  EXPECT_EQ(lines[1001], "  and 500 more (only the first 1000 are listed)");
  EXPECT_EQ(Lines(r.out).size(), 8u);  // the mass's rows are all there
}

TEST(BatchCommandLine, JsonIdsKeepTheirCharacters) {
  struct Case {
    std::string id;
    std::string json;
  };
  // The pair follows UTF-16: U+1F9EA less 0x10000 is 0xF9EA, its upper bits 0x3E give d83e and its
  // lower ten bits 0x1EA give ddea. Validity is judged for the whole id, not by character: in the
  // case with a cut sequence at its end, the good C3 A9 in front also comes out as two code
  // points.
  const std::vector<Case> cases = {
      {"plain id 7", "\"plain id 7\""},
      {"caf\xC3\xA9 \xCE\xB2-alanine", "\"caf\\u00e9 \\u03b2-alanine\""},
      {"\xE2\x82\xAC \xF0\x9F\xA7\xAA", "\"\\u20ac \\ud83e\\uddea\""},  // beyond U+FFFF: a pair
      {"quote \" back\\slash\ttab\x01", "\"quote \\\" back\\\\slash\\ttab\\u0001\""},
      // Not UTF-8 (Latin-1, a cut sequence, a surrogate, an overlong form):
      // every byte is the code point of its value, as before.
      {"caf\xE9", "\"caf\\u00e9\""},
      {"\xC3\xA9\xC3", "\"\\u00c3\\u00a9\\u00c3\""},
      {"\xED\xA0\x80", "\"\\u00ed\\u00a0\\u0080\""},
      {"\xC0\xAF", "\"\\u00c0\\u00af\""},
  };
  std::string list = "id\tmz\n";
  for (const Case& c : cases) {
    std::string text;
    AppendJsonText(text, c.id);
    EXPECT_EQ(text, c.json) << c.id;
    // A tab would split the field and a quote could open a quoted one, so such an id is checked
    // only through AppendJsonText above. The ids that are not UTF-8 do go into the list, and the
    // run still has to end with status 0.
    if (c.id.find_first_of("\t\"") == std::string::npos) list += c.id + "\t50.5\n";
  }
  const CliRun r = RunBatch({"-", "--format", "json", "Tolerance=0.01"}, list);
  ASSERT_EQ(r.status, 0) << r.err;
  // Line [1] belongs to the second case, since the first, "plain id 7", heads the list.
  EXPECT_EQ(Lines(r.out)[1].rfind("{\"id\": \"caf\\u00e9 \\u03b2-alanine\", \"mass\"", 0), 0u);
  // CSV keeps the bytes.
  EXPECT_NE(
      RunBatch({"-", "Tolerance=0.01"}, list).out.find("\ncaf\xC3\xA9 \xCE\xB2-alanine,50.5,"),
      std::string::npos);
}

}  // namespace
}  // namespace quorva
