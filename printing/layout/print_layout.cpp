/*
 * Lays a list out page by page on a PrintSurface and drives the document from start to end or
 * abort. PrintList makes the three fonts, has MeasureColumns fix the column widths, then opens
 * pages as rows need them, drawing header, headings and footer before the rows. Each drawing step
 * takes a top y, and the header, heading and row steps hand back the y for what follows. The steps
 * share the run's fonts, cell heights, page size and column vectors, so they work only after
 * PrintList has set these up. The fonts belong to the run and are released on each way out.
 */
#include "printing/layout/print_layout.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <utility>

namespace quorva {

namespace {

std::string Clip(std::string text) {
  if (text.size() > kPrintTextMax) text.resize(kPrintTextMax);
  return text;
}

// Gaps and rules of the page, in device units.
constexpr int kHeaderGap = 20;         // under the header block
constexpr int kHeadingRowGap = 10;     // from the heading rule to the first row
constexpr int kRowGap = 6;             // row pitch is hL + 6
constexpr int kLineSeparatorDrop = 3;  // line separator below a row's text band
constexpr int kSeparatorLeft = 2;      // column separator left of the column's edge
constexpr int kRulePen = 3;
constexpr int kFooterPad = 4;         // footer band is hF + 4 high
constexpr int kFooterClearance = 10;  // between the last row and the footer band

}  // namespace

// tm_year counts from 1900 and tm_mon from 0, hence the two offsets.
PrintTime CurrentUtcTime() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  return PrintTime{utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                   utc.tm_hour,        utc.tm_min,     utc.tm_sec};
}

std::string FormatPrintTime(const PrintTime& time) {
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, "%02d/%02d/%04d  %02d:%02d:%02d", time.day, time.month,
                time.year, time.hour, time.minute, time.second);
  return buffer;
}

std::string FormatPageNumber(int page) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "Page : %d", page);
  return buffer;
}

PrintLayoutEngine::PrintLayoutEngine() : clock_(CurrentUtcTime) {}

PrintLayoutEngine::~PrintLayoutEngine() = default;

void PrintLayoutEngine::SetHeaderLines(std::vector<std::string> lines) {
  ownHeaderLines_.lines = std::move(lines);
  m_pHeaderListBox = &ownHeaderLines_;
}

// An empty function falls back to the UTC clock, so PrintList can call clock_ without checking it.
void PrintLayoutEngine::SetClock(std::function<PrintTime()> clock) {
  clock_ = clock ? std::move(clock) : std::function<PrintTime()>(CurrentUtcTime);
}

// The product is formed in long long so that a large size times the dpi cannot overflow int. Size
// 10 on a 600 dpi device with a 96 dpi screen gives 6000 / 96 = 62.
int PrintLayoutEngine::ScaleFontSize(int size) const {
  if (!m_hPrinterDC) return -1;
  const int deviceDpi = m_hPrinterDC->DeviceDpiY();
  const int screenDpi = m_hPrinterDC->ScreenDpiY();
  if (deviceDpi <= 0 || screenDpi <= 0) return -1;
  return static_cast<int>(static_cast<long long>(size) * deviceDpi / screenDpi);
}

std::string PrintLayoutEngine::DateText() const {
  return FormatPrintTime(m_timePrinted);
}

// Resetting each id makes this harmless to repeat and correct after a partial set-up. PrintList
// relies on the ids being kNoPrintFont when the next run starts.
void PrintLayoutEngine::DeleteRunFonts() {
  for (PrintFontId* font : {&headerFont_, &listFont_, &footerFont_}) {
    if (*font != kNoPrintFont && m_hPrinterDC) m_hPrinterDC->DeleteFont(*font);
    *font = kNoPrintFont;
  }
}

// Needs listFont_ to exist. A column is as wide as its longest clipped text, title included, plus
// one character, counted in widths of "X": 7 characters at 50 units give 8 * 50 = 400. A column
// with on-screen width 0 gets 0, which DrawColumns skips.
void PrintLayoutEngine::MeasureColumns(int columns, int rows) {
  const PrintableList& list = *m_hListCtrl;
  const int charWidth = m_hPrinterDC->TextWidth(listFont_, "X");
  widths_.assign(static_cast<std::size_t>(columns), 0);
  aligns_.assign(static_cast<std::size_t>(columns), ColumnAlignment::Left);
  titles_.assign(static_cast<std::size_t>(columns), std::string());
  for (int i = 0; i < columns; ++i) {
    const auto c = static_cast<std::size_t>(i);
    titles_[c] = Clip(list.ColumnTitle(i));
    std::size_t longest = titles_[c].size();
    for (int r = 0; r < rows; ++r) longest = std::max(longest, Clip(list.CellText(r, i)).size());
    // The printed width follows the texts; the on-screen width only says whether to print.
    widths_[c] = list.ColumnWidth(i) != 0 ? static_cast<int>(longest + 1) * charWidth : 0;
    aligns_[c] = list.ColumnAlign(i);
  }
}

