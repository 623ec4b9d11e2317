// The print layout dialog's live sample for each combination of its flags.
#include "printing/layout/print_sample.h"

#include <gtest/gtest.h>

namespace quorva {
namespace {

TEST(PrintSample, TextsAndLinesFollowTheFlags) {
  // Both sums are odd, so the halves round down: (10 + 251) / 2 is 130 and (40 + 277) / 2 is 158.
  // Header lines sit 10 and 20 below the top, the footer 10 above the bottom.
  const PrintRect area{10, 40, 251, 277};  // cx 130, midY 158
  const SampleDrawing all = LayOutPrintSample(area, true, true, true, true);
  const std::vector<SampleText> texts = {
      {SampleFont::Header, "Elemental Composition", 130, 50, false},
      {SampleFont::Header, "Possible Comp", 130, 60, false},
      {SampleFont::Footer, "Page :          1/1/2005", 130, 267, true},
      {SampleFont::List, "| C6H6 | 200 | 0.11111 |", 130, 159, false},
  };
  EXPECT_EQ(all.texts, texts);
  // Inset by 5 at each side, at midY and 30 below it.
  const std::vector<SampleLine> lines = {{15, 158, 246, 158}, {15, 188, 246, 188}};
  EXPECT_EQ(all.lines, lines);

  const SampleDrawing bare = LayOutPrintSample(area, false, false, false, false);
  ASSERT_EQ(bare.texts.size(), 1u);
  // Only the bars go; the spaces around them stay, hence the double gaps.
  EXPECT_EQ(bare.texts[0].text, " C6H6  200  0.11111 ");
  EXPECT_EQ(bare.texts[0].y, 159);
  EXPECT_TRUE(bare.lines.empty());
}

}  // namespace
}  // namespace quorva
