/*
 * Builds the evidence for one composition, and offers helpers for an ion's mass and for short rule
 * texts. The facts come first, because the mass score reads their ppm and the odd-electron prior
 * their parity. The isotope pattern follows, since a score against a measured pattern needs its
 * centroids.
 */
#include "chem/hit_evidence.h"

namespace quorva {

HitEvidence ExplainComposition(Composition composition, double calcMass, const HitContext& context,
                               const PreparedPattern* measured) {
  HitEvidence evidence;
  evidence.read = true;
  evidence.composition = std::move(composition);
  evidence.facts = ComputeHitFacts(evidence.composition, calcMass, context.params.measuredMass,
                                   context.params.charge);
  static const IsotopeTable kNoIsotopes;
  if (context.isotopePattern) {
    evidence.pattern = ComputeIsotopePattern(context.isotopes ? *context.isotopes : kNoIsotopes,
                                             evidence.composition, context.params.charge,
                                             context.resolvingPower, context.params.electronMass,
                                             context.fineStructureThreshold);
  } else {
    evidence.pattern.note = "not computed";
  }
  // A measured pattern without calculated centroids leaves the score unset. The mass part stands
  // in only when the measured pattern is null or empty.
  if (measured && !measured->Empty()) {
    if (!evidence.pattern.centroids.empty()) {
      evidence.score = measured->Score(evidence.pattern.centroids);
    }
  } else {
    evidence.score = MassOnlyScore(evidence.facts.ppm, context.score);
  }
  // An unset parity does not equal Odd, so a charge that is not whole leaves the prior as it was.
  if (evidence.score && context.score.evenElectron && evidence.facts.parity == ElectronParity::Odd) {
    evidence.score->prior = kOddElectronPrior;
  }
  return evidence;
}

double CompositionMass(const Composition& composition, const SearchParameters& params) {
  double sum = 0.0;
  for (const FormulaPart& p : composition) sum += static_cast<double>(p.count) * p.exactMass;
  // The charge keeps its sign: +1 takes one electron mass off, -1 adds one.
  return sum - params.electronMass * params.charge;
}

RuleSummary SummariseRules(const std::vector<RuleCheck>& rules) {
  RuleSummary summary;
  // The first failure turns "pass" into "fail", and later passes leave it so: pass, fail, fail for
  // SENIOR 1 to 3 gives "fail 2, 3".
  const auto add = [](std::string& text, const RuleCheck& rule, std::string_view name) {
    if (text.empty() || text == "pass") text = rule.pass ? "pass" : "fail";
    if (!rule.pass) text += std::string(text == "fail" ? " " : ", ") + std::string(name);
  };
  for (const RuleCheck& rule : rules) {
    if (rule.name == "nitrogen rule") {
      summary.nitrogen = rule.pass ? "pass" : "fail";
    } else if (rule.name.rfind("SENIOR ", 0) == 0) {
      add(summary.senior, rule, rule.name.substr(7));
    } else {
      add(summary.ratios, rule, rule.name);
    }
  }
  for (std::string* text : {&summary.nitrogen, &summary.senior, &summary.ratios}) {
    if (text->empty()) *text = "-";
  }
  return summary;
}

}  // namespace quorva
