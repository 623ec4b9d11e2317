#pragma once
// The 32 search texts kept in profile section "Comp" and how "Calculate" turns
// them into slot ranges and search parameters.

#include <array>
#include <string>
#include <string_view>

#include "engine/profile.h"
#include "engine/slots.h"

namespace quorva {

enum class CompField { Mass, Tolerance, Charge, MinRdb, SlotMin, SlotMax };

struct CompKey {
  const char* key;
  const char* defaultText;
  CompField field;
  int slot;  // for SlotMin and SlotMax; -1 otherwise
};

inline constexpr int kCompKeyCount = 32;

// In the order in which they are read and written.
inline constexpr std::array<CompKey, kCompKeyCount> kCompKeys = {{
    {"Mass", "138.0552", CompField::Mass, -1}, {"Tolerance", "10", CompField::Tolerance, -1},
    {"Br_max", "0", CompField::SlotMax, 13},   {"Br_min", "0", CompField::SlotMin, 13},
    {"C_max", "30", CompField::SlotMax, 0},    {"C_min", "0", CompField::SlotMin, 0},
    {"C13_max", "0", CompField::SlotMax, 1},   {"C13_min", "0", CompField::SlotMin, 1},
    {"Cl_max", "0", CompField::SlotMax, 12},   {"Cl_min", "0", CompField::SlotMin, 12},
    {"D_max", "0", CompField::SlotMax, 3},     {"D_min", "0", CompField::SlotMin, 3},
    {"F_max", "0", CompField::SlotMax, 7},     {"F_min", "0", CompField::SlotMin, 7},
    {"H_max", "50", CompField::SlotMax, 2},    {"H_min", "0", CompField::SlotMin, 2},
    {"N_max", "5", CompField::SlotMax, 4},     {"N_min", "0", CompField::SlotMin, 4},
    {"N15_max", "0", CompField::SlotMax, 5},   {"N15_min", "0", CompField::SlotMin, 5},
    {"Na_max", "0", CompField::SlotMax, 8},    {"Na_min", "0", CompField::SlotMin, 8},
    {"O_max", "10", CompField::SlotMax, 6},    {"O_min", "0", CompField::SlotMin, 6},
    {"P_max", "0", CompField::SlotMax, 10},    {"P_min", "0", CompField::SlotMin, 10},
    {"S_max", "0", CompField::SlotMax, 11},    {"S_min", "0", CompField::SlotMin, 11},
    {"Si_max", "0", CompField::SlotMax, 9},    {"Si_min", "0", CompField::SlotMin, 9},
    {"Charge", "0", CompField::Charge, -1},    {"RDB", "-0.5", CompField::MinRdb, -1},
}};

// Index into kCompKeys, or -1 for an unknown key (case-sensitive).
int FindCompKey(std::string_view key);
// Index of the key of a slot's minimum or maximum.
int CompKeyIndexOfSlot(int slot, bool maximum);
int CompKeyIndexOf(CompField field);

// One text per input field, in key order.
struct StoredSearchSettings {
  std::array<std::string, kCompKeyCount> texts;

  static StoredSearchSettings Defaults();
  std::string& operator[](int i) { return texts[static_cast<size_t>(i)]; }
  const std::string& operator[](int i) const { return texts[static_cast<size_t>(i)]; }
  const std::string& Text(CompField field) const {
    return texts[static_cast<size_t>(CompKeyIndexOf(field))];
  }
};

StoredSearchSettings LoadStoredSearchSettings(const ProfileStore& profile);
void SaveStoredSearchSettings(ProfileStore& profile, const StoredSearchSettings& settings);

// What "Calculate" does with the texts: ranges into the slots (atoi), the
// other four into the parameters (atof).
void ApplySearchTexts(const StoredSearchSettings& settings, ElementSlotTable& table,
                      SearchParameters& params);

}  // namespace quorva
