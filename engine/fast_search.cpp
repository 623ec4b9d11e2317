#include "engine/search_internal.h"

namespace quorva::detail {

SearchOutcome EnumerateFast(ElementSlotTable& table, const SearchParameters& params,
                            const MassWindow& window, SearchObserver& observer) {
  return EnumerateLiteral(table, params, window, observer);
}

}  // namespace quorva::detail
