#pragma once
// One mass of a batch: the same exact search as the main window's "Calculate"
// with the batch's settings, the line's tolerance and charge taking the place
// of the settings' where the peak list gives them.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "batch/peak_list.h"
#include "engine/prepared_search.h"
#include "engine/report.h"
#include "engine/slots.h"
#include "engine/stored_settings.h"

namespace quorva {

// What a single search shows of one mass besides its rows.
struct MassCounts {
  std::string searchedText = "0";
  std::string hitsText = "0";
  int64_t hits = 0;
  int64_t computed = 0;
  bool stopped = false;  // ended early on the sink's ShouldStop: rows and counts are partial
};

// What a single search shows for one mass, as texts.
struct MassResult : MassCounts {
  std::vector<ResultRow> rows;     // the hits in order, or the one "No matches" row
  std::vector<double> calcMasses;  // of the hits, in the rows' order (u)
};

// Takes a mass's rows as the search finds them, on the thread that runs it.
class MassRowSink {
 public:
  virtual ~MassRowSink() = default;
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
  // texts: the 32 search texts as the main window holds them (the mass among
  // them is replaced by every entry's); table: the slots' elements.
  MassSearch(const StoredSearchSettings& texts, const ElementSlotTable& table);

  // What a single search of the entry would use.
  SearchParameters ParametersFor(const PeakEntry& entry) const;

  // Searches one mass; safe to call from several threads at once. Without
  // exactCounts, searchedText stays "0" and computed is -1 (the hits are the same).
  MassResult Run(const PeakEntry& entry, bool exactCounts = true) const;
  // The same, the rows handed to sink as they are found, so that memory
  // does not grow with their number.
  MassCounts Run(const PeakEntry& entry, bool exactCounts, MassRowSink& sink) const;

 private:
  SearchParameters params_;
  // What the masses share, built once: the slots with their ranges as
  // "Calculate" sets them, and the tables of the inner slots.
  std::unique_ptr<PreparedSearch> prepared_;
};

}  // namespace quorva
