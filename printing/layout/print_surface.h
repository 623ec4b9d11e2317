#pragma once
// The drawing surface the list printing engine draws on: a printer (or PDF
// file) in the program, a recording in the tests. Everything is in device
// units with the origin at the top left of the printable area.
//
// Rectangles follow the old device convention: right and bottom are one past
// the last unit covered, so (0, 0) to (W, h) covers W units across.

#include <cstdint>
#include <string>

#include "printing/layout/printable_list.h"

namespace quorva {

struct PrintRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  friend bool operator==(const PrintRect&, const PrintRect&) = default;
};

struct PrintColor {
  uint8_t red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;
  friend bool operator==(const PrintColor&, const PrintColor&) = default;
};

inline constexpr PrintColor kPrintWhite{255, 255, 255};
inline constexpr PrintColor kPrintRed{255, 0, 0};

// A font made by a surface; 0 is never a valid font.
using PrintFontId = int;
inline constexpr PrintFontId kNoPrintFont = 0;

// Pen width 0 is the device's thin default pen.
inline constexpr int kThinPen = 0;

class PrintSurface {
 public:
  virtual ~PrintSurface() = default;

  // Vertical resolution (dots per inch) of the device and of the screen; 0 when
  // the device or the screen is not available.
  virtual int DeviceDpiY() const = 0;
  virtual int ScreenDpiY() const = 0;
  // Printable width and height, in device units.
  virtual int PageWidth() const = 0;
  virtual int PageHeight() const = 0;

  // A normal-weight upright font whose cell (line) height is `height` device
  // units; kNoPrintFont when it cannot be made.
  virtual PrintFontId CreateFont(int height, const std::string& face) = 0;
  virtual void DeleteFont(PrintFontId font) = 0;
  // Cell height of a font as made.
  virtual int FontHeight(PrintFontId font) const = 0;
  virtual int TextWidth(PrintFontId font, const std::string& text) const = 0;

  // One line of text, vertically centred in the rectangle, clipped to it,
  // with no ellipsis and tabs not expanded.
  virtual void DrawText(PrintFontId font, const PrintRect& rect, const std::string& text,
                        ColumnAlignment align) = 0;
  virtual void FillRect(const PrintRect& rect, PrintColor color) = 0;
  // A one-unit black frame just inside the rectangle.
  virtual void FrameRect(const PrintRect& rect) = 0;
  // A black line; the end point itself is not drawn.
  virtual void DrawLine(int x1, int y1, int x2, int y2, int penWidth) = 0;
  virtual void SetTransparentBackground() = 0;

  virtual void StartDoc(const std::string& title) = 0;
  // False when the page cannot be started (the printer or the output file
  // refuses); the document is then dropped.
  virtual bool StartPage() = 0;
  virtual void EndPage() = 0;
  virtual void EndDoc() = 0;
  // Drops a started document; nothing of it is printed.
  virtual void AbortDoc() = 0;
};

}  // namespace quorva
