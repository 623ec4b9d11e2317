/*
 * Checks how search settings travel as texts: from the profile store into the settings, back
 * again, and from there into the slot table and search parameters. A key table links each profile
 * key to a parameter or to one end of a slot's range, and the first tests check that link in both
 * directions. Texts are stored as typed and become numbers only when they are applied, so the
 * rules for malformed numbers are tested there. The last test covers integers in the profile store
 * itself.
 */
#include "engine/stored_settings.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "engine/profile.h"

namespace quorva {
namespace {

TEST(StoredSearchSettings, KeysMapEveryRangeOfEverySlotOnce) {
  // Holds slot and end of range for each key seen. Insertions that must all be new, together with
  // a final size of 28, show that both ends of all 14 slots are covered exactly once.
  std::set<std::pair<int, bool>> ranges;
  const ElementSlotTable builtIn = BuiltInSlotTable();
  for (const CompKey& k : kCompKeys) {
    // Keys for the mass, tolerance, charge and RDB have no slot.
    if (k.field != CompField::SlotMin && k.field != CompField::SlotMax) continue;
    const bool isMax = k.field == CompField::SlotMax;
    EXPECT_TRUE(ranges.insert({k.slot, isMax}).second) << k.key;
    // The range defaults are the built-in ranges.
    const int builtInValue = isMax ? builtIn[k.slot].maxCount : builtIn[k.slot].minCount;
    EXPECT_EQ(std::to_string(builtInValue), k.defaultText) << k.key;
  }
  EXPECT_EQ(ranges.size(), 28u);
  EXPECT_EQ(std::string(kCompKeys[CompKeyIndexOfSlot(13, true)].key), "Br_max");
  EXPECT_EQ(std::string(kCompKeys[CompKeyIndexOfSlot(5, false)].key), "N15_min");
  // Key lookup minds case; -1 means not found.
  EXPECT_EQ(FindCompKey("c_max"), -1);
}

// The symbol a range key's stem stands for: "C13" is the slot shown as "[13]C".
std::string SymbolOfKeyStem(const std::string& stem) {
  // "C13" splits at its first digit into "C" and "13" and gives "[13]C"; "Br" has no digit and is
  // returned unchanged.
  const size_t digits = stem.find_first_of("0123456789");
  if (digits == std::string::npos) return stem;
  return "[" + stem.substr(digits) + "]" + stem.substr(0, digits);
}

// Every key names its own field or slot: a range key's stem is the symbol of
// the slot it sets (min to the minimum, max to the maximum), and the four
// field keys set their own parameter. Checked through what "Calculate" does
// with the texts, so a swap in the table or in the reading shows.
TEST(StoredSearchSettings, EveryKeySetsTheFieldOrSlotItNames) {
  const ElementSlotTable builtIn = BuiltInSlotTable();
  StoredSearchSettings settings;
  // Each key gets a number of its own, so a value found in the table or the parameters tells which
  // key it came from.
  for (int i = 0; i < kCompKeyCount; ++i) settings[i] = std::to_string(1000 + i);
  ElementSlotTable table = builtIn;
  SearchParameters params;
  // Applying the texts does not cap the maxima, as the search does later, so values above 1000
  // arrive intact.
  ApplySearchTexts(settings, table, params);

  const struct {
    const char* key;
    double SearchParameters::*member;
  } fields[] = {{"Mass", &SearchParameters::measuredMass},
                {"Tolerance", &SearchParameters::toleranceMmu},
                {"Charge", &SearchParameters::charge},
                {"RDB", &SearchParameters::minRdb}};
  for (const auto& f : fields) {
    const int i = FindCompKey(f.key);
    ASSERT_GE(i, 0) << f.key;
    EXPECT_EQ(params.*f.member, 1000 + i) << f.key;
  }

  int rangeKeys = 0;
  for (int i = 0; i < kCompKeyCount; ++i) {
    const std::string key = kCompKeys[static_cast<size_t>(i)].key;
    const size_t underscore = key.find('_');
    // The underscore marks a range key; the four field keys have none and were checked above.
    if (underscore == std::string::npos) continue;
    ++rangeKeys;
    const std::string symbol = SymbolOfKeyStem(key.substr(0, underscore));
    const std::string bound = key.substr(underscore + 1);
    ASSERT_TRUE(bound == "min" || bound == "max") << key;
    int slot = -1;
    for (int s = 0; s < kSlotCount; ++s)
      if (builtIn[s].symbol == symbol) slot = s;
    ASSERT_GE(slot, 0) << key << " names no slot";
    // Checks the way back too, from slot and end of range to the key's index.
    EXPECT_EQ(CompKeyIndexOfSlot(slot, bound == "max"), i) << key;
    EXPECT_EQ(bound == "max" ? table[slot].maxCount : table[slot].minCount, 1000 + i) << key;
  }
  // Guards against keys skipped by the underscore test: 14 slots with two ends each make 28.
  EXPECT_EQ(rangeKeys, 2 * kSlotCount);
}

TEST(StoredSearchSettings, LoadGivesDefaultsForMissingKeysAndSaveWritesText) {
  MemoryProfileStore profile;
  StoredSearchSettings loaded = LoadStoredSearchSettings(profile);
  // The store is still empty, so every text comes from the defaults.
  EXPECT_EQ(loaded.texts, StoredSearchSettings::Defaults().texts);
  EXPECT_EQ(loaded.Text(CompField::Mass), "138.0552");
  EXPECT_EQ(loaded.Text(CompField::MinRdb), "-0.5");

  // "abc" is no number, but it must survive saving and loading unchanged.
  loaded[FindCompKey("Mass")] = "abc";  // stored as typed
  loaded[FindCompKey("Br_max")] = "2";
  SaveStoredSearchSettings(profile, loaded);
  EXPECT_EQ(profile.GetString("Comp", "Mass", ""), "abc");
  EXPECT_EQ(LoadStoredSearchSettings(profile).texts, loaded.texts);
}

// Conversion reads the longest numeric start of a text: "12abc" gives 12, " +2.5x" gives 2.5, and
// "abc" gives 0 and not the default. Exponents are understood, and a negative minimum is kept as
// it is.
TEST(StoredSearchSettings, ApplyConvertsTextsAsCalculateDoes) {
  StoredSearchSettings texts = StoredSearchSettings::Defaults();
  texts[FindCompKey("C_max")] = "12abc";
  texts[FindCompKey("H_max")] = "abc";
  texts[FindCompKey("N_min")] = "-3";
  texts[FindCompKey("Tolerance")] = "1e-3";
  texts[FindCompKey("Charge")] = " +2.5x";
  ElementSlotTable table = BuiltInSlotTable();
  SearchParameters params;
  ApplySearchTexts(texts, table, params);
  EXPECT_EQ(table[0].maxCount, 12);
  EXPECT_EQ(table[2].maxCount, 0);
  EXPECT_EQ(table[4].minCount, -3);
  EXPECT_EQ(params.toleranceMmu, 0.001);
  EXPECT_EQ(params.charge, 2.5);
  EXPECT_EQ(params.measuredMass, 138.0552);
  EXPECT_EQ(params.minRdb, -0.5);
}

// The default of 7 stands in for a missing key only. A stored 0 is returned as 0, and text that is
// no number also reads as 0.
TEST(ProfileStore, IntegersReadAsTheirTextAndMissingKeysAsTheDefault) {
  MemoryProfileStore profile;
  EXPECT_EQ(profile.GetInt("Spectrum Globals", "CheckPH", 7), 7);
  profile.WriteInt("Spectrum Globals", "CheckPH", 0);
  EXPECT_EQ(profile.GetInt("Spectrum Globals", "CheckPH", 7), 0);
  profile.WriteString("Spectrum Globals", "CheckPH", "junk");
  EXPECT_EQ(profile.GetInt("Spectrum Globals", "CheckPH", 7), 0);
}

}  // namespace
}  // namespace quorva
