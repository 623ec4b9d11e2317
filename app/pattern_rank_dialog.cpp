/*
 * Scores listed formulas by mass, isotope pattern and, when given, fragments, sorts them by total
 * score, and shows such ranked hits in a resizable list dialog. RankHits touches no widget and
 * reports through its RankResult; the dialog keeps its hits in the order they are given. Its
 * set-up fills notes, then columns, then rows, since the column widths come from the row texts and
 * the layout from the notes. Titles and cells both follow RankColumn, with the MS/MS group spliced
 * in after Prior as a last step, so the two must change together.
 */
#include "app/pattern_rank_dialog.h"

#include <QListWidget>
#include <QResizeEvent>
#include <QStyle>
#include <algorithm>
#include <limits>
#include <map>

#include "engine/textconv.h"
#include "listctrl/list_ctrl.h"
#include "ui/single_byte.h"

namespace quorva {

// Makes one pass that explains, filters and scores each row, then sorts and gives out shares over
// the whole list. A stop returns at once with the hits gathered so far, still in list order and
// with shares of 0.
RankResult RankHits(const RankList& listed, const HitContext& context,
                    const PreparedPattern* measured, bool seniorFilter,
                    const std::atomic<bool>* stop, const HitFragments* fragments) {
  RankResult result;
  result.hits.reserve(listed.hits.size());
  const PreparedPattern* pattern = measured && !measured->Empty() ? measured : nullptr;
  if (fragments && fragments->peaks.empty()) fragments = nullptr;
  // The fragments made ready for each ion type as its first hit comes (-1:
  // the hits as listed, at the search's charge); nothing for a neutral.
  std::map<int32_t, std::optional<PreparedFragments>> prepared;
  // An empty result is cached too, so an ion type without usable fragments is prepared once and
  // not retried for each hit. std::map keeps its nodes in place, so the returned pointer outlives
  // later insertions. Both fragments and context.slotTable are dereferenced here, so the caller
  // has to test them first.
  const auto fragmentsOf = [&](int32_t ion, const IonHitInfo* info) -> const PreparedFragments* {
    auto it = prepared.find(ion);
    if (it == prepared.end()) {
      it = prepared
               .emplace(ion,
                        PrepareHitFragments(*fragments, *context.slotTable, context.params, info))
               .first;
    }
    return it->second ? &*it->second : nullptr;
  };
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
        // An ion index of -1 or beyond the list gives null, and the hit is then scored by the mass
        // of its own composition.
        const IonHitInfo* info =
            row.ion >= 0 && ion < listed.ions.size() ? &listed.ions[ion] : nullptr;
        if (info) {
          e = ExplainIonHit(c, info->type, info->atoms, context, pattern);
        } else {
          const double mass = CompositionMass(c, context.params);
          e = ExplainComposition(c, mass, context, pattern);
        }
        // Filtering comes before the MS/MS step, so a dropped hit costs no fragment scoring; it is
        // counted and takes no part in the shares.
        if (seniorFilter && !PassesValenceRules(e.facts.rules)) {
          ++result.leftOut;
          continue;
        }
        if (fragments && e.read) {
          if (const PreparedFragments* f = fragmentsOf(info ? row.ion : -1, info)) {
            hit.msms = ScoreHit(*f, c, info, e.facts.rules);
          }
        }
        hit.read = e.read;
        hit.score = e.score;
        // The facts move out only now because ScoreHit above still reads their rules.
        hit.facts = std::move(e.facts);
        hit.missing = std::move(e.pattern.missing);
      }
    }
    result.hits.push_back(std::move(hit));
  }
  // The ranking's score: the isotope score, plus the MS/MS score where there is one.
  const auto total = [](const RankedHit& hit) {
    // Reads score without a test, so callers check it first. An isotope score of 3.0 with an MS/MS
    // score of 1.5 gives 4.5; without MS/MS it stays 3.0.
    return hit.score->Total() + (hit.msms ? hit.msms->Total() : 0.0);
  };
  std::stable_sort(result.hits.begin(), result.hits.end(),
                   [&total](const RankedHit& a, const RankedHit& b) {
                     // Scored hits go ahead of unscored ones. Two unscored hits compare as equal
                     // through the next line, so the stable sort leaves them in list order.
                     if (a.score.has_value() != b.score.has_value()) return a.score.has_value();
                     return a.score && total(a) > total(b);
                   });
  std::vector<double> totals;
  for (const RankedHit& hit : result.hits) {
    // Every hit gets an entry, scored or not, so that shares can be handed back by index.
    totals.push_back(hit.score ? total(hit) : -std::numeric_limits<double>::infinity());
  }
  const std::vector<double> shares = EvidenceShares(totals);
  for (size_t i = 0; i < shares.size(); ++i) result.hits[i].share = shares[i];
  return result;
}

