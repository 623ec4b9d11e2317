#include "engine/search_plan.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quorva::detail {

bool SearchPlan::Prepare(int forcedSplit) {
  if (!std::isfinite(lower) || !std::isfinite(upper)) return false;
  double magnitude = 0.0;  // bounds every partial sum of the literal summation
  for (int i = 0; i < visited; ++i) {
    if (min[i] == 0 && max[i] == 0) continue;  // count 0 is never added
    if (!std::isfinite(mass[i]) || mass[i] < 0.0) return false;
    magnitude += std::max(std::fabs(static_cast<double>(min[i]) * mass[i]),
                          std::fabs(static_cast<double>(max[i]) * mass[i]));
  }
  if (!(magnitude < 1e300)) return false;
  // Sums of at most fifteen terms of this magnitude are off by less than
  // 16 x 2^-53 relative each way; the margin is far wider, yet so narrow
  // that hardly any combination falls inside it.
  margin = (magnitude + std::fabs(upper) + std::fabs(lower) +
            (std::isfinite(electrons) ? std::fabs(electrons) : 0.0)) *
               0x1p-44 +
           0x1p-1000;

  for (int d = kLastSlot; d >= 0; --d) {
    lightestRest[d] = SumWith(lightestRest[d + 1], d, min[d]);
    heaviestRest[d] = SumWith(heaviestRest[d + 1], d, max[d]);
  }
  rowsBelow[kLastSlot] = 1;
  allBelow[kLastSlot] = 1;
  for (int d = kLastSlot - 1; d >= 0; --d) {
    rowsBelow[d] = d + 1 == kLastSlot ? 1 : SatMul(rowsBelow[d + 1], size[d + 1]);
    allBelow[d] = SatMul(allBelow[d + 1], size[d + 1]);
  }
  if (std::isfinite(electrons)) ChooseSplit(forcedSplit);
  return true;
}

void SearchPlan::ChooseSplit(int forcedSplit) {
  // Of an outer slot's values, only those whose subtree may reach the
  // window are walked; the others are counted as runs.
  double reaching[kSlotCount];
  for (int i = 0; i < kSlotCount; ++i) {
    const double spread = heaviestRest[i + 1] - lightestRest[i + 1] + (upper - lower);
    const double values = mass[i] > 0.0 ? spread / mass[i] + 2.0 : 1e300;
    reaching[i] = std::min(static_cast<double>(size[i]), std::max(values, 1.0));
  }
  split = kSlotCount;
  cost = 1.0;
  for (int i = 0; i < kLastSlot; ++i) cost *= reaching[i];
  // No walk costs more than the literal loops' steps.
  double literal = 0.0, prefixes = 1.0;
  for (int i = 0; i < kSlotCount; ++i) literal += prefixes *= static_cast<double>(size[i]);
  if (forcedSplit == kSlotCount) return;
  int64_t inner = 1;
  double bestCost = std::numeric_limits<double>::infinity();
  for (int k = kLastSlot; k >= 0; --k) {
    inner = SatMul(inner, size[k]);
    if (inner > kMaxInnerCombinations) break;
    double outer = 1.0;
    for (int i = 0; i < k; ++i) outer *= reaching[i];
    // Measured: a table entry costs about three outer prefixes.
    const double kCost = 3.0 * static_cast<double>(inner) + outer;
    if (kCost <= bestCost) {
      bestCost = kCost;
      split = k;
      cost = kCost;
    }
    if (k == forcedSplit) {
      split = k;
      cost = kCost;
      break;
    }
  }
  cost = std::min(cost, literal);
}

}  // namespace quorva::detail
