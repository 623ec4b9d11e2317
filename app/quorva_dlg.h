#pragma once
// CQuorvaDlg: the main window. It keeps the search inputs as the texts the
// user typed, turns them into slot ranges and search parameters only at
// "Calculate", shows the hits in a sortable list and hands the results on as
// clipboard text, a report file or a printout.
//
// Object names of the controls (stable; tests and tools find them by these):
//   fields         "massEdit", "toleranceEdit", "chargeEdit", "minRdbEdit",
//                  "minEdit0".."minEdit13", "maxEdit0".."maxEdit13" (by slot)
//   element rows   "elementButton0".."elementButton13" (by slot)
//   results        "resultList" (MyListCtrl), "searchedLabel", "hitsLabel",
//                  "searchProgress" (shown while a search runs), "searchNote" (after
//                  a search that was stopped or found more hits than are listed)
//   buttons        "calculateButton", "helpButton", "saveAsButton", "printButton",
//                  "printSetupButton", "copyButton", "exitButton"
//   Help menu      "helpMenu" with "userGuideAction" ("User guide", the HTML guide in
//                  the browser), "helpAction" ("Quorva Help 2010", F1: the about box)
//                  and "makerSiteAction" (the maker's host)
//   Search menu    "searchMenu" with "batchAction" ("Batch...")
//   File menu      "fileMenu" with "openSpectraAction" ("Open spectra...", the
//                  spectra window, app/spectra_window.h) and the last five spectra
//                  files opened, "recentSpectraAction0".."recentSpectraAction4"
//   ion types      "ionTypesEdit" (the list as --ion takes it; empty: the ion
//                  as typed), "ionTypesButton" with "ionTypesMenu" (a checkable
//                  entry for positive, negative and each ion type of the table;
//                  the button's accessible interface holds the menu, see
//                  app/ion_types_button.h),
//                  "toleranceUnitBox" ("mmu" or "ppm"); stored in section "Ions"
//                  (see app/ion_choice.h)

#include <QDialog>
#include <array>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/profile.h"
#include "engine/report.h"
#include "engine/search.h"
#include "engine/slots.h"
#include "engine/stored_settings.h"
#include "app/ion_choice.h"
#include "app/pattern_rank_dialog.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QAction;
class QMenu;
class QTimer;
class QVBoxLayout;

namespace quorva {

class BatchWindow;
class CPrintListCtrl;
class DialogUnits;
class IsotopeWindow;
class MyListCtrl;
class SearchSession;
class SpectraWindow;
struct SpectrumPick;

class CQuorvaDlg : public QDialog {
  Q_OBJECT
 public:
  // Loads the 32 search texts from the profile's "Comp" section. The slot
  // table is the run's one table, shared with the search and the reports.
  CQuorvaDlg(ProfileStore& profile, ElementSlotTable& table, QWidget* parent = nullptr);
  ~CQuorvaDlg() override;

  // At most this many hits are listed: a search past it goes on counting,
  // "Hits" shows the true count and a message says how many are listed. A
  // listed hit costs 72 bytes and 4 of display order; texts are made when shown.
  static constexpr int64_t kListedRowLimit = 2'000'000;

  // Commands.
  // "Calculate" runs the search on a worker thread. A search that ends within
  // a moment shows its results at once; a longer one leaves the window live:
  // the button reads "Stop" (Escape does the same), "Searched" and "Hits"
  // show the running counts with a progress bar, and the commands that read
  // or change the inputs or the list are disabled until it ends.
  void OnCalculate();
  void StopSearch();  // asks the running search to end; the rows so far stay
  bool Searching() const { return running_ != nullptr; }
  // Waits until the running search has ended and shows its results (a
  // message tells of hits past the row limit when announce is set).
  void WaitForSearchEnd(bool announce = true);
  // The listed rows' bound (tests lower it), and the engine (tests compare
  // with the literal enumeration).
  void SetListedRowLimit(int64_t limit) { listedRowLimit_ = limit; }
  void SetSearchStrategy(SearchStrategy strategy) { strategy_ = strategy; }
  void OnCopy();
  void OnSaveAs();
  void OnPrint();
  void OnPrintSetup();
  void OnOK();             // "Exit": ends a running search, stores the texts as last read, closes
  void reject() override;  // Escape: stops a running search, else closes unsaved
  void ShowAboutBox();
  void OnOpenMakerSite();
  void OnResultDoubleClick();
  // Opens the batch window, which runs with the fields' texts as they are
  // when its run starts; the window's own texts and stored keys stay as they are.
  void OnBatch();
  BatchWindow* Batch() const { return batch_.get(); }
  // What an element button does: the element table opens, and the chosen
  // row's element takes the slot. buttonIndex is the row of the button.
  void ReassignElementSlot(int buttonIndex, int slot);

  // Rebuilds the report lines from the shown search's table, parameters and
  // rows in display order, and hands the header lines to the printer.
  void BuildReportLines();
  // Write the report; on failure a message says so, any existing file is
  // left as it was, and the result is false.
  bool WriteCsvReport(const QString& path);
  bool WriteTextReport(const QString& path);

