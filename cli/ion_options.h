#pragma once
// quorva-cli's ion types and ppm tolerance (--ion, --ppm), shared by the
// single search and the batch: reading the options, finding the program's
// ion and element tables, and the members a row's JSON object gets.
// Without these options nothing here runs and the output is as it always was.

#include <optional>
#include <string>

#include "batch/ion_setup.h"
#include "batch/mass_search.h"
#include "chem/composition.h"
#include "elements/element_file.h"
#include "cli/csv_writer.h"
#include "cli/explain.h"
#include "cli/json_writer.h"
#include "engine/search_session.h"
#include "engine/slots.h"
#include "engine/stored_settings.h"

namespace quorva {

struct IonOptions {
  std::optional<std::string> ions;  // --ion LIST
  std::optional<std::string> ppm;   // --ppm X, as written
  bool Any() const { return ions || ppm; }
};

// Takes --ion or --ppm (name as written, value if it has one); false when
// the name is neither. On a bad value sets error.
bool TakeIonOption(const std::string& name, const std::optional<std::string>& value,
                   IonOptions& options, std::string& error);
bool IonOptionTakesValue(const std::string& name);

// Why --ppm X cannot be searched: why (PpmWindowBeyondCounts) said for
// the option.
std::string PpmTooWide(const std::string& ppm, const std::string& why);

// What the options ask of a search (MakeIonSetup over the program's ion table
// and element table): the tolerance's unit, the ion types and, for --explain,
// each ion type's atoms. With --ppm, its text becomes the Tolerance text (the
// text the reports echo). An error text when a table cannot be read, the list
// names what the table lacks or --ppm is too wide for the search.
std::optional<std::string> ApplyIonOptions(const IonOptions& options, const ElementSlotTable& slots,
                                           StoredSearchSettings& texts, IonSetup& out);

// The same for quorva-cli batch and spectra: also every ion type of the
// table, for the lines' ion columns, and the list's choice (out.batch).
std::optional<std::string> ApplyBatchIonOptions(const IonOptions& options,
                                                const ElementSlotTable& slots,
                                                StoredSearchSettings& texts, IonSetup& out);

// The records of the program's element table (as the ion types' atoms take
// them: the working directory's elements.txt, else the one beside the
// program, else the installation's); empty when none can be read.
std::vector<ElementRecord> ProgramElementRecords();

// The batch's CSV header, with an ion column after the measured mass (--ion)
// and a deviation in ppm last (--ppm).
std::string BatchCsvHeader(const IonOptions& options);

// The batch's rows with these columns, written as a mass's rows stream.
class BatchRowExtras {
 public:
  explicit BatchRowExtras(const MassSearch& search);
  // A row's CSV fields after the id and mass: the ion type's name, the four
  // cells, the deviation in ppm (empty for "No matches", calcMass nothing).
  void WriteCsvRow(CsvLine& line, const ResultRow& row, const PeakEntry& entry, size_t ion,
                   std::optional<double> calcMass) const;
  // A row's JSON array: the four cells and {"ion": name, "deviation_ppm": x},
  // null for "No matches".
  void WriteJsonRow(JsonWriter& json, const ResultRow& row, const PeakEntry& entry, size_t ion,
                    std::optional<double> calcMass) const;
  // "ions": [{"ion": ..., "searched": ..., "hits": ..., "computed": N}, ...]
  // with ion types, nothing without.
  void WriteIonCounts(JsonWriter& json, const MassCounts& counts) const;

 private:
  const std::string& IonName(size_t ion) const;
  std::string Ppm(const PeakEntry& entry, double calcMass) const;

  const MassSearch& search_;
  ReportColumns columns_;
};

// A hit's --explain object: an ion type's hit as the ion it stands for (see
// RowExplainer::ExplainIon), any other as RowExplainer::Explain has it.
ExplainedRow ExplainHit(const RowExplainer& explainer, const SearchSession& session,
                        const IonSetup& setup, const HitRecord& hit);

// The members of a row's object for a hit: "ion": name (with ion types) and
// "deviation_ppm": (measured - calculated) / measured x 1e6 (with --ppm).
void WriteIonRowMembers(JsonWriter& json, const SearchSession& session, const HitRecord& hit);

// The per-ion-type counts, "ions": [{"ion": ..., "searched": ..., "hits":
// ..., "computed": N}, ...], after a search with ion types; nothing otherwise.
void WriteIonCounts(JsonWriter& json, const SearchSession& session);

}  // namespace quorva