namespace {

// The columns as a chemist reads them: how likely, what it is, how far off,
// why (the score and its parts), and the rules.
enum RankColumn {
  kShareColumn,
  kFormulaColumn,
  kMoleculeColumn,
  kMzColumn,
  kPpmColumn,
  kScoreColumn,
  kMassColumn,
  kPatternColumn,
  kPriorColumn,
  kParityColumn,
  kNitrogenColumn,
  kSeniorColumn,
  kRatiosColumn,
  kRankColumnCount
};

struct Column {
  const char* title;
  bool number;
};
constexpr Column kColumns[kRankColumnCount] = {
    {"Share %", true},       {"Formula", false}, {"Molecule M", false},    {"m/z", true},
    {"ppm", true},           {"Score", true},    {"Mass", true},           {"Pattern", true},
    {"Prior", true},         {"Parity", false},  {"Nitrogen rule", false}, {"SENIOR", false},
    {"Element ratios", false},
};

std::string Number(double value, int decimals) {
  return FormatScore(value, decimals);
}

// With a fragment spectrum, after Prior: the MS/MS score and how much of the
// spectrum it explains.
constexpr Column kMsmsColumns[] = {
    {"MS/MS", true}, {"Explained %", true}, {"Explained peaks", true}};
constexpr int kMsmsColumnCount = 3;
// This is index 9, so the MS/MS columns take 9 to 11 and Parity moves from 9 to 12. RankColumn
// values past Prior therefore fit a row only before the splice.
constexpr int kMsmsColumnsAt = kPriorColumn + 1;

// The columns shown: kColumns, with the MS/MS ones after Prior when asked.
std::vector<Column> ShownColumns(bool msms) {
  std::vector<Column> columns(std::begin(kColumns), std::end(kColumns));
  if (msms) {
    columns.insert(columns.begin() + kMsmsColumnsAt, std::begin(kMsmsColumns),
                   std::end(kMsmsColumns));
  }
  return columns;
}

}  // namespace

PatternRankDialog::PatternRankDialog(ProfileStore& profile, std::vector<RankedHit> hits,
                                     std::vector<std::string> notes, QWidget* parent,
                                     bool msmsColumns)
    : MyGeneralListCtrl(profile, parent),
      hits_(std::move(hits)),
      notes_(std::move(notes)),
      msmsColumns_(msmsColumns) {
  setObjectName(QStringLiteral("patternRankDialog"));
  // The list dialog's fixed size gives way: the columns and the explanation
  // need the room.
  setMinimumSize(480, 320);
  setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  setSizeGripEnabled(true);
  resize(kDefaultWidth, kDefaultHeight);
  // A widget not yet shown gets its resize event only when it is shown, so the first layout is
  // asked for directly.
  PlaceControls();
}

bool PatternRankDialog::OnInitDialog() {
  MyGeneralListCtrl::OnInitDialog();
  setWindowTitle(QStringLiteral("Hits ranked by the evidence"));
  FillNotes();
  SetupColumns();
  FillRows();
  if (msmsColumns_) {
    // Wider by the MS/MS columns, so that every column still shows whole.
    int extra = 0;
    // Relies on FillRows having set the widths, as SetupColumns inserts the columns with width 0.
    for (int c = 0; c < kMsmsColumnCount; ++c) extra += m_List->ColumnWidth(kMsmsColumnsAt + c);
    resize(width() + extra, height());
  }
  PlaceControls();
  return true;
}

void PatternRankDialog::FillNotes() {
  for (const std::string& line : notes_) AddNote(line);
}

void PatternRankDialog::SetupColumns() {
  int index = 0;
  for (const Column& c : ShownColumns(msmsColumns_)) {
    m_List->InsertColumn(index, QString::fromLatin1(c.title), 0,
                         c.number ? ColumnAlignment::Right : ColumnAlignment::Left);
    if (c.number) m_List->AddFloatColumn(static_cast<unsigned>(index));
    ++index;
  }
}

