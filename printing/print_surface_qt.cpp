/*
 * Draws the print engine's pages with one QPainter on an owned QPrinter. The first StartPage
 * begins the painter, each later one asks the printer for a new page, and EndDoc, AbortDoc or the
 * destructor ends it; drawing calls outside that span do nothing. Fonts sit in a map under the ids
 * CreateFont hands out, and their sizes come from the printer's metrics, so text can be measured
 * before a page has started.
 */
#include "printing/print_surface_qt.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPrinter>
#include <QScreen>
#include <algorithm>
#include <cmath>

#include "ui/single_byte.h"

namespace quorva {

namespace {

// Right and bottom are exclusive: left 10 and right 20 give a width of 10, so the QRect's own
// right() is 19.
QRect ToQRect(const PrintRect& r) {
  return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

}  // namespace

QFont FontForCellHeight(const QString& face, int cellHeight, QPaintDevice* device) {
  QFont font(face);
  font.setWeight(QFont::Normal);
  font.setItalic(false);
  font.setUnderline(false);
  font.setStrikeOut(false);
  font.setPixelSize(cellHeight);
  // The em height is smaller than the line height: scale by their ratio, then
  // step down if rounding left the line a pixel too tall.
  const qreal line = QFontMetricsF(font, device).height();
  if (line > 0) {
    // A cell of 100 whose line measures 120 at 100 pixels gives 10000 / 120, rounded to 83 pixels.
    // The floor of 1 is there because Qt refuses a pixel size of 0.
    int pixels = std::max(1, static_cast<int>(std::lround(cellHeight * cellHeight / line)));
    font.setPixelSize(pixels);
    while (pixels > 1 && QFontMetricsF(font, device).height() > cellHeight + 0.5) {
      font.setPixelSize(--pixels);
    }
  }
  return font;
}

QtPrintSurface::QtPrintSurface(std::unique_ptr<QPrinter> printer) : printer_(std::move(printer)) {}

QtPrintSurface::~QtPrintSurface() {
  if (painter_.isActive()) painter_.end();
}

int QtPrintSurface::DeviceDpiY() const {
  return printer_->logicalDpiY();
}

int QtPrintSurface::ScreenDpiY() const {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? static_cast<int>(std::lround(screen->logicalDotsPerInchY())) : 0;
}

int QtPrintSurface::PageWidth() const {
  return printer_->width();
}
int QtPrintSurface::PageHeight() const {
  return printer_->height();
}

PrintFontId QtPrintSurface::CreateFont(int height, const std::string& face) {
  if (height <= 0) return kNoPrintFont;
  // Ids count up and are not reused after DeleteFont, so a stale id finds no font instead of a
  // newer one.
  const PrintFontId id = nextFont_++;
  fonts_[id] =
      Font{FontForCellHeight(QString::fromStdString(face), height, printer_.get()), height};
  return id;
}

void QtPrintSurface::DeleteFont(PrintFontId font) {
  fonts_.erase(font);
}

int QtPrintSurface::FontHeight(PrintFontId font) const {
  const auto it = fonts_.find(font);
  return it == fonts_.end() ? 0 : it->second.height;
}

int QtPrintSurface::TextWidth(PrintFontId font, const std::string& text) const {
  const auto it = fonts_.find(font);
  if (it == fonts_.end()) return 0;
  // The printer is passed so that widths are in its pixels, matching what DrawText puts on the
  // page.
  return QFontMetrics(it->second.font, printer_.get()).horizontalAdvance(FromBytes(text));
}

void QtPrintSurface::DrawText(PrintFontId font, const PrintRect& rect, const std::string& text,
                              ColumnAlignment align) {
  const auto it = fonts_.find(font);
  const QRect box = ToQRect(rect);
  if (!painter_.isActive() || it == fonts_.end() || box.isEmpty()) return;
  int flags = Qt::TextSingleLine | Qt::AlignVCenter;
  switch (align) {
    case ColumnAlignment::Left:
      flags |= Qt::AlignLeft;
      break;
    case ColumnAlignment::Center:
      flags |= Qt::AlignHCenter;
      break;
    case ColumnAlignment::Right:
      flags |= Qt::AlignRight;
      break;
  }
  painter_.setFont(it->second.font);
  painter_.setPen(QPen(Qt::black));
  // Without Qt::TextDontClip the text is clipped to its box.
  painter_.drawText(box, flags, FromBytes(text));
}

void QtPrintSurface::FillRect(const PrintRect& rect, PrintColor color) {
  if (!painter_.isActive()) return;
  painter_.fillRect(ToQRect(rect), QColor(color.red, color.green, color.blue));
}

void QtPrintSurface::FrameRect(const PrintRect& rect) {
  const QRect box = ToQRect(rect);
  if (!painter_.isActive() || box.isEmpty()) return;
  painter_.fillRect(QRect(box.left(), box.top(), box.width(), 1), Qt::black);
  // QRect's bottom() and right() are the last row and column inside the box, so the one-pixel
  // frame stays within it.
  painter_.fillRect(QRect(box.left(), box.bottom(), box.width(), 1), Qt::black);
  painter_.fillRect(QRect(box.left(), box.top(), 1, box.height()), Qt::black);
  painter_.fillRect(QRect(box.right(), box.top(), 1, box.height()), Qt::black);
}

void QtPrintSurface::DrawLine(int x1, int y1, int x2, int y2, int penWidth) {
  if (!painter_.isActive()) return;
  QPen pen(Qt::black);
  pen.setStyle(Qt::SolidLine);
  pen.setWidth(penWidth);  // 0: Qt's cosmetic hairline, the thin default pen
  painter_.setPen(pen);
  painter_.drawLine(x1, y1, x2, y2);
}

void QtPrintSurface::SetTransparentBackground() {
  if (painter_.isActive()) painter_.setBackgroundMode(Qt::TransparentMode);
}

void QtPrintSurface::StartDoc(const std::string& title) {
  printer_->setDocName(FromBytes(title));
}

bool QtPrintSurface::StartPage() {
  // An active painter marks a document already under way; beginning it a second time would fail.
  if (painter_.isActive()) return printer_->newPage();
  // Opening the painter opens the printer job or the output file.
  return painter_.begin(printer_.get());
}

void QtPrintSurface::EndPage() {
  // Qt ends a page when the next one starts or the document ends.
}

void QtPrintSurface::EndDoc() {
  if (painter_.isActive()) painter_.end();
}

void QtPrintSurface::AbortDoc() {
  if (!painter_.isActive()) return;
  // The abort comes while the painter is still active; ending the painter first would finish the
  // job in the normal way.
  printer_->abort();
  painter_.end();
}

}  // namespace quorva
