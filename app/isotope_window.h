#pragma once
// The isotope window: what the program can say about one hit beyond its mass.
// A double-click on a hit opens it (or shows the new hit in it); it stays open
// beside the main window.
//
// It shows the hit's facts (Hill formula, m/z, ppm, electron parity, rule
// checks, ion forms; see chem/hit_facts.h) as a table of names and values,
// its isotope pattern as a table and
// as a stick plot at a resolving power the user sets, and a box for a measured
// pattern (pasted from a spectrum viewer), which the plot draws over the
// theoretical one and scores (chem/pattern_score.h). Copy puts the table on the
// clipboard, Print prints the plot and the table, Rank scores every hit of the
// main window's list against the measured pattern in a list dialog.
// "MS/MS..." opens the MS/MS pane beside it (app/msms_window.h), which
// annotates a fragment spectrum for the hit shown here; while it holds
// fragments, Rank scores every hit against them too.
//
// Object names (tests find the controls by these): "factsBox" (the facts
// table: name, then value with its detail), "patternTable",
// "isotopePlot", "measuredBox", "scoreLabel", "resolvingPowerBox", "copyButton",
// "printButton", "rankButton", "msmsButton", "closeButton", "massAccuracyBox",
// "relativeMassAccuracyBox", "intensityAccuracyBox", "evenElectronBox",
// "seniorFilterBox"; the rank dialog "patternRankDialog".
//
// The score's settings (mass accuracy and relative mass accuracy in ppm,
// intensity accuracy in %) and the
// Rank filter are stored in the profile section "IsotopeScore". Rank runs off
// the window's thread; the button says so while it runs.

#include <QDialog>
#include <QFont>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "chem/hit_evidence.h"
#include "chem/ion_hit.h"
#include "app/pattern_rank_dialog.h"
#include "engine/report.h"

class QCheckBox;
class QDoubleSpinBox;
class QLabel;
class QPainter;
class QPlainTextEdit;
class QPrinter;
class QPushButton;
class QSpinBox;
class QTableWidget;

namespace quorva {

class MsmsWindow;
class ProfileStore;

// The stick plot: theoretical centroids in blue, a measured pattern (scaled to
// its highest peak = 100) over them in red.
class IsotopePlot : public QWidget {
  Q_OBJECT
 public:
  explicit IsotopePlot(QWidget* parent = nullptr);
  void SetPeaks(std::vector<Centroid> theoretical, std::vector<Centroid> measured);
  const std::vector<Centroid>& Theoretical() const { return theoretical_; }
  const std::vector<Centroid>& Measured() const { return measured_; }
  // Draws the plot into rect (the screen and the printed page share it).
  void Paint(QPainter& painter, const QRect& rect) const;
  QSize sizeHint() const override { return {420, 220}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::vector<Centroid> theoretical_;
  std::vector<Centroid> measured_;
};

// The start of a printed page of the isotope window and its panes: the title
// in bold 13 pt on two lines, then the 10 pt body font, which it leaves set
// and returns; lineHeight is the body's line height, top the first line
// below the title.
QFont PaintPageTitle(QPainter& painter, const QRect& page, const QString& title, int& lineHeight,
                     int& top);

// A line of the facts: its name, its value and what explains the value.
struct FactLine {
  // How the printed page sets the detail after the value.
  enum class Joint { Spaced, Bracketed, SpacedBracketed };
  std::string name;
  std::string value;
  std::string detail;
  Joint joint = Joint::SpacedBracketed;
  // The value and the detail as one line of the printed page.
  std::string Text() const;
};

class IsotopeWindow : public QDialog {
  Q_OBJECT
 public:
  // The hits of the main window's list, in display order, for Rank.
  using RowsSource = std::function<RankList()>;

  IsotopeWindow(ProfileStore& profile, QWidget* parent = nullptr);
  ~IsotopeWindow() override;

  // Shows a hit of a search made with these slots and parameters: its formula
  // as listed and its composition (from the hit's counts). Reads the element
  // table (elements.txt in the element folder) afresh. False, and the window
  // unchanged, when the composition is empty.
  // With an ion type, the hit is the molecule M of an ion search: the
  // window shows that ion's pattern and facts and judges the rules on M.
  bool ShowHit(const std::string& formula, Composition composition,
               const ElementSlotTable& slotTable,
               const SearchParameters& params, RowsSource rows,
               std::optional<IonHitInfo> ion = std::nullopt);

  void SetResolvingPower(int resolvingPower);
  void SetMeasuredText(const QString& text);
  void SetScoreSettings(const ScoreSettings& settings);
  ScoreSettings Settings() const;
  // Whether Rank is running.
  bool Ranking() const { return ranking_; }

  static constexpr const char* kProfileSection = "IsotopeScore";

  // Commands.
  void OnCopy();
  void OnPrint();
  void OnRank();
  // Opens the MS/MS pane (made on first use) beside this window for the
  // shown hit.
  void OnMsms();
  // Puts a fragment spectrum ("m/z intensity" a line) into the MS/MS pane
  // and shows it.
  void SetFragmentsText(const QString& text);
  // The MS/MS pane; nullptr before it was first opened.
  MsmsWindow* MsmsView() const { return msms_; }

  // The pattern table as Copy puts it on the clipboard.
  std::string TableText() const;
  // Paints the printed page: the facts, the plot and the table.
  void PaintPage(QPainter& painter, const QRect& page) const;

  const HitEvidence& Evidence() const { return evidence_; }
  // The facts of the shown hit, a line each: the window shows them as a table
  // of name and value (the detail after the value, dimmed), the printed page
  // as FactsText, a name padded to 18 characters and the value.
  std::vector<FactLine> Facts() const;
  QString FactsText() const;
  QString ScoreText() const;

 private:
  void Recompute();
  void StoreSettings();
  void UpdateRankButton();
  void ShowRanked(RankResult result, std::vector<std::string> notes, bool withFragments);
  std::vector<std::string> RankNotes(int64_t leftOut, const HitFragments* fragments) const;
  void ShowHitInMsms();

  ProfileStore& profile_;
  std::string formula_;
  Composition composition_;
  ElementSlotTable slots_;
  IsotopeTable isotopes_;
  bool elementsRead_ = false;
  HitContext context_;
  RowsSource rows_;
  std::optional<IonHitInfo> ion_;  // a hit of an ion type: M, shown as that ion
  HitEvidence evidence_;
  std::vector<Centroid> measured_;  // as pasted
  PreparedPattern prepared_;
  std::string measuredError_;
  std::unique_ptr<QPrinter> printer_;

  QTableWidget* facts_;
  QTableWidget* table_;
  IsotopePlot* plot_;
  QPlainTextEdit* measuredBox_;
  QLabel* score_;
  QSpinBox* resolvingPower_;
  QDoubleSpinBox* massAccuracy_;
  QDoubleSpinBox* relativeMassAccuracy_ = nullptr;
  QDoubleSpinBox* intensityAccuracy_;
  QCheckBox* seniorFilter_;
  QCheckBox* evenElectron_;
  QPushButton* rank_;
  MsmsWindow* msms_ = nullptr;

  bool ranking_ = false;
  std::atomic<bool> rankStop_{false};
  std::thread rankThread_;
};

}  // namespace quorva
