/*
 * Keeps the choice of ion types and tolerance unit in the profile and turns it, with the ion and
 * element tables, into a search setup. LoadIonChoice and SaveIonChoice use the same two keys, and
 * MakeIonSearchSetup takes the choice they carry.
 */
#include "app/ion_choice.h"

#include "elements/element_loader.h"
#include "elements/ion_loader.h"

namespace quorva {
namespace {

constexpr const char* kTypesKey = "Types";
constexpr const char* kUnitKey = "ToleranceUnit";

}  // namespace

IonChoice LoadIonChoice(const ProfileStore& profile) {
  IonChoice choice;
  choice.types = profile.GetString(kSectionIons, kTypesKey, "");
  // Stored text other than exactly "ppm" reads as mmu.
  choice.unit = profile.GetString(kSectionIons, kUnitKey, "mmu") == "ppm" ? ToleranceUnit::Ppm
                                                                          : ToleranceUnit::Mmu;
  return choice;
}

void SaveIonChoice(ProfileStore& profile, const IonChoice& choice) {
  // A key is written once the choice left its default, and kept up to date after.
  if (!choice.types.empty() || profile.Contains(kSectionIons, kTypesKey)) {
    // An emptied list is written over a stored one here; otherwise the old types would come back
    // at the next load.
    profile.WriteString(kSectionIons, kTypesKey, choice.types);
  }
  if (choice.unit != ToleranceUnit::Mmu || profile.Contains(kSectionIons, kUnitKey)) {
    profile.WriteString(kSectionIons, kUnitKey, choice.unit == ToleranceUnit::Ppm ? "ppm" : "mmu");
  }
}

std::optional<std::string> MakeIonSearchSetup(const IonChoice& choice,
                                              const std::string& programFolder,
                                              const ElementSlotTable& slots, IonSetup& setup) {
  const IonTableFiles files{ProgramIonTableFiles(programFolder).ionFolder, ElementFilePath()};
  // An empty list is handed on as no list, which stands for the ion as typed.
  return MakeIonSetup(choice.types.empty() ? std::nullopt : std::optional(choice.types),
                      choice.unit, files, slots, setup);
}

std::vector<std::string> ProgramIonNames(const std::string& programFolder) {
  std::vector<std::string> names;
  for (const IonType& t : LoadProgramIonTable(programFolder).table.types) names.push_back(t.name);
  return names;
}

}  // namespace quorva
