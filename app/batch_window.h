#pragma once
// BatchWindow: many masses at once. The user opens a peak-list file or pastes
// a list, sees where it came from, how many masses were read and which lines
// were refused, and runs the batch with the main window's current settings,
// which the window shows (tolerance and its unit, charge, RDB, ranges, ion
// types). The searches run off the window's thread on every core; the window
// shows the progress and can stop them. The results come as a list dialog
// (id, measured mass, ion type with ion types, formula, RDB, calculated mass,
// deviation, ppm) with the list dialogs' Copy, Save As and Print; the list
// keeps its rows compactly and makes a cell's text when it is shown.
//
// Object names: "batchResultsDialog" (its notes shown by AlignedNotesDelegate),
// "openButton", "listEdit", "sourceLabel", "readLabel",
// "refusedLabel", "refusedList", "settingsLabel", "runButton", "stopButton",
// "progressBar", "statusLabel", "resultsButton", "closeButton".

#include <QDialog>
#include <QStyledItemDelegate>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "batch/mass_search.h"
#include "batch/peak_list.h"
#include "engine/slots.h"
#include "engine/stored_settings.h"
#include "listctrl/general_list_dialog.h"

class QLabel;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTimer;

namespace quorva {

class ProfileStore;

// The settings a batch runs with: the main window's field texts and its
// slots, its tolerance unit (its Tolerance text is in that unit) and ion
// types, and the ion types as typed there.
struct BatchSearchSettings {
  StoredSearchSettings texts;
  ElementSlotTable table;
  ToleranceUnit unit = ToleranceUnit::Mmu;  // of the Tolerance text
  MassSearchIons ions;
  std::string ionTypes;                 // as typed in the main window; empty: the ion as typed
  std::optional<std::string> ionError;  // why the ion types cannot be searched
};

// The rows of a run, kept compactly: each row's mass, ion type, calculated
// mass and where its four texts lie in one buffer; a cell's text is made
// when the list asks for it.
class BatchRows;

// How the results' notes box shows a note "Name\t\tvalue" (the settings
// searched with): the values of all such notes start at one x, past the
// longest name, and tabs within a value step to stops kTabStep apart from
// there. Other notes are shown as they are. Only the screen changes: Copy,
// Save As and Print give the notes as they are.
class AlignedNotesDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  static constexpr int kTabStep = 80;  // pixels, as a text's default tab stops
  struct Piece {
    QString text;
    int x;  // from the text's left edge
  };
  using QStyledItemDelegate::QStyledItemDelegate;
  // Takes the x of the values from the notes' names in fm's font.
  void SetNotes(const QStringList& notes, const QFontMetrics& fm);
  int ValueX() const { return valueX_; }
  // The pieces a note is drawn in; empty for a note shown as it is.
  std::vector<Piece> Pieces(const QString& note, const QFontMetrics& fm) const;

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  int valueX_ = 0;
};

// The results of a run as a list dialog: notes on the run, one row a hit.
class BatchResultsDialog : public MyGeneralListCtrl {
  Q_OBJECT
 public:
  BatchResultsDialog(ProfileStore& profile, std::vector<std::string> notes,
                     std::shared_ptr<const BatchRows> rows, QWidget* parent = nullptr);
  ~BatchResultsDialog() override;

 protected:
  bool OnInitDialog() override;
  void FillNotes() override;
  void SetupColumns() override;
  void FillRows() override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void LayOut();

  std::vector<std::string> notes_;
  std::shared_ptr<const BatchRows> rows_;
  QSize minimum_;  // the list dialogs' size, the least this one takes
};

class BatchWindow : public QDialog {
  Q_OBJECT
 public:
  // settings is asked at every Run, and whenever the window is shown or
  // becomes active (to show them), so the run takes the main window's
  // settings as they are then.
  BatchWindow(ProfileStore& profile, std::function<BatchSearchSettings()> settings,
              QWidget* parent = nullptr);
  ~BatchWindow() override;  // stops a running batch and waits for it

  // Commands.
  void OnOpenFile();  // a peak-list file into the list box
  void OnRun();
  void OnStop();
  void OnShowResults();

  // Loads a peak list's bytes into the list box; name names it in refusals.
  void SetListText(const std::string& bytes, const std::string& name);
  const PeakList& List() const { return list_; }
  bool IsRunning() const { return worker_.joinable(); }
  // Waits, handling events, until the run has ended; false on timeout.
  bool WaitForRun(int timeoutMs);
  // The last run's results (nullptr before the first run ends): notes, and
  // in the list id, measured mass, (ion type,) formula, RDB, calculated
  // mass, deviation (mmu) and ppm, one row a hit, in the order of the peak list.
  BatchResultsDialog* ResultsDialog() const { return results_.get(); }
  // Threads a run uses; 0 (the default) is one for every core.
  void SetJobs(int jobs) { jobs_ = jobs; }
  // Shows the main window's settings as they are now.
  void ShowSettings();

 protected:
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void ReadList();
  void Poll();
  void RunEnded();
  void UpdateButtons();

  ProfileStore& profile_;
  std::function<BatchSearchSettings()> settings_;
  std::string sourceName_ = "pasted list";
  bool loading_ = false;
  PeakList list_;
  int jobs_ = 0;

  QPushButton* open_ = nullptr;
  QPlainTextEdit* edit_ = nullptr;
  QLabel* source_ = nullptr;
  QLabel* readLabel_ = nullptr;
  QLabel* refusedLabel_ = nullptr;
  QListWidget* refused_ = nullptr;
  QLabel* settingsLabel_ = nullptr;
  QPushButton* run_ = nullptr;
  QPushButton* stop_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QLabel* status_ = nullptr;
  QPushButton* showResults_ = nullptr;
  QTimer* poll_ = nullptr;

  // The run: the worker fills rows_ and counts; the window's thread takes the
  // rows over once the worker has ended.
  std::thread worker_;
  std::atomic<bool> cancel_{false};
  std::atomic<bool> finished_{false};
  std::atomic<int64_t> done_{0};
  std::atomic<int64_t> hits_{0};
  int64_t total_ = 0;
  std::vector<PeakListError> ionRefusals_;  // the worker's until it has ended
  std::shared_ptr<BatchRows> rows_;
  std::vector<std::string> notes_;
  std::unique_ptr<BatchResultsDialog> results_;
};

}  // namespace quorva
