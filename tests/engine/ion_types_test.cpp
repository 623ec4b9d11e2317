// The ion table reader, ions.txt, and the choice of ion types by name.

#include "engine/ion_types.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace quorva {
namespace {

// Checks the reader of the ion table and the choice of ion types by name, all on text held in
// memory. Read feeds a string to the reader, and Describe turns each parsed type back into one
// line, so expected results can be written as text. The tests go from well-formed input through
// refused lines and size limits to the adding up of atoms and the selection, which works on the
// types a table has yielded.
IonTable Read(const std::string& text) {
  std::istringstream in(text);
  return ReadIonTable(in);
}

// Numbers are written afresh, so "+1" comes out as "1" and "01" as "1". Atoms come out added up:
// "CH3CN+H" becomes "C2H4N" and "H2O+H" becomes "H3O".
std::string Describe(const IonType& t) {
  return t.name + " " + std::to_string(t.molecules) + " " + std::to_string(t.charge) + " " +
         AtomCountsText(t.added) + " " + AtomCountsText(t.removed);
}

TEST(IonTable, ReadsFieldsCommentsAndLineEnds) {
  // Mixes the line ends \n, \r\n and a lone \r, and separates fields by tabs and by runs of
  // blanks. The last line has no end at all and must still count.
  const IonTable table = Read(
      "; a comment\n"
      "\n"
      "   ; an indented comment\r\n"
      "[M+H]+ 1 +1 H -\r\n"
      "[M+H-H2O]+\t1\t1\tH\tH2O\r"
      "[2M+Na]+  2  +1  Na  -\n"
      "[M+CH3CN+H]+ 1 +1 CH3CN+H -\n"
      "[M-H2O-H]- 1 -1 - H2O+H\n"
      "[M+2H]2+ 01 2 H2 -");  // no line end at the end
  ASSERT_FALSE(table.error) << table.error->reason;
  std::vector<std::string> got;
  for (const IonType& t : table.types) got.push_back(Describe(t));
  EXPECT_EQ(got, (std::vector<std::string>{
                     "[M+H]+ 1 1 H -",
                     "[M+H-H2O]+ 1 1 H H2O",
                     "[2M+Na]+ 2 1 Na -",
                     "[M+CH3CN+H]+ 1 1 C2H4N -",
                     "[M-H2O-H]- 1 -1 - H3O",
                     "[M+2H]2+ 1 2 H2 -",
                 }));
}

TEST(IonTable, RefusesABadLineWithItsNumberAndKeepsNothing) {
  const std::string good = "; table\n[M+H]+ 1 +1 H -\n";  // lines 1 and 2
  const struct {
    const char* line;
    // Only a part of the message, enough to show which rule refused the line. For "H5000H5000"
    // that is the sum of 10000, as each count alone is within range. "positive" and "negative" are
    // refused as names because a selection list uses them for a sign.
    const char* reasonHolds;
  } cases[] = {
      {"[M+H]+ 1 +1 H", "five fields"},
      {"[M+H]+ 1 +1 H - remark", "five fields"},
      {"[M+Na]+ 0 +1 Na -", "number of M '0'"},
      {"[M+Na]+ 100 +1 Na -", "number of M '100'"},
      {"[M+Na]+ 1.5 +1 Na -", "number of M '1.5'"},
      {"[M+Na]+ +1 +1 Na -", "number of M '+1'"},
      {"[M+Na]+ 1 0 Na -", "charge '0'"},
      {"[M+Na]+ 1 +100 Na -", "charge '+100'"},
      {"[M+Na]+ 1 + Na -", "charge '+'"},
      {"[M+Na]+ 1 1e0 Na -", "charge '1e0'"},
      {"[M+Na]+ 1 +1 na -", "atoms added: 'na' is not a formula"},
      {"[M+Na]+ 1 +1 Na0 -", "from 1 to 9999"},
      {"[M+Na]+ 1 +1 Na10000 -", "from 1 to 9999"},
      {"[M+Na]+ 1 +1 H5000H5000 -", "more than 9999 H"},
      {"[M+Na]+ 1 +1 +Na -", "'+' without a part"},
      {"[M+Na]+ 1 +1 Na+ -", "'+' without a part"},
      {"[M+Na]+ 1 +1 Na++H -", "'+' without a part"},
      {"[M+Na]+ 1 +1 [13C -", "mass number in brackets"},
      {"[M+Na]+ 1 +1 [1234]C -", "mass number in brackets"},
      {"[M+Na]+ 1 +1 Na H-", "atoms taken away: 'H-'"},
      {"[M+Na]+ 1 +1 Na --", "atoms taken away"},
      {"[M+H]+ 1 +1 H -", "'[M+H]+' is named a second time (first on line 2)"},
      {"M,H 1 +1 H -", "without blanks and commas"},
      {"[M+H]+\x01 1 +1 H -", "printable ASCII"},
      {"positive 1 +1 H -", "another name"},
      {"negative 1 -1 - H", "another name"},
      {"[M+an-ion-type-name-far-too-long-for-a-column]+ 1 +1 H -", "longer than 40"},
  };
  for (const auto& c : cases) {
    // A valid line follows the bad one, so the empty table checked below shows that neither the
    // types before it nor those after it are kept.
    const IonTable table = Read(good + c.line + "\n[M+K]+ 1 +1 K -\n");
    ASSERT_TRUE(table.error) << c.line;
    EXPECT_EQ(table.error->line, 3) << c.line;
    EXPECT_NE(table.error->reason.find(c.reasonHolds), std::string::npos)
        << c.line << ": " << table.error->reason;
    EXPECT_TRUE(table.types.empty()) << c.line;
  }
  EXPECT_EQ(IonTableErrorMessage("ions.txt", {3, "why"}), "ions.txt:3: why");
}

TEST(IonTable, BoundsLinesAndTypes) {
  // The overlong line is a comment, so the length limit holds even for lines that carry no ion
  // type.
  const IonTable longLine = Read("[M+H]+ 1 +1 H -\n; " + std::string(2000, 'x') + "\n");
  ASSERT_TRUE(longLine.error);
  EXPECT_EQ(longLine.error->line, 2);

  std::string many;
  // Runs to the limit inclusive, which makes one type too many. The names differ, so the rule
  // against repeated names cannot be what stops the reader, and with one type per line the error
  // falls on line limit + 1.
  for (size_t i = 0; i <= kIonTypeLimit; ++i) many += "t" + std::to_string(i) + " 1 1 H -\n";
  const IonTable tooMany = Read(many);
  ASSERT_TRUE(tooMany.error);
  EXPECT_EQ(tooMany.error->line, static_cast<int64_t>(kIonTypeLimit) + 1);
}

// An isotope is counted apart from its element: "C[13]C2" keeps both entries, while "CH3COO"
// merges to C 1+1, H 3 and O 1+1.
TEST(IonTable, AtomCountsAddUpRepeatedSymbolsAndIsotopes) {
  const struct {
    const char* text;
    const char* counts;  // as AtomCountsText writes them
  } cases[] = {
      {"-", "-"},          {"H", "H"},           {"NH4", "NH4"},
      {"CH3COO", "C2H3O2"}, {"[13]CH3", "[13]CH3"}, {"C[13]C2", "C[13]C2"},
      {"Na+Na", "Na2"},     {"Uuo2", "Uuo2"},     {"H9999", "H9999"},
  };
  for (const auto& c : cases) {
    AtomCounts atoms;
    const auto error = ParseAtomCounts(c.text, atoms);
    EXPECT_FALSE(error) << c.text << ": " << *error;
    EXPECT_EQ(AtomCountsText(atoms), c.counts) << c.text;
  }
}

// Results are indexes into the table, here 0 "[M+H]+", 1 "[M-H]-", 2 "[M+Na]+" and 3 "[M+Cl]-".
// They come in table order and without repeats, however the list is written: "[M+Cl]-,positive"
// gives 0, 2, 3.
TEST(IonTable, SelectsByNameAndSignInTableOrder) {
  const IonTable table = Read(
      "[M+H]+ 1 1 H -\n[M-H]- 1 -1 - H\n[M+Na]+ 1 1 Na -\n[M+Cl]- 1 -1 Cl -\n");
  ASSERT_FALSE(table.error);
  const struct {
    const char* list;
    std::vector<size_t> selected;
  } cases[] = {
      {"[M+Na]+,[M+H]+", {0, 2}},       {"positive", {0, 2}},
      {"negative", {1, 3}},             {"[M+Cl]-,positive", {0, 2, 3}},
      {"[M+H]+,[M+H]+,positive", {0, 2}}, {"positive,negative", {0, 1, 2, 3}},
      {" [M+Na]+ ,\t[M-H]-", {1, 2}},
  };
  for (const auto& c : cases) {
    std::vector<size_t> selected;
    const auto error = SelectIonTypes(c.list, table.types, selected);
    EXPECT_FALSE(error) << c.list << ": " << *error;
    EXPECT_EQ(selected, c.selected) << c.list;
  }
  // Empty items, unknown names, a different letter case and a blank inside a name are all refused;
  // blanks around a name are not, as the cases above show.
  for (const char* bad : {"", "[M+H]+,", ",[M+H]+", "[M+K]+", "[m+h]+", "[M+H]+, ", "[M +H]+"}) {
    std::vector<size_t> selected;
    EXPECT_TRUE(SelectIonTypes(bad, table.types, selected)) << bad;
  }
  // A sign word that matches no type is an error too, not an empty selection.
  const IonTable positiveOnly = Read("[M+H]+ 1 1 H -\n");
  std::vector<size_t> selected;
  const auto none = SelectIonTypes("negative", positiveOnly.types, selected);
  ASSERT_TRUE(none);
  EXPECT_NE(none->find("no ion type of that sign"), std::string::npos);
}

}  // namespace
}  // namespace quorva
