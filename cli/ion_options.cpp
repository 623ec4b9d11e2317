/*
 * Turns --ion and --ppm into a search setup and adds their columns to the results. The options are
 * first kept as text, then an Apply function puts the tolerance into the stored settings and has
 * MakeIonSetup resolve the ion types against the program's tables. After the search, the single
 * search writes its members from a SearchSession, while the batch goes through BatchRowExtras.
 * Both share one form for the counts of an ion type.
 */
#include "cli/ion_options.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <utility>
#include <vector>

#include "cli/cli_common.h"
#include "elements/ion_loader.h"
#include "engine/ion_report.h"
#include "engine/search_request.h"
#include "engine/textconv.h"

namespace quorva {

bool IonOptionTakesValue(const std::string& name) {
  return name == "--ion" || name == "--ppm";
}

bool TakeIonOption(const std::string& name, const std::optional<std::string>& value,
                   IonOptions& options, std::string& error) {
  // False means only that the name belongs to someone else. A bad value still returns true, so the
  // caller has to look at error as well.
  if (!IonOptionTakesValue(name)) return false;
  const std::string text = value.value_or("");
  if (name == "--ion") {
    if (text.empty()) {
      error = "--ion needs a list of ion types, e.g. --ion [M+H]+,[M+Na]+ or --ion positive";
    } else {
      options.ions = text;
    }
    return true;
  }
  const std::optional<double> ppm = ParseDecimal(text);
  // Zero is accepted, a negative or unreadable number is not. A missing value arrives here as an
  // empty text.
  if (!ppm || *ppm < 0) {
    error = "--ppm '" + text + "' is not a tolerance in ppm (write e.g. --ppm 5)";
  } else {
    options.ppm = text;
  }
  return true;
}

namespace {

std::filesystem::path ProgramFolder() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // A link that cannot be read gives an empty folder instead of an exception.
  return ec ? std::filesystem::path() : exe.parent_path();
}

IonTableFiles ProgramTableFiles() {
  return ProgramIonTableFiles(ProgramFolder());
}

}  // namespace

std::string PpmTooWide(const std::string& ppm, const std::string& why) {
  return "--ppm '" + ppm + "' is too wide: " + why + " (write e.g. --ppm 5)";
}

namespace {

// Without --ppm both the unit and the Tolerance text stay as the caller set them.
void ApplyPpm(const IonOptions& options, StoredSearchSettings& texts, ToleranceUnit& unit) {
  if (!options.ppm) return;
  unit = ToleranceUnit::Ppm;
  texts[CompKeyIndexOf(CompField::Tolerance)] = *options.ppm;
}

}  // namespace

std::vector<ElementRecord> ProgramElementRecords() {
  return ReadElementFileRecords(ProgramTableFiles().elementFile);
}

std::optional<std::string> ApplyIonOptions(const IonOptions& options, const ElementSlotTable& slots,
                                           StoredSearchSettings& texts, IonSetup& setup) {
  ToleranceUnit unit = ToleranceUnit::Mmu;
  // Has to come first: MakeIonSetup takes the unit, and the window check below builds its request
  // from the changed texts.
  ApplyPpm(options, texts, unit);
  if (auto error = MakeIonSetup(options.ions, unit, ProgramTableFiles(), slots, setup)) {
    return "--ion: " + *error;
  }
  if (options.ppm) {
    if (auto why = PpmWindowBeyondCounts(SearchRequestOf(texts, slots, setup))) {
      return PpmTooWide(*options.ppm, *why);
    }
  }
  return std::nullopt;
}

// Does not check how wide the ppm window is, so success here says nothing about that, unlike
// ApplyIonOptions.
std::optional<std::string> ApplyBatchIonOptions(const IonOptions& options,
                                                const ElementSlotTable& slots,
                                                StoredSearchSettings& texts, IonSetup& out) {
  ToleranceUnit unit = ToleranceUnit::Mmu;
  ApplyPpm(options, texts, unit);
  if (auto error = MakeIonSetup(options.ions, unit, ProgramTableFiles(), slots, out)) {
    return "--ion: " + *error;
  }
  return std::nullopt;
}

ExplainedRow ExplainHit(const RowExplainer& explainer, const SearchSession& session,
                        const IonSetup& setup, const HitRecord& hit) {
  const auto i = static_cast<size_t>(hit.ion);
  // The ion's index is used on two lists, the setup's atoms and the request's ions, so it must lie
  // within both. A negative index marks a hit to be explained from its counts alone.
  if (hit.ion < 0 || i >= setup.atoms.size() || i >= session.Request().ions.size()) {
    return explainer.Explain(hit.counts);
  }
  const Composition molecule =
      CompositionOfCounts(hit.counts, session.Table(), VisitedSlotCount(session.Parameters()));
  // With no atoms left for the molecule there is nothing to build an ion from, so the plain
  // explanation is used.
  if (molecule.empty()) return explainer.Explain(hit.counts);
  return explainer.ExplainIon(molecule, session.Request().ions[i], setup.atoms[i]);
}