void PatternRankDialog::FillRows() {
  std::vector<std::vector<std::string>> rows;
  rows.reserve(hits_.size());
  for (const RankedHit& hit : hits_) {
    std::vector<std::string> row(kRankColumnCount, "-");
    std::vector<std::string> msms(kMsmsColumnCount, "-");
    // The MS/MS cells into the row, when shown.
    const auto withMsms = [this, &msms](std::vector<std::string> cells) {
      if (msmsColumns_) cells.insert(cells.begin() + kMsmsColumnsAt, msms.begin(), msms.end());
      return cells;
    };
    if (!hit.read) {
      row[kFormulaColumn] = hit.formula;
      row[kMoleculeColumn] = "(not a formula of the current element slots)";
      rows.push_back(withMsms(std::move(row)));
      continue;
    }
    if (hit.msms) {
      msms[0] = Number(hit.msms->Total(), 2);
      msms[1] = FormatFixed(hit.msms->explainedIntensity, 1);
      msms[2] = FormatInt(hit.msms->explainedPeaks);
    }
    if (hit.score) {
      row[kShareColumn] = Number(hit.share, 2);
      // Has to be the same sum as total in RankHits, or the Score column would disagree with the
      // row order.
      row[kScoreColumn] = Number(hit.score->Total() + (hit.msms ? hit.msms->Total() : 0.0), 2);
      row[kMassColumn] = Number(hit.score->mass, 2);
      row[kPatternColumn] = Number(hit.score->pattern, 2);
      row[kPriorColumn] = Number(hit.score->prior, 2);
    }
    row[kFormulaColumn] = hit.facts.hill;
    const JudgedMolecule& m = hit.facts.molecule;
    // With hill C6H12O6, an empty form shows "C6H12O6 (as written)", the form M shows C6H12O6 and
    // a form M+H shows "C6H12O6 M+H".
    row[kMoleculeColumn] = m.form.empty()  ? m.hill + " (as written)"
                           : m.form == "M" ? m.hill
                                           : m.hill + " " + m.form;
    row[kMzColumn] = FormatFixed(hit.facts.mz, 6);
    row[kPpmColumn] = FormatFixed(hit.facts.ppm, 2);
    row[kParityColumn] = hit.facts.parity ? ParityName(*hit.facts.parity) : "-";
    const RuleSummary rules = SummariseRules(hit.facts.rules);
    row[kNitrogenColumn] = rules.nitrogen;
    row[kSeniorColumn] = rules.senior;
    row[kRatiosColumn] = rules.ratios;
    if (!hit.missing.empty()) {
      std::string missing;
      for (const std::string& s : hit.missing) missing += (missing.empty() ? "" : " ") + s;
      // Takes the place of the share: missing Xx and Yy give "- (no Xx Yy in elements.txt)".
      row[kShareColumn] = "- (no " + missing + " in elements.txt)";
    }
    rows.push_back(withMsms(std::move(row)));
  }
  // Each column as wide as its title (with room for the sort arrow) and its
  // widest text among the best ranked rows (a long list is not measured whole).
  constexpr size_t kMeasuredRows = 1000;
  const int arrow = m_List->StringWidth(QStringLiteral("MM"));
  // The style's margins of a cell's text, the grid line and a pixel to spare.
  const int margins =
      2 * (m_List->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_List) + 1) + 2;
  std::vector<int> widths;
  for (const Column& c : ShownColumns(msmsColumns_)) {
    widths.push_back(m_List->StringWidth(QString::fromLatin1(c.title)) + arrow);
  }
  for (size_t r = 0; r < std::min(rows.size(), kMeasuredRows); ++r) {
    for (size_t c = 0; c < widths.size(); ++c) {
      widths[c] = std::max(widths[c], m_List->StringWidth(FromBytes(rows[r][c])) + margins);
    }
  }
  m_List->AppendRows(std::move(rows));
  for (size_t c = 0; c < widths.size(); ++c) m_List->setColumnWidth(static_cast<int>(c), widths[c]);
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
    // A missing button leaves no gap, as x moves on only for placed ones: four buttons 90 wide
    // start at 8, 102, 196 and 290.
    if (!b) continue;
    const int bw = std::max(b->sizeHint().width(), 90);
    b->setGeometry(x, buttonTop, bw, buttonHeight);
    x += bw + margin / 2;
  }
  if (ok) {
    const int bw = std::max(ok->sizeHint().width(), 90);
    ok->setGeometry(w - margin - bw, buttonTop, bw, buttonHeight);
  }
  // The notes show every line when they take at most half the room above the
  // buttons, else as many whole lines as fit in it: never a line cut through.
  const int rows = m_NotesBox->count();
  // The first row's height stands for all rows; an empty box has none to ask, so the font decides.
  const int lineHeight =
      rows > 0 ? m_NotesBox->sizeHintForRow(0) : m_NotesBox->fontMetrics().height() + 2;
  int chrome = 2 * m_NotesBox->frameWidth();
  const int scrollBar =
      m_NotesBox->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_NotesBox);
  // A note wider than the box brings a horizontal scroll bar, whose height must be added or it
  // would take room from the last line.
  if (m_NotesBox->sizeHintForColumn(0) > w - 2 * margin - chrome - scrollBar) chrome += scrollBar;
  const int lines = std::max(4, rows);
  const int fit = ((buttonTop - margin) / 2 - chrome) / std::max(1, lineHeight);
  const int notesHeight = std::min(lines, std::max(4, fit)) * lineHeight + chrome;
  m_NotesBox->setGeometry(margin, margin, w - 2 * margin, notesHeight);
  const int listTop = margin + notesHeight + margin / 2;
  m_List->setGeometry(margin, listTop, w - 2 * margin,
                      std::max(40, buttonTop - margin / 2 - listTop));
}

}  // namespace quorva
