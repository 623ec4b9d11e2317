#pragma once
// CPrintListCtrl: prints a list as a paginated report on a printer chosen by
// the user at the first run and kept for every later run.
//
// The layout settings and the print run itself are PrintLayoutEngine's; this
// class adds the printer: the print dialog (through Ui().ChoosePrinter), the
// orientation it starts from, and the printer surface it keeps.

#include <QPageLayout>
#include <memory>
#include <string>

#include "printing/layout/print_layout.h"

class QPrinter;
class QWidget;

namespace quorva {

class QtPrintSurface;

class CPrintListCtrl : public PrintLayoutEngine {
 public:
  CPrintListCtrl();
  ~CPrintListCtrl() override;

  // Orientation the print dialog starts from (non-zero: landscape). It does
  // not change a printer already chosen. Returns 1.
  int SetLandscape(int landscape);
  QPageLayout::Orientation Orientation() const { return m_nOrientation; }

  // Prints the list with the title in the header and as the document name.
  // Without a printer yet, the print dialog is shown first. 1 on success;
  // 0 when the dialog is cancelled or there is nothing to print on or from.
  int Print(QWidget* owner, const std::string& title);

  // Runs the print dialog; on confirmation keeps its printer (dropping the one
  // held before) and returns true. On cancel nothing changes.
  bool ChoosePrinter(QWidget* owner);

  // The printer held, or nullptr before the first confirmed print dialog.
  QPrinter* Printer() const;

 private:
  // What the print dialog is started from; only the orientation is ever set.
  QPageLayout::Orientation m_nOrientation = QPageLayout::Portrait;
  std::unique_ptr<QtPrintSurface> m_printer;  // m_hPrinterDC points at it
};

}  // namespace quorva
