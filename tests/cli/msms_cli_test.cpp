// quorva-cli --msms: fragment spectra in the score and the rows.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "tests/support/cli_run.h"

namespace quorva {
namespace {

namespace fs = std::filesystem;

using testing::CliRun;
using testing::RunSingle;

// Runs in the folder of the shipped element and ion tables, as if started there.
class Msms : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = fs::current_path();
    fs::current_path(fs::path(QUORVA_ELEMENTS_FILE).parent_path());
  }
  void TearDown() override { fs::current_path(saved_); }
  fs::path saved_;
};

std::string Read(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The first row's formula (M for an ion type) of a JSON result.
std::string FirstFormula(const std::string& out) {
  const size_t at = out.find("{\"rows\": [[\"");
  if (at == std::string::npos) return {};
  const size_t start = at + 12;
  return out.substr(start, out.find('"', start) - start);
}

// Every row's formula, in order.
std::vector<std::string> Formulas(const std::string& out) {
  std::vector<std::string> formulas;
  for (size_t at = out.find("[[\""); at != std::string::npos; at = out.find("], [\"", at)) {
    const size_t start = out.find('"', at) + 1;
    formulas.push_back(out.substr(start, out.find('"', start) - start));
    at = start;
  }
  return formulas;
}

// The element ranges of the reference set's measurement, iodine in D's slot.
const std::vector<std::string> kRanges = {
    "RDB=-0.5", "C_max=80", "H_max=150", "N_max=12", "O_max=25", "P_max=3",         "S_max=4",
    "F_max=12", "Cl_max=6", "Br_max=3",  "D_max=3",  "--slot",   "3=I,126.904473,1"};

TEST_F(Msms, RanksTheTrueFormulaOfReferenceSpectraFirst) {
  // Mass alone puts each truth 8th, 44th and 46th of the candidates. The
  // nucleotide's four fragments include PO3- and H2PO4-, which CClO2- and
  // CH2ClO3- match as closely; phosphorus being the rarer element by the
  // molecule's prior, chlorinated candidates edge ahead (one explains two
  // peaks alone, but closer than the truth's four) and the truth is third.
  const struct {
    const char* file;
    const char* mz;
    const char* ion;
    const char* truth;
    size_t place;  // from 0
  } cases[] = {
      {"MSBNK-BAFG-CSL2311095754.txt", "300.079812", "[M+H]+", "C15H13N3O2S", 0},
      {"MSBNK-BAFG-CSL23111013229.txt", "347.039547", "[M-H]-", "C10H13N4O8P", 2},
      {"MSBNK-Eawag-EQ00026604.txt", "261.022440", "[M+H]+", "C9H13N2O2Br", 0},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {std::string("Mass=") + c.mz, "--ppm", "5", "--ion", c.ion};
    args.insert(args.end(), kRanges.begin(), kRanges.end());
    for (const char* a : {"--format", "json", "--explain", "--rank", "--no-isotopes"}) {
      args.emplace_back(a);
    }
    const CliRun mass = RunSingle(args);
    ASSERT_EQ(mass.status, 0) << mass.err;
    EXPECT_NE(FirstFormula(mass.out), c.truth);
    args.insert(args.end(), {"--msms", "-"});
    const CliRun r = RunSingle(args, Read(fs::path(QUORVA_MSMS_DATA) / c.file));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Formulas(r.out).at(c.place), c.truth) << c.file;
    EXPECT_NE(r.out.find("\"score_msms\": "), std::string::npos);
    EXPECT_NE(r.out.find("\"fragments\": [{\"mz\": "), std::string::npos);
  }
}

TEST_F(Msms, ARowTellsItsFragments) {
  // C7H8NO2+ ([M+H]+ of C7H7NO2): the precursor, a loss of water and a peak
  // that nothing explains.
  const CliRun r = RunSingle({"Mass=138.0550", "Charge=1", "Tolerance=1", "--format", "json",
                              "--explain", "--msms", "-", "--no-isotopes"},
                             "138.0550 100\n120.0444 50\n77.5 5\n");
  ASSERT_EQ(r.status, 0) << r.err;
  const size_t at = r.out.find("[\"C7H8NO2\"");
  ASSERT_NE(at, std::string::npos) << r.out;
  const std::string row = r.out.substr(at, r.out.find("]}]", at) - at);
  EXPECT_NE(row.find("\"isotopes\": null, \"isotopes_note\": \"not computed\""), std::string::npos);
  EXPECT_NE(row.find("\"explained_peaks\": 2, \"msms_peaks\": 3, \"fragments\": [{\"mz\": "
                     "120.044400, \"intensity\": 50.0000, \"formula\": \"C7H6NO\", \"loss\": "
                     "\"H2O\", \"ppm\": "),
            std::string::npos)
      << row;
  EXPECT_NE(row.find("\"formula\": \"C7H8NO2\", \"loss\": \"\""), std::string::npos) << row;
}

TEST_F(Msms, BadUsageAndBadInput) {
  const struct {
    std::vector<std::string> args;
    std::string input;
    const char* says;
  } cases[] = {
      {{"--format", "json", "--msms", "-"}, "", "quorva-cli: --msms, --msms-accuracy and"},
      {{"--format", "json", "--explain", "--msms-accuracy", "5"},
       "",
       "quorva-cli: --msms-accuracy goes with --msms"},
      {{"--format", "json", "--explain", "--msms", "-", "--msms-accuracy", "-1"},
       "",
       "quorva-cli: --msms-accuracy '-1' is not a mass accuracy in ppm"},
      {{"--format", "json", "--explain", "--msms", "-", "--pattern", "-"},
       "",
       "quorva-cli: --pattern and --msms cannot both read standard input"},
      {{"--format", "json", "--explain", "--no-isotopes", "--pattern", "-"},
       "",
       "quorva-cli: --no-isotopes cannot go with --pattern"},
      // A neutral precursor has no fragment spectrum.
      {{"--format", "json", "--explain", "--msms", "-"},
       "100 5\n",
       "quorva-cli: --msms needs a charged precursor"},
      {{"Charge=1", "--format", "json", "--explain", "--msms", "-"},
       "",
       "quorva-cli: --msms -: the pattern has no peaks"},
      {{"Charge=1", "--format", "json", "--explain", "--msms", "-"},
       "100 nan\n",
       "quorva-cli: --msms -: line 1:"},
      {{"Charge=1", "--format", "json", "--explain", "--msms", "-"},
       "100 5\n90 -1\n",
       "quorva-cli: --msms -: line 2: the intensity must not be negative"},
      {{"Charge=1", "--format", "json", "--explain", "--msms", "/nonexistent/f.txt"},
       "",
       "quorva-cli: --msms: cannot read '/nonexistent/f.txt'"},
  };
  for (const auto& c : cases) {
    const CliRun r = RunSingle(c.args, c.input);
    EXPECT_EQ(r.status, 2) << c.says;
    EXPECT_EQ(r.out, "") << c.says;
    EXPECT_EQ(r.err.rfind(c.says, 0), 0u) << r.err;
  }
  // Peaks above the precursor are left out; a list of a hundred thousand is
  // read down to its most intense.
  std::string many;
  for (int i = 0; i < 100000; ++i)
    many += std::to_string(50.0 + i * 1e-3) + " " + std::to_string(i % 97) + "\n";
  many += "500 100\n";
  const CliRun r = RunSingle({"Mass=138.0550", "Charge=1", "Tolerance=1", "--format", "json",
                              "--explain", "--msms", "-", "--no-isotopes"},
                             many);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\"msms_peaks\": 60"), std::string::npos);
}

}  // namespace
}  // namespace quorva
