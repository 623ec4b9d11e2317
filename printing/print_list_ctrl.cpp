/*
 * Keeps one printer surface between runs and passes it to the inherited engine through
 * m_hPrinterDC.
 */
#include "printing/print_list_ctrl.h"

#include <QPrinter>

#include "printing/print_surface_qt.h"
#include "ui/ui_services.h"

namespace quorva {

CPrintListCtrl::CPrintListCtrl() = default;

// Defined here, where QtPrintSurface is complete, because m_printer must delete it.
CPrintListCtrl::~CPrintListCtrl() = default;

int CPrintListCtrl::SetLandscape(int landscape) {
  m_nOrientation = landscape ? QPageLayout::Landscape : QPageLayout::Portrait;
  return 1;
}

QPrinter* CPrintListCtrl::Printer() const {
  return m_printer ? &m_printer->printer() : nullptr;
}

bool CPrintListCtrl::ChoosePrinter(QWidget* owner) {
  auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
  printer->setPageOrientation(m_nOrientation);
  if (!Ui().ChoosePrinter(owner, *printer) || !printer->isValid()) return false;
  // Replacing m_printer destroys the old surface, so m_hPrinterDC must be pointed at the new one
  // straight after.
  m_printer = std::make_unique<QtPrintSurface>(std::move(printer));
  m_hPrinterDC = m_printer.get();
  return true;
}

int CPrintListCtrl::Print(QWidget* owner, const std::string& title) {
  if (!m_hPrinterDC && !ChoosePrinter(owner)) return 0;
  if (!m_hPrinterDC) return 0;
  return PrintList(title);
}

}  // namespace quorva
