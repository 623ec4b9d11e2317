#pragma once
// Element slots, search parameters and the two per-combination computations.
//
// Masses are monoisotopic exact masses in unified atomic mass units (u);
// tolerances and deviations are in milli mass units (mmu, 1 u = 1000 mmu).

#include <array>
#include <cstdint>
#include <string>

namespace quorva {

inline constexpr int kSlotCount = 14;
inline constexpr double kElectronMass = 0.000549;  // u
inline constexpr double kMmuPerU = 1000.0;
inline constexpr float kRdbBase = 2.0f;

struct ElementSlot {
  std::string symbol;      // shown on the slot's button and written into formulas
  double exactMass = 0.0;  // u
  float rdbFactor = 0.0f;  // valence - 2, always a whole number
  int32_t code = 0;        // one-character tag of the built-in element; never read
  int32_t minCount = 0;
  int32_t maxCount = 0;  // inclusive; the search may lower it (capping)
  int32_t count = 0;     // the combination being evaluated
};

// The fourteen slots. The index fixes the enumeration order (slot 0 outermost),
// the order of elements in formulas, the dialog row and the stored range keys.
struct ElementSlotTable {
  std::array<ElementSlot, kSlotCount> entries;

  ElementSlot& operator[](int i) { return entries[static_cast<size_t>(i)]; }
  const ElementSlot& operator[](int i) const { return entries[static_cast<size_t>(i)]; }
};

// C, [13]C, H, D, N, [15]N, O, F, Na, Si, P, S, Cl, Br with their default ranges.
ElementSlotTable BuiltInSlotTable();

struct SearchParameters {
  double charge = 0.0;        // elementary charges, may be negative or fractional
  double toleranceMmu = 5.0;  // half-width of the mass window
  double minRdb = 0.0;        // set by every "Calculate" before a search
  double measuredMass = 138.0552;
  int32_t slotCount = kSlotCount;
  double electronMass = kElectronMass;
  // Whether each reported hit carries its formula text; its counts it always
  // carries. Callers that make the texts themselves turn this off.
  bool hitFormulaText = true;
  // The cores a search may use at most (its walk goes on several only where
  // it is long enough to pay for them); 0: every core. A caller that runs
  // searches side by side gives each its share.
  int threads = 0;
};

// Number of slots the computations visit: slotCount clamped to the table.
int VisitedSlotCount(const SearchParameters& params);

// Sum of count x exactMass over the slots with a non-zero count, in slot order,
// minus one electron mass per unit of charge (the mass of the whole ion).
double CalcCombinationMass(const ElementSlotTable& table, const SearchParameters& params);

// Rings plus double bonds: 1 + sum(count x rdbFactor) / 2, in 32-bit float
// arithmetic exactly as summed in slot order (the half-integer values and the
// comparison with the minimum depend on it).
float CalcCombinationRdb(const ElementSlotTable& table, const SearchParameters& params);

}  // namespace quorva

namespace quorva {

// Longest symbol a reassigned slot takes.
inline constexpr size_t kMaxSlotSymbolLength = 7;

enum class SlotReassignment {
  Changed,
  NoChoice,       // empty symbol: nothing was chosen
  SymbolTooLong,  // more than kMaxSlotSymbolLength characters
};

// Puts another element into a slot from the element table's shown texts:
// the symbol, the exact mass (read as atof reads it) and the valence (atoi),
// whose RDB factor is valence - 2. The slot keeps its index, range and code;
// nothing changes unless the result is Changed.
SlotReassignment ReassignSlot(ElementSlotTable& table, int slot, const std::string& symbol,
                              const std::string& exactMassText, const std::string& valenceText);

}  // namespace quorva
