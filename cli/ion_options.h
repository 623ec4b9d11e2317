#pragma once
// quorva-cli's ion types and ppm tolerance (--ion, --ppm), shared by the
// single search and the batch: reading the options, finding the program's
// ion and element tables, and the members a row's JSON object gets.
// Without these options nothing here runs and the output is as it always was.

#include <optional>
#include <string>

#include "chem/composition.h"
#include "cli/explain.h"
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

// What the options ask of a search.
struct IonSetup {
  SearchOptions search;  // the session's options
  // For --explain: each ion type's atoms added and taken away, with the
  // element table's masses and valences.
  std::vector<Composition> added;
  std::vector<Composition> removed;
};

// The ion types of the list from the program's ions.txt, with their masses
// from its elements.txt, matched to the slots; the tolerance's unit. With
// --ppm, its text becomes the Tolerance text. An error text when a table
// cannot be read or the list names what the table lacks.
std::optional<std::string> ApplyIonOptions(const IonOptions& options, const ElementSlotTable& slots,
                                           StoredSearchSettings& texts, IonSetup& out);

// A hit's --explain object: an ion type's hit as the ion it stands for (see
// RowExplainer::ExplainIon), any other as RowExplainer::Explain has it.
ExplainedRow ExplainHit(const RowExplainer& explainer, const SearchSession& session,
                        const IonSetup& setup, const HitRecord& hit, const std::string& formula);

// The members of a row's object for a hit: "ion": name (with ion types) and
// "deviation_ppm": (measured - calculated) / measured x 1e6 (with --ppm).
std::string IonRowMembers(const SearchSession& session, const HitRecord& hit);

// An object with the members put first ("null" becomes an object of them alone).
std::string WithMembers(const std::string& members, const std::string& object);

// The per-ion-type counts, `, "ions": [{"ion": ..., "searched": ..., "hits":
// ..., "computed": N}, ...]`, after a search with ion types; "" otherwise.
std::string IonCountsMembers(const SearchSession& session);

// The --help text of these options.
extern const char kIonUsage[];

}  // namespace quorva