int PrintLayoutEngine::PrintList(const std::string& title) {
  PrintSurface* dc = m_hPrinterDC;
  if (!dc || !m_hListCtrl) return 0;
  PrintableList& list = *m_hListCtrl;

  // Must come before MeasureColumns, which reads the on-screen widths.
  if (m_bResizeColumns) {
    for (int i = 0; i < list.ColumnCount(); ++i) list.AutoSizeColumn(i);
  }
  const int columns = list.ColumnCount();
  const int rows = list.RowCount();
  m_timePrinted = clock_();

  // Each font is tried only if the one before it was made, so testing footerFont_ alone covers all
  // three.
  headerFont_ = dc->CreateFont(ScaleFontSize(m_nHeaderSize), Clip(m_szHeaderFace));
  if (headerFont_ != kNoPrintFont) {
    listFont_ = dc->CreateFont(ScaleFontSize(m_nListSize), Clip(m_szListFace));
  }
  if (listFont_ != kNoPrintFont) {
    footerFont_ = dc->CreateFont(ScaleFontSize(m_nFooterSize), Clip(m_szFooterFace));
  }
  if (footerFont_ == kNoPrintFont) {
    DeleteRunFonts();
    return 0;
  }
  h_ = dc->FontHeight(headerFont_);
  hL_ = dc->FontHeight(listFont_);
  hF_ = dc->FontHeight(footerFont_);

  MeasureColumns(columns, rows);
  pageWidth_ = dc->PageWidth();
  pageHeight_ = dc->PageHeight();
  title_ = title;
  dc->StartDoc(title);

  int page = 0;
  bool pageDue = true;
  bool rowOnPage = false;
  int y = 0;
  int bottom = 0;
  // r advances only once a row is drawn; a row that did not fit is tried again on the next page.
  for (int r = 0; r < rows;) {
    if (pageDue) {
      if (!dc->StartPage()) {
        // A printer or output file that refuses the page: report the failure
        // rather than a run that printed nothing.
        dc->AbortDoc();
        DeleteRunFonts();
        return 0;
      }
      ++page;
      pageDue = false;
      rowOnPage = false;
      pageWidth_ = dc->PageWidth();
      pageHeight_ = dc->PageHeight();
      y = m_bPrintHeader ? PrintHeader(0, page) : 0;
      y = PrintColumnHeadings(y);
      if (m_bPrintFooter) {
        // The footer is drawn before the rows, and bottom keeps them clear of it: with page height
        // 3000 and hF_ 60 the band starts at 2936 and rows end by 2926.
        PrintFooter(pageHeight_ - hF_ - kFooterPad, page);
        bottom = pageHeight_ - hF_ - kFooterPad - kFooterClearance;
      } else {
        bottom = pageHeight_;
      }
    }
    if (const std::optional<int> next = PrintRow(r, y, bottom)) {
      y = *next;
      rowOnPage = true;
      ++r;
      continue;
    }
    if (!rowOnPage) {
      // Not even one row fits under the header and headings: every further page
      // would be the same, so give up instead of starting pages without end.
      dc->AbortDoc();
      DeleteRunFonts();
      return 0;
    }
    dc->EndPage();
    pageDue = true;
  }
  // The loop ends with the last page still open, since it closes a page only when a row does not
  // fit. A list without rows has opened none.
  if (page > 0) dc->EndPage();
  dc->EndDoc();
  DeleteRunFonts();
  return 1;
}

