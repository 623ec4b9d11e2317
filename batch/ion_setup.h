#pragma once
// The ion types of a search, as the window, quorva-cli and the Python module
// set them up: the program's ion table (ions.txt), the element table whose
// masses the ion types take, a list of ion types resolved against the slots
// and the tolerance's unit; and the search request of the field texts with
// them.

#include <optional>
#include <string>
#include <vector>

#include "batch/mass_search.h"
#include "chem/ion_hit.h"
#include "elements/element_file.h"
#include "elements/ion_loader.h"
#include "engine/ion_search.h"
#include "engine/ion_types.h"
#include "engine/search_request.h"
#include "engine/stored_settings.h"
#include "engine/slots.h"

namespace quorva {

struct IonSetup {
  ToleranceUnit unit = ToleranceUnit::Mmu;  // of the Tolerance text
  // The chosen ion types with their masses, in the table's order (a
  // request's ion types).
  std::vector<ResolvedIonType> ions;
  // The same for a batch: every ion type of the table with its masses (for
  // lines that name their own) and the chosen ones.
  MassSearchIons batch;
  std::vector<IonType> types;          // the chosen ion types as the table has them
  std::vector<IonAtoms> atoms;         // their atoms added and taken away, by ion type
  std::vector<ElementRecord> records;  // the element table their masses came from
};

// The ion types a list names (names of the ion table separated by commas,
// "positive" or "negative"; SelectIonTypes) from the tables of files, their
// masses matched to the slots, and the unit. Without a list (nothing, not an
// empty text) the ion as typed, and no table is read. The unit is set
// whatever happens; an error text, for people, when the ion table cannot be
// read, the list names what it lacks (ending " in " the table's file) or a
// chosen ion type has an atom without a mass.
std::optional<std::string> MakeIonSetup(const std::optional<std::string>& list, ToleranceUnit unit,
                                        const IonTableFiles& files, const ElementSlotTable& slots,
                                        IonSetup& out);

// The request of one search: the field texts read as "Calculate" reads them
// (ReadSearchTexts) in the set-up's unit, with its ion types.
SearchRequest SearchRequestOf(const StoredSearchSettings& texts, const ElementSlotTable& table,
                              const IonSetup& setup);

}  // namespace quorva
