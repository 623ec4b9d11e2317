// quorva-cli --explain, --resolution, --pattern and --rank.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "chem/isotope_pattern.h"
#include "cli/cli.h"
#include "engine/textconv.h"
#include "tests/support/cli_run.h"

namespace quorva {
namespace {

namespace fs = std::filesystem;

using testing::CliRun;
using testing::RunSingle;

// Runs in the folder of the shipped element table, as if started there.
class Explain : public ::testing::Test {
 protected:
  // The working directory belongs to the whole process, so it is saved here and put back in
  // TearDown; otherwise later tests would start in the table's folder.
  void SetUp() override {
    saved_ = fs::current_path();
    fs::current_path(fs::path(QUORVA_ELEMENTS_FILE).parent_path());
  }
  void TearDown() override { fs::current_path(saved_); }

  // The text of the row whose formula is given, up to the end of its object.
  static std::string Row(const std::string& out, const std::string& formula) {
    // The opening bracket ties the match to the first cell of a row, so the same formula inside
    // another row's "hill" or "ions" member is not taken for it.
    const size_t at = out.find("[\"" + formula + "\"");
    // An absent row gives an empty string, which makes a later search in it fail instead of
    // matching a neighbouring row.
    if (at == std::string::npos) return {};
    // The first "}]" closes the row's object and then the row; the + 2 keeps both characters. The
    // nested isotope lists end in "]]" and do not stop the search early.
    return out.substr(at, out.find("}]", at) + 2 - at);
  }

