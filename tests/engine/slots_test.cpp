/*
 * Checks the element slot table and the arithmetic done on it: the built-in contents, the mass and
 * RDB of a combination, and giving a slot another element. Tests address slots by index, so the
 * order pinned for the built-in table is what gives the other tests their meaning. Each test works
 * on its own copy of the table. Mass and RDB are calculated from the counts stored in the slots,
 * together with the charge in the parameters.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>

#include "engine/search.h"
#include "engine/slots.h"
#include "engine/textconv.h"

namespace quorva {
namespace {

// Sets the counts of the named slots (by index) and zeroes the others.
ElementSlotTable WithCounts(std::initializer_list<std::pair<int, int>> counts) {
  // The other counts are zero because the built-in table starts with zero counts.
  ElementSlotTable table = BuiltInSlotTable();
  for (auto& [slot, count] : counts) table[slot].count = count;
  return table;
}

TEST(ElementSlots, BuiltInTableHoldsTheFourteenElementsInOrder) {
  const ElementSlotTable table = BuiltInSlotTable();
  const char* symbols[kSlotCount] = {"C", "[13]C", "H", "D",  "N", "[15]N", "O",
                                     "F", "Na",    "Si", "P", "S", "Cl",    "Br"};
  for (int i = 0; i < kSlotCount; ++i) {
    EXPECT_EQ(table[i].symbol, symbols[i]) << i;
    EXPECT_EQ(table[i].count, 0);
    EXPECT_EQ(table[i].minCount, 0);
  }
  EXPECT_EQ(table[0].maxCount, 30);
  EXPECT_EQ(table[2].maxCount, 50);
  EXPECT_EQ(table[4].maxCount, 5);
  EXPECT_EQ(table[6].maxCount, 10);
  EXPECT_EQ(table[13].maxCount, 0);
  // Compared exactly, so the stored masses must keep all their digits.
  EXPECT_EQ(table[1].exactMass, 13.0033548378);
  EXPECT_EQ(table[13].exactMass, 78.9183376);
  EXPECT_EQ(table[13].code, 'B');
}

// The mass is compared as text with six decimals. The RDB is compared exactly, which works because
// halves have an exact float value.
struct MassCase {
  const char* name;
  std::initializer_list<std::pair<int, int>> counts;
  double charge;
  const char* massText;
  float rdb;
};

// The charge shifts the mass by 0.000549 per unit and does not divide it: CH5 with charge 3 gives
// 17.039125 - 0.001647 = 17.037478. It leaves the RDB alone. Benzene's RDB is 6 - 6 / 2 + 1 = 4,
// and negative counts go through the same sums.
TEST(ElementSlots, MassAndRdbOfKnownFormulas) {
  const MassCase cases[] = {
      {"benzene", {{0, 6}, {2, 6}}, 0.0, "78.046950", 4.0f},
      {"C7H8NO2", {{0, 7}, {2, 8}, {4, 1}, {6, 2}}, 0.0, "138.055504", 4.5f},
      {"C7H8NO2+", {{0, 7}, {2, 8}, {4, 1}, {6, 2}}, 1.0, "138.054955", 4.5f},
      {"C7H8NO2-", {{0, 7}, {2, 8}, {4, 1}, {6, 2}}, -1.0, "138.056053", 4.5f},
      {"CH5", {{0, 1}, {2, 5}}, 3.0, "17.037478", -0.5f},
      {"negative count", {{0, -2}, {2, 1}}, 0.0, "-22.992175", -1.5f},
  };
  for (const MassCase& c : cases) {
    ElementSlotTable table = WithCounts(c.counts);
    SearchParameters params;
    params.charge = c.charge;
    EXPECT_EQ(FormatFixed(CalcCombinationMass(table, params), 6), c.massText) << c.name;
    EXPECT_EQ(CalcCombinationRdb(table, params), c.rdb) << c.name;
  }
  // Compares the mass itself, to catch differences that six decimals would hide.
  ElementSlotTable benzene = WithCounts({{0, 6}, {2, 6}});
  EXPECT_DOUBLE_EQ(CalcCombinationMass(benzene, SearchParameters{}), 78.0469501926);
}

TEST(ElementSlots, ZeroCountsOfAnUnusableElementDoNotPoisonTheMass) {
  // A slot with an infinite mass but count 0 must not turn the sum into NaN.
  ElementSlotTable table = WithCounts({{0, 1}});
  // Zero times infinity is NaN in floating point, so a plain sum over all slots would fail here.
  table[13].exactMass = 1.0 / 0.0;
  EXPECT_EQ(CalcCombinationMass(table, SearchParameters{}), 12.0);
}

}  // namespace
}  // namespace quorva

namespace quorva {
namespace {

// Symbol, mass and RDB factor (valence minus 2) change; the code and the range belong to the slot
// and stay. The symbol limit lies between "[7]Abcd" with 7 characters, which is accepted, and
// "[123]Abc" with 8, which is refused.
TEST(ElementSlots, ReassignTakesTheTableTextsAndKeepsTheRest) {
  ElementSlotTable table = BuiltInSlotTable();
  table[13].minCount = 0;
  table[13].maxCount = 2;
  EXPECT_EQ(ReassignSlot(table, 13, "I", "126.904473", "1"), SlotReassignment::Changed);
  EXPECT_EQ(table[13].symbol, "I");
  EXPECT_EQ(table[13].exactMass, 126.904473);
  EXPECT_EQ(table[13].rdbFactor, -1.0f);
  EXPECT_EQ(table[13].code, 'B');
  EXPECT_EQ(table[13].maxCount, 2);

  EXPECT_EQ(ReassignSlot(table, 2, "H", " 1.007825", "1"), SlotReassignment::Changed);
  EXPECT_EQ(table[2].exactMass, 1.007825);  // the shown six decimals, not the built-in mass
  EXPECT_EQ(ReassignSlot(table, 3, "[7]Abcd", "7.0", "0"), SlotReassignment::Changed);
  EXPECT_EQ(table[3].rdbFactor, -2.0f);

  // A refused choice must leave the slot as it was.
  const ElementSlotTable before = table;
  EXPECT_EQ(ReassignSlot(table, 0, "", "12", "4"), SlotReassignment::NoChoice);
  EXPECT_EQ(ReassignSlot(table, 0, "[123]Abc", "12", "4"), SlotReassignment::SymbolTooLong);
  EXPECT_EQ(table[0].symbol, before[0].symbol);
  EXPECT_EQ(table[0].exactMass, before[0].exactMass);
}

// For "-2147483647" the exact result lies below the 32-bit minimum and stays at that minimum;
// wrapping around would give a large positive factor instead. Floats this large are more than 1
// apart, so the expected values near the limit round to the same number.
TEST(ElementSlots, ReassignSaturatesTheRdbFactorOfAnExtremeValence) {
  // valence - 2 is taken in 32 bits and saturates, as the texts do.
  const struct {
    const char* valence;
    float factor;
  } cases[] = {
      {"-2147483647", -2147483648.0f}, {"-2147483646", -2147483648.0f},
      {"-99999999999", -2147483648.0f}, {"-2147483645", -2147483647.0f},
      {"2147483647", 2147483645.0f},   {"-5", -7.0f},
  };
  for (const auto& c : cases) {
    ElementSlotTable table = BuiltInSlotTable();
    ASSERT_EQ(ReassignSlot(table, 12, "X", "1", c.valence), SlotReassignment::Changed);
    EXPECT_EQ(table[12].rdbFactor, c.factor) << c.valence;
  }
}

}  // namespace
}  // namespace quorva
