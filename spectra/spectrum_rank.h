#pragma once
// Ranking the candidate formulas of one spectrum's precursor: the search of
// a batch (batch/mass_search.h) at the precursor's m/z with the spectrum's
// ion types, each hit scored against the precursor's isotope pattern from
// the MS1 scan before it (spectra/precursor_pattern.h, chem/pattern_score.h),
// or by its mass alone where there is none. quorva-cli spectra and the
// Python module share it.
//
// An MS2 spectrum's own peaks are the precursor's fragments: each candidate
// is also scored by how its subformulas explain them (the MS/MS score), and
// the ranking adds that score to the isotope score.
//
// Ion types of a spectrum, the first that applies:
//   its ADDUCT (an MGF's), a name or list of the ion table;
//   the caller's list (--ion);
//   by polarity: [M+H]+ (charge 1 or not given) or [M+2H]2+ (charge 2) for
//   a positive or unknown polarity, [M-H]- (charge 1 or not given) for a
//   negative one.
// Of the list, the ion types whose charge the spectrum's contradicts (its
// number, and the polarity's sign when known) are left out. A spectrum
// cannot be searched without a precursor m/z, with charge 0, or when no ion
// type is left; its ranking then says why in `note`.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "batch/mass_search.h"
#include "chem/fragment_annotation.h"
#include "chem/ion_hit.h"
#include "chem/isotope_pattern.h"
#include "chem/pattern_score.h"
#include "elements/element_file.h"
#include "spectra/precursor_pattern.h"
#include "spectra/spectrum.h"

namespace quorva {

// What a spectrum brings to a search: the spectrum (for an MS2 its peaks are
// the precursor's fragments) and the precursor's measured isotope pattern.
struct MeasuredSpectrum {
  Spectrum spectrum;
  PrecursorPattern pattern;              // empty without an MS1 scan before it or a peak there
  bool ms1Before = false;                // an MS1 scan came before it in the file
  std::optional<std::string> readFault;  // it could not be read: nothing else is set
  // A peak of an MS1 scan searched as a precursor (the peak's m/z as
  // spectrum.precursorMz): spectrum describes the scan but holds no peaks.
  bool ms1Peak = false;
};

// Keeps the last MS1 scan of a file read in order and gives each MS2
// spectrum after it its precursor's pattern.
class Ms1Tracker {
 public:
  explicit Ms1Tracker(double windowPpm) : windowPpm_(windowPpm) {}
  // Takes a spectrum in file order: an MS1 scan is kept (its peaks moved
  // out of spectrum); any other gets the pattern of its precursor.
  MeasuredSpectrum Take(Spectrum spectrum);

 private:
  double windowPpm_;
  std::shared_ptr<const Spectrum> lastMs1_;
};

inline constexpr int64_t kMaxFragmentCandidates = 100000;

struct SpectrumRankSettings {
  ScoreSettings score;
  double resolvingPower = kDefaultResolvingPower;
  int top = 5;
  // An MS2 spectrum's peaks scored as the candidate's fragments
  // (chem/fragment_annotation.h), the score added to the isotope score.
  bool fragments = true;
  MsmsSettings msms;
  // A precursor with more candidates than this is ranked without its
  // fragments (and says so): scoring them costs up to about 0.1 ms a
  // candidate at high mass, and a ranking must treat all candidates alike.
  int64_t maxFragmentCandidates = kMaxFragmentCandidates;
  // Candidates ranked without fragments are scored in chunks on every core
  // (the ranking is the same); false: one after another on the caller's.
  bool scoreOnEveryCore = true;
};

struct RankedCandidate {
  std::string formula;  // the neutral molecule M, Hill order
  std::string ion;      // the ion type's name
  double mz = 0.0;      // the ion's calculated m/z
  double deviationPpm = 0.0;
  PatternScore score;
  std::optional<MsmsScore> msms;  // with the fragments of an MS2 spectrum
  double share = 0.0;             // % of the evidence among all the spectrum's candidates

  // The ranking's score: the isotope score, plus the MS/MS score where there is one.
  double Total() const { return score.Total() + (msms ? msms->Total() : 0.0); }
};

struct SpectrumRanking {
  bool searched = false;              // false: not searched, note says why
  std::string ions;                   // the ion types searched, as a list
  int64_t candidates = 0;             // every hit found
  int patternPeaks = 0;               // peaks of the measured pattern scored against
  int fragmentPeaks = 0;              // fragment peaks scored against (0: no MS/MS score)
  std::vector<RankedCandidate> best;  // at most top, best first
  std::string note;                   // why nothing was searched or found; warnings ("; " between)
  bool stopped = false;               // ended early: incomplete, not to be reported
};

class SpectrumRanker {
 public:
  // search: made with the batch's settings and every ion type of the table
  // (MassSearchIons::table, types); records: the element table's records,
  // for the ion types' atoms and the isotopes; ionList: the caller's --ion
  // list, if any.
  SpectrumRanker(const MassSearch& search, const ElementSlotTable& slots,
                 const std::vector<ElementRecord>& records, SpectrumRankSettings settings,
                 std::optional<std::string> ionList);
  ~SpectrumRanker();

  // The ion types a spectrum is searched with (a list as --ion takes it), or
  // why it has none.
  std::optional<std::string> IonTypesFor(const Spectrum& spectrum, std::string& list) const;

  // Safe to call from several threads at once; shouldStop (if given) is
  // asked now and then, and true ends it early.
  SpectrumRanking Rank(const MeasuredSpectrum& measured,
                       const std::function<bool()>& shouldStop = {}) const;

  const SpectrumRankSettings& Settings() const { return settings_; }

 private:
  const MassSearch& search_;
  const ElementSlotTable& slots_;
  SpectrumRankSettings settings_;
  std::optional<std::string> ionList_;
  std::vector<IonAtoms> atoms_;  // of each ion type of the table
  std::unique_ptr<IsotopeTable> isotopes_;
};

}  // namespace quorva
