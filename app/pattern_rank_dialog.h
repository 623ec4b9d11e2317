#pragma once
// Rank: every hit of a list scored against a measured isotope pattern, best
// first, in the program's general list dialog (Copy, Save As, Print).

#include <string>
#include <vector>

#include "chem/hit_evidence.h"
#include "listctrl/general_list_dialog.h"

namespace quorva {

struct RankedHit {
  std::string formula;  // as listed
  std::optional<double> score;
  HitFacts facts;
  bool read = false;
  std::vector<std::string> missing;
};

// Scores the formulas (as listed) against the measured pattern; best first,
// hits without a score (elements the table lacks, formulas not of the slots)
// last, ties in list order.
std::vector<RankedHit> RankHits(const std::vector<std::string>& formulas, const HitContext& context,
                                const std::vector<Centroid>& measured);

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

 private:
  std::vector<RankedHit> hits_;
  std::vector<std::string> notes_;
};

}  // namespace quorva
