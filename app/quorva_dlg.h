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
//   results        "resultList" (MyListCtrl), "searchedLabel", "hitsLabel"
//   buttons        "calculateButton", "helpButton", "saveAsButton", "printButton",
//                  "printSetupButton", "copyButton", "exitButton"
//   Help menu      "helpMenu" with "helpAction" ("Quorva Help 2010", F1) and
//                  "makerSiteAction" (the maker's host)
//   Search menu    "searchMenu" with "batchAction" ("Batch...")

#include <QDialog>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "engine/profile.h"
#include "engine/report.h"
#include "engine/slots.h"
#include "engine/stored_settings.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QAction;

namespace quorva {

class BatchWindow;
class CPrintListCtrl;
class IsotopeWindow;
class MyListCtrl;

class CQuorvaDlg : public QDialog {
  Q_OBJECT
 public:
  // Loads the 32 search texts from the profile's "Comp" section. The slot
  // table is the run's one table, shared with the search and the reports.
  CQuorvaDlg(ProfileStore& profile, ElementSlotTable& table, QWidget* parent = nullptr);
  ~CQuorvaDlg() override;

  // Commands.
  void OnCalculate();
  void OnCopy();
  void OnSaveAs();
  void OnPrint();
  void OnPrintSetup();
  void OnOK();  // "Exit": stores the texts as last read, then closes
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

  // Rebuilds the report and header lines from the table, the parameters and
  // the rows in display order.
  void BuildReportLines();
  // Write the report; on failure a message says so, any existing file is
  // left as it was, and the result is false.
  bool WriteCsvReport(const QString& path);
  bool WriteTextReport(const QString& path);

  const StoredSearchSettings& Settings() const { return settings_; }
  const SearchParameters& Parameters() const { return params_; }
  const std::vector<std::string>& ReportLines() const { return reportLines_; }
  const std::vector<std::string>& HeaderLines() const { return headerLines_; }
  MyListCtrl* ResultList() const { return list_; }
  // Prints the result list with the header lines; loaded from the profile's
  // print layout when the window is made.
  CPrintListCtrl& PrintEngine() const { return *printer_; }
  QPushButton* ElementButton(int slot) const { return elementButtons_[static_cast<size_t>(slot)]; }
  // The list's rows in display order, as the reports read them.
  std::vector<ResultRow> DisplayedRows() const;
  // The isotope window a double-click on a hit opened; nullptr before that.
  IsotopeWindow* IsotopeView() const { return isotopeWindow_; }

 private:
  class SearchDisplay;
  class HeaderLinesSource;

  void BuildControls();
  void ReadFields();
  bool WriteReportFile(const QString& path, const std::string& bytes);

  ProfileStore& profile_;
  ElementSlotTable& table_;
  SearchParameters params_;
  StoredSearchSettings settings_;
  std::vector<std::string> reportLines_;
  std::vector<std::string> headerLines_;
  std::unique_ptr<HeaderLinesSource> headerSource_;
  std::unique_ptr<CPrintListCtrl> printer_;
  std::unique_ptr<BatchWindow> batch_;

  std::array<QLineEdit*, kCompKeyCount> fields_{};  // in key order
  std::array<QPushButton*, kSlotCount> elementButtons_{};
  MyListCtrl* list_ = nullptr;
  QLabel* searchedLabel_ = nullptr;
  QLabel* hitsLabel_ = nullptr;
  IsotopeWindow* isotopeWindow_ = nullptr;
};

}  // namespace quorva
