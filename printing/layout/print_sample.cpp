/*
 * Computes positions only, as lists of texts and lines for a caller to paint; the flags choose the
 * content, and the list row is present whatever they are.
 */
#include "printing/layout/print_sample.h"

namespace quorva {

namespace {
SampleText Text(SampleFont font, const char* text, int x, int y, bool bottomAligned = false) {
  SampleText item;
  item.font = font;
  item.text = text;
  item.x = x;
  item.y = y;
  item.bottomAligned = bottomAligned;
  return item;
}
}  // namespace

SampleDrawing LayOutPrintSample(const PrintRect& area, bool printHeader, bool printFooter,
                                bool columnSeparators, bool lineSeparators) {
  SampleDrawing drawing;
  // Half the width is added to the left edge, so an area from 10 to 110 has its centre at 60.
  const int cx = area.left + (area.right - area.left) / 2;
  const int midY = area.top + (area.bottom - area.top) / 2;
  if (printHeader) {
    drawing.texts.push_back(Text(SampleFont::Header, "Elemental Composition", cx, area.top + 10));
    drawing.texts.push_back(Text(SampleFont::Header, "Possible Comp", cx, area.top + 20));
  }
  if (printFooter) {
    drawing.texts.push_back(
        Text(SampleFont::Footer, "Page :          1/1/2005", cx, area.bottom - 10, true));
  }
  // With midY 100 the row's top is at 101, just below the first separator at 100, and the second
  // lies at 130.
  drawing.texts.push_back(
      Text(SampleFont::List, columnSeparators ? "| C6H6 | 200 | 0.11111 |" : " C6H6  200  0.11111 ",
           cx, midY + 1));
  if (lineSeparators) {
    drawing.lines.push_back(SampleLine{area.left + 5, midY, area.right - 5, midY});
    drawing.lines.push_back(SampleLine{area.left + 5, midY + 30, area.right - 5, midY + 30});
  }
  return drawing;
}

}  // namespace quorva
