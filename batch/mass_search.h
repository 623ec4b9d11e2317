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

// What a single search shows for one mass, as texts.
struct MassResult {
  std::vector<ResultRow> rows;     // the hits in order, or the one "No matches" row
  std::vector<double> calcMasses;  // of the hits, in the rows' order (u)
  std::string searchedText = "0";
  std::string hitsText = "0";
  int64_t hits = 0;
  int64_t computed = 0;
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

 private:
  SearchParameters params_;
  // What the masses share, built once: the slots with their ranges as
  // "Calculate" sets them, and the tables of the inner slots.
  std::unique_ptr<PreparedSearch> prepared_;
};

}  // namespace quorva
