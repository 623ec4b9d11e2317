// The element table that ships with the program (res/elements.txt).

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "elements/element_file.h"
#include "engine/slots.h"

namespace quorva {
namespace {

// Checks the shipped element table both as raw text and as parsed records. The suite's set-up
// reads the file once and parses it, and the tests share that result and only read it. They
// compare it with fixed masses and valences and with the engine's built-in slots, and also test
// rules within the table itself, such as unique symbols and abundances that add up. The last test
// compares the text with the copy next to the program.
std::string ReadAll(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// "[13]C" -> "C"; "C" -> "C".
std::string ElementOf(const std::string& symbol) {
  const size_t close = symbol.find(']');
  return close == std::string::npos ? symbol : symbol.substr(close + 1);
}

class ShippedTable : public ::testing::Test {
 protected:
  // Runs once before the suite's first test. The results are static because each test gets a
  // fixture object of its own.
  static void SetUpTestSuite() {
    text_ = ReadAll(QUORVA_ELEMENTS_FILE);
    std::istringstream in(text_);
    records_ = ReadElementRecords(in);
    in >> std::ws;
    // Whatever is left after the last record and the blanks behind it is surplus. peek also gives
    // eof on a stream that has already run out, so a file without a final line end passes too.
    endsAfterRecords_ = in.peek() == std::char_traits<char>::eof();
  }

  // Matches the whole symbol, so "C" does not find "[13]C". The pointer leads into records_, which
  // stays unchanged after the set-up; nullptr means there is no such record.
  const ElementRecord* Find(const std::string& symbol) const {
    for (const ElementRecord& r : records_) {
      if (r.symbol == symbol) return &r;
    }
    return nullptr;
  }

  static inline std::string text_;
  static inline std::vector<ElementRecord> records_;
  static inline bool endsAfterRecords_ = false;
};

TEST_F(ShippedTable, HoldsExactlyTheRecordCount) {
  // ReadAll returns an empty string when the file cannot be opened, so this tells a missing file
  // from one with too few records.
  ASSERT_FALSE(text_.empty()) << QUORVA_ELEMENTS_FILE;
  EXPECT_EQ(static_cast<int>(records_.size()), ElementRecordCount);
  EXPECT_TRUE(endsAfterRecords_) << "records beyond the table's count would never be shown";
}

TEST_F(ShippedTable, NotesNameTheSourceAndTheConventions) {
  std::istringstream in(text_);
  const std::vector<std::string> notes = ReadElementNotes(in);
  ASSERT_FALSE(notes.empty());
  std::string all;
  for (const std::string& note : notes) {
    EXPECT_EQ(note.front(), ';');
    EXPECT_LE(note.size(), kElementLineLimit);
    all += note + "\n";
  }
  for (const char* word : {"NIST", "IUPAC", "1997", "Valence", "abundance", "exact"}) {
    EXPECT_NE(all.find(word), std::string::npos) << word;
  }
}

TEST_F(ShippedTable, PublishedMasses) {
  // Relative atomic masses as published in the NIST table the file is built
  // from (1995 update to the Atomic Mass Evaluation).
  const struct {
    const char* symbol;
    int massNumber;
    double mass;
    // The text of the mass column: six decimals, padded on the left to nine characters, so
    // 1.0078250321 shows as " 1.007825".
    const char* shown;
  } cases[] = {
      {"H", 1, 1.0078250321, " 1.007825"},
      {"[2]H", 2, 2.0141017780, " 2.014102"},
      {"C", 12, 12.0, "12.000000"},
      {"[13]C", 13, 13.0033548378, "13.003355"},
      {"[14]C", 14, 14.003241988, "14.003242"},
      {"O", 16, 15.9949146221, "15.994915"},
      {"Br", 79, 78.9183376, "78.918338"},
      {"[81]Br", 81, 80.916291, "80.916291"},
      {"I", 127, 126.904468, "126.904468"},
      {"U", 238, 238.0507826, "238.050783"},
  };
  for (const auto& c : cases) {
    const ElementRecord* r = Find(c.symbol);
    ASSERT_NE(r, nullptr) << c.symbol;
    EXPECT_EQ(r->massNumber, c.massNumber) << c.symbol;
    EXPECT_NEAR(r->exactMass, c.mass, 1e-10) << c.symbol;
    EXPECT_EQ(ElementRecordTexts(*r)[kElementColumnExactMass], c.shown) << c.symbol;
  }
  // The loop above has already ended the test if "[2]H" is missing, so the pointer is used without
  // a check.
  EXPECT_EQ(ElementRecordTexts(*Find("[2]H"))[kElementColumnAbundance], " 0.011500");
}

// A slot reassigned from the table must get the mass and RDB factor its
// built-in counterpart has.
TEST_F(ShippedTable, AgreesWithTheBuiltInSlots) {
  const ElementSlotTable slots = BuiltInSlotTable();
  for (const ElementSlot& slot : slots.entries) {
    // The slots call deuterium "D", while the element table names it by its mass number.
    const std::string symbol = slot.symbol == "D" ? "[2]H" : slot.symbol;
    const ElementRecord* r = Find(symbol);
    ASSERT_NE(r, nullptr) << symbol;
    EXPECT_NEAR(r->exactMass, slot.exactMass, 1e-9) << symbol;
    // The factor is the valence less 2: carbon 4 gives 2, oxygen 2 gives 0, hydrogen 1 gives -1.
    // Such small whole numbers are exact in a float, so plain equality works.
    EXPECT_EQ(static_cast<float>(r->valence - 2), slot.rdbFactor) << symbol;
  }
}

TEST_F(ShippedTable, SymbolsAndAbundances) {
  std::set<std::string> symbols;
  std::map<std::string, double> total, top;
  std::map<std::string, std::string> plainHolder;
  for (const ElementRecord& r : records_) {
    SCOPED_TRACE(r.symbol);
    EXPECT_TRUE(symbols.insert(r.symbol).second) << "duplicate symbol";
    EXPECT_LE(r.symbol.size(), 7u) << "longer than an element slot takes";
    // A mass lies close to its mass number: 78.9183376 for Br 79 is off by about 0.08, while a
    // mass paired with a neighbouring isotope's number would be off by about 1.
    EXPECT_LT(std::abs(r.exactMass - r.massNumber), 0.15) << "mass far from its mass number";
    EXPECT_GE(r.abundance, 0.0);
    const std::string element = ElementOf(r.symbol);
    // A symbol in brackets must repeat the record's own mass number, as "[13]C" does with 13.
    if (r.symbol != element) {
      EXPECT_EQ(r.symbol, "[" + std::to_string(r.massNumber) + "]" + element);
    }
    // Records of zero abundance make no entry, so total ends up holding just the elements found in
    // nature. The check of plain symbols further down relies on that.
    if (r.abundance > 0) {
      total[element] += r.abundance;
      top[element] = std::max(top[element], r.abundance);
    }
  }
  // Every element present in nature sums to 100 % and its most abundant
  // isotope carries the plain symbol; no other record does.
  for (const auto& [element, sum] : total) {
    SCOPED_TRACE(element);
    EXPECT_NEAR(sum, 100.0, 0.01);
    const ElementRecord* plain = Find(element);
    ASSERT_NE(plain, nullptr) << "no plain symbol";
    // Both sides come from the same parsed values without arithmetic, so they can be compared
    // exactly.
    EXPECT_EQ(plain->abundance, top[element]);
  }
  for (const ElementRecord& r : records_) {
    if (r.symbol == ElementOf(r.symbol)) {
      EXPECT_TRUE(total.count(r.symbol)) << r.symbol << " is plain but not found in nature";
    }
  }
  for (const char* tracer : {"[3]H", "[11]C", "[14]C", "[13]N", "[15]O", "[18]F", "[32]P", "[35]S",
                             "[99]Tc", "[123]I", "[125]I", "[131]I"}) {
    const ElementRecord* r = Find(tracer);
    ASSERT_NE(r, nullptr) << tracer;
    EXPECT_EQ(r->abundance, 0.0) << tracer;
  }
}

TEST_F(ShippedTable, ValencesForRingsPlusDoubleBonds) {
  const std::map<std::string, int> valence = {
      {"H", 1},  {"C", 4},  {"N", 3},  {"O", 2},  {"F", 1},  {"Cl", 1}, {"Br", 1}, {"I", 1},
      {"S", 2},  {"P", 3},  {"Si", 4}, {"B", 3},  {"Li", 1}, {"Na", 1}, {"K", 1},  {"Rb", 1},
      {"Cs", 1}, {"Be", 2}, {"Mg", 2}, {"Ca", 2}, {"Sr", 2}, {"Ba", 2},
  };
  std::set<std::string> seen;
  for (const ElementRecord& r : records_) {
    // Looked up by element, so every isotope must have its element's valence: "[13]C" needs 4 just
    // as "C" does. Elements outside the list are skipped.
    const auto it = valence.find(ElementOf(r.symbol));
    if (it == valence.end()) continue;
    EXPECT_EQ(r.valence, it->second) << r.symbol;
    seen.insert(it->first);
  }
  // Without this, a listed element with no record at all would go unnoticed.
  EXPECT_EQ(seen.size(), valence.size());
}

TEST_F(ShippedTable, BuildCopiesItNextToTheProgram) {
  EXPECT_EQ(ReadAll(QUORVA_ELEMENTS_APP_COPY), text_);
}

}  // namespace
}  // namespace quorva
