#pragma once
// Rank: every hit of a list scored against a measured isotope pattern (or by
// its mass alone without one), best first, with each hit's share of the
// evidence, in the program's general list dialog (Copy, Save As, Print). The
// dialog can be resized; the list takes the room. Given a fragment spectrum
// (the isotope window's MS/MS pane), each hit is also scored by it and ranked
// by the sum of both scores.

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/hit_fragments.h"
#include "chem/fragment_annotation.h"
#include "chem/hit_evidence.h"
#include "chem/ion_hit.h"
#include "listctrl/general_list_dialog.h"

namespace quorva {

struct RankedHit {
  std::string formula;  // as listed
  bool read = false;    // false: not a formula of the slots; nothing else is set
  std::optional<PatternScore> score;
  std::optional<MsmsScore> msms;  // with a fragment spectrum, for a hit that has one
  double share = 0.0;             // % of the evidence among the ranked hits with a score
  HitFacts facts;
  std::vector<std::string> missing;
};

// A row of the list as Rank reads it: the formula as listed and the hit's
// counts over the search's slots (nothing for a row that is not a hit, such
// as "No matches").
struct ListedHit {
  std::string formula;
  std::optional<std::array<int32_t, kSlotCount>> counts;
  int32_t ion = -1;  // a hit of an ion type: its index among RankList::ions
};

// What Rank reads: the list's hits in display order and, for a search of ion
// types, the ion types their hits stand for (each hit then scored as its ion).
struct RankList {
  std::vector<ListedHit> hits;
  std::vector<IonHitInfo> ions;
};

struct RankResult {
  std::vector<RankedHit> hits;  // best first
  int64_t leftOut = 0;          // hits whose molecule broke a SENIOR rule (with the filter)
  bool stopped = false;         // stop was set before the end
};

// Scores the listed hits against the measured pattern (the mass part alone
// when it is null or empty); best first, hits without a score (elements the
// table lacks, rows that are not hits) last, ties in list order. A hit of an
// ion type is scored as its ion, so that hits of different ion types compete
// for the same pattern. With seniorFilter, hits whose molecule M breaks a
// SENIOR rule are left out.
// With fragments, each hit (of a charge or ion type: a neutral has no
// fragment spectrum) also gets its MS/MS score (hit_fragments.h: the
// fragments made ready once for each ion type), and the ranking and the
// shares are of the isotope score plus the MS/MS score.
RankResult RankHits(const RankList& listed, const HitContext& context,
                    const PreparedPattern* measured, bool seniorFilter = false,
                    const std::atomic<bool>* stop = nullptr,
                    const HitFragments* fragments = nullptr);

// The columns, as a chemist reads them: Share %, Formula (Hill), Molecule M
// (with its ion form), m/z, ppm, Score, its parts Mass, Pattern and Prior,
// Parity, Nitrogen rule, SENIOR and Element ratios (a row that is not a
// formula of the slots: the text as listed, and why). Ranked with a fragment
// spectrum, MS/MS (the MS/MS score, part of Score), Explained % (of the
// fragments' intensity) and Explained peaks follow Prior. Each column is as
// wide as its title and its widest text; Copy, Save As and Print give the
// columns in this order.
class PatternRankDialog : public MyGeneralListCtrl {
  Q_OBJECT
 public:
  // The size it opens at.
  static constexpr int kDefaultWidth = 1100;
  static constexpr int kDefaultHeight = 640;

  PatternRankDialog(ProfileStore& profile, std::vector<RankedHit> hits,
                    std::vector<std::string> notes, QWidget* parent = nullptr,
                    bool msmsColumns = false);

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
  bool msmsColumns_ = false;
};

}  // namespace quorva
