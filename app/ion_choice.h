#pragma once
// The window's choice of ion types and of the tolerance's unit, and how it
// becomes the search session's options.
//
// Stored in profile section "Ions": "Types" (the list as typed: names of the
// ion table separated by commas, "positive" or "negative"; empty for the ion
// as typed) and "ToleranceUnit" ("mmu" or "ppm"). A profile that never held
// another choice gets neither key: with the defaults the window stores what it
// always has.

#include <optional>
#include <string>
#include <vector>

#include "batch/mass_search.h"
#include "chem/ion_hit.h"
#include "engine/ion_search.h"
#include "engine/profile.h"
#include "engine/search_session.h"

namespace quorva {

inline constexpr const char* kSectionIons = "Ions";

struct IonChoice {
  std::string types;  // empty: the ion as typed
  ToleranceUnit unit = ToleranceUnit::Mmu;
  bool operator==(const IonChoice&) const = default;
};

IonChoice LoadIonChoice(const ProfileStore& profile);
void SaveIonChoice(ProfileStore& profile, const IonChoice& choice);

// The session's options for the choice, the ion types from the program's
// ion table (ions.txt in the working directory, else in programFolder or the
// installation) with the element table's masses, and their atoms for the
// isotope window. An error text, for people, when the table cannot be read
// or the list names what it lacks.
struct IonSearchSetup {
  SearchOptions options;
  std::vector<IonAtoms> atoms;  // by ion type
};
std::optional<std::string> MakeIonSearchSetup(const IonChoice& choice,
                                              const std::string& programFolder,
                                              const ElementSlotTable& slots,
                                              IonSearchSetup& setup);

// The same choice for a batch (the batch window): every ion type of the
// program's table with its masses, the chosen ones, the unit. An error text,
// for people, as above.
std::optional<std::string> MakeBatchIons(const IonChoice& choice, const std::string& programFolder,
                                         const ElementSlotTable& slots, MassSearchIons& out);

// The names of the program's ion types, for the window's menu (none when the
// table cannot be read).
std::vector<std::string> ProgramIonNames(const std::string& programFolder);

}  // namespace quorva
