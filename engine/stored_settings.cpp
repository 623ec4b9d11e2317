/*
 * Searches the key table linearly, and uses its order as the common index of stored texts and
 * profile entries. Texts are loaded from the profile or filled from the defaults, can be saved
 * back unchanged, and become numbers once they are applied to the slot table and parameters.
 * Nothing is validated here, so text that does not start with a number counts as zero.
 */
#include "engine/stored_settings.h"

#include "engine/textconv.h"

namespace quorva {

int FindCompKey(std::string_view key) {
  for (int i = 0; i < kCompKeyCount; ++i) {
    if (key == kCompKeys[static_cast<size_t>(i)].key) return i;
  }
  return -1;
}

int CompKeyIndexOfSlot(int slot, bool maximum) {
  const CompField wanted = maximum ? CompField::SlotMax : CompField::SlotMin;
  for (int i = 0; i < kCompKeyCount; ++i) {
    const CompKey& k = kCompKeys[static_cast<size_t>(i)];
    if (k.field == wanted && k.slot == slot) return i;
  }
  return -1;
}

// Meant for the four fields that occur once; for SlotMin or SlotMax it returns the first match in
// key order, which belongs to slot 13.
int CompKeyIndexOf(CompField field) {
  for (int i = 0; i < kCompKeyCount; ++i) {
    if (kCompKeys[static_cast<size_t>(i)].field == field) return i;
  }
  return -1;
}

StoredSearchSettings StoredSearchSettings::Defaults() {
  StoredSearchSettings s;
  for (int i = 0; i < kCompKeyCount; ++i) s[i] = kCompKeys[static_cast<size_t>(i)].defaultText;
  return s;
}

StoredSearchSettings LoadStoredSearchSettings(const ProfileStore& profile) {
  StoredSearchSettings s;
  for (int i = 0; i < kCompKeyCount; ++i) {
    const CompKey& k = kCompKeys[static_cast<size_t>(i)];
    s[i] = profile.GetString(kSectionComp, k.key, k.defaultText);
  }
  return s;
}

void SaveStoredSearchSettings(ProfileStore& profile, const StoredSearchSettings& settings) {
  for (int i = 0; i < kCompKeyCount; ++i) {
    profile.WriteString(kSectionComp, kCompKeys[static_cast<size_t>(i)].key, settings[i]);
  }
}

void ApplySearchTexts(const StoredSearchSettings& settings, ElementSlotTable& table,
                      SearchParameters& params) {
  for (int i = 0; i < kCompKeyCount; ++i) {
    const CompKey& k = kCompKeys[static_cast<size_t>(i)];
    const std::string& text = settings[i];
    switch (k.field) {
      case CompField::SlotMin:
        table[k.slot].minCount = ParseInt(text);
        break;
      case CompField::SlotMax:
        // Writing the maximum again from its text also undoes any lowering by an earlier search,
        // so apply the texts before each new one.
        table[k.slot].maxCount = ParseInt(text);
        break;
      case CompField::Mass:
        params.measuredMass = ParseDouble(text);
        break;
      case CompField::Tolerance:
        params.toleranceMmu = ParseDouble(text);
        break;
      case CompField::Charge:
        params.charge = ParseDouble(text);
        break;
      case CompField::MinRdb:
        params.minRdb = ParseDouble(text);
        break;
    }
  }
}

}  // namespace quorva
