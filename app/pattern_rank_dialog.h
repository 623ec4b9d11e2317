#pragma once
// Rank: every hit of a list scored against a measured isotope pattern (or by
// its mass alone without one), best first, with each hit's share of the
// evidence, in the program's general list dialog (Copy, Save As, Print). The
// dialog can be resized; the list takes the room.

#include <atomic>
#include <string>
#include <vector>

#include "chem/hit_evidence.h"
#include "listctrl/general_list_dialog.h"

namespace quorva {

struct RankedHit {
  std::string formula;  // as listed
  bool read = false;    // false: not a formula of the slots; nothing else is set
  std::optional<PatternScore> score;
  double share = 0.0;  // % of the evidence among the ranked hits with a score
  HitFacts facts;
  std::vector<std::string> missing;
};

struct RankResult {
  std::vector<RankedHit> hits;  // best first
  int64_t leftOut = 0;          // hits whose molecule broke a SENIOR rule (with the filter)
  bool stopped = false;         // stop was set before the end
};

// Scores the formulas (as listed) against the measured pattern (the mass part
// alone when it is null or empty); best first, hits without a score (elements
// the table lacks, formulas not of the slots) last, ties in list order. With
// seniorFilter, hits whose molecule M breaks a SENIOR rule are left out.
RankResult RankHits(const std::vector<std::string>& formulas, const HitContext& context,
                    const PreparedPattern* measured, bool seniorFilter = false,
                    const std::atomic<bool>* stop = nullptr);

class PatternRankDialog : public MyGeneralListCtrl {
  Q_OBJECT
 public:
  PatternRankDialog(ProfileStore& profile, std::vector<RankedHit> hits,
                    std::vector<std::string> notes, QWidget* parent = nullptr);

 protected:
  bool OnInitDialog() override;
  void FillNotes() override;
  void FillRows() override;
  void SetupColumns() override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void PlaceControls();

  std::vector<RankedHit> hits_;
  std::vector<std::string> notes_;
};

}  // namespace quorva
