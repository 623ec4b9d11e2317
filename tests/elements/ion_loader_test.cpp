// The shipped ion table (res/ions.txt) and how the program finds its ion table.

#include "elements/ion_loader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace quorva {
namespace {

namespace fs = std::filesystem;

// Checks the ion table that ships with the program and which folder's table the program picks. The
// first test pins the shipped names in order, then looks up a mass in the shipped element table
// for every atom they add or take away. The second sets up a scratch start folder and program
// folder and loads with the start folder empty, then with a table in it, then from the emptied
// start folder alone.
TEST(ShippedIons, HoldTheCommonFormsInOrder) {
  const ProgramIonTable shipped = LoadIonTable(fs::path(QUORVA_IONS_FILE).parent_path());
  ASSERT_FALSE(shipped.Problem()) << *shipped.Problem();
  std::vector<std::string> names;
  for (const IonType& t : shipped.table.types) names.push_back(t.name);
  EXPECT_EQ(names, (std::vector<std::string>{
                       "[M+H]+", "[M+Na]+", "[M+K]+", "[M+NH4]+", "[M+H-H2O]+", "[M+2H]2+",
                       "[2M+H]+", "[2M+Na]+", "[M+CH3CN+H]+", "[M]+.", "[M-H]-", "[M+Cl]-",
                       "[M+HCOO]-", "[M+CH3COO]-", "[M-H2O-H]-", "[2M-H]-", "[M]-."}));
  // Every atom they add or take away has a mass in the shipped element table.
  std::ifstream elements(QUORVA_ELEMENTS_FILE, std::ios::binary);
  const auto mass = AtomMassesOf(ReadElementRecords(elements));
  for (const IonType& t : shipped.table.types) {
    for (const AtomCounts* atoms : {&t.added, &t.removed}) {
      for (const AtomCount& a : *atoms) EXPECT_TRUE(mass(a.symbol)) << t.name << " " << a.symbol;
    }
  }
  EXPECT_DOUBLE_EQ(*mass("K"), 38.9637069);
  EXPECT_FALSE(mass("Xx"));
}

TEST(ProgramIons, AUsersTableInTheStartFolderWins) {
  std::string pattern = (fs::temp_directory_path() / "quorva-ions-XXXXXX").string();
  // mkdtemp writes the real name over the X's in pattern, so root can be taken only afterwards.
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const fs::path root = pattern;
  fs::create_directories(root / "work");
  fs::create_directories(root / "bin");
  std::ofstream(root / "bin" / "ions.txt") << "[M+H]+ 1 1 H -\n";
  const fs::path before = fs::current_path();
  fs::current_path(root / "work");
  const ProgramIonTable fromProgram = LoadProgramIonTable(root / "bin");
  std::ofstream("ions.txt") << "; mine\n[M+Li]+ 1 1 Li -\n[M+Li]+ 1 1 Li -\n";
  const ProgramIonTable mine = LoadProgramIonTable(root / "bin");
  fs::remove("ions.txt");
  // A failed ASSERT leaves the test at once, so the current folder is restored before the checks
  // below.
  fs::current_path(before);

  ASSERT_TRUE(fromProgram.found);
  ASSERT_EQ(fromProgram.table.types.size(), 1u);
  EXPECT_EQ(fromProgram.table.types[0].name, "[M+H]+");
  ASSERT_TRUE(mine.found);
  ASSERT_TRUE(mine.Problem());
  EXPECT_EQ(*mine.Problem(),
            "ions.txt:3: the ion type '[M+Li]+' is named a second time (first on line 2)");

  const ProgramIonTable none = LoadIonTable(root / "work");
  EXPECT_FALSE(none.found);
  ASSERT_TRUE(none.Problem());
  EXPECT_NE(none.Problem()->find("no ion table"), std::string::npos);
  fs::remove_all(root);
}

}  // namespace
}  // namespace quorva
