#pragma once
// A drawing surface that draws nothing and records every call, with its
// coordinates and texts, so that tests can check a printed page exactly.

#include <map>
#include <string>
#include <vector>

#include "printing/layout/print_surface.h"

namespace quorva {

enum class PrintOp {
  CreateFont,
  DeleteFont,
  DrawText,
  FillRect,
  FrameRect,
  DrawLine,
  SetTransparentBackground,
  StartDoc,
  StartPage,
  EndPage,
  EndDoc,
  AbortDoc,
};

struct PrintCall {
  PrintOp op = PrintOp::StartDoc;
  PrintFontId font = kNoPrintFont;  // CreateFont (the new font), DeleteFont, DrawText
  int fontHeight = 0;               // CreateFont, DrawText: the font's cell height
  std::string text;                 // DrawText; StartDoc: title; CreateFont: face
  PrintRect rect;                   // DrawText, FillRect, FrameRect; DrawLine: from-to
  ColumnAlignment align = ColumnAlignment::Left;
  PrintColor color;  // FillRect
  int penWidth = 0;  // DrawLine
};

class RecordingPrintSurface : public PrintSurface {
 public:
  // Device description; change before printing.
  int deviceDpiY = 600;
  int screenDpiY = 96;
  int pageWidth = 4800;
  int pageHeight = 6400;
  // Advance of every character: font height x numerator / denominator.
  int charWidthNumerator = 1;
  int charWidthDenominator = 2;
  // CreateFont fails from this call on (counting from 1); 0 never.
  int failFontFromCall = 0;
  // StartPage fails from this page on (counting from 1); 0 never.
  int failPageFrom = 0;

  int DeviceDpiY() const override { return deviceDpiY; }
  int ScreenDpiY() const override { return screenDpiY; }
  int PageWidth() const override { return pageWidth; }
  int PageHeight() const override { return pageHeight; }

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

  const std::vector<PrintCall>& calls() const { return calls_; }
  // The calls of one kind, in order; page 0 = the whole run, else only that page.
  std::vector<PrintCall> Calls(PrintOp op, int page = 0) const;
  // Every DrawText of a page (or of the run), in order.
  std::vector<PrintCall> Texts(int page = 0) const { return Calls(PrintOp::DrawText, page); }
  int CountOf(PrintOp op) const;
  // Fonts made and not yet deleted.
  int LiveFonts() const { return static_cast<int>(fonts_.size()); }
  void Clear();

 private:
  struct Font {
    int height = 0;
    std::string face;
  };
  PrintCall& Record(PrintOp op);

  std::vector<PrintCall> calls_;
  std::map<PrintFontId, Font> fonts_;
  int fontCalls_ = 0;
  PrintFontId nextFont_ = 1;
};

}  // namespace quorva
