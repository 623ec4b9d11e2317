/*
 * Makes a search's fragment spectrum ready and judges single hits by it. PrepareHitFragments runs
 * once per search and fixes the charge, the element bounds and the precursor window; AnnotateHit
 * and ScoreHit then take its result, one hit at a time. Peaks are explained with the ion's
 * composition, while the rules and the prior are set from the hit itself.
 */
#include "app/hit_fragments.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "chem/composition.h"

namespace quorva {

std::optional<int> FragmentCharge(const SearchParameters& params, const IonHitInfo* ion) {
  if (ion) {
    if (ion->type.charge == 0) return std::nullopt;
    return ion->type.charge;
  }
  const double charge = params.charge;
  // A NaN fails the comparison with its truncated value and an infinity the range check, so the
  // cast below sees only whole numbers from -1000 to 1000.
  if (charge == 0.0 || charge != std::trunc(charge) || std::abs(charge) > 1000.0) {
    return std::nullopt;
  }
  return static_cast<int>(charge);
}

std::optional<PreparedFragments> PrepareHitFragments(const HitFragments& fragments,
                                                     const ElementSlotTable& slots,
                                                     const SearchParameters& params,
                                                     const IonHitInfo* ion) {
  const std::optional<int> charge = FragmentCharge(params, ion);
  if (!charge) return std::nullopt;
  std::array<int32_t, kSlotCount> most{};
  for (int i = 0; i < kSlotCount; ++i) {
    most[static_cast<size_t>(i)] = std::max(0, slots[i].maxCount);
  }
  const Composition bound =
      PrecursorIonOf(CompositionOfCounts(most, slots, VisitedSlotCount(params)), ion);
  // An ion type's search measures m/z; a search at a charge the ion's mass.
  const double z = std::abs(*charge);
  const double precursorMz = ion ? params.measuredMass : params.measuredMass / z;
  const double t = params.toleranceMmu;
  // A tolerance of 5 at m/z 800 and charge 2 is 0.005 u read as mmu and 0.008 u read as ppm of
  // 1600; the larger, divided by the charge, gives a half width of 0.004 in m/z.
  const double half = std::max(t / kMmuPerU, t * 1e-6 * precursorMz * z) / z;
  return PreparedFragments(fragments.peaks, bound, precursorMz - half, precursorMz + half, *charge,
                           fragments.settings);
}

Composition PrecursorIonOf(const Composition& hit, const IonHitInfo* ion) {
  return ion ? IonComposition(hit, ion->type.molecules, ion->atoms) : hit;
}

namespace {

// Shared by AnnotateHit and ScoreHit, so that both give a hit the same rules term and prior.
void SetPriors(MsmsScore& score, const Composition& hit, const std::vector<RuleCheck>& rules) {
  score.rules = RulesTerm(rules);
  score.prior = MoleculePrior(hit);
}

}  // namespace

FragmentAnnotation AnnotateHit(const PreparedFragments& prepared, const Composition& hit,
                               const IonHitInfo* ion, const std::vector<RuleCheck>& rules) {
  FragmentAnnotation a =
      prepared.Annotate(PrecursorIonOf(hit, ion), PreparedFragments::Detail::Best);
  SetPriors(a.score, hit, rules);
  return a;
}

MsmsScore ScoreHit(const PreparedFragments& prepared, const Composition& hit, const IonHitInfo* ion,
                   const std::vector<RuleCheck>& rules) {
  MsmsScore s = prepared.Score(PrecursorIonOf(hit, ion));
  SetPriors(s, hit, rules);
  return s;
}

}  // namespace quorva
