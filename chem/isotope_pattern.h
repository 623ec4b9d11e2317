#pragma once
// The isotope pattern of a formula: what a mass spectrometer of a given
// resolving power shows for the ion, peak by peak.
//
// Terms
//   isotopologue       one combination of isotopes of the formula's atoms
//                      (for C7H8NO2: 12C7 1H8 14N 16O2, 12C6 13C 1H8 14N 16O2, ...);
//                      its probability follows from the isotopes' abundances.
//   fine structure     every isotopologue with its exact mass and probability;
//                      here down to 1e-6 of the most likely one.
//   resolving power R  m / FWHM: two peaks closer than m/R cannot be told apart.
//   centroid           what a spectrum at resolving power R shows: each
//                      fine-structure peak is a Gaussian of FWHM m/R and height
//                      proportional to its probability; one centroid stands for
//                      each maximum of their summed profile, at the m/z of that
//                      apex, with the summed probability of the fine-structure
//                      peaks under it (those between the profile's minima on
//                      either side). Peaks a spectrum separates stay apart
//                      whatever weak peaks lie between them; a weak peak on the
//                      flank of a strong one, making no maximum of its own,
//                      merges into it. Intensities are relative to the highest
//                      centroid (100); centroids under 0.01 are dropped.
//   bounds             fine structure is computed up to kMaxFineStructurePeaks
//                      peaks (and not at all for an element whose isotopes would
//                      combine past that on their own); beyond it the pattern is
//                      made coarse, one centroid per nominal mass (their summed
//                      probability at their mean m/z), and says so in `note`.
//                      A formula of more than kMaxPatternAtoms atoms gets no
//                      pattern, with the reason in `note`.
//   charge             as the composition search counts it: the ion's mass is the
//                      atoms' masses less one electron mass (0.000549 u) per unit
//                      of charge, and m/z = mass / |charge| when |charge| >= 1
//                      (the mass itself otherwise).
//
// Isotope data come from the element table the program reads (elements.txt):
// the isotopes of an element are the table's records of that element, the
// plain symbol and its bracketed mass numbers ("Cl", "[37]Cl"), with their
// exact masses and abundances, renormalised to sum 1 (records of abundance 0,
// the radionuclides, take no part). A slot holding a single isotope ("[13]C",
// or "D" for hydrogen 2) counts as that pure isotope with the mass of its
// record. The shipped table cites its sources: NIST Atomic Weights and Isotopic
// Compositions (isotope masses from the 1995 Atomic Mass Evaluation, Audi and
// Wapstra; compositions from IUPAC 1997, Rosman and Taylor).
//
// The fine structure is computed with IsoSpec++ (Lacki, Startek, Valkenborg,
// Gambin, Anal. Chem. 89 (2017) 3272; Lacki et al., Anal. Chem. 92 (2020) 9472).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "chem/composition.h"
#include "elements/element_file.h"

namespace quorva {

inline constexpr double kDefaultResolvingPower = 60000.0;
inline constexpr double kFineStructureThreshold = 1e-6;  // of the most likely isotopologue
inline constexpr double kCentroidFloor = 0.01;           // relative intensity, highest = 100
// The floor when every candidate of a spectrum is scored: isotopologues under
// 1e-3 of the most likely one (0.1 %, the pattern score's intensity floor,
// kIntensityFloor) cannot change a score by more than its noise allows, and
// the formulas with many Cl, Br and S atoms have millions below it.
inline constexpr double kRankingFineStructureThreshold = 1e-3;
inline constexpr size_t kMaxFineStructurePeaks = 1'000'000;
inline constexpr int64_t kMaxPatternAtoms = 1'000'000;

// The isotopes one slot symbol stands for.
struct IsotopeSet {
  std::vector<double> masses;         // u
  std::vector<double> probabilities;  // sum 1
};

// The element table's records, arranged by slot symbol.
class IsotopeTable {
 public:
  IsotopeTable() = default;
  explicit IsotopeTable(const std::vector<ElementRecord>& records);

  // The isotopes of a slot symbol: the natural composition of an element
  // symbol, or the single isotope of a bracketed symbol or "D". Null when the
  // table has no such record, or no record of the element with an abundance.
  const IsotopeSet* Find(std::string_view symbol) const;

 private:
  std::unordered_map<std::string, IsotopeSet> sets_;
};

struct Centroid {
  double mz = 0.0;
  double intensity = 0.0;  // relative, highest = 100
};

struct IsotopePattern {
  std::vector<Centroid> centroids;   // by m/z
  std::vector<std::string> missing;  // slot symbols the table lacks; no centroids then
  bool coarse = false;               // one centroid per nominal mass (see bounds above)
  std::string note;                  // why the pattern is coarse or missing; empty otherwise
};

// The pattern of a formula at resolving power R (> 0). threshold: the fine
// structure's floor, of the most likely isotopologue (a ranking of many
// hits may take a higher one: see kRankingFineStructureThreshold).
IsotopePattern ComputeIsotopePattern(const IsotopeTable& table, const Composition& composition,
                                     double charge, double resolvingPower = kDefaultResolvingPower,
                                     double electronMass = kElectronMass,
                                     double threshold = kFineStructureThreshold);

// The same pattern for the many candidates of a ranking: the fine structure
// from chem/isotope_configurations.h, whose elements' configurations are
// worked out once per thread for each count of atoms and kept, in place of a
// new IsoSpec++ generator for each formula; and a run of lines narrower
// than 1.9 sigma, which the profile shows as one peak, centroided at that
// peak's apex without the sampled profile. Its centroids equal
// ComputeIsotopePattern's to within rounding (1e-9 of an m/z).
IsotopePattern ComputeCandidatePattern(const IsotopeTable& table, const Composition& composition,
                                       double charge,
                                       double resolvingPower = kDefaultResolvingPower,
                                       double electronMass = kElectronMass,
                                       double threshold = kRankingFineStructureThreshold);

// The pattern at unit resolution, one centroid per nominal mass (the coarse
// pattern above), for the formula's isotopes in the table; empty when the
// table lacks one of them.
std::vector<Centroid> NominalIsotopePattern(const IsotopeTable& table,
                                            const Composition& composition, double charge,
                                            double electronMass = kElectronMass);

// The centroids of fine-structure peaks (m/z, probability; any order), as
// described above; the tests compare them with a profile computed their own way.
std::vector<Centroid> CentroidPeaks(std::vector<Centroid> fine, double resolvingPower);

// m/z of an ion of the given mass and charge, as above.
double MassToCharge(double mass, double charge);

}  // namespace quorva
