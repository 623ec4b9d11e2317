#include "chem/composition.h"

#include <gtest/gtest.h>

#include "engine/search.h"

namespace quorva {
namespace {

// Reading a hit's text back gives counts that rebuild the same text.
TEST(ParseHitFormula, RebuildsTheSearchText) {
  ElementSlotTable table = BuiltInSlotTable();
  table[12].maxCount = 4;
  table[13].maxCount = 2;
  const int counts[][kSlotCount] = {
      {7, 0, 8, 0, 1, 0, 2, 0, 0, 0, 0, 0, 0, 0},   {6, 1, 7, 1, 1, 0, 2, 0, 0, 0, 0, 0, 0, 0},
      {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0},  // "CCl4": C, then Cl
      {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0},  // "Cl4" is not C + "l4"
      {12, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 2}, {0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0},
  };
  for (const auto& row : counts) {
    SearchParameters params;
    for (int i = 0; i < kSlotCount; ++i) table[i].count = row[i];
    const std::string text = BuildFormulaText(table, params);
    SCOPED_TRACE(text);
    const auto parts = ParseHitFormula(text, table);
    ASSERT_TRUE(parts.has_value());
    for (int i = 0; i < kSlotCount; ++i) {
      int found = 0;
      for (const FormulaPart& p : *parts) {
        if (p.symbol == table[i].symbol) found = p.count;
      }
      EXPECT_EQ(found, row[i]) << table[i].symbol;
    }
  }
}

TEST(ParseHitFormula, RefusesTextsTheSlotsCannotWrite) {
  const ElementSlotTable table = BuiltInSlotTable();
  for (const char* text : {"", "X", "C1H4", "HC", "C0", "C07", "C-1", "Cl4C"}) {
    EXPECT_FALSE(ParseHitFormula(text, table).has_value()) << text;
  }
  // Slots beyond the visited ones take no part.
  EXPECT_FALSE(ParseHitFormula("CBr", table, 13).has_value());
  EXPECT_TRUE(ParseHitFormula("CBr", table, 14).has_value());
}

TEST(ParseHitFormula, AddsTwoSlotsOfOneSymbol) {
  ElementSlotTable table = BuiltInSlotTable();
  table[9].symbol = "C";
  const auto parts = ParseHitFormula("C2HC3", table);
  ASSERT_TRUE(parts.has_value());
  ASSERT_EQ(parts->size(), 2u);
  EXPECT_EQ((*parts)[0].symbol, "C");
  EXPECT_EQ((*parts)[0].count, 5);
}

// A hit's counts give the composition its formula text reads back as, for
// every hit of a search over slots with an isotope and two slots of one symbol.
TEST(CompositionOfCounts, EqualsTheFormulaTextReadBack) {
  ElementSlotTable table = BuiltInSlotTable();
  table[9].symbol = "C";  // a second slot of carbon (its mass and valence stay Si's)
  for (int i = 0; i < kSlotCount; ++i) table[i].maxCount = 3;
  table[0].maxCount = 12;
  table[2].maxCount = 20;
  SearchParameters params;
  params.measuredMass = 180.0634;
  params.toleranceMmu = 200.0;
  params.minRdb = -100.0;
  struct Hits : SearchObserver {
    std::vector<CompositionHit> all;
    void HitFound(int64_t, const CompositionHit& hit) override { all.push_back(hit); }
  } hits;
  RunCompositionSearch(table, params, hits, SearchStrategy::Fast);
  ASSERT_GT(hits.all.size(), 100u);
  for (const CompositionHit& hit : hits.all) {
    SCOPED_TRACE(hit.formula);
    const std::optional<Composition> read = ParseHitFormula(hit.formula, table);
    ASSERT_TRUE(read.has_value());
    const Composition made = CompositionOfCounts(hit.counts, table);
    ASSERT_EQ(made.size(), read->size());
    for (size_t i = 0; i < made.size(); ++i) {
      EXPECT_EQ(made[i].symbol, (*read)[i].symbol);
      EXPECT_EQ(made[i].count, (*read)[i].count);
      EXPECT_EQ(made[i].exactMass, (*read)[i].exactMass);
    }
  }
  // Slots beyond the visited ones take no part.
  std::array<int32_t, kSlotCount> counts{};
  counts[0] = 2;
  counts[13] = 1;
  EXPECT_EQ(CompositionOfCounts(counts, table, 13).size(), 1u);
  EXPECT_EQ(CompositionOfCounts(counts, table).size(), 2u);
}

TEST(Composition, SymbolsAndHillOrder) {
  EXPECT_EQ(ElementOfSymbol("[13]C"), "C");
  EXPECT_EQ(ElementOfSymbol("D"), "H");
  EXPECT_EQ(ElementOfSymbol("Cl"), "Cl");
  EXPECT_EQ(ElementOfSymbol("[x"), "[x");
  EXPECT_EQ(MassNumberOfSymbol("[81]Br"), 81);
  EXPECT_EQ(MassNumberOfSymbol("D"), 2);
  EXPECT_FALSE(MassNumberOfSymbol("Br").has_value());
  EXPECT_FALSE(MassNumberOfSymbol("[a]Br").has_value());

  const ElementSlotTable table = BuiltInSlotTable();
  const struct {
    const char* slotText;
    const char* hill;
  } cases[] = {
      {"C7H8NO2", "C7H8NO2"},
      {"C6[13]CH7DN[15]NO2", "C6[13]CH7DN[15]NO2"},
      {"CH2OSCl", "CH2ClOS"},
      {"H2O", "H2O"},
      {"NaCl", "ClNa"},  // no carbon: alphabetical throughout
      {"H3NBr", "BrH3N"},
      {"[13]CH4", "[13]CH4"},  // carbon only as its isotope still leads
      {"C2H6OFNaSiPSClBr", "C2H6BrClFNaOPSSi"},
  };
  for (const auto& c : cases) {
    const auto parts = ParseHitFormula(c.slotText, table);
    ASSERT_TRUE(parts.has_value()) << c.slotText;
    EXPECT_EQ(HillFormula(*parts), c.hill) << c.slotText;
  }
}

}  // namespace
}  // namespace quorva
