#pragma once
// The spectra window: the spectra of an instrument's file (mzML, mzXML, MGF;
// spectra/spectrum_reader.h), listed and plotted, and a spectrum's m/z handed
// to the main window's search.
//
// The file is read on a worker thread; a progress bar and "Stop" show while it
// runs, and the rows read so far are listed as they come. A file that cannot
// be read at all gives a message naming the file (and the spectrum, where the
// reader names one); spectra that cannot be read are passed over and counted
// under the list, the first fault's text with them.
//
// Memory: every spectrum's peaks are kept (16 bytes a peak), so selecting a
// row plots it at once; an LC-MS/MS file of some hundreds of MB holds a few
// ten million peaks. Past kPeakMemoryBudget the peaks of the further spectra
// are left out (their rows stay listed; the plot says why it is empty). An
// MS2 spectrum's precursor pattern is found while the file is read, from the
// MS1 scan before it (spectra/precursor_pattern.h), and kept with its row.
//
// Hand-over: Enter (or a double-click) on a row of an MS2 spectrum, or the
// "Search precursor" button, gives its precursor m/z with the MS1 pattern and
// its peaks as fragments; a click on a peak of the plot gives that peak's m/z
// (in an MS1 scan with the pattern of that peak found in the same scan). The
// window only calls the PickHandler; the main window decides what to do.
//
// Object names (tests find the controls by these): "fileLabel",
// "readProgress", "stopButton", "statusLabel", "spectraTable" (columns
// Index, RT (min), MS level, Precursor m/z, Charge, Peaks, Base peak m/z;
// sortable), "spectrumPlot", "envelopeLabel", "envelopeTable", "searchButton".
//
// Recent files: profile section "Spectra", keys "Recent1" (the latest) to
// "Recent5", each a path in UTF-8; a file joins them once it has opened.

#include <QWidget>
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "chem/isotope_pattern.h"
#include "spectra/precursor_pattern.h"
#include "spectra/spectrum.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QSortFilterProxyModel;
class QTableView;
class QTableWidget;
class QThread;
class QTimer;

namespace quorva {

class ProfileStore;

// What the spectra window hands to a search.
struct SpectrumPick {
  double mz = 0.0;
  Polarity polarity = Polarity::Unknown;
  int charge = 0;                 // as the file gives it; 0: not given
  bool precursor = false;         // the precursor of an MS2 spectrum, not a clicked peak
  size_t spectrumIndex = 0;       // the spectrum's index in its file
  std::vector<Centroid> pattern;  // the measured isotope pattern, monoisotopic first; may be empty
  std::vector<Centroid> fragments;  // an MS2 spectrum's peaks (intensities as measured)
};

// The ion type a pick suggests for the main window's ion types field:
// [M+H]+ or [M+2H]2+ for a positive ion of charge 1 or 2, [M-H]- for a
// negative ion of charge 1; nothing when polarity or charge suggest none.
std::optional<std::string> SuggestedIonType(Polarity polarity, int charge);

// The pattern as the isotope window's measured box takes it: "m/z intensity" a line.
std::string MeasuredPatternText(const std::vector<Centroid>& pattern);

inline constexpr const char* kSectionSpectra = "Spectra";
inline constexpr int kRecentSpectraFiles = 5;
// The recent files, the latest first (UTF-8 paths).
std::vector<std::string> LoadRecentSpectraFiles(const ProfileStore& profile);
// Puts path first, dropping an equal entry and any past the fifth.
void AddRecentSpectraFile(ProfileStore& profile, const std::string& path);

// A spectrum as the window keeps it.
struct ListedSpectrum {
  Spectrum spectrum;  // its peaks left out past the memory budget
  bool peaksKept = true;
  size_t peakCount = 0;
  std::optional<double> basePeakMz;
  PrecursorPattern pattern;  // an MS2's precursor pattern from the MS1 scan before it
  bool ms1Before = false;
};

inline constexpr size_t kPeakMemoryBudget = size_t{1} << 30;  // bytes of kept peaks

// The stick plot of one spectrum: m/z across, intensity relative to the
// highest peak in view up. The wheel zooms the m/z axis about the pointer, a
// drag pans it, a double-click shows the whole spectrum again; a click on a
// stick (within a few pixels) picks its peak.
class SpectrumPlot : public QWidget {
  Q_OBJECT
 public:
  explicit SpectrumPlot(QWidget* parent = nullptr);
  void SetSpectrum(std::vector<double> mz, std::vector<double> intensity,
                   std::optional<double> precursorMz, const QString& note = QString());
  void ResetView();
  double ViewLow() const { return low_; }
  double ViewHigh() const { return high_; }
  // The peak drawn at a point of the widget, or nothing.
  std::optional<size_t> PeakAt(const QPoint& point) const;
  // Where an m/z is drawn across the widget, inside the axes' area.
  double XOfMz(double mz) const;
  QRect PlotArea() const;
  const std::vector<double>& Mz() const { return mz_; }
  const std::vector<double>& Intensity() const { return intensity_; }
  QSize sizeHint() const override { return {520, 260}; }

