#pragma once
// BatchWindow: many masses at once. The user opens a peak-list file or pastes
// a list, sees how many masses were read and which lines were refused, and
// runs the batch with the main window's current settings. The searches run
// off the window's thread on every core; the window shows the progress and
// can stop them. The results come as a list dialog (id, measured mass,
// formula, RDB, calculated mass, deviation, ppm) with the list dialogs'
// Copy, Save As and Print.
//
// Object names: "openButton", "listEdit", "readLabel", "refusedList",
// "runButton", "stopButton", "progressBar", "statusLabel", "resultsButton",
// "closeButton".

#include <QDialog>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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

// The settings a batch runs with: the main window's field texts and its slots.
struct BatchSearchSettings {
  StoredSearchSettings texts;
  ElementSlotTable table;
};

// The results of a run as a list dialog: notes on the run, one row a hit.
class BatchResultsDialog : public MyGeneralListCtrl {
  Q_OBJECT
 public:
  BatchResultsDialog(ProfileStore& profile, std::vector<std::string> notes,
                     std::vector<std::vector<std::string>> rows, QWidget* parent = nullptr);

 protected:
  bool OnInitDialog() override;
  void FillNotes() override;
  void SetupColumns() override;
  void FillRows() override;

 private:
  std::vector<std::string> notes_;
  std::vector<std::vector<std::string>> rows_;
};

class BatchWindow : public QDialog {
  Q_OBJECT
 public:
  // settings is asked at every Run, so the run takes the main window's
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
  // in the list id, measured mass, formula, RDB, calculated mass, deviation
  // (mmu) and ppm, one row a hit, in the order of the peak list.
  BatchResultsDialog* ResultsDialog() const { return results_.get(); }
  // Threads a run uses; 0 (the default) is one for every core.
  void SetJobs(int jobs) { jobs_ = jobs; }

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
  QLabel* readLabel_ = nullptr;
  QListWidget* refused_ = nullptr;
  QPushButton* run_ = nullptr;
  QPushButton* stop_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QLabel* status_ = nullptr;
  QPushButton* showResults_ = nullptr;
  QTimer* poll_ = nullptr;

  // The run: the worker fills pending_, the window's thread takes it over.
  std::thread worker_;
  std::atomic<bool> cancel_{false};
  std::atomic<bool> finished_{false};
  std::atomic<int64_t> done_{0};
  std::mutex pendingMutex_;
  std::vector<std::vector<std::string>> pending_;
  int64_t total_ = 0;
  int64_t hits_ = 0;
  std::vector<std::vector<std::string>> rows_;
  std::vector<std::string> notes_;
  std::unique_ptr<BatchResultsDialog> results_;
};

}  // namespace quorva
