#include "app/pattern_rank_dialog.h"

#include <QListWidget>
#include <QResizeEvent>
#include <algorithm>
#include <limits>

#include "engine/textconv.h"
#include "listctrl/list_ctrl.h"

namespace quorva {

RankResult RankHits(const RankList& listed, const HitContext& context,
                    const PreparedPattern* measured, bool seniorFilter,
                    const std::atomic<bool>* stop) {
  RankResult result;
  result.hits.reserve(listed.hits.size());
  const PreparedPattern* pattern = measured && !measured->Empty() ? measured : nullptr;
  for (const ListedHit& row : listed.hits) {
    if (stop && stop->load(std::memory_order_relaxed)) {
      result.stopped = true;
      return result;
    }
    RankedHit hit;
    hit.formula = row.formula;
    if (context.slotTable) {
      Composition c;
      if (row.counts) {
        c = CompositionOfCounts(*row.counts, *context.slotTable, VisitedSlotCount(context.params));
      }
      const auto ion = static_cast<size_t>(row.ion);
      if (!c.empty()) {
        HitEvidence e;
        if (row.ion >= 0 && ion < listed.ions.size()) {
          e = ExplainIonHit(c, listed.ions[ion].type, listed.ions[ion].atoms, context, pattern);
        } else {
          const double mass = CompositionMass(c, context.params);
          e = ExplainComposition(std::move(c), mass, context, pattern);
        }
        if (seniorFilter && !PassesValenceRules(e.facts.rules)) {
          ++result.leftOut;
          continue;
        }
        hit.read = e.read;
        hit.score = e.score;
        hit.facts = std::move(e.facts);
        hit.missing = std::move(e.pattern.missing);
      }
    }
    result.hits.push_back(std::move(hit));
  }
  std::stable_sort(result.hits.begin(), result.hits.end(),
                   [](const RankedHit& a, const RankedHit& b) {
                     if (a.score.has_value() != b.score.has_value()) return a.score.has_value();
                     return a.score && a.score->Total() > b.score->Total();
                   });
  std::vector<double> totals;
  for (const RankedHit& hit : result.hits) {
    totals.push_back(hit.score ? hit.score->Total() : -std::numeric_limits<double>::infinity());
  }
  const std::vector<double> shares = EvidenceShares(totals);
  for (size_t i = 0; i < shares.size(); ++i) result.hits[i].share = shares[i];
  return result;
}

namespace {

struct Column {
  const char* title;
  const char* widthSample;
  bool number;
};
constexpr Column kColumns[] = {
    {"Share %", "100.00", true},
    {"Score", "-12345.67", true},
    {"Mass", "-1234.56", true},
    {"Pattern", "-12345.67", true},
    {"Prior", "-4.61", true},
    {"Formula", "C40H63N5O12S2Cl", false},
    {"Hill formula", "C40H63ClN5O12S2", false},
    {"Molecule M", "C40H62ClN5O12S2 [M+H]+", false},
    {"m/z", "1234.567890", true},
    {"ppm", "-123.45", true},
    {"Parity", "even", false},
    {"Nitrogen rule", "fail", false},
    {"SENIOR", "fail 1, 3", false},
    {"Element ratios", "fail H/C, Cl/C", false},
};

std::string Number(double value, int decimals) {
  return FormatScore(value, decimals);
}

}  // namespace

PatternRankDialog::PatternRankDialog(ProfileStore& profile, std::vector<RankedHit> hits,
                                     std::vector<std::string> notes, QWidget* parent)
    : MyGeneralListCtrl(profile, parent), hits_(std::move(hits)), notes_(std::move(notes)) {
  setObjectName(QStringLiteral("patternRankDialog"));
  // The list dialog's fixed size gives way: the columns and the explanation
  // need the room.
  setMinimumSize(480, 320);
  setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  setSizeGripEnabled(true);
  resize(1100, 640);
  PlaceControls();
}

bool PatternRankDialog::OnInitDialog() {
  MyGeneralListCtrl::OnInitDialog();
  setWindowTitle(QStringLiteral("Hits ranked by the evidence"));
  FillNotes();
  SetupColumns();
  FillRows();
  PlaceControls();
  return true;
}

void PatternRankDialog::FillNotes() {
  for (const std::string& line : notes_) AddNote(line);
}

void PatternRankDialog::SetupColumns() {
  int index = 0;
  for (const Column& c : kColumns) {
    const int width = std::max(m_List->StringWidth(QString::fromLatin1(c.widthSample)),
                               m_List->StringWidth(QString::fromLatin1(c.title))) *
                          12 / 10 +
                      16;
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
    std::vector<std::string> row(std::size(kColumns), "-");
    row[5] = hit.formula;
    if (!hit.read) {
      row[6] = "(not a formula of the current element slots)";
      rows.push_back(std::move(row));
      continue;
    }
    if (hit.score) {
      row[0] = Number(hit.share, 2);
      row[1] = Number(hit.score->Total(), 2);
      row[2] = Number(hit.score->mass, 2);
      row[3] = Number(hit.score->pattern, 2);
      row[4] = Number(hit.score->prior, 2);
    }
    row[6] = hit.facts.hill;
    const JudgedMolecule& m = hit.facts.molecule;
    row[7] = m.form.empty() ? m.hill + " (as written)"
             : m.form == "M" ? m.hill
                             : m.hill + " " + m.form;
    row[8] = FormatFixed(hit.facts.mz, 6);
    row[9] = FormatFixed(hit.facts.ppm, 2);
    row[10] = hit.facts.parity ? ParityName(*hit.facts.parity) : "-";
    const RuleSummary rules = SummariseRules(hit.facts.rules);
    row[11] = rules.nitrogen;
    row[12] = rules.senior;
    row[13] = rules.ratios;
    if (!hit.missing.empty()) {
      std::string missing;
      for (const std::string& s : hit.missing) missing += (missing.empty() ? "" : " ") + s;
      row[0] = "- (no " + missing + " in elements.txt)";
    }
    rows.push_back(std::move(row));
  }
  m_List->AppendRows(std::move(rows));
}

void PatternRankDialog::resizeEvent(QResizeEvent* event) {
  MyGeneralListCtrl::resizeEvent(event);
  PlaceControls();
}

void PatternRankDialog::PlaceControls() {
  const int margin = 8;
  const int w = width();
  const int h = height();
  QWidget* buttons[] = {Control(kIdPrintSetup), Control(kIdPrint), Control(kIdSaveAs),
                        Control(kIdCopy)};
  QWidget* ok = Control(kIdOk);
  const int buttonHeight = ok ? ok->sizeHint().height() : 28;
  const int buttonTop = h - margin - buttonHeight;
  int x = margin;
  for (QWidget* b : buttons) {
    if (!b) continue;
    const int bw = std::max(b->sizeHint().width(), 90);
    b->setGeometry(x, buttonTop, bw, buttonHeight);
    x += bw + margin / 2;
  }
  if (ok) {
    const int bw = std::max(ok->sizeHint().width(), 90);
    ok->setGeometry(w - margin - bw, buttonTop, bw, buttonHeight);
  }
  // The notes show every line of the explanation when they fit in a third.
  const int lineHeight = m_NotesBox->fontMetrics().height() + 2;
  const int lines = std::max(4, m_NotesBox->count());
  const int notesHeight = std::min(lines * lineHeight + 2 * m_NotesBox->frameWidth() + 4,
                                   std::max(lineHeight * 4, (h - buttonHeight) / 3));
  m_NotesBox->setGeometry(margin, margin, w - 2 * margin, notesHeight);
  const int listTop = margin + notesHeight + margin / 2;
  m_List->setGeometry(margin, listTop, w - 2 * margin,
                      std::max(40, buttonTop - margin / 2 - listTop));
}

}  // namespace quorva
