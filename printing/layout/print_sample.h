#pragma once
// The live sample of the print layout dialog: what is drawn in the sample area
// for the current flags. Screen pixels; right and bottom one past the area.

#include <string>
#include <vector>

#include "printing/layout/print_surface.h"

namespace quorva {

enum class SampleFont { Header, Footer, List };

// A text centred on x, with its top (or its bottom) on y.
struct SampleText {
  SampleFont font = SampleFont::List;
  std::string text;
  int x = 0;
  int y = 0;
  bool bottomAligned = false;
  friend bool operator==(const SampleText&, const SampleText&) = default;
};

struct SampleLine {
  int x1 = 0;
  int y1 = 0;
  int x2 = 0;
  int y2 = 0;
  friend bool operator==(const SampleLine&, const SampleLine&) = default;
};

struct SampleDrawing {
  std::vector<SampleText> texts;
  std::vector<SampleLine> lines;  // 2 pixels wide, solid black
};

inline constexpr int kSamplePenWidth = 2;

// The sample shows header, footer, column and line separators; not shading,
// column resizing or truncation.
SampleDrawing LayOutPrintSample(const PrintRect& area, bool printHeader, bool printFooter,
                                bool columnSeparators, bool lineSeparators);

}  // namespace quorva
