#include "chem/isotope_pattern.h"

#include <algorithm>
#include <cmath>

#include "isoSpec++.h"

namespace quorva {

IsotopeTable::IsotopeTable(const std::vector<ElementRecord>& records) {
  std::unordered_map<std::string, IsotopeSet> natural;
  for (const ElementRecord& r : records) {
    if (r.symbol.empty()) continue;
    if (r.symbol[0] == '[') {
      // A bracketed isotope alone; the first record of a symbol wins.
      sets_.try_emplace(r.symbol, IsotopeSet{{r.exactMass}, {1.0}});
      if (r.symbol == "[2]H") sets_.try_emplace("D", IsotopeSet{{r.exactMass}, {1.0}});
    } else if (r.symbol == "D") {
      sets_.try_emplace("D", IsotopeSet{{r.exactMass}, {1.0}});
    }
    if (r.abundance > 0.0 && std::isfinite(r.abundance) && r.symbol != "D") {
      IsotopeSet& set = natural[ElementOfSymbol(r.symbol)];
      set.masses.push_back(r.exactMass);
      set.probabilities.push_back(r.abundance);
    }
  }
  for (auto& [element, set] : natural) {
    double sum = 0.0;
    for (const double p : set.probabilities) sum += p;
    for (double& p : set.probabilities) p /= sum;
    sets_[element] = std::move(set);
  }
}

const IsotopeSet* IsotopeTable::Find(std::string_view symbol) const {
  const auto it = sets_.find(std::string(symbol));
  return it == sets_.end() ? nullptr : &it->second;
}

double MassToCharge(double mass, double charge) {
  const double z = std::fabs(charge);
  return z >= 1.0 ? mass / z : mass;
}

std::vector<Centroid> CentroidPeaks(std::vector<Centroid> fine, double resolvingPower) {
  std::sort(fine.begin(), fine.end(),
            [](const Centroid& a, const Centroid& b) { return a.mz < b.mz; });
  std::vector<Centroid> out;
  double weighted = 0.0;
  double sum = 0.0;
  double last = 0.0;
  for (const Centroid& peak : fine) {
    if (sum > 0.0 && peak.mz - last >= peak.mz / resolvingPower) {
      out.push_back({weighted / sum, sum});
      weighted = sum = 0.0;
    }
    weighted += peak.mz * peak.intensity;
    sum += peak.intensity;
    last = peak.mz;
  }
  if (sum > 0.0) out.push_back({weighted / sum, sum});
  double top = 0.0;
  for (const Centroid& c : out) top = std::max(top, c.intensity);
  if (top <= 0.0) return {};
  for (Centroid& c : out) c.intensity = c.intensity / top * 100.0;
  std::erase_if(out, [](const Centroid& c) { return c.intensity < kCentroidFloor; });
  return out;
}

IsotopePattern ComputeIsotopePattern(const IsotopeTable& table, const Composition& composition,
                                     double charge, double resolvingPower, double electronMass) {
  IsotopePattern pattern;
  std::vector<int> isotopeNumbers;
  std::vector<int> atomCounts;
  std::vector<const double*> masses;
  std::vector<const double*> probabilities;
  for (const FormulaPart& part : composition) {
    if (part.count <= 0) continue;
    const IsotopeSet* set = table.Find(part.symbol);
    if (!set) {
      pattern.missing.push_back(part.symbol);
      continue;
    }
    isotopeNumbers.push_back(static_cast<int>(set->masses.size()));
    atomCounts.push_back(part.count);
    masses.push_back(set->masses.data());
    probabilities.push_back(set->probabilities.data());
  }
  if (!pattern.missing.empty() || atomCounts.empty() || !(resolvingPower > 0.0)) return pattern;

  IsoSpec::Iso iso(static_cast<int>(atomCounts.size()), isotopeNumbers.data(), atomCounts.data(),
                   masses.data(), probabilities.data());
  IsoSpec::IsoThresholdGenerator generator(std::move(iso), kFineStructureThreshold, false);
  const double electrons = electronMass * charge;
  std::vector<Centroid> fine;
  while (generator.advanceToNextConfiguration()) {
    fine.push_back({MassToCharge(generator.mass() - electrons, charge), generator.prob()});
  }
  pattern.centroids = CentroidPeaks(std::move(fine), resolvingPower);
  return pattern;
}

}  // namespace quorva
