#pragma once
// The composition of a hit, element by element, and the ways chemists write it.
//
// A hit's formula text is the slot symbols in slot order, each followed by its
// count when that is not 1 ("C7H8NO2", "C6[13]CH8NO2"). A slot symbol is either
// an element ("C", "Na"), which stands for the element with its natural isotopic
// composition, or a single isotope: a bracketed mass number before the element
// ("[13]C", "[15]N") or the built-in "D" (hydrogen 2).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/slots.h"

namespace quorva {

struct FormulaPart {
  std::string symbol;      // as the slot shows it
  int64_t count = 0;       // above 0
  double exactMass = 0.0;  // u, the slot's monoisotopic mass
  float rdbFactor = 0.0f;  // the slot's valence - 2
  int Valence() const { return static_cast<int>(rdbFactor) + 2; }
};

// The parts of a formula in slot order; a symbol held by two slots appears
// once, with the counts added.
using Composition = std::vector<FormulaPart>;

// Reads a hit's formula text back into counts over the slots that produced
// it (the first visitedSlots of table). Where symbols could be read in more than one way (a slot
// "C" before a slot "Cl") the reading that uses the whole text wins. Nothing when the text is not a
// formula of these slots.
std::optional<Composition> ParseHitFormula(std::string_view formula, const ElementSlotTable& table,
                                           int visitedSlots = kSlotCount);

// The composition of a hit's counts (CompositionHit::counts, HitRecord::counts)
// over the first visitedSlots of table: what ParseHitFormula reads from the
// hit's formula text, taken from the counts themselves, so that no text is
// read back. Slots with a count of 0 are left out.
Composition CompositionOfCounts(const std::array<int32_t, kSlotCount>& counts,
                                const ElementSlotTable& table, int visitedSlots = kSlotCount);

// The element a slot symbol belongs to: "[13]C" -> "C", "D" -> "H",
// anything else as it is.
std::string ElementOfSymbol(std::string_view symbol);

// The mass number of a bracketed isotope symbol ("[13]C" -> 13), 2 for "D",
// nothing for an element symbol.
std::optional<int> MassNumberOfSymbol(std::string_view symbol);

// Atoms of an element in a composition, its isotopes included ("C" counts
// "C" and "[13]C").
int64_t CountElement(const Composition& composition, std::string_view element);

// The formula in Hill order (Hill, J. Am. Chem. Soc. 22 (1900) 478): carbon
// first, then hydrogen, then the other elements alphabetically by symbol; a
// formula without carbon is alphabetical throughout, hydrogen included.
// The isotopes of an element follow the element, by mass number ("C6[13]CH7DNO2").
std::string HillFormula(const Composition& composition);

}  // namespace quorva
