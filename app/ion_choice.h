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

#include "batch/ion_setup.h"
#include "engine/ion_search.h"
#include "engine/profile.h"
#include "engine/slots.h"

namespace quorva {

inline constexpr const char* kSectionIons = "Ions";

struct IonChoice {
  std::string types;  // empty: the ion as typed
  ToleranceUnit unit = ToleranceUnit::Mmu;
  bool operator==(const IonChoice&) const = default;
};

IonChoice LoadIonChoice(const ProfileStore& profile);
void SaveIonChoice(ProfileStore& profile, const IonChoice& choice);

// The choice as the search's ion types (MakeIonSetup): the session's options,
// the batch's ion types and each ion type's atoms for the isotope window,
// from the program's ion table (ions.txt in the working directory, else in
// programFolder or the installation) with the masses of the element table
// the window uses. An error text, for people, when the table cannot be read
// or the list names what it lacks.
std::optional<std::string> MakeIonSearchSetup(const IonChoice& choice,
                                              const std::string& programFolder,
                                              const ElementSlotTable& slots, IonSetup& setup);

// The names of the program's ion types, for the window's menu (none when the
// table cannot be read).
std::vector<std::string> ProgramIonNames(const std::string& programFolder);

}  // namespace quorva