  const StoredSearchSettings& Settings() const { return settings_; }
  // The ion types and tolerance unit the controls show.
  IonChoice CurrentIonChoice() const;
  // The search the list shows (before the first, the state before any search).
  const SearchSession& Session() const { return *session_; }
  const SearchParameters& Parameters() const;
  const std::vector<std::string>& ReportLines() const { return reportLines_; }
  const std::vector<std::string>& HeaderLines() const;
  MyListCtrl* ResultList() const { return list_; }
  // Prints the result list with the header lines; loaded from the profile's
  // print layout when the window is made.
  CPrintListCtrl& PrintEngine() const { return *printer_; }
  QPushButton* ElementButton(int slot) const { return elementButtons_[static_cast<size_t>(slot)]; }
  // The list's rows in display order, as the reports read them.
  std::vector<ResultRow> DisplayedRows() const;
  // The list's hits in display order with their counts, as Rank reads them.
  std::vector<ListedHit> ListedHits() const;
  // The isotope window a double-click on a hit opened; nullptr before that.
  IsotopeWindow* IsotopeView() const { return isotopeWindow_; }

  // "Open spectra...": asks for a file and opens it in the spectra window.
  void OnOpenSpectra();
  // Opens a spectra file in the spectra window (made on first use) and puts
  // it first among the recent files.
  void OpenSpectraFile(const QString& path);
  SpectraWindow* SpectraView() const { return spectraWindow_; }
  // What the spectra window hands over: the m/z goes into Mass, the ion type
  // its polarity and charge suggest into the ion types (kept as typed when
  // they suggest none), and Calculate runs (a running search is stopped
  // first). A measured pattern comes with it: once the search has ended, the
  // first hit is shown in the isotope window with the pattern in its measured
  // box, and Rank runs. So it does with the fragments of an MS2 spectrum, in
  // the isotope window's MS/MS pane (shown beside it), and Rank scores the hits
  // by them too; a pick without fragments empties a pane that holds some.
  void TakeSpectrumPick(const SpectrumPick& pick);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  // The session hit shown in a row of the list (its count of hits when none).
  size_t HitIndexOfRow(int row) const;
  class SessionRows;

  // The window's controls, in the order they are made (which is the order
  // Tab visits them), each part in its fixed place in dialog units.
  void BuildControls();
  void BuildMenus(QVBoxLayout* layout);
  void BuildSearchFields(QWidget* content, const DialogUnits& du);
  void BuildElementSlots(QWidget* content, const DialogUnits& du);
  void BuildResultList(QWidget* content, const DialogUnits& du);
  void BuildCounts(QWidget* content, const DialogUnits& du);
  void BuildCommandButtons(QWidget* content, const DialogUnits& du);
  void BuildIonChoice(QWidget* content, const DialogUnits& du);
  // A search text's field, kept in fields_ under its key index.
  void AddField(QWidget* content, int keyIndex, const QString& name, QRect rect);
  QPushButton* AddCommandButton(QWidget* content, const char* text, const QString& name,
                                QRect rect, void (CQuorvaDlg::*command)());
  void ReadFields();
  bool WriteReportFile(const QString& path, const std::string& bytes);
  void OnSearchEnded(bool announce = true);
  void ShowSessionColumns();
  void FitColumnsToRows();
  void ShowIonChoice(const IonChoice& choice);
  void FillIonMenu();
  void TickIonMenu();  // the menu's entries ticked as the field reads
  void ShowLiveCounts();
  void SetSearching(bool searching);
  void FillRecentSpectraFiles();
  void ShowPendingPattern();

  ProfileStore& profile_;
  ElementSlotTable& table_;
  StoredSearchSettings settings_;
  std::vector<std::string> reportLines_;
  std::unique_ptr<CPrintListCtrl> printer_;
  std::unique_ptr<BatchWindow> batch_;
  std::unique_ptr<SearchSession> session_;  // the search the list shows
  std::unique_ptr<SessionRows> rows_;
  std::unique_ptr<SearchSession> running_;  // the search under way, if any
  std::vector<IonAtoms> ionAtoms_;           // of the shown search's ion types
  std::vector<IonAtoms> runningIonAtoms_;    // of the running search's
  std::thread worker_;
  std::future<void> workerDone_;
  int64_t listedRowLimit_ = kListedRowLimit;
  SearchStrategy strategy_ = SearchStrategy::Fast;
  uint64_t searchNumber_ = 0;
  std::string searchFailure_;  // what ended the last search with an error

  std::array<QLineEdit*, kCompKeyCount> fields_{};  // in key order
  std::array<QPushButton*, kSlotCount> elementButtons_{};
  MyListCtrl* list_ = nullptr;
  QLabel* toleranceLabel_ = nullptr;
  QLineEdit* ionTypesEdit_ = nullptr;
  QMenu* ionTypesMenu_ = nullptr;
  QComboBox* toleranceUnitBox_ = nullptr;
  QLabel* searchedLabel_ = nullptr;
  QLabel* hitsLabel_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QLabel* note_ = nullptr;
  QTimer* liveTimer_ = nullptr;
  QPushButton* calculateButton_ = nullptr;
  QAction* batchAction_ = nullptr;
  std::vector<QWidget*> inputs_;  // disabled while a search runs
  IsotopeWindow* isotopeWindow_ = nullptr;
  QMenu* fileMenu_ = nullptr;
  std::vector<QAction*> recentSpectraActions_;
  SpectraWindow* spectraWindow_ = nullptr;
  std::optional<std::string> pendingPattern_;  // for the isotope window once the search ends
  std::optional<std::string> pendingFragments_;  // for its MS/MS pane, likewise
  uint64_t pendingSearch_ = 0;                   // the search they wait for
};

}  // namespace quorva
