#pragma once
// The MS/MS pane: a fragment spectrum annotated for the hit the isotope
// window shows. "MS/MS..." in the isotope window opens it beside that window;
// a spectrum's MS2 precursor handed over from the spectra window fills it.
//
// The fragment list is pasted into its box (one "m/z intensity" a line,
// separated by blanks, tabs, commas or semicolons; a line that cannot be read
// is refused with its number) or loaded from a text file of that form or an
// MGF file (its first spectrum's peaks). The hit is read as the ion of its ion
// type (or as listed, at the search's charge) and each peak explained by its
// subformulas (chem/fragment_annotation.h) within the MS/MS accuracy: the plot
// draws explained peaks coloured (blue, orange for a radical fragment ion) and
// labelled with the fragment ion's Hill formula and the loss from the
// precursor, unexplained ones grey; the table lists every peak read; the score
// label gives the MS/MS score and its parts as quorva-cli --msms does, with
// kMsmsScoreHelp as its tooltip. Copy puts the table on the clipboard, Print
// prints the plot and the table. While the box holds fragments, the isotope
// window's Rank scores every hit against them too.
//
// Object names (tests find the controls by these): "msmsWindow",
// "fragmentsBox", "msmsLoadButton", "msmsAccuracyBox" (ppm),
// "msmsFloorBox" (mDa), "fragmentPlot", "fragmentTable" (columns m/z,
// Intensity, Fragment ion, Loss, ppm, Radical), "msmsScoreLabel",
// "msmsCopyButton", "msmsPrintButton", "msmsCloseButton".
//
// The accuracy and its floor are stored in the profile section "MsmsScore"
// (keys "AccuracyPpm", "AccuracyMda") once the user changes them.

#include <QDialog>
#include <QWidget>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/hit_fragments.h"
#include "chem/fragment_annotation.h"
#include "chem/hit_facts.h"
#include "chem/ion_hit.h"
#include "engine/slots.h"

class QDoubleSpinBox;
class QLabel;
class QPainter;
class QPlainTextEdit;
class QPrinter;
class QTableWidget;

namespace quorva {

class ProfileStore;

// The fragment spectrum's stick plot: m/z across, intensity relative to the
// highest peak up; explained peaks coloured and labelled (the labels of the
// most intense first, none over another), unexplained ones grey, the
// precursor's m/z dashed. The wheel zooms the m/z axis about the pointer, a
// drag pans it, a double-click shows the whole spectrum again.
class FragmentPlot : public QWidget {
  Q_OBJECT
 public:
  struct Peak {
    double mz = 0.0;
    double intensity = 0.0;  // % of the highest peak read
    bool explained = false;
    bool radical = false;
    QString formula;  // the fragment ion's, Hill order
    QString loss;     // from the precursor; empty for the precursor itself
  };

  explicit FragmentPlot(QWidget* parent = nullptr);
  void SetPeaks(std::vector<Peak> peaks, std::optional<double> precursorMz, const QString& note);
  const std::vector<Peak>& Peaks() const { return peaks_; }
  void ResetView();
  // Draws the plot into rect at the current view (the screen and the printed
  // page share it).
  void Paint(QPainter& painter, const QRect& rect) const;
  // The labels the last Paint drew, each with its peak's index.
  const std::vector<std::pair<size_t, QRect>>& Labels() const { return labels_; }
  QSize sizeHint() const override { return {560, 300}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  QRect Area(const QRect& rect, const QFontMetrics& fm) const;

  std::vector<Peak> peaks_;  // by m/z
  std::optional<double> precursor_;
  QString note_;
  double fullLow_ = 0.0, fullHigh_ = 1.0;
  double low_ = 0.0, high_ = 1.0;
  std::optional<QPoint> pressAt_;
  double pressLow_ = 0.0, pressHigh_ = 1.0;
  mutable std::vector<std::pair<size_t, QRect>> labels_;
};

// The hit the pane annotates, as the isotope window shows it.
struct MsmsHit {
  std::string formula;            // as listed
  Composition composition;        // M of an ion type's hit, else the hit as listed
  std::optional<IonHitInfo> ion;  // the ion type, for a hit of one
  ElementSlotTable slotTable;     // of the hit's search
  SearchParameters params;        // of the hit's search
  std::vector<RuleCheck> rules;   // the hit's rule checks (judged on M)
  std::string molecule;           // M in Hill order, as the facts name it
};

// The fragment list as the pane's box takes it: "m/z intensity" a line.
std::string FragmentListText(const std::vector<Centroid>& peaks);

class MsmsWindow : public QDialog {
  Q_OBJECT
 public:
  explicit MsmsWindow(ProfileStore& profile, QWidget* parent = nullptr);
  ~MsmsWindow() override;

  static constexpr const char* kProfileSection = "MsmsScore";

  // Annotates the fragments for this hit (and every hit shown after it).
  void ShowHit(MsmsHit hit);
  void SetFragmentsText(const QString& text);
  QString FragmentsText() const;
  // The fragments in the box: empty when it is empty or cannot be read.
  const std::vector<Centroid>& Fragments() const { return fragments_; }
  // Why the box cannot be read ("line 3: ..."); empty when it can or is empty.
  const std::string& FragmentsError() const { return fragmentsError_; }
  MsmsSettings Settings() const;
  // The shown hit's annotation, when there are fragments and the hit has a
  // fragment spectrum.
  const std::optional<FragmentAnnotation>& Annotation() const { return annotation_; }

  // Commands.
  void OnLoad();
  void OnCopy();
  void OnPrint();

  // The table as Copy puts it on the clipboard.
  std::string TableText() const;
  QString ScoreText() const;
  // What the pane shows the fragments of: the hit and its precursor ion.
  QString HitText() const;
  // Paints the printed page: the hit, the score, the plot and the table.
  void PaintPage(QPainter& painter, const QRect& page) const;

 signals:
  // The box's fragments (or their fault) changed.
  void fragmentsChanged();

 private:
  void Recompute();
  void StoreSettings();
  void ShowAnnotation();

  ProfileStore& profile_;
  std::optional<MsmsHit> hit_;
  std::vector<Centroid> fragments_;
  std::string fragmentsError_;
  std::optional<FragmentAnnotation> annotation_;
  std::optional<int> charge_;  // the hit's precursor charge; nothing: no fragment spectrum
  std::unique_ptr<QPrinter> printer_;

  QPlainTextEdit* box_;
  QDoubleSpinBox* accuracy_;
  QDoubleSpinBox* floor_;
  FragmentPlot* plot_;
  QTableWidget* table_;
  QLabel* hitLabel_;
  QLabel* score_;
};

}  // namespace quorva