// Writes keys only, so the caller must have an object open.
void WriteIonRowMembers(JsonWriter& json, const SearchSession& session, const HitRecord& hit) {
  const ReportColumns columns = session.Columns();
  if (columns.ion) json.Key("ion").String(session.IonName(hit));
  if (columns.ppm) json.Key("deviation_ppm").Number(session.PpmText(hit));
}

namespace {

// One ion type's counts as the JSON of the single search and the batch write them.
void WriteIonCountsOf(JsonWriter& json, const std::string& name, const std::string& searchedText,
                      const std::string& hitsText, int64_t computed) {
  json.BeginObject()
      .Key("ion").String(name)
      .Key("searched").String(searchedText)
      .Key("hits").String(hitsText)
      .Key("computed").Int(computed)
      .EndObject();
}

}  // namespace

void WriteIonCounts(JsonWriter& json, const SearchSession& session) {
  if (session.Request().ions.empty()) return;
  json.Key("ions").BeginArray();
  const std::vector<IonTypeCounts>& counts = session.IonCounts();
  for (size_t i = 0; i < counts.size(); ++i) {
    // Counts and ion types are matched by position, so the session has to keep both in the same
    // order. A count of searched formulas that is not set is written as "0".
    WriteIonCountsOf(json, session.Request().ions[i].name,
                     counts[i].searched ? FormatInt(*counts[i].searched) : "0",
                     FormatInt(counts[i].hits), counts[i].computed);
  }
  json.EndArray();
}

}  // namespace quorva

namespace quorva {

// The columns must line up with WriteCsvRow, which does not write the id and the mass itself. With
// both options there are eight columns, with neither there are six.
std::string BatchCsvHeader(const IonOptions& options) {
  std::string header;
  CsvLine line(header);
  line.Raw("Id").Raw("Measured Mass");
  if (options.ions) line.Raw("Ion");
  line.Raw("Formula").Raw("RDB").Raw("Calculated Mass").Raw("Deviation (mmu)");
  if (options.ppm) line.Raw("Deviation (ppm)");
  line.End();
  return header;
}

// The search is kept by reference and must outlive this object. The columns are fixed here, once
// for all rows.
BatchRowExtras::BatchRowExtras(const MassSearch& search)
    : search_(search),
      columns_{!search.Ions().chosen.empty(),
               search.Request().toleranceUnit == ToleranceUnit::Ppm} {}

const std::string& BatchRowExtras::IonName(size_t ion) const {
  // The index counts within the whole ion table, not within the list chosen by --ion.
  return search_.Ions().table[ion].name;
}

std::string BatchRowExtras::Ppm(const PeakEntry& entry, double calcMass) const {
  return FormatFixed(DeviationPpm(entry.mass, calcMass), 3);
}

void BatchRowExtras::WriteCsvRow(CsvLine& line, const ResultRow& row, const PeakEntry& entry,
                                 size_t ion, std::optional<double> calcMass) const {
  if (columns_.ion) {
    if (calcMass) {
      line.Field(IonName(ion));
    } else {
      // A row without a hit still fills its place, or its cells would slide one column to the left
      // under the header.
      line.Empty();
    }
  }
  line.Fields(row);
  if (columns_.ppm) line.Raw(calcMass ? Ppm(entry, *calcMass) : std::string());
}

void BatchRowExtras::WriteJsonRow(JsonWriter& json, const ResultRow& row, const PeakEntry& entry,
                                  size_t ion, std::optional<double> calcMass) const {
  json.BeginArray();
  for (const std::string& cell : row) json.String(cell);
  // The element after the cells is present in every row: null without a hit, and an empty object
  // for a hit when neither column is on.
  if (!calcMass) {
    json.Null();
  } else {
    json.BeginObject();
    if (columns_.ion) json.Key("ion").String(IonName(ion));
    if (columns_.ppm) json.Key("deviation_ppm").Number(Ppm(entry, *calcMass));
    json.EndObject();
  }
  json.EndArray();
}

void BatchRowExtras::WriteIonCounts(JsonWriter& json, const MassCounts& counts) const {
  if (!columns_.ion) return;
  json.Key("ions").BeginArray();
  for (const MassCounts::IonCounts& c : counts.ions) {
    WriteIonCountsOf(json, IonName(c.ion), c.searchedText, c.hitsText, c.computed);
  }
  json.EndArray();
}

}  // namespace quorva
