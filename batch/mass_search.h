#pragma once
// One mass of a batch: the same exact search as the main window's "Calculate"
// with the batch's request, the line's tolerance and charge taking the place
// of the request's where the peak list gives them.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "batch/peak_list.h"
#include "engine/ion_search.h"
#include "engine/ion_types.h"
#include "engine/prepared_search.h"
#include "engine/report.h"
#include "engine/search_request.h"
#include "engine/slots.h"

namespace quorva {

// What a single search shows of one mass besides its rows.
struct MassCounts {
  std::string searchedText = "0";
  std::string hitsText = "0";
  int64_t hits = 0;
  int64_t computed = 0;
  bool stopped = false;  // ended early on the sink's ShouldStop: rows and counts are partial
  // With ion types: the counts of each ion type searched, in that order.
  struct IonCounts {
    size_t ion = 0;  // an index into MassSearchIons::types
    std::string searchedText = "0";
    std::string hitsText = "0";
    int64_t computed = 0;
  };
  std::vector<IonCounts> ions;
};

// What a single search shows for one mass, as texts.
struct MassResult : MassCounts {
  std::vector<ResultRow> rows;     // the hits in order, or the one "No matches" row
  std::vector<double> calcMasses;  // of the hits, in the rows' order (u)
  std::vector<int32_t> rowIons;    // with ion types: each row's, -1 for "No matches"
};

// The ion types of a batch (quorva-cli batch --ion). A line's ion column,
// where read, takes the place of the chosen ion types for that line.
struct MassSearchIons {
  std::vector<IonType> table;          // every ion type of the table
  std::vector<ResolvedIonType> types;  // the same with their masses
  std::vector<std::string> problems;   // why an ion type has none ("" if it has)
  std::vector<size_t> chosen;          // the settings' choice; empty: the ion as typed
};

// The ion types of a batch from an ion table: every ion type of the table
// with its masses (for the lines that name their own), and those the list
// names (SelectIonTypes). An error text for a name the table lacks (ending
// " in " tableName) or a chosen ion type without masses.
std::optional<std::string> ChooseBatchIons(const std::vector<IonType>& table, std::string_view list,
                                           const AtomMassLookup& atomMass,
                                           const ElementSlotTable& slots,
                                           const std::string& tableName, MassSearchIons& out);

// Takes a mass's rows as the search finds them, on the thread that runs it.
class MassRowSink {
 public:
  virtual ~MassRowSink() = default;
  // With ion types: the rows that follow are of this ion type (an index into
  // MassSearchIons::types), up to the next call; "No matches" comes after
  // the last ion type.
  virtual void IonTypeStarted(size_t ion) { (void)ion; }
  // A hit's texts (formula, RDB, calculated mass, deviation) and its
  // calculated mass (u). The row's strings are reused for the next hit.
  virtual void Hit(const ResultRow& row, double calcMass) = 0;
  // The one row of a mass without hits: "No matches" and three empty texts.
  virtual void NoMatches(const ResultRow& row) = 0;
  // Asked now and then (a few hundred times a second at the least); true
  // ends the search early.
  virtual bool ShouldStop() { return false; }
};

class MassSearch {
 public:
  // request: the search of every mass (its measured m/z is replaced by every
  // entry's, its own ion types are not read: a mass's come from ions); a
  // line's tolerance column is in mmu whatever the request's unit. Each mass
  // is searched on one core.
  explicit MassSearch(SearchRequest request, MassSearchIons ions = {});

  const SearchRequest& Request() const { return request_; }
  const MassSearchIons& Ions() const { return ions_; }
  // The ion types an entry is searched with (indexes into Ions().types, in
  // the table's order; empty for the ion as typed), or why its ion column
  // cannot be read.
  std::optional<std::string> IonTypesOf(const PeakEntry& entry, std::vector<size_t>& out) const;

  // With a tolerance in ppm (and no tolerance column of the entry's own):
  // why the entry's windows are wider than the search can count
  // (WindowBeyondCounts), which would empty its search; nothing otherwise.
  std::optional<std::string> PpmWindowBeyondCounts(const PeakEntry& entry) const;

  // What a single search of the entry would use.
  SearchParameters ParametersFor(const PeakEntry& entry) const;

  // Searches one mass on the calling thread alone (a batch's jobs are the
  // cores it uses); safe to call from several threads at once. Without
  // exactCounts, searchedText stays "0" and computed is -1 (the hits are the same).
  MassResult Run(const PeakEntry& entry, bool exactCounts = true) const;
  // The same, the rows handed to sink as they are found, so that memory
  // does not grow with their number.
  MassCounts Run(const PeakEntry& entry, bool exactCounts, MassRowSink& sink) const;

  // The request of an entry searched with these ion types (indexes into
  // Ions().types; none: the ion as typed).
  SearchRequest RequestFor(const PeakEntry& entry, const std::vector<size_t>& types) const;

 private:

  SearchRequest request_;
  SearchParameters params_;  // the request's, its tolerance as given (in its unit)
  MassSearchIons ions_;
  // What the masses share, built once: the slots with their ranges as
  // "Calculate" sets them, and the tables of the inner slots.
  std::unique_ptr<PreparedSearch> prepared_;
};

}  // namespace quorva