int PrintLayoutEngine::PrintHeader(int y0, int page) {
  PrintSurface& dc = *m_hPrinterDC;
  const int W = pageWidth_;
  const int h = h_;
  dc.SetTransparentBackground();
  const PrintRect band{0, y0, W - 1, y0 + 4 * h};
  if (m_bHeaderShading) dc.FillRect(band, m_crHeaderShading);

  // Without a footer the header carries the page number and the date; with
  // one, their lines stay blank but keep their height.
  if (!m_bPrintFooter) {
    dc.DrawText(headerFont_, {0, y0, W, y0 + h}, FormatPageNumber(page), ColumnAlignment::Right);
  }
  // 2 * h is already in device units, so it bypasses ScaleFontSize. If this font cannot be made,
  // the header font stands in.
  const PrintFontId titleFont = dc.CreateFont(2 * h, Clip(m_szHeaderFace));
  const PrintFontId bigFont = titleFont != kNoPrintFont ? titleFont : headerFont_;
  dc.DrawText(bigFont, {0, y0 + h, W, y0 + 3 * h}, title_, ColumnAlignment::Center);
  int y = y0 + 3 * h;

  if (m_pHeaderListBox) {
    y += 2 * h;
    const int lines = m_pHeaderListBox->LineCount();
    for (int k = 0; k < lines; ++k) {
      dc.DrawText(bigFont, {0, y, W, y + 2 * h}, m_pHeaderListBox->Line(k), ColumnAlignment::Left);
      y += 2 * h;
    }
  }
  if (!m_bPrintFooter) {
    dc.DrawText(headerFont_, {0, y, W, y + h}, DateText(), ColumnAlignment::Right);
  }
  y += h;
  dc.FrameRect(band);
  if (titleFont != kNoPrintFont) dc.DeleteFont(titleFont);
  return y + kHeaderGap;
}

void PrintLayoutEngine::DrawColumns(int y, int textInset, int separatorLength,
                                    const std::function<std::string(int column)>& textOf) {
  PrintSurface& dc = *m_hPrinterDC;
  const int W = pageWidth_;
  int x = 0;
  for (std::size_t i = 0; i < widths_.size(); ++i) {
    const int width = widths_[i];
    // Ends the line rather than skipping the column, so a narrower column further right is not
    // pulled forward. With W 1000 and widths 400, 500, 300, the third would reach 1200 and is
    // dropped when truncating; otherwise it starts at 900 and runs over the edge.
    if ((m_bTruncateColumns && x + width > W) || x > W) break;
    if (width == 0) continue;
    const int left = x;
    dc.DrawText(listFont_, {x, y, x + width - textInset, y + hL_}, textOf(static_cast<int>(i)),
                aligns_[i]);
    x += width;
    if (m_bColumnSeparators && i != 0) {
      dc.DrawLine(left - kSeparatorLeft, y, left - kSeparatorLeft, y + hL_ + separatorLength,
                  kThinPen);
    }
  }
}

// The separators run on through the gap down to the first row's top, where the row's own
// separators take over.
int PrintLayoutEngine::PrintColumnHeadings(int y) {
  const int W = pageWidth_;
  DrawColumns(y, 1, kHeadingRowGap,
              [this](int column) { return titles_[static_cast<std::size_t>(column)]; });
  m_hPrinterDC->DrawLine(0, y + hL_, W, y + hL_, kRulePen);
  return y + hL_ + kHeadingRowGap;
}

// The fit is tested before drawing, so a refused row leaves no trace and can be repeated on a new
// page. Only the text band has to fit; the line separator may fall 3 units below bottom, within
// the footer clearance of 10.
std::optional<int> PrintLayoutEngine::PrintRow(int row, int y, int bottom) {
  if (y + hL_ > bottom) return std::nullopt;
  PrintSurface& dc = *m_hPrinterDC;
  const int W = pageWidth_;
  DrawColumns(y, 0, kRowGap,
              [this, row](int column) { return Clip(m_hListCtrl->CellText(row, column)); });
  if (m_bLineSeparators) {
    dc.DrawLine(0, y + hL_ + kLineSeparatorDrop, W, y + hL_ + kLineSeparatorDrop, kThinPen);
  }
  return y + hL_ + kRowGap;
}

// Page number and date share the band, one half each, inset slightly from the frame, which is
// drawn last so shading cannot cover it.
void PrintLayoutEngine::PrintFooter(int yF, int page) {
  PrintSurface& dc = *m_hPrinterDC;
  const int W = pageWidth_;
  dc.SetTransparentBackground();
  const int yEnd = yF + hF_ + kFooterPad;
  const PrintRect band{0, yF, W - 1, yEnd};
  if (m_bFooterShading) dc.FillRect(band, m_crFooterShading);
  dc.DrawText(footerFont_, {2, yF, W / 2, yEnd}, FormatPageNumber(page), ColumnAlignment::Left);
  dc.DrawText(footerFont_, {W / 2, yF, W - 3, yEnd}, DateText(), ColumnAlignment::Right);
  dc.FrameRect(band);
}

}  // namespace quorva
