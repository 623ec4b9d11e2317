/*
 * Resolves a list of ion types against the ion table and the element masses, then copies the
 * chosen ones into parallel vectors for a single search. A request later takes its unit and ions
 * from that set-up.
 */
#include "batch/ion_setup.h"

#include <utility>

namespace quorva {

std::optional<std::string> MakeIonSetup(const std::optional<std::string>& list, ToleranceUnit unit,
                                        const IonTableFiles& files, const ElementSlotTable& slots,
                                        IonSetup& out) {
  out = {};
  // Set ahead of every return, so the unit holds even without a list or after an error.
  out.unit = unit;
  if (!list) return std::nullopt;
  const ProgramIonTable table = LoadIonTable(files.ionFolder);
  if (auto problem = table.Problem()) return problem;
  out.records = ReadElementFileRecords(files.elementFile);
  if (auto error = ChooseBatchIons(table.table.types, *list, AtomMassesOf(out.records), slots,
                                   table.path.string(), out.batch)) {
    return error;
  }
  // Each ion type is resolved alone, so the chosen ones are those of the batch.
  for (const size_t i : out.batch.chosen) {
    out.types.push_back(out.batch.table[i]);
    out.ions.push_back(out.batch.types[i]);
    out.atoms.push_back(IonAtomsOf(out.batch.table[i], out.records));
  }
  return std::nullopt;
}

SearchRequest SearchRequestOf(const StoredSearchSettings& texts, const ElementSlotTable& table,
                              const IonSetup& setup) {
  SearchRequest request = ReadSearchTexts(texts, table, setup.unit);
  request.ions = setup.ions;
  return request;
}

}  // namespace quorva