 signals:
  void peakClicked(size_t peak);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  double MzOfX(double x) const;

  std::vector<double> mz_;
  std::vector<double> intensity_;
  std::optional<double> precursor_;
  QString note_;
  double fullLow_ = 0.0, fullHigh_ = 1.0;
  double low_ = 0.0, high_ = 1.0;
  std::optional<QPoint> pressAt_;
  double pressLow_ = 0.0, pressHigh_ = 1.0;
  bool dragged_ = false;
};

class SpectraWindow : public QWidget {
  Q_OBJECT
 public:
  using PickHandler = std::function<void(const SpectrumPick&)>;
  struct LoadState;  // what the worker's read shares with the window

  SpectraWindow(PickHandler onPick, QWidget* parent = nullptr);
  ~SpectraWindow() override;

  // Starts reading a file (a running read is stopped first).
  void Open(const QString& path);
  void StopReading();
  bool Reading() const { return thread_ != nullptr; }
  // Waits (for tests and tools) until the read has ended and its rows are listed.
  void WaitForReadEnd();
  QString FileName() const { return path_; }
  // Whether the file of the last read ended opened (not refused, not stopped
  // while it was opened); for readEnded's receivers.
  bool FileOpened() const;

  const std::vector<ListedSpectrum>& Spectra() const { return spectra_; }
  // The spectrum of the table's current row, or nothing.
  const ListedSpectrum* Current() const;
  // Makes the row of the spectrum with this index in the file current; false when none is.
  bool SelectSpectrum(size_t index);
  // Hands the current row's MS2 precursor over; false for an MS1 row or none.
  bool PickCurrentPrecursor();
  SpectrumPlot* Plot() const { return plot_; }

 signals:
  // The read ended (done, stopped or failed).
  void readEnded();

 private:
  class Model;
  void TakeRead();  // moves what the worker read into the table
  void FinishRead();
  void ShowCurrent();
  void PickPeak(size_t peak);

  PickHandler onPick_;
  QString path_;
  std::vector<ListedSpectrum> spectra_;
  std::shared_ptr<LoadState> load_;
  QThread* thread_ = nullptr;
  std::vector<QThread*> stoppedThreads_;  // reads left to end on their own
  QTimer* poll_ = nullptr;

  Model* model_ = nullptr;
  QSortFilterProxyModel* proxy_ = nullptr;
  QLabel* fileLabel_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QPushButton* stop_ = nullptr;
  QLabel* status_ = nullptr;
  QTableView* table_ = nullptr;
  SpectrumPlot* plot_ = nullptr;
  QLabel* envelopeLabel_ = nullptr;
  QTableWidget* envelope_ = nullptr;
  QPushButton* search_ = nullptr;
};

}  // namespace quorva
