#include "app/pattern_rank_dialog.h"

#include <algorithm>

#include "engine/textconv.h"

namespace quorva {

std::vector<RankedHit> RankHits(const std::vector<std::string>& formulas, const HitContext& context,
                                const std::vector<Centroid>& measured) {
  std::vector<RankedHit> out;
  out.reserve(formulas.size());
  for (const std::string& formula : formulas) {
    RankedHit hit;
    hit.formula = formula;
    if (context.slotTable) {
      if (const auto c =
              ParseHitFormula(formula, *context.slotTable, VisitedSlotCount(context.params))) {
        const HitEvidence e =
            ExplainHit(formula, CompositionMass(*c, context.params), context, &measured);
        hit.read = e.read;
        hit.score = e.score;
        hit.facts = e.facts;
        hit.missing = e.pattern.missing;
      }
    }
    out.push_back(std::move(hit));
  }
  std::stable_sort(out.begin(), out.end(), [](const RankedHit& a, const RankedHit& b) {
    if (a.score.has_value() != b.score.has_value()) return a.score.has_value();
    return a.score && *a.score > *b.score;
  });
  return out;
}

namespace {

struct Column {
  const char* title;
  const char* widthSample;
  bool number;
};
constexpr Column kColumns[] = {
    {"Score", "0.00000", true},
    {"Formula", "C40H63N5O12S2Cl", false},
    {"Hill formula", "C40H63ClN5O12S2", false},
    {"m/z", "1234.567890", true},
    {"ppm", "-123.45", true},
    {"Parity", "even", false},
    {"Nitrogen rule", "Nitrogen rule", false},
    {"SENIOR", "fail 1, 3", false},
    {"Element ratios", "fail H/C, Cl/C", false},
};

}  // namespace

PatternRankDialog::PatternRankDialog(ProfileStore& profile, std::vector<RankedHit> hits,
                                     std::vector<std::string> notes, QWidget* parent)
    : MyGeneralListCtrl(profile, parent), hits_(std::move(hits)), notes_(std::move(notes)) {
  setObjectName(QStringLiteral("patternRankDialog"));
}

bool PatternRankDialog::OnInitDialog() {
  MyGeneralListCtrl::OnInitDialog();
  setWindowTitle(QStringLiteral("Hits ranked by isotope pattern"));
  FillNotes();
  SetupColumns();
  FillRows();
  return true;
}

void PatternRankDialog::FillNotes() {
  for (const std::string& line : notes_) AddNote(line);
}

void PatternRankDialog::SetupColumns() {
  int index = 0;
  for (const Column& c : kColumns) {
    const int width = m_List->StringWidth(QString::fromLatin1(c.widthSample)) * 13 / 10;
    m_List->InsertColumn(index, QString::fromLatin1(c.title), width,
                         c.number ? ColumnAlignment::Right : ColumnAlignment::Left);
    if (c.number) m_List->AddFloatColumn(static_cast<unsigned>(index));
    ++index;
  }
}

void PatternRankDialog::FillRows() {
  std::vector<std::vector<std::string>> rows;
  rows.reserve(hits_.size());
  for (const RankedHit& hit : hits_) {
    std::vector<std::string> row(std::size(kColumns));
    row[1] = hit.formula;
    if (!hit.read) {
      row[0] = "-";
      row[2] = "(not a formula of the current element slots)";
      rows.push_back(std::move(row));
      continue;
    }
    row[0] = hit.score ? FormatFixed(*hit.score, 4) : "-";
    row[2] = hit.facts.hill;
    row[3] = FormatFixed(hit.facts.mz, 6);
    row[4] = FormatFixed(hit.facts.ppm, 2);
    row[5] = hit.facts.parity ? ParityName(*hit.facts.parity) : "-";
    const RuleSummary rules = SummariseRules(hit.facts.rules);
    row[6] = rules.nitrogen;
    row[7] = rules.senior;
    row[8] = rules.ratios;
    if (!hit.missing.empty()) {
      std::string missing;
      for (const std::string& s : hit.missing) missing += (missing.empty() ? "" : " ") + s;
      row[0] = "- (no " + missing + " in elements.txt)";
    }
    rows.push_back(std::move(row));
  }
  m_List->AppendRows(std::move(rows));
}

}  // namespace quorva
