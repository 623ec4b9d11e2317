#pragma once
// Everything the program says about one hit at once: its facts, its isotope
// pattern and, given a measured pattern, the score. The window, the command
// line and the ranking of a whole list share it.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chem/hit_facts.h"
#include "chem/isotope_pattern.h"
#include "chem/pattern_score.h"
#include "engine/slots.h"

namespace quorva {

// What a hit is read against: the slots and parameters of its search, the
// element table's isotopes and the resolving power.
struct HitContext {
  const ElementSlotTable* slotTable = nullptr;
  const IsotopeTable* isotopes = nullptr;
  SearchParameters params;
  double resolvingPower = kDefaultResolvingPower;
  double fineStructureThreshold = kFineStructureThreshold;  // see ComputeIsotopePattern
  ScoreSettings score;
  // false: no isotope pattern is computed (its note says so); for lists
  // ranked without a measured pattern, where it is the larger part of the work.
  bool isotopePattern = true;
};

struct HitEvidence {
  bool read = false;  // false: the formula is not one of the slots'; nothing else is set
  Composition composition;
  HitFacts facts;
  IsotopePattern pattern;
  // Against a measured pattern when there is one and the hit has a pattern;
  // the mass part alone when no measured pattern was given.
  std::optional<PatternScore> score;
};

// The evidence for a hit's composition and calculated mass (as listed).
HitEvidence ExplainComposition(Composition composition, double calcMass, const HitContext& context,
                               const PreparedPattern* measured = nullptr);

// The ion mass of a composition as the search computes it (slot masses less
// one electron mass a unit of charge).
double CompositionMass(const Composition& composition, const SearchParameters& params);

// Short summaries of the rule checks for a list: "pass", or "fail" with the
// names of the failed checks; "-" when no check of the group applies.
struct RuleSummary {
  std::string nitrogen;
  std::string senior;
  std::string ratios;
};
RuleSummary SummariseRules(const std::vector<RuleCheck>& rules);

}  // namespace quorva
