/*
 * Turns a hit, given as formula text or as slot counts, into a list of parts by symbol, and reads
 * elements, mass numbers and the Hill formula from it. Both ways in pass their slots through one
 * helper that merges equal symbols, so text and counts of the same hit give the same parts in the
 * same order. The Hill writer and the element counter both rely on the symbol parser, which maps
 * an isotope to its element.
 */
#include "chem/composition.h"

#include <algorithm>
#include <charconv>
#include <tuple>

namespace quorva {
namespace {

struct FormulaReader {
  std::string_view text;
  const ElementSlotTable& table;
  int slots;
  std::vector<std::pair<int, int32_t>> taken;  // slot, count

  // Reads text[pos..] with the slots from `slot` on; backtracks on a dead end.
  bool Read(size_t pos, int slot) {
    // All slots have been offered, so the reading stands only when no text is left over. With
    // slots C and Cl, "Cl2" first reads as C, fails on "l2", drops that entry and then reads as Cl
    // with 2.
    if (slot == slots) return pos == text.size();
    const ElementSlot& s = table[slot];
    if (!s.symbol.empty() && text.substr(pos, s.symbol.size()) == std::string_view(s.symbol)) {
      const size_t digitsAt = pos + s.symbol.size();
      size_t end = digitsAt;
      while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
      int32_t count = 1;
      bool ok = true;
      if (end > digitsAt) {
        const auto res = std::from_chars(text.data() + digitsAt, text.data() + end, count);
        // A written count is never 1 and never starts with 0.
        ok = res.ec == std::errc() && count >= 2 && text[digitsAt] != '0';
      }
      if (ok) {
        taken.emplace_back(slot, count);
        if (Read(end, slot + 1)) return true;
        taken.pop_back();
      }
    }
    // The slot is taken as absent, either because its symbol is not here or because reading it led
    // to a dead end.
    return Read(pos, slot + 1);
  }
};

// A slot's atoms, added to the part of the same symbol when there is one.
void AddSlotCount(Composition& parts, const ElementSlot& slot, int64_t count) {
  auto same = std::find_if(parts.begin(), parts.end(),
                           [&](const FormulaPart& p) { return p.symbol == slot.symbol; });
  if (same != parts.end()) {
    // The mass and valence of the first slot with this symbol stay; a later slot adds only its
    // atoms.
    same->count += count;
  } else {
    parts.push_back({slot.symbol, count, slot.exactMass, slot.rdbFactor});
  }
}

int ElementRank(const std::string& element, bool hasCarbon) {
  if (!hasCarbon) return 2;
  if (element == "C") return 0;
  if (element == "H") return 1;
  return 2;
}

}  // namespace

std::optional<Composition> ParseHitFormula(std::string_view formula, const ElementSlotTable& table,
                                           int visitedSlots) {
  FormulaReader reader{formula, table, std::clamp(visitedSlots, 0, kSlotCount), {}};
  if (formula.empty() || !reader.Read(0, 0)) return std::nullopt;
  Composition parts;
  for (const auto& [slot, count] : reader.taken) AddSlotCount(parts, table[slot], count);
  return parts;
}

Composition CompositionOfCounts(const std::array<int32_t, kSlotCount>& counts,
                                const ElementSlotTable& table, int visitedSlots) {
  Composition parts;
  const int n = std::clamp(visitedSlots, 0, kSlotCount);
  for (int slot = 0; slot < n; ++slot) {
    if (counts[static_cast<size_t>(slot)] > 0) {
      AddSlotCount(parts, table[slot], counts[static_cast<size_t>(slot)]);
    }
  }
  return parts;
}

std::string ElementOfSymbol(std::string_view symbol) {
  if (symbol == "D") return "H";
  if (symbol.size() > 2 && symbol[0] == '[') {
    const size_t close = symbol.find(']');
    // The brackets must hold something and a symbol must follow them; otherwise the text is
    // returned unchanged.
    if (close != std::string_view::npos && close > 1 && close + 1 < symbol.size()) {
      return std::string(symbol.substr(close + 1));
    }
  }
  return std::string(symbol);
}

std::optional<int> MassNumberOfSymbol(std::string_view symbol) {
  if (symbol == "D") return 2;
  if (symbol.size() < 4 || symbol[0] != '[') return std::nullopt;
  const size_t close = symbol.find(']');
  if (close == std::string_view::npos || close + 1 >= symbol.size()) return std::nullopt;
  int value = 0;
  const auto res = std::from_chars(symbol.data() + 1, symbol.data() + close, value);
  // The whole text between the brackets must be a number, so "[1x]C" has no mass number.
  if (res.ec != std::errc() || res.ptr != symbol.data() + close) return std::nullopt;
  return value;
}

int64_t CountElement(const Composition& composition, std::string_view element) {
  int64_t n = 0;
  for (const FormulaPart& p : composition) {
    if (ElementOfSymbol(p.symbol) == element) n += p.count;
  }
  return n;
}

std::string HillFormula(const Composition& composition) {
  // Isotopes count as carbon, so a formula whose only carbon is "[13]C" still puts carbon and
  // hydrogen first.
  const bool hasCarbon = CountElement(composition, "C") > 0;
  // Sort key: rank (C, H, rest), element symbol, then the element itself
  // before its isotopes by mass number.
  using Key = std::tuple<int, std::string, int, std::string>;
  std::vector<std::pair<Key, const FormulaPart*>> order;
  order.reserve(composition.size());
  for (const FormulaPart& p : composition) {
    std::string element = ElementOfSymbol(p.symbol);
    const int rank = ElementRank(element, hasCarbon);
    // The -1 sorts an element before its isotopes: H has the key (1, H, -1) and D has (1, H, 2),
    // which gives "H7D". The rank is worked out above because the element is moved from here.
    order.push_back(
        {Key{rank, std::move(element), MassNumberOfSymbol(p.symbol).value_or(-1), p.symbol}, &p});
  }
  std::stable_sort(order.begin(), order.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string out;
  for (const auto& [key, part] : order) {
    out += part->symbol;
    if (part->count != 1) out += std::to_string(part->count);
  }
  return out;
}

}  // namespace quorva
