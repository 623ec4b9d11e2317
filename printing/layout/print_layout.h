#pragma once
// The list printing engine's layout: its settings, and the print run that lays
// a list out page by page on a drawing surface (header block, column headings
// with the thick rule, rows with page breaks, separators, footer band).
//
// The windowing half (CPrintListCtrl) adds the printer choice and the real
// printer surface; everything here runs headless on any PrintSurface.
//
// Page layout, in device units, with h, hL and hF the cell heights of the
// header, list and footer fonts:
//   header band       4h high, shaded and framed: page line, title (2h), one more line
//   header lines      below the band, each 2h high in the title font, after a 2h gap
//   date line         h high; then 20 units of gap
//   headings          hL high, then a 3-unit rule; rows start 10 below the rule
//   rows              pitch hL + 6; line separator 3 below the text band
//   footer band       hF + 4 high at the bottom; rows stop 10 above it

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "printing/layout/print_surface.h"
#include "printing/layout/printable_list.h"

namespace quorva {

// A calendar date and time of day (UTC).
struct PrintTime {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

PrintTime CurrentUtcTime();
// "dd/mm/yyyy  hh:mm:ss" (day first, two spaces between date and time).
std::string FormatPrintTime(const PrintTime& time);
// "Page : n".
std::string FormatPageNumber(int page);

// Texts are read from the list into fixed 255-byte buffers: at most 254 characters.
inline constexpr std::size_t kPrintTextMax = 254;

class PrintLayoutEngine {
 public:
  PrintLayoutEngine();
  virtual ~PrintLayoutEngine();
  PrintLayoutEngine(const PrintLayoutEngine&) = delete;
  PrintLayoutEngine& operator=(const PrintLayoutEngine&) = delete;

  // Settings; the owner and the print layout settings write them directly.
  PrintableList* m_hListCtrl = nullptr;  // the list to print, not owned
  PrintSurface* m_hPrinterDC = nullptr;  // the device printed on, not owned here
  int m_bResizeColumns = 0;
  int m_bPrintHeader = 1;
  int m_bPrintFooter = 1;
  int m_bTruncateColumns = 1;
  int m_bColumnSeparators = 1;
  int m_bLineSeparators = 0;
  int m_bHeaderShading = 0;
  int m_bFooterShading = 0;
  std::string m_szHeaderFace = "Arial";  // faces longer than 254 characters are cut when used
  std::string m_szFooterFace = "Arial";
  std::string m_szListFace = "Arial";
  int m_nHeaderSize = 10;
  int m_nFooterSize = 10;
  int m_nListSize = 10;
  PrintColor m_crHeaderShading = kPrintWhite;
  PrintColor m_crFooterShading = kPrintWhite;
  PrintTime m_timePrinted;                       // taken once at the start of each run
  HeaderLineSource* m_pHeaderListBox = nullptr;  // lines for the page header, not owned

  // Hands the engine the lines for the page header: it keeps them and points
  // m_pHeaderListBox at them.
  void SetHeaderLines(std::vector<std::string> lines);
  const std::vector<std::string>& HeaderLines() const { return ownHeaderLines_.lines; }

  // Replaces the UTC clock (tests fix the time with it).
  void SetClock(std::function<PrintTime()> clock);

  // A size taken as a cell height in screen pixels, scaled to the device:
  // size x device dpi / screen dpi, truncated; -1 without a device or screen.
  int ScaleFontSize(int size) const;

  // Prints the list on m_hPrinterDC: 1 on success, 0 when there is no device or
  // no list, a font cannot be made, or not even one row fits on a page.
  int PrintList(const std::string& title);

 protected:
  // The steps of a run; they draw with the run's fonts and column layout.
  int PrintHeader(int y0, int page);
  int PrintColumnHeadings(int y);
  // The next row's top, or nothing (and nothing drawn) when the row does not
  // end at or above bottom.
  std::optional<int> PrintRow(int row, int y, int bottom);
  void PrintFooter(int yF, int page);

 private:
  void MeasureColumns(int columns, int rows);
  // One line of columns at y, as headings and rows share it: a column that
  // would cross the page edge (with truncation) or starts past it ends the
  // line, a zero-width column is skipped, every column but the first gets a
  // separator separatorLength below y. A heading's text box is one unit
  // narrower than its column (textInset 1), a row's is not.
  void DrawColumns(int y, int textInset, int separatorLength,
                   const std::function<std::string(int column)>& textOf);
  void DeleteRunFonts();
  std::string DateText() const;

  std::function<PrintTime()> clock_;
  HeaderLineList ownHeaderLines_;

  // State of one run.
  PrintFontId headerFont_ = kNoPrintFont;
  PrintFontId listFont_ = kNoPrintFont;
  PrintFontId footerFont_ = kNoPrintFont;
  int h_ = 0;   // header font cell height
  int hL_ = 0;  // list font
  int hF_ = 0;  // footer font
  std::string title_;
  int pageWidth_ = 0;
  int pageHeight_ = 0;
  std::vector<int> widths_;
  std::vector<ColumnAlignment> aligns_;
  std::vector<std::string> titles_;
};

}  // namespace quorva