  fs::path saved_;
};

TEST_F(Explain, AddsTheFactsAndThePatternToEachRow) {
  // Charge=1 takes one electron's mass off the neutral sum, so the row's mass is 138.054955 where
  // the neutral search shows 138.055504.
  const CliRun r = RunSingle({"Charge=1", "--format", "json", "--explain"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The check below uses rfind with position 0, which is a prefix test: it pins the order of the
  // members as well as their values, up to the first isotope peak.
  const std::string row = Row(r.out, "C7H8NO2");
  ASSERT_FALSE(row.empty()) << r.out;
  // An even-electron cation: the rules judge M = ion - H, and pass.
  EXPECT_EQ(row.rfind("[\"C7H8NO2\", \"4.5\", \"138.054955\", \"0.245\", {\"hill\": \"C7H8NO2\", "
                      "\"mz\": 138.054955, \"ppm\": 1.778, \"parity\": \"even\", \"molecule\": "
                      "{\"form\": \"[M+H]+\", \"formula\": \"C7H7NO2\"}, \"rules\": "
                      "{\"nitrogen rule\": true, \"SENIOR 1\": true, \"SENIOR 2\": true, "
                      "\"SENIOR 3\": true, \"H/C\": true, \"N/C\": true, \"O/C\": true}, "
                      "\"ions\": {\"[M+H]+\": \"C7H7NO2\", \"[M+NH4]+\": \"C7H4O2\"}, "
                      "\"isotopes\": [[138.054955, 100.0000], ",
                      0),
            0u)
      << row;
  // Scores appear only when a pattern or ranking is asked for.
  EXPECT_EQ(row.find("score"), std::string::npos);

  // The isotopes are the chemistry's pattern, at the resolving power asked for.
  std::ifstream in(QUORVA_ELEMENTS_FILE);
  const IsotopeTable table(ReadElementRecords(in));
  // The last number of each entry is the valence less 2. Half the weighted sum plus 1 is the RDB:
  // (7 x 2 - 8 + 1) / 2 + 1 = 4.5, as in the row.
  const Composition c = {{"C", 7, 12.0, 2.0f},
                         {"H", 8, 1.0078250321, -1.0f},
                         {"N", 1, 14.0030740052, 1.0f},
                         {"O", 2, 15.9949146221, 0.0f}};
  // Two resolving powers show that the option reaches the calculation; a fixed value could match
  // at most one of two differing patterns.
  for (const double r : {60000.0, 3000.0}) {
    std::string isotopes = "\"isotopes\": [";
    for (const Centroid& p : ComputeIsotopePattern(table, c, 1.0, r).centroids) {
      // The text ends in '[' only before the first peak, so separators go between peaks and not in
      // front.
      if (isotopes.back() != '[') isotopes += ", ";
      isotopes += "[" + FormatFixed(p.mz, 6) + ", " + FormatFixed(p.intensity, 4) + "]";
    }
    // Closes the list, the object and the row. The match therefore also requires that isotopes is
    // the last member and that no further peak follows.
    isotopes += "]}]";
    const CliRun run =
        RunSingle({"Charge=1", "--format=json", "--explain", "--resolution", FormatFixed(r, 0)});
    EXPECT_NE(Row(run.out, "C7H8NO2").find(isotopes), std::string::npos) << r;
  }

  // Neutral: no ion forms; "No matches" gets null.
  EXPECT_NE(Row(RunSingle({"--format", "json", "--explain"}).out, "C7H8NO2").find("\"ions\": {}"),
            std::string::npos);
  // The null keeps the row at five cells, so a reader can index the object's place in any row.
  const std::string none = RunSingle({"Tolerance=-1", "--format", "json", "--explain"}).out;
  EXPECT_EQ(none.rfind("{\"rows\": [[\"No matches\", \"\", \"\", \"\", null]], \"searched\": ", 0),
            0u)
      << none;
}

TEST_F(Explain, ScoresAndRanksAgainstAMeasuredPattern) {
  // The pattern of C7H8NO2+ (an even-electron ion) at 60000, as a spectrum
  // viewer would copy it.
  const CliRun ranked =
      RunSingle({"Charge=1", "--format", "json", "--explain", "--resolution=60000"});
  const std::string row = Row(ranked.out, "C7H8NO2");
  // 14 is the length of the searched text, so at points to the first digit of the first peak.
  const size_t at = row.find("\"isotopes\": [[") + 14;
  std::string pattern;
  // Each pass copies the text between one pair of brackets as a line, such as "138.054955,
  // 100.0000", then jumps past the next opening bracket. After the last peak there is none, and
  // the loop ends.
  for (size_t i = at; i < row.size() && row[i] != '}';) {
    const size_t close = row.find(']', i);
    pattern += row.substr(i, close - i) + "\n";
    i = row.find('[', close);
    if (i == std::string::npos) break;
    ++i;
  }
  const std::string file = ::testing::TempDir() + "/pattern.txt";
  // The temporary stream is destroyed at the end of this statement, so the file is flushed and
  // closed before the next run reads it.
  std::ofstream(file) << pattern;

  const CliRun byFile = RunSingle({"Charge=1", "--format", "json", "--explain", "--pattern", file});
  ASSERT_EQ(byFile.status, 0) << byFile.err;
  // 0 (a perfect match) but for the rounding of the copied texts.
  const std::string scored = Row(byFile.out, "C7H8NO2");
  ASSERT_NE(scored.find("\"score\": "), std::string::npos) << scored;
  // The 9 skips the name, colon and space; stod then stops at the comma after the number.
  EXPECT_NEAR(std::stod(scored.substr(scored.find("\"score\": ") + 9)), 0.0, 1e-3);
  EXPECT_NE(scored.find("\"score_mass\": "), std::string::npos) << scored;
  EXPECT_NE(scored.find("\"score_pattern\": "), std::string::npos) << scored;
  EXPECT_NE(scored.find("\"score_prior\": 0.0000"), std::string::npos) << scored;
  // The share belongs to --rank alone.
  EXPECT_EQ(scored.find("\"share\""), std::string::npos) << scored;
  // Same order as without a pattern.
  EXPECT_LT(byFile.out.find("\"C4H10O5\""), byFile.out.find("\"C5H6N4O\""));

  // Every peak 3 ppm high: the shared error costs 0.5 x (3 / 2)^2 once, not
  // once a peak, however small the relative accuracy.
  std::string shifted;
  std::istringstream lines(pattern);
  for (std::string line; std::getline(lines, line);) {
    // stod reads the m/z and stops at the comma. The rest of the line, intensity included, is
    // copied unchanged, so only the masses move: 138.054955 becomes 138.055369.
    const double mz = std::stod(line);
    shifted += FormatFixed(mz * (1.0 + 3e-6), 6) + line.substr(line.find(','));
    shifted += '\n';
  }
  // A pattern file of "-" means standard input, which RunSingle takes as its second argument.
  const CliRun offset = RunSingle({"Charge=1", "--format", "json", "--explain", "--pattern", "-",
                                   "--mass-accuracy", "2", "--relative-mass-accuracy", "0.25"},
                                  shifted);
  ASSERT_EQ(offset.status, 0) << offset.err;
  const std::string moved = Row(offset.out, "C7H8NO2");
  // The score is minus the cost: 3 ppm at an accuracy of 2 ppm gives -0.5 x 1.5^2 = -1.125. The
  // slack covers masses rounded to six decimals.
  EXPECT_NEAR(std::stod(moved.substr(moved.find("\"score_mass\": ") + 14)), -1.125, 0.01) << moved;

  const CliRun rank =
      RunSingle({"Charge=1", "--format", "json", "--explain", "--pattern", "-", "--rank"}, pattern);
  ASSERT_EQ(rank.status, 0) << rank.err;
  EXPECT_NE(rank.out.find("\"rows\": [[\"C7H8NO2\""), std::string::npos) << rank.out;
  // Scores fall from row to row; the shares add up to 100 %.
  double last = 1.0;
  // The closing quote in the searched text keeps "score_mass", "score_pattern" and "score_prior"
  // out of the walk.
  for (size_t i = rank.out.find("\"score\": "); i != std::string::npos;
       i = rank.out.find("\"score\": ", i + 1)) {
    const double score = std::stod(rank.out.substr(i + 9));
    EXPECT_LE(score, last);
    last = score;
  }
  double shares = 0.0;
  for (size_t i = rank.out.find("\"share\": "); i != std::string::npos;
       i = rank.out.find("\"share\": ", i + 1)) {
    shares += std::stod(rank.out.substr(i + 9));
  }
  // Each share is printed rounded, so the sum may miss 100 slightly.
  EXPECT_NEAR(shares, 100.0, 0.01);
  // The first share found is that of the top row, the formula the pattern was made from; it must
  // outweigh all the others together.
  EXPECT_GT(std::stod(rank.out.substr(rank.out.find("\"share\": ") + 9)), 50.0);
  // Ranked rows carry the same objects as plain --explain, with the share.
  const std::string first = Row(rank.out, "C7H8NO2");
  // Cutting at the share and closing the object again gives the unranked row, provided share stays
  // the last member. It also shows that a pattern read from standard input scores like the same
  // one read from a file.
  EXPECT_EQ(first.substr(0, first.find(", \"share\"")) + "}]", scored);

  // Without a pattern the mass alone ranks: nearest first.
  const CliRun byMass = RunSingle({"Charge=1", "--format", "json", "--explain", "--rank"});
  ASSERT_EQ(byMass.status, 0) << byMass.err;
  // 1e9 marks that no row has been seen yet. The first row's distance is then kept, and later rows
  // are compared with it alone, not with their neighbours, with 1e-9 of slack.
  double nearest = 1e9;
  for (size_t i = byMass.out.find("\"ppm\": "); i != std::string::npos;
       i = byMass.out.find("\"ppm\": ", i + 1)) {
    const double ppm = std::fabs(std::stod(byMass.out.substr(i + 7)));
    EXPECT_GE(ppm, nearest == 1e9 ? 0.0 : nearest - 1e-9);
    if (nearest == 1e9) nearest = ppm;
  }

  // An odd-electron ion (C5H6N4O+, a whole RDB) starts ln(100) behind, unless
  // any parity is expected.
  EXPECT_NE(Row(byMass.out, "C5H6N4O").find("\"score_prior\": -4.6052"), std::string::npos)
      << Row(byMass.out, "C5H6N4O");
  EXPECT_NE(Row(RunSingle({"Charge=1", "--format", "json", "--explain", "--rank",
                           "--electron-parity", "any"})
                    .out,
                "C5H6N4O")
                .find("\"score_prior\": 0.0000"),
            std::string::npos);

  // --senior-filter leaves out the rows whose molecule breaks a SENIOR rule:
  // neutral, C7H8NO2 (an odd valence sum) goes, C7H7NO2-like rows stay.
  const CliRun plain = RunSingle({"--format", "json", "--explain"});
  const CliRun filtered = RunSingle({"--format", "json", "--explain", "--senior-filter"});
  ASSERT_EQ(filtered.status, 0) << filtered.err;
  EXPECT_NE(plain.out.find("\"C7H8NO2\""), std::string::npos);
  EXPECT_EQ(filtered.out.find("\"C7H8NO2\""), std::string::npos);
  EXPECT_EQ(filtered.out.find("\"SENIOR 1\": false"), std::string::npos);
  // Guards against a filter that passes the check above by dropping every row.
  EXPECT_NE(filtered.out.find("\"SENIOR 1\": true"), std::string::npos);
  // Without --explain the output stays as it was.
  EXPECT_EQ(RunSingle({"Charge=1", "--format", "json"}).out.find("hill"), std::string::npos);
}

TEST_F(Explain, BadUsageAndBadInput) {
  // The input member is the text on standard input, which matters only for cases with --pattern -.
  // The says member is matched as a prefix, so an entry ending in a newline pins the whole message
  // and the others leave its ending open.
  const struct {
    std::vector<std::string> args;
    std::string input;
    const char* says;
  } cases[] = {
      {{"--explain"}, "", "quorva-cli: --explain needs --format json\n"},
      {{"--format", "json", "--rank"},
       "",
       "quorva-cli: --resolution, --pattern, --mass-accuracy, --relative-mass-accuracy, "
       "--intensity-accuracy, --electron-parity, --rank and --senior-filter go with --explain"},
      {{"--format", "json", "--explain", "--relative-mass-accuracy", "0"},
       "",
       "quorva-cli: --relative-mass-accuracy '0' is not a relative mass accuracy in ppm"},
      {{"--format", "json", "--explain", "--electron-parity", "odd"},
       "",
       "quorva-cli: --electron-parity 'odd' is not even or any"},
      {{"--format", "json", "--explain", "--mass-accuracy", "0"},
       "",
       "quorva-cli: --mass-accuracy '0' is not a mass accuracy in ppm"},
      {{"--format", "json", "--explain", "--intensity-accuracy=five"},
       "",
       "quorva-cli: --intensity-accuracy 'five' is not an intensity accuracy in %"},
      {{"--format", "json", "--explain", "--senior-filter=yes"},
       "",
       "quorva-cli: --senior-filter takes no value"},
      {{"--format", "json", "--explain", "--resolution", "0"}, "", "quorva-cli: --resolution '0'"},
      {{"--format", "json", "--explain", "--resolution", "-5"},
       "",
       "quorva-cli: --resolution '-5'"},
      {{"--format", "json", "--explain", "--resolution", "6e4x"}, "", "quorva-cli: --resolution"},
      {{"--format", "json", "--explain", "--resolution"}, "", "quorva-cli: --resolution ''"},
      {{"--format", "json", "--explain=1"}, "", "quorva-cli: --explain takes no value"},
      {{"--format", "json", "--explain", "--pattern"}, "", "quorva-cli: --pattern needs a file"},
      {{"--format", "json", "--explain", "--pattern", "/nonexistent/p.txt"},
       "",
       "quorva-cli: --pattern: cannot read '/nonexistent/p.txt'\n"},
      {{"--format", "json", "--explain", "--pattern", "-"},
       "138.05 100\nm/z intensity\n",
       "quorva-cli: --pattern -: line 2: 'm/z intensity' is not an m/z and an intensity"},
      // A control byte in the echoed line is written as an escape.
      {{"--format", "json", "--explain", "--pattern", "-"},
       "138.05 100\n1\x1b[2J 5\n",
       "quorva-cli: --pattern -: line 2: '1\\x1b[2J 5' is not"},
      {{"--format", "json", "--explain", "--pattern", "-"},
       "\n\n",
       "quorva-cli: --pattern -: the pattern has no peaks"},
      // Peaks of intensity 0 alone are no pattern either (not a perfect match).
      {{"--format", "json", "--explain", "--pattern", "-", "--rank"},
       "138.0555 0\n139.0589 0\n",
       "quorva-cli: --pattern -: the pattern has no peaks above intensity 0"},
      {{"--format", "json", "--explain", "--mass-accuracy", "-5e-1"},
       "",
       "quorva-cli: --mass-accuracy '-5e-1' is not a mass accuracy in ppm"},
      {{"--format", "json", "--explain", "--mass-accuracy", "0x1p1"},
       "",
       "quorva-cli: --mass-accuracy '0x1p1'"},
      {{"--format", "json", "--explain", "--intensity-accuracy", "inf"},
       "",
       "quorva-cli: --intensity-accuracy 'inf'"},
  };
  for (const auto& c : cases) {
    const CliRun r = RunSingle(c.args, c.input);
    EXPECT_EQ(r.status, 2) << c.says;
    // Even a fault found only while reading the pattern must come to light before anything is
    // printed.
    EXPECT_EQ(r.out, "") << c.says;
    // Several of the refused numbers, such as inf and 0x1p1, are forms that the C library's own
    // conversion accepts, so replacing the option's parser with a bare strtod would fail here.
    EXPECT_EQ(r.err.rfind(c.says, 0), 0u) << r.err;
    // The first newline must be the last character, so the message is a single line even when it
    // echoes a bad pattern line.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  }
}

// Every option's number is read one way: an exponent, with its sign, as
// the same number written out.
TEST_F(Explain, NumbersWithAnExponentReadAsTheSameNumberWrittenOut) {
  // Ranking against a pattern puts the accuracies and the resolving power to use, so a misread
  // number can show in the output.
  const std::vector<std::string> search = {"Charge=1", "--format", "json", "--explain",
                                           "--pattern", "-", "--rank"};
  const std::string pattern = "138.0555 100\n139.0589 8\n";
  // The cases cover both letter cases of the exponent and both signs. A reader that stopped at the
  // letter would take 5e-1 as 5 and 6e4 as 6.
  const struct {
    const char* option;
    const char* exponent;
    const char* plain;
  } cases[] = {
      {"--mass-accuracy", "5e-1", "0.5"},
      {"--mass-accuracy", "2.5E+0", "2.5"},
      {"--intensity-accuracy", "2.5e-1", "0.25"},
      {"--resolution", "6e4", "60000"},
  };
  for (const auto& c : cases) {
    // The two argument lists differ only in the spelling of one number, so any difference in
    // output comes from reading it.
    std::vector<std::string> a = search, b = search;
    a.insert(a.end(), {c.option, c.exponent});
    b.insert(b.end(), {c.option, c.plain});
    const CliRun exponent = RunSingle(a, pattern);
    const CliRun plain = RunSingle(b, pattern);
    // Needed beside the comparison: two refused runs would both print nothing and compare equal.
    EXPECT_EQ(exponent.status, 0) << c.exponent << ": " << exponent.err;
    EXPECT_EQ(exponent.out, plain.out) << c.exponent;
  }
}

TEST_F(Explain, HelpDescribesTheOptions) {
  const CliRun r = RunSingle({"--help"});
  // Besides the option names this pins their placeholders, two JSON member names and the worked
  // command line.
  for (const char* part :
       {"--explain", "--resolution R", "--pattern FILE", "--rank", "--mass-accuracy PPM",
        "--relative-mass-accuracy PPM",
        "--intensity-accuracy PERCENT", "--senior-filter", "the log-likelihood of the measured",
        "--electron-parity even|any",
        "\"share\"", "\"molecule\"", "--explain --pattern - --rank"}) {
    EXPECT_NE(r.out.find(part), std::string::npos) << part;
  }
}

// Does not use the fixture, which would move into the folder of the good table. The table here
// exists but yields no abundances, and that is only a warning: the search still runs and exits
// with 0.
TEST(ExplainWithAnUnreadableElementTable, SaysSoAndGoesOn) {
  const fs::path saved = fs::current_path();
  const fs::path folder = fs::path(::testing::TempDir()) / "garbage-elements";
  fs::create_directories(folder);
  std::ofstream(folder / "elements.txt") << "this is not an element table\n\x01\x02\n";
  fs::current_path(folder);
  std::istringstream in;
  std::ostringstream out, err;
  const int status = RunCli({"Charge=1", "--format", "json", "--explain"}, in, out, err);
  // Restored before the checks, so a failed one cannot leave the process in this folder.
  fs::current_path(saved);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(err.str().rfind("quorva-cli: warning: --explain: ", 0), 0u) << err.str();
  EXPECT_NE(err.str().find("holds no isotope abundances"), std::string::npos) << err.str();
  // Rows are still written; their object names the elements without isotope data, carbon first.
  EXPECT_NE(out.str().find("\"missing\": [\"C\""), std::string::npos) << out.str();
}

TEST(ExplainWithoutElementTable, SaysWhereItLooked) {
  // A folder of its own: whatever another program left in the temporary
  // folder (an elements.txt, say) must not be found.
  const fs::path saved = fs::current_path();
  // The process id keeps test programs running at the same time from sharing, or deleting, each
  // other's folder.
  const fs::path empty = fs::path(::testing::TempDir()) /
                         ("quorva-no-table-" + std::to_string(::getpid()));
  fs::create_directories(empty);
  fs::current_path(empty);
  std::istringstream in;
  std::ostringstream out, err;
  // No table at all is an error, unlike the unreadable one above: status 2 and no rows.
  const int status = RunCli({"--format", "json", "--explain"}, in, out, err);
  // Leaves the folder before it is removed, so the process is not left with a deleted working
  // directory.
  fs::current_path(saved);
  fs::remove_all(empty);
  // The test program has no table beside it either.
  EXPECT_EQ(status, 2);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(err.str(),
            "quorva-cli: --explain: no elements.txt in the working directory, beside quorva-cli or "
            "in its installation\n");
}

}  // namespace
}  // namespace quorva
