#pragma once
// A listed hit's fragment spectrum (MS/MS), as the isotope window's MS/MS
// pane and Rank read it: the fragment peaks made ready once for the hits of
// one search, then each hit's annotation or score, with the molecule's rules
// and prior set as quorva-cli --msms sets them, so that the window, Rank and
// the command line give the same numbers for the same hit.

#include <optional>
#include <vector>

#include "chem/fragment_annotation.h"
#include "chem/hit_facts.h"
#include "chem/ion_hit.h"
#include "engine/slots.h"

namespace quorva {

// A fragment spectrum and the MS/MS settings it is read with.
struct HitFragments {
  std::vector<Centroid> peaks;
  MsmsSettings settings;
};

// The precursor's charge of a search's hits: the ion type's, or the search's
// charge for a hit listed as the ion itself. Nothing for a neutral search or
// a charge that is not a whole number: such a hit has no fragment spectrum.
std::optional<int> FragmentCharge(const SearchParameters& params, const IonHitInfo* ion);

// The fragments made ready for the hits of one search of these slots and
// parameters, each hit as the ion of `ion` (k x M with its atoms) or, without
// one, as listed: the subformula searches bounded by the slots' largest counts
// (as that ion), the precursor m/z within the search's tolerance of the
// measured one (as mmu or as ppm, the larger of the two readings, as the
// command line takes it). Nothing where FragmentCharge gives nothing.
std::optional<PreparedFragments> PrepareHitFragments(const HitFragments& fragments,
                                                     const ElementSlotTable& slots,
                                                     const SearchParameters& params,
                                                     const IonHitInfo* ion);

// The precursor ion of a hit: k x M with the ion type's atoms, or the hit as
// listed.
Composition PrecursorIonOf(const Composition& hit, const IonHitInfo* ion);

// One hit's annotation (the best explanation of each peak) and its score
// alone. rules: the rule checks of the hit's facts (hit_evidence.h: judged on
// the molecule M); the prior is M's, or the hit's as listed without an ion
// type.
FragmentAnnotation AnnotateHit(const PreparedFragments& prepared, const Composition& hit,
                               const IonHitInfo* ion, const std::vector<RuleCheck>& rules);
MsmsScore ScoreHit(const PreparedFragments& prepared, const Composition& hit, const IonHitInfo* ion,
                   const std::vector<RuleCheck>& rules);

}  // namespace quorva
