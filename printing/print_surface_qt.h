#pragma once
// The printing engine's drawing surface on a real printer (through CUPS) or a
// PDF file: a QPrinter, painted with a QPainter in device pixels.
//
// Fonts: the engine asks for a font by its cell height (ascent + descent). Qt
// sizes fonts by em height, so the pixel size is chosen such that the font's
// line height on the printer comes out at the requested height; FontHeight
// reports the requested height, as the engine lays lines out with it.
//
// Texts are the program's single-byte (Latin-1) texts; face names are UTF-8.
//
// The painter starts with the first page, so a document without pages sends
// nothing to the printer and writes no file.

#include <QFont>
#include <QPainter>
#include <map>
#include <memory>

#include "printing/layout/print_surface.h"

class QPrinter;

namespace quorva {

class QtPrintSurface : public PrintSurface {
 public:
  explicit QtPrintSurface(std::unique_ptr<QPrinter> printer);
  ~QtPrintSurface() override;
  QtPrintSurface(const QtPrintSurface&) = delete;
  QtPrintSurface& operator=(const QtPrintSurface&) = delete;

  QPrinter& printer() { return *printer_; }

  int DeviceDpiY() const override;
  int ScreenDpiY() const override;
  int PageWidth() const override;
  int PageHeight() const override;

  PrintFontId CreateFont(int height, const std::string& face) override;
  void DeleteFont(PrintFontId font) override;
  int FontHeight(PrintFontId font) const override;
  int TextWidth(PrintFontId font, const std::string& text) const override;

  void DrawText(PrintFontId font, const PrintRect& rect, const std::string& text,
                ColumnAlignment align) override;
  void FillRect(const PrintRect& rect, PrintColor color) override;
  void FrameRect(const PrintRect& rect) override;
  void DrawLine(int x1, int y1, int x2, int y2, int penWidth) override;
  void SetTransparentBackground() override;

  void StartDoc(const std::string& title) override;
  bool StartPage() override;
  void EndPage() override;
  void EndDoc() override;
  void AbortDoc() override;

 private:
  struct Font {
    QFont font;
    int height = 0;
  };

  std::unique_ptr<QPrinter> printer_;
  QPainter painter_;
  std::map<PrintFontId, Font> fonts_;
  PrintFontId nextFont_ = 1;
};

// A QFont of the face whose line height on the device is about `cellHeight`
// pixels (never above it by more than rounding).
QFont FontForCellHeight(const QString& face, int cellHeight, QPaintDevice* device);

}  // namespace quorva
