// The ion set-up every front end shares: which tables it reads, what a list
// gives the search and the batch, and that the unit holds on an error.

#include "batch/ion_setup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/start_folder.h"

namespace quorva {
namespace {

namespace fs = std::filesystem;

class IonSetupTables : public ::testing::Test {
 protected:
  IonSetupTables() {
    // [M+Xx]+ has no mass anywhere; K has one only in the element table.
    std::ofstream(start_.Path() / "ions" / "ions.txt")
        << "[M+H]+ 1 +1 H -\n[M+Xx]+ 1 +1 Xx -\n[M+K]+ 1 +1 K -\n[M-H]- 1 -1 - H\n";
  }
  IonTableFiles Files(bool elements = true) const {
    return {start_.Path() / "ions", elements ? fs::path(QUORVA_ELEMENTS_FILE)
                                             : start_.Path() / "no" / "elements.txt"};
  }

  testing::StartFolder start_{"quorva-ion-setup", {}};
  const bool made_ = fs::create_directory(start_.Path() / "ions");
};

TEST_F(IonSetupTables, AListGivesTheSearchAndTheBatchTheSameIonTypes) {
  IonSetup setup;
  ASSERT_FALSE(MakeIonSetup("[M-H]-, [M+K]+", ToleranceUnit::Ppm, Files(), BuiltInSlotTable(), setup));
  EXPECT_EQ(setup.unit, ToleranceUnit::Ppm);
  // Every ion type of the table for the batch's ion columns, the one without
  // a mass refused only when a line names it.
  ASSERT_EQ(setup.batch.table.size(), 4u);
  EXPECT_NE(setup.batch.problems[1].find("no mass for Xx"), std::string::npos);
  EXPECT_EQ(setup.batch.chosen, (std::vector<size_t>{2, 3}));  // the table's order
  ASSERT_EQ(setup.ions.size(), 2u);
  ASSERT_EQ(setup.types.size(), 2u);
  ASSERT_EQ(setup.atoms.size(), 2u);
  EXPECT_EQ(setup.ions[0].name, "[M+K]+");
  EXPECT_EQ(setup.types[1].name, "[M-H]-");
  // The masses from the element table given; the H taken away is M's, in H's slot.
  EXPECT_DOUBLE_EQ(setup.ions[0].addedMass, 38.9637069);
  EXPECT_DOUBLE_EQ(setup.ions[1].removedMass, 1.0078250321);
  ASSERT_EQ(setup.ions[1].needs.size(), 1u);
  ASSERT_EQ(setup.ions[1].needs[0].slotIndexes.size(), 1u);
  EXPECT_EQ(BuiltInSlotTable()[setup.ions[1].needs[0].slotIndexes[0]].symbol, "H");
  ASSERT_EQ(setup.atoms[0].added.size(), 1u);
  EXPECT_EQ(setup.atoms[0].added[0].symbol, "K");
  EXPECT_TRUE(setup.atoms[0].removed.empty());
  ASSERT_EQ(setup.atoms[1].removed.size(), 1u);
  EXPECT_EQ(setup.atoms[1].removed[0].symbol, "H");
  EXPECT_FALSE(setup.records.empty());
}

TEST_F(IonSetupTables, ErrorsKeepTheUnitAndNoListReadsNothing) {
  const struct {
    std::optional<std::string> list;
    IonTableFiles files;
    const char* error;  // nullptr: none
    size_t chosen;
  } cases[] = {
      {std::nullopt, {start_.Path() / "none", "none.txt"}, nullptr, 0},
      {"[M+H]+", {start_.Path() / "none", ""}, "no ion table: ions.txt is neither", 0},
      {"[M+Q]+", Files(), "the ion table has no ion type '[M+Q]+'", 0},
      {"", Files(), "the ion list has an empty name", 0},
      {"positive", Files(), "ion type [M+Xx]+: the element table has no mass for Xx", 0},
      {"[M+K]+", Files(false), "ion type [M+K]+: the element table has no mass for K", 0},
      {"[M+H]+,negative", Files(false), nullptr, 2},
  };
  for (const auto& c : cases) {
    const std::string label = c.list.value_or("(none)");
    IonSetup setup;
    const auto error = MakeIonSetup(c.list, ToleranceUnit::Ppm, c.files, BuiltInSlotTable(), setup);
    EXPECT_EQ(setup.unit, ToleranceUnit::Ppm) << label;
    if (c.error) {
      ASSERT_TRUE(error) << label;
      EXPECT_EQ(error->rfind(c.error, 0), 0u) << *error;
    } else {
      EXPECT_FALSE(error) << label << ": " << *error;
      EXPECT_EQ(setup.ions.size(), c.chosen) << label;
      EXPECT_EQ(setup.atoms.size(), c.chosen) << label;
    }
  }
  // A name the table lacks is told with the table's file.
  IonSetup setup;
  const auto error = MakeIonSetup("[M+Q]+", ToleranceUnit::Mmu, Files(), BuiltInSlotTable(), setup);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->substr(error->rfind(" in ")), " in " + (Files().ionFolder / "ions.txt").string());
}

}  // namespace
}  // namespace quorva
