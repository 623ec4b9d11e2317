/*
 * Supplies the default element slots, works out the mass and RDB of the combination held in the
 * slots' count fields, and puts another element into a slot. Both calculations read only the
 * leading slots given by VisitedSlotCount, so counts in later slots have no effect on them.
 */
#include "engine/slots.h"

#include <algorithm>
#include <limits>

namespace quorva {

ElementSlotTable BuiltInSlotTable() {
  // Exact masses are stored with exactly these digits.
  struct Row {
    const char* symbol;
    double mass;
    float rdb;
    char code;
    int32_t max;
  };
  // The third value is the valence minus two, the same rule ReassignSlot applies: 4 gives 2 for C,
  // and 1 gives -1 for H. A row's position is its slot index.
  static constexpr Row rows[kSlotCount] = {
      {"C", 12.0, 2, 'C', 30},          {"[13]C", 13.0033548378, 2, '1', 0},
      {"H", 1.0078250321, -1, 'H', 50}, {"D", 2.014101778, -1, 'D', 0},
      {"N", 14.0030740052, 1, 'N', 5},  {"[15]N", 15.000108898, 1, 'M', 0},
      {"O", 15.9949146221, 0, 'O', 10}, {"F", 18.9984032, -1, 'F', 0},
      {"Na", 22.98976967, -1, 'A', 0},  {"Si", 27.9769265327, 2, 'I', 0},
      {"P", 30.97376151, 1, 'P', 0},    {"S", 31.97207069, 0, 'S', 0},
      {"Cl", 34.96885271, -1, 'L', 0},  {"Br", 78.9183376, -1, 'B', 0},
  };
  ElementSlotTable table;
  for (int i = 0; i < kSlotCount; ++i) {
    ElementSlot& s = table[i];
    s.symbol = rows[i].symbol;
    s.exactMass = rows[i].mass;
    s.rdbFactor = rows[i].rdb;
    s.code = rows[i].code;
    s.minCount = 0;
    s.maxCount = rows[i].max;
    s.count = 0;
  }
  return table;
}

// Clamping keeps every loop bounded by it inside the table: -1 becomes 0, and anything above
// kSlotCount becomes kSlotCount.
int VisitedSlotCount(const SearchParameters& params) {
  return std::clamp(params.slotCount, 0, kSlotCount);
}

double CalcCombinationMass(const ElementSlotTable& table, const SearchParameters& params) {
  const int n = VisitedSlotCount(params);
  double sum = 0.0;
  for (int i = 0; i < n; ++i) {
    const ElementSlot& s = table[i];
    if (s.count != 0) sum += static_cast<double>(s.count) * s.exactMass;
  }
  // A positive charge means missing electrons, so their mass is taken off; a negative charge adds
  // it.
  return sum - params.electronMass * params.charge;
}

// Halves the base plus each count times its factor. For C6H6 the slots add 6 * 2 - 6 * 1 = 6 to
// kRdbBase.
float CalcCombinationRdb(const ElementSlotTable& table, const SearchParameters& params) {
  const int n = VisitedSlotCount(params);
  float sum = kRdbBase;
  for (int i = 0; i < n; ++i) {
    const ElementSlot& s = table[i];
    sum += static_cast<float>(s.count) * s.rdbFactor;
  }
  return sum * 0.5f;
}

}  // namespace quorva

#include "engine/textconv.h"

namespace quorva {

// Both refusals come before the first write, so a rejected symbol leaves the slot as it was. On
// success only the symbol, mass and RDB factor change; the slot keeps its code, count and range.
SlotReassignment ReassignSlot(ElementSlotTable& table, int slot, const std::string& symbol,
                              const std::string& exactMassText, const std::string& valenceText) {
  if (symbol.empty()) return SlotReassignment::NoChoice;
  if (symbol.size() > kMaxSlotSymbolLength) return SlotReassignment::SymbolTooLong;
  ElementSlot& s = table[slot];
  s.symbol = symbol;
  s.exactMass = ParseDouble(exactMassText);
  // Saturates like the conversion itself: a valence near the 32-bit minimum
  // must not wrap round to a large positive factor.
  const int64_t factor = int64_t{ParseInt(valenceText)} - 2;
  s.rdbFactor = static_cast<float>(std::max<int64_t>(factor, std::numeric_limits<int32_t>::min()));
  return SlotReassignment::Changed;
}

}  // namespace quorva
