/*
 * Appends the drawing, font and document calls it receives to one ordered list, and answers font
 * queries from a table of the fonts still alive. Page numbers are not stored: they come from
 * counting StartPage entries, so the order of the list matters. Font and page failures can be set
 * to begin at a chosen call.
 */
#include "printing/layout/print_recording_surface.h"

namespace quorva {

// The reference is valid only until the next Record, which may reallocate the vector, so callers
// fill the entry at once.
PrintCall& RecordingPrintSurface::Record(PrintOp op) {
  calls_.emplace_back();
  calls_.back().op = op;
  return calls_.back();
}

PrintFontId RecordingPrintSurface::CreateFont(int height, const std::string& face) {
  ++fontCalls_;
  PrintCall& call = Record(PrintOp::CreateFont);
  call.fontHeight = height;
  call.text = face;
  // A refused call stays recorded with kNoPrintFont and uses up no id; with failFontFromCall 3,
  // calls 1 and 2 can succeed and call 3 onward fails.
  if (height <= 0 || (failFontFromCall > 0 && fontCalls_ >= failFontFromCall)) return kNoPrintFont;
  call.font = nextFont_++;
  fonts_[call.font] = Font{height, face};
  return call.font;
}

void RecordingPrintSurface::DeleteFont(PrintFontId font) {
  fonts_.erase(font);
  Record(PrintOp::DeleteFont).font = font;
}

int RecordingPrintSurface::FontHeight(PrintFontId font) const {
  const auto it = fonts_.find(font);
  return it == fonts_.end() ? 0 : it->second.height;
}

int RecordingPrintSurface::TextWidth(PrintFontId font, const std::string& text) const {
  // Multiplying first keeps the fraction: 3 bytes at height 15 and 1/2 give 45 / 2 = 22.
  return static_cast<int>(text.size()) * FontHeight(font) * charWidthNumerator /
         charWidthDenominator;
}

void RecordingPrintSurface::DrawText(PrintFontId font, const PrintRect& rect,
                                     const std::string& text, ColumnAlignment align) {
  PrintCall& call = Record(PrintOp::DrawText);
  call.font = font;
  call.fontHeight = FontHeight(font);
  call.text = text;
  call.rect = rect;
  call.align = align;
}

void RecordingPrintSurface::FillRect(const PrintRect& rect, PrintColor color) {
  PrintCall& call = Record(PrintOp::FillRect);
  call.rect = rect;
  call.color = color;
}

void RecordingPrintSurface::FrameRect(const PrintRect& rect) {
  Record(PrintOp::FrameRect).rect = rect;
}

void RecordingPrintSurface::DrawLine(int x1, int y1, int x2, int y2, int penWidth) {
  PrintCall& call = Record(PrintOp::DrawLine);
  call.rect = {x1, y1, x2, y2};
  call.penWidth = penWidth;
}

void RecordingPrintSurface::SetTransparentBackground() {
  Record(PrintOp::SetTransparentBackground);
}

void RecordingPrintSurface::StartDoc(const std::string& title) {
  Record(PrintOp::StartDoc).text = title;
}

bool RecordingPrintSurface::StartPage() {
  // A refused page is not recorded, so the count stays and later attempts fail too.
  if (failPageFrom > 0 && CountOf(PrintOp::StartPage) + 1 >= failPageFrom) return false;
  Record(PrintOp::StartPage);
  return true;
}
void RecordingPrintSurface::EndPage() {
  Record(PrintOp::EndPage);
}
void RecordingPrintSurface::EndDoc() {
  Record(PrintOp::EndDoc);
}
void RecordingPrintSurface::AbortDoc() {
  Record(PrintOp::AbortDoc);
}

std::vector<PrintCall> RecordingPrintSurface::Calls(PrintOp op, int page) const {
  std::vector<PrintCall> result;
  int current = 0;
  for (const PrintCall& call : calls_) {
    // Counting before the test puts StartPage itself on its own page.
    if (call.op == PrintOp::StartPage) ++current;
    if (call.op == op && (page == 0 || page == current)) result.push_back(call);
  }
  return result;
}

int RecordingPrintSurface::CountOf(PrintOp op) const {
  return static_cast<int>(Calls(op).size());
}

// nextFont_ runs on, so ids from before are not reused.
void RecordingPrintSurface::Clear() {
  calls_.clear();
  fonts_.clear();
  fontCalls_ = 0;
}

}  // namespace quorva
