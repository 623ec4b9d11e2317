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
  choice.unit = profile.GetString(kSectionIons, kUnitKey, "mmu") == "ppm" ? ToleranceUnit::Ppm
                                                                          : ToleranceUnit::Mmu;
  return choice;
}

void SaveIonChoice(ProfileStore& profile, const IonChoice& choice) {
  // A key is written once the choice left its default, and kept up to date after.
  if (!choice.types.empty() || profile.Contains(kSectionIons, kTypesKey)) {
    profile.WriteString(kSectionIons, kTypesKey, choice.types);
  }
  if (choice.unit != ToleranceUnit::Mmu || profile.Contains(kSectionIons, kUnitKey)) {
    profile.WriteString(kSectionIons, kUnitKey, choice.unit == ToleranceUnit::Ppm ? "ppm" : "mmu");
  }
}

std::optional<std::string> MakeIonSearchSetup(const IonChoice& choice,
                                              const std::string& programFolder,
                                              const ElementSlotTable& slots,
                                              IonSearchSetup& setup) {
  setup = {};
  setup.options.toleranceUnit = choice.unit;
  if (choice.types.empty()) return std::nullopt;
  const std::vector<ElementRecord> records =
      LoadElementRecords().value_or(std::vector<ElementRecord>{});
  ChosenIonTypes chosen;
  if (auto error = ChooseIonTypes(LoadProgramIonTable(programFolder), choice.types, records, slots,
                                  chosen)) {
    return error;
  }
  setup.options.ions = std::move(chosen.resolved);
  for (const IonType& t : chosen.types) setup.atoms.push_back(IonAtomsOf(t, records));
  return std::nullopt;
}

std::optional<std::string> MakeBatchIons(const IonChoice& choice, const std::string& programFolder,
                                         const ElementSlotTable& slots, MassSearchIons& out) {
  out = {};
  out.unit = choice.unit;
  if (choice.types.empty()) return std::nullopt;
  const ProgramIonTable table = LoadProgramIonTable(programFolder);
  if (auto problem = table.Problem()) return problem;
  const std::vector<ElementRecord> records =
      LoadElementRecords().value_or(std::vector<ElementRecord>{});
  return ChooseBatchIons(table.table.types, choice.types, AtomMassesOf(records), slots,
                         table.path.string(), out);
}

std::vector<std::string> ProgramIonNames(const std::string& programFolder) {
  std::vector<std::string> names;
  for (const IonType& t : LoadProgramIonTable(programFolder).table.types) names.push_back(t.name);
  return names;
}

}  // namespace quorva
