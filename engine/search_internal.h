#pragma once
// Shared by the two enumeration strategies of the composition search.

#include "engine/search.h"

namespace quorva::detail {

// The enumeration proper: called after the window is known and the ranges are
// capped. Reports CandidateInWindow and HitFound; returns hits and the number
// of combinations whose mass the literal enumeration computes.
SearchOutcome EnumerateLiteral(ElementSlotTable& table, const SearchParameters& params,
                               const MassWindow& window, SearchObserver& observer);
SearchOutcome EnumerateFast(ElementSlotTable& table, const SearchParameters& params,
                            const MassWindow& window, SearchObserver& observer);

// The hit for the counts now in the table, whose mass and RDB are known.
CompositionHit MakeHit(const ElementSlotTable& table, const SearchParameters& params, double mass,
                       float rdb);

}  // namespace quorva::detail
