/*
 * Feeds argument lists to RunSingle and checks the exit status, output text and error text that
 * come back together in a CliRun. Bad usage must give status 2 and a single error line, while good
 * searches are compared with exact copy, CSV, text or JSON output. Further tests cover symbol
 * escaping, agreement between engines and job counts, and the echo of awkward bytes in messages.
 * The last test starts the built program through the shell, then drives FdOutputBuffer directly to
 * check how a failed write surfaces.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/fd_output.h"
#include "tests/support/cli_run.h"
#include "version/version.h"

namespace quorva {
namespace {

using testing::CliRun;
using testing::RunSingle;

TEST(CommandLine, BadUsageGivesOneLineOnStderrAndStatus2) {
  // The lists cover unknown keys and options, missing or unknown values, slot indexes outside the
  // range, and slot definitions with too few or too many fields or an unfit symbol. Keys are
  // case-sensitive: mass=1 is refused although Mass= is a valid key.
  const std::vector<std::vector<std::string>> cases = {
      {"Masss=138"},          {"138.0552"},           {"--bogus"},
      {"--format", "xml"},    {"--format"},           {"--engine", "quick"},
      {"--slot", "13"},       {"--slot", "14=I,126.904473,1"}, {"--slot", "-1=I,1,1"},
      {"--slot", "x=I,1,1"},  {"--slot", "13=I,126.904473"},   {"--slot", "13=,1,1"},
      {"--slot", "13=I,1,1,1"}, {"--slot", "13=Abcdefgh,1,1"}, {"mass=1"},
      {"--jobs", "0"},        {"--jobs", "two"},      {"--jobs"},
  };
  for (const auto& args : cases) {
    const CliRun r = RunSingle(args);
    EXPECT_EQ(r.status, 2) << args[0];
    EXPECT_EQ(r.out, "") << args[0];
    // This must stop the test: for an empty string both find and size() - 1 give npos, so the
    // one-line check below would pass on no message at all.
    ASSERT_FALSE(r.err.empty()) << args[0];
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  }
}

TEST(CommandLine, HelpShowsTheContractWithAnExample) {
  const CliRun r = RunSingle({"--help"});
  EXPECT_EQ(r.status, 0);
  // Only fragments are pinned, so the help can be reworded around them.
  for (const char* part : {"KEY=TEXT", "--slot INDEX=SYMBOL,MASS,VALENCE", "--format", "json",
                           "--engine", "exhaustive", "--jobs N", "--version", "Example:"}) {
    EXPECT_NE(r.out.find(part), std::string::npos) << part;
  }
  const CliRun version = RunSingle({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("quorva-cli ") + kVersionText + "\n");
  EXPECT_EQ(version.err, "");
}

TEST(CommandLine, DefaultSearchInEveryFormat) {
  // Columns are formula, RDB, calculated mass and deviation in mmu, measured less calculated:
  // (138.0552 - 138.062714) x 1000 = -7.514. Rows come in order of rising carbon count, not of
  // deviation.
  const std::string rows =
      "CH8N5O3\t0.5\t138.062714\t-7.514\nC2H8N3O4\t0.5\t138.051481\t3.719\n"
      "C3H10N2O4\t0.0\t138.064057\t-8.857\nC4H10O5\t0.0\t138.052823\t2.377\n"
      "C5H6N4O\t5.0\t138.054161\t1.039\nC7H8NO2\t4.5\t138.055504\t-0.304\n"
      "C11H6\t9.0\t138.046950\t8.250\n";
  EXPECT_EQ(RunSingle({}).out,
            "\nPossible Composition\t\tC:0-11 \tH:0-50 \tN:0-5 \tO:0-8 \t\n"
            "Tolerance (mmu)\t\t10.0\nMeasured Mass \t\t138.05520\nCharge\t\t+0.0\n\n"
            "Formula:      \tRDB:\tMeasured Mass:\tTolerance:\n" + rows);
  // The computed count is the product of the ranges in the header above, 12 x 51 x 6 x 9 = 33048.
  // It is a JSON number, while the row cells and the other two counts are strings.
  EXPECT_EQ(RunSingle({"--format", "json"}).out,
            "{\"rows\": "
            "[[\"CH8N5O3\", \"0.5\", \"138.062714\", \"-7.514\"], "
            "[\"C2H8N3O4\", \"0.5\", \"138.051481\", \"3.719\"], "
            "[\"C3H10N2O4\", \"0.0\", \"138.064057\", \"-8.857\"], "
            "[\"C4H10O5\", \"0.0\", \"138.052823\", \"2.377\"], "
            "[\"C5H6N4O\", \"5.0\", \"138.054161\", \"1.039\"], "
            "[\"C7H8NO2\", \"4.5\", \"138.055504\", \"-0.304\"], "
            "[\"C11H6\", \"9.0\", \"138.046950\", \"8.250\"]], "
            "\"searched\": \"30619\", \"hits\": \"7\", \"computed\": 33048}\n");
  // The typed mass is echoed whole, trailing letters included, while the search uses its leading
  // number: the C11H6 row still shows 8.250 mmu.
  const std::string csv = RunSingle({"--format=csv", "Mass=138.0552abc"}).out;
  // 98 is the length of the expected text, up to the comma after RDB; change both together.
  EXPECT_EQ(csv.substr(0, 98),
            "Elemental, Composition, Report\nMeasured Mass,138.0552abc\nCharge,0\n"
            "Tolerance (mmu),10\n\nFormula,RDB,");
  EXPECT_NE(csv.find("\nC11H6,9.0,138.046950,8.250\n"), std::string::npos);
  EXPECT_EQ(RunSingle({"--format", "text"}).out.substr(0, 29), "Elemental Composition Report\n");
}

TEST(CommandLine, NoHitsGiveTheNoMatchesRow) {
  // A negative tolerance leaves an empty window, so nothing is searched, yet computed still
  // reports the full size of the ranges.
  EXPECT_EQ(RunSingle({"--format", "json", "Tolerance=-5"}).out,
            "{\"rows\": [[\"No matches\", \"\", \"\", \"\"]], "
            "\"searched\": \"0\", \"hits\": \"0\", \"computed\": 33048}\n");
}

TEST(CommandLine, SlotReassignmentAndBothEnginesAgree) {
  // Slot 13 is renamed to I, but its range is still set by Br_max; without that key's new maximum
  // the iodine check below would have nothing to rest on.
  const std::vector<std::string> args = {"Mass=253.9", "Tolerance=100", "C_max=10", "H_max=20",
                                         "Br_max=1", "--slot", "13=I,126.904473,1",
                                         "--format", "json"};
  const CliRun fast = RunSingle(args);
  std::vector<std::string> exhaustive = args;
  exhaustive.insert(exhaustive.end(), {"--engine", "exhaustive"});
  EXPECT_EQ(fast.status, 0);
  // Comparing the whole output makes the engines agree on rows, order and counts alike.
  EXPECT_EQ(fast.out, RunSingle(exhaustive).out);
  for (const char* jobs : {"1", "2"}) {
    std::vector<std::string> withJobs = args;
    withJobs.insert(withJobs.end(), {"--jobs", jobs});
    EXPECT_EQ(RunSingle(withJobs).out, fast.out) << "--jobs " << jobs;
  }
  EXPECT_NE(fast.out.find("I\", "), std::string::npos) << fast.out;
  EXPECT_EQ(fast.out.find("Br"), std::string::npos);
}

TEST(CommandLine, JsonEscapesSymbolTexts) {
  // With C_max=0 carbon cannot supply the mass of 12, so the row has to come from the slot. Its
  // symbol is a quote and a backslash; valence 4 gives an RDB of (4 - 2) / 2 + 1 = 2.0.
  const CliRun r =
      RunSingle({"--format", "json", "Mass=12", "Br_max=1", "--slot", "13=\"\\,12,4", "C_max=0"});
  EXPECT_NE(r.out.find("[\"\\\"\\\\\", \"2.0\", \"12.000000\", \"0.000\"]"), std::string::npos)
      << r.out;
}

TEST(CommandLine, JsonWritesSingleByteTextsAsTheirLatin1CodePoints) {
  // The symbol bytes FF FE and C3 A9 are four single-byte characters each.
  const CliRun r = RunSingle({"--format", "json", "Mass=12", "Br_max=1", "C_max=0", "--slot",
                              "13=\xff\xfe\x01\xc3\xa9,12,4"});
  EXPECT_NE(r.out.find("[\"\\u00ff\\u00fe\\u0001\\u00c3\\u00a9\", \"2.0\", \"12.000000\""),
            std::string::npos)
      << r.out;
  // Works whether char is signed or not: a raw byte above 0x7f is either negative or too large,
  // and fails both ways.
  for (const char c : r.out) EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7f)) << r.out;
}

TEST(CommandLine, UsageErrorsEchoArgumentsOnOneLineWithControlBytesEscaped) {
  // The expected echo is only the offending piece, quotes included: a bad slot index is quoted
  // without the rest of its definition.
  const struct {
    std::vector<std::string> args;
    const char* echoed;
  } cases[] = {
      {{"foo\nbar"}, "'foo\\nbar'"},
      {{"\x1b[2J\r\t"}, "'\\x1b[2J\\r\\t'"},
      {{"--format", "x\xff\xc3"}, "'x\\xff\\xc3'"},
      // C1 controls, overlong forms and surrogates are escaped; valid UTF-8 is not.
      {{"\xc2\x9b\xc2\xa0\xc0\xaf\xed\xa0\x80\x7f"}, "'\\xc2\\x9b\xc2\xa0\\xc0\\xaf\\xed\\xa0\\x80\\x7f'"},
      {{"Masse=\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\\n"}, "'Masse=\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\\n'"},
      {{"--slot", "13=\n,1,1,1"}, "'13=\\n,1,1,1'"},
      {{"--slot", "1\n=I,1,1"}, "'1\\n'"},
      {{"--slot", "13=A\tbcdefgh,1,1"}, "'A\\tbcdefgh'"},
  };
  for (const auto& c : cases) {
    const CliRun r = RunSingle(c.args);
    EXPECT_EQ(r.status, 2);
    ASSERT_FALSE(r.err.empty());
    // A newline echoed raw from an argument would end the line early and fail here.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    EXPECT_NE(r.err.find(c.echoed), std::string::npos) << r.err;
  }
  // The fixed texts of the messages are unchanged.
  EXPECT_EQ(RunSingle({"--format", "xml"}).err,
            "quorva-cli: unknown format 'xml' (write --format copy, csv, text or json)\n");
}

TEST(CommandLine, CsvQuotesATypedMassWithAComma) {
  // A comma forces quotes around the field, and a quote inside a field is doubled, so 1"0 becomes
  // "1""0".
  const std::string csv = RunSingle({"--format", "csv", "Mass=36,5", "Tolerance=1\"0"}).out;
  const std::string head =
      "Elemental, Composition, Report\nMeasured Mass,\"36,5\"\nCharge,0\n"
      "Tolerance (mmu),\"1\"\"0\"\n\nFormula,";
  EXPECT_EQ(csv.substr(0, head.size()), head);
}

TEST(CommandLine, AFailedWriteIsReportedWithItsReason) {
  // Through the program itself: only it owns the real standard output.
  const std::string errFile = ::testing::TempDir() + "quorva_cli_full.err";
  // /dev/full opens normally but fails writes with ENOSPC, which gives the reason expected below.
  // Standard error goes to a file because std::system returns only a status.
  const std::string command = std::string("'") + QUORVA_CLI_PROGRAM + "' --format json >/dev/full 2>'" +
                              errFile + "'";
  const int status = std::system(command.c_str());
  // WEXITSTATUS has a meaning only after a normal exit, hence the ASSERT.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  std::ifstream in(errFile);
  const std::string err((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(err, "quorva-cli: cannot write the output: No space left on device\n");
  std::remove(errFile.c_str());

  // Descriptor -1 is never open, so the flush fails with EBADF. The stream must turn false, and
  // the buffer must keep the errno for the caller to report.
  FdOutputBuffer closed(-1);
  std::ostream out(&closed);
  out << "text" << std::flush;
  EXPECT_FALSE(out);
  EXPECT_EQ(closed.error(), EBADF);
}

}  // namespace
}  // namespace quorva
