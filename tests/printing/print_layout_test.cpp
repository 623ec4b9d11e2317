// The printed page, checked call by call on the recording surface.
#include "printing/layout/print_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "printing/layout/print_recording_surface.h"
#include "tests/printing/print_fakes.h"

namespace quorva {
namespace {

using testing::FakeColumn;
using testing::FakeLines;
using testing::FakeList;

constexpr int kW = 4800;
constexpr int kH = 6400;
const PrintTime kFixedTime{2005, 1, 2, 3, 4, 5};
const std::string kFixedDate = "02/01/2005  03:04:05";

// Engine as the settings leave it by default: sizes 12/10/10 on a 600 dpi
// printer with a 96 dpi screen (h 75, hL 62, hF 62), header and footer on.
class PrintLayoutTest : public ::testing::Test {
 protected:
  PrintLayoutTest() {
    // The page size is set here, while the resolutions are left at the surface's defaults, from
    // which the scaled heights above follow.
    surface.pageWidth = kW;
    surface.pageHeight = kH;
    // The engine receives plain addresses of fixture members, so a test can swap or clear them
    // between runs.
    engine.m_hPrinterDC = &surface;
    engine.m_hListCtrl = &list;
    engine.m_nHeaderSize = 12;
    // The replaced clock returns a fixed time, which makes the printed date predictable, and
    // counts its readings.
    engine.SetClock([this] {
      ++clockReads;
      return kFixedTime;
    });
    list.columns = {{"Formula", 100, ColumnAlignment::Left},
                    {"RDB", 60, ColumnAlignment::Right},
                    {"Mass", 80, ColumnAlignment::Center}};
  }

  void AddRows(int count) {
    for (int i = 0; i < count; ++i) {
      // Numbering restarts at R0 on each call, so a test that refills the list has to clear the
      // rows first, or names would repeat.
      list.rows.push_back({"R" + std::to_string(i), "1.5", "162.0625"});
    }
  }

  // Tops of the first-column cells of one page (0: all pages).
  std::vector<int> RowTops(int page = 0) const {
    std::vector<int> tops;
    for (const PrintCall& t : surface.Texts(page)) {
      // Rows are recognised by the names AddRows gives them. The heading "RDB" also starts with R
      // and is excluded by name; the length check drops a lone "R".
      if (t.text.size() > 1 && t.text[0] == 'R' && t.text != "RDB") tops.push_back(t.rect.top);
    }
    return tops;
  }

  std::vector<PrintCall> TextsEqual(const std::string& text, int page = 0) const {
    std::vector<PrintCall> found;
    for (const PrintCall& t : surface.Texts(page)) {
      if (t.text == text) found.push_back(t);
    }
    return found;
  }

  RecordingPrintSurface surface;
  PrintLayoutEngine engine;
  FakeList list;
  FakeLines headerLines;
  int clockReads = 0;
};

TEST_F(PrintLayoutTest, WorkedExampleFirstPage) {
  headerLines.lines = {"line one", "line two", "line three", "line four"};
  engine.m_pHeaderListBox = &headerLines;
  AddRows(200);
  // 12 * 600 / 96 is exactly 75, while 10 * 600 / 96 is 62.5 and is cut to 62.
  EXPECT_EQ(engine.ScaleFontSize(12), 75);
  EXPECT_EQ(engine.ScaleFontSize(10), 62);

  ASSERT_EQ(engine.PrintList("Elemental Composition Listing Mass 162.063"), 1);

  // Header band 0..300, framed, not shaded.
  const auto frames = surface.Calls(PrintOp::FrameRect, 1);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].rect, (PrintRect{0, 0, kW - 1, 300}));
  EXPECT_EQ(surface.CountOf(PrintOp::FillRect), 0);

  const auto titles = TextsEqual("Elemental Composition Listing Mass 162.063", 1);
  ASSERT_EQ(titles.size(), 1u);
  // The title sits one line height below the band's top and is two high: 75 to 75 + 150, in a font
  // of the same 150.
  EXPECT_EQ(titles[0].rect, (PrintRect{0, 75, kW, 225}));
  EXPECT_EQ(titles[0].align, ColumnAlignment::Center);
  EXPECT_EQ(titles[0].fontHeight, 150);

  const std::vector<std::string> expectedLines = {"line one", "line two", "line three",
                                                  "line four"};
  for (std::size_t k = 0; k < expectedLines.size(); ++k) {
    SCOPED_TRACE(expectedLines[k]);
    const auto line = TextsEqual(expectedLines[k], 1);
    ASSERT_EQ(line.size(), 1u);
    // Header lines start at 5 * 75 and advance by 2 * 75, so the four of them occupy 375 to 975.
    const int top = 375 + 150 * static_cast<int>(k);
    EXPECT_EQ(line[0].rect, (PrintRect{0, top, kW, top + 150}));
    EXPECT_EQ(line[0].align, ColumnAlignment::Left);
    EXPECT_EQ(line[0].fontHeight, 150);
  }
  // The footer is on, so the header's page and date lines stay blank.
  EXPECT_EQ(TextsEqual("Page : 1", 1).size(), 1u);
  EXPECT_EQ(TextsEqual(kFixedDate, 1).size(), 1u);

  // Headings 1070..1132, the thick rule at 1132, rows from 1142 with pitch 68.
  const auto heading = TextsEqual("Formula", 1);
  ASSERT_EQ(heading.size(), 1u);
  EXPECT_EQ(heading[0].rect.top, 1070);
  EXPECT_EQ(heading[0].rect.bottom, 1132);
  const auto lines = surface.Calls(PrintOp::DrawLine, 1);
  // Column separators are recorded as lines too, so the rule is searched for by position and pen
  // width instead of by index.
  const bool rule = std::any_of(lines.begin(), lines.end(), [](const PrintCall& l) {
    return l.rect == PrintRect{0, 1132, kW, 1132} && l.penWidth == 3;
  });
  EXPECT_TRUE(rule);
  const std::vector<int> tops = RowTops(1);
  // The body ends at 6400 - 66 - 10 = 6324. Row 75 ends at 1142 + 75 * 68 + 62 = 6304 and fits;
  // row 76 would end at 6372.
  ASSERT_EQ(tops.size(), 76u);
  EXPECT_EQ(tops[0], 1142);
  EXPECT_EQ(tops[1], 1210);
  EXPECT_EQ(tops.back(), 1142 + 75 * 68);

  // Footer band 6334..6400 with page number and date.
  EXPECT_EQ(frames[1].rect, (PrintRect{0, 6334, kW - 1, 6400}));
  const auto page = TextsEqual("Page : 1", 1);
  // Page number and date share the footer band, split at the middle of the page; both are inset
  // slightly from the outer edges.
  EXPECT_EQ(page[0].rect, (PrintRect{2, 6334, kW / 2, 6400}));
  EXPECT_EQ(page[0].align, ColumnAlignment::Left);
  EXPECT_EQ(page[0].fontHeight, 62);
  const auto date = TextsEqual(kFixedDate, 1);
  EXPECT_EQ(date[0].rect, (PrintRect{kW / 2, 6334, kW - 3, 6400}));
  EXPECT_EQ(date[0].align, ColumnAlignment::Right);
}

TEST_F(PrintLayoutTest, RowsContinueOnNewPagesAndTheDocumentIsClosed) {
  headerLines.lines = {"a", "b", "c", "d"};
  engine.m_pHeaderListBox = &headerLines;
  AddRows(200);
  ASSERT_EQ(engine.PrintList("T"), 1);

  EXPECT_EQ(RowTops(1).size(), 76u);
  EXPECT_EQ(RowTops(2).size(), 76u);
  // 200 rows less two full pages of 76 leave 48.
  EXPECT_EQ(RowTops(3).size(), 48u);
  // Page 2 starts with the row that did not fit on page 1.
  EXPECT_EQ(TextsEqual("R76", 2).size(), 1u);
  // The same top as on page 1 shows that the header and headings are printed again and take up
  // their room on each page.
  EXPECT_EQ(TextsEqual("R76", 2)[0].rect.top, 1142);
  EXPECT_EQ(TextsEqual("Page : 3", 3).size(), 1u);

  EXPECT_EQ(surface.CountOf(PrintOp::StartDoc), 1);
  EXPECT_EQ(surface.Calls(PrintOp::StartDoc)[0].text, "T");
  EXPECT_EQ(surface.CountOf(PrintOp::StartPage), 3);
  EXPECT_EQ(surface.CountOf(PrintOp::EndPage), 3);
  EXPECT_EQ(surface.CountOf(PrintOp::EndDoc), 1);
  // The search runs backwards and skips font deletions, since those may follow the end of the
  // document without affecting what is spooled.
  const auto last = std::find_if(surface.calls().rbegin(), surface.calls().rend(),
                                 [](const PrintCall& c) { return c.op != PrintOp::DeleteFont; });
  EXPECT_EQ(last->op, PrintOp::EndDoc);
  // Three run fonts plus one title font a page, every one of them deleted.
  EXPECT_EQ(surface.CountOf(PrintOp::CreateFont), 3 + 3);
  EXPECT_EQ(surface.LiveFonts(), 0);
  // One reading of the clock: the same date on every page.
  EXPECT_EQ(clockReads, 1);
  EXPECT_EQ(TextsEqual(kFixedDate).size(), 3u);
}

TEST_F(PrintLayoutTest, HeaderAndFooterOnAndOff) {
  struct Case {
    bool header;
    bool footer;
    int headingsTop;
    int rowsOnFirstPage;
    bool pageInHeader;
  };
  // 4 header lines: the header block is 6h + 8h + 20 = 1070 high.
  const Case cases[] = {
      {true, true, 1070, 76, false},
      {true, false, 1070, 77, true},  // body runs to H
      {false, true, 0, 92, false},
      {false, false, 0, 93, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "header " << c.header << " footer " << c.footer);
    // The surface keeps adding to its record across runs, so each case needs an empty one for its
    // counts to hold.
    surface.Clear();
    list.rows.clear();
    AddRows(200);
    headerLines.lines = {"a", "b", "c", "d"};
    engine.m_pHeaderListBox = &headerLines;
    engine.m_bPrintHeader = c.header;
    engine.m_bPrintFooter = c.footer;
    ASSERT_EQ(engine.PrintList("T"), 1);

    EXPECT_EQ(TextsEqual("Formula", 1).at(0).rect.top, c.headingsTop);
    // A row fits when its top plus 62 does not pass the body's end, which is 6324 with a footer
    // and 6400 without. Rows start at 1142 with the header and at 72 without it. For example, with
    // neither band, row 92 ends at 72 + 92 * 68 + 62 = 6390, so 93 rows fit.
    EXPECT_EQ(static_cast<int>(RowTops(1).size()), c.rowsOnFirstPage);
    const auto pages = TextsEqual("Page : 1", 1);
    const auto dates = TextsEqual(kFixedDate, 1);
    // The footer takes precedence: when it is on, page number and date appear there once, even if
    // the header is printed too.
    if (c.footer) {
      ASSERT_EQ(pages.size(), 1u);
      EXPECT_EQ(pages[0].rect.top, kH - 66);
      ASSERT_EQ(dates.size(), 1u);
      EXPECT_EQ(dates[0].rect.top, kH - 66);
    } else if (c.pageInHeader) {
      ASSERT_EQ(pages.size(), 1u);
      EXPECT_EQ(pages[0].rect, (PrintRect{0, 0, kW, 75}));
      EXPECT_EQ(pages[0].align, ColumnAlignment::Right);
      EXPECT_EQ(pages[0].fontHeight, 75);
      ASSERT_EQ(dates.size(), 1u);
      // The date follows the last header line, which ends at 975, and is one line of 75 high; 20
      // units of space then lead to the headings at 1070.
      EXPECT_EQ(dates[0].rect, (PrintRect{0, 975, kW, 1050}));
      EXPECT_EQ(dates[0].align, ColumnAlignment::Right);
    } else {
      EXPECT_TRUE(pages.empty());
      EXPECT_TRUE(dates.empty());
    }
  }
}

TEST_F(PrintLayoutTest, HeaderWithoutHeaderLinesIsFourLinesHigh) {
  engine.m_bPrintFooter = 0;
  AddRows(1);
  ASSERT_EQ(engine.PrintList("T"), 1);
  // Page line, title, date line right under the title; 4h + 20.
  EXPECT_EQ(TextsEqual(kFixedDate).at(0).rect, (PrintRect{0, 225, kW, 300}));
  // 4 * 75 + 20 = 320: without header lines the date moves up to the title's end at 225, and the
  // headings follow after the same gap of 20.
  EXPECT_EQ(TextsEqual("Formula").at(0).rect.top, 320);
}

TEST_F(PrintLayoutTest, ShadingFillsTheBandsBeforeTheirTexts) {
  engine.m_bHeaderShading = 1;
  engine.m_bFooterShading = 1;
  engine.m_crHeaderShading = kPrintRed;
  engine.m_crFooterShading = PrintColor{0, 0, 255};
  AddRows(1);
  ASSERT_EQ(engine.PrintList("T"), 1);
  const auto fills = surface.Calls(PrintOp::FillRect);
  ASSERT_EQ(fills.size(), 2u);
  // The filled area equals the frame's rectangle, so the shading reaches exactly to the border.
  EXPECT_EQ(fills[0].rect, (PrintRect{0, 0, kW - 1, 300}));
  EXPECT_EQ(fills[0].color, kPrintRed);
  EXPECT_EQ(fills[1].rect, (PrintRect{0, kH - 66, kW - 1, kH}));
  EXPECT_EQ(fills[1].color, (PrintColor{0, 0, 255}));
  // Shading goes under the texts: each fill comes before its band's first text.
  const auto& calls = surface.calls();
  // Position in the call record stands for painting order: a fill recorded after a text would
  // cover it on paper.
  const auto firstFill = std::find_if(calls.begin(), calls.end(),
                                      [](const PrintCall& c) { return c.op == PrintOp::FillRect; });
  const auto firstText = std::find_if(calls.begin(), calls.end(),
                                      [](const PrintCall& c) { return c.op == PrintOp::DrawText; });
  EXPECT_LT(firstFill - calls.begin(), firstText - calls.begin());
}

TEST_F(PrintLayoutTest, ColumnWidthsFollowTheLongestTextNotTheScreen) {
  // "X" is 31 units wide in the 62-unit list font of the recording surface.
  list.columns = {{"Formula", 5, ColumnAlignment::Left},  // 7 chars in the header
                  {"Hidden", 0, ColumnAlignment::Left},   // not printed, no gap
                  {"RDB", 500, ColumnAlignment::Right},   // "12345" is longer
                  {"M", 1, ColumnAlignment::Center}};     // 300-char cell, cut at 254
  list.rows = {{"C2H6", "x", "1.0", std::string(300, 'm')}, {"CH4", "y", "12345", "z"}};
  engine.m_bTruncateColumns = 0;
  // The printed columns need (8 + 6 + 255) * 31 = 8339 units, so this width keeps the page edge
  // out of the result.
  surface.pageWidth = 20000;
  ASSERT_EQ(engine.PrintList("T"), 1);

  const auto formula = TextsEqual("Formula").at(0);
  // A column is one character wider than its longest text: 7 + 1 characters of 31 units make 248,
  // and the heading stops one unit short of that.
  EXPECT_EQ(formula.rect, (PrintRect{0, 320, 8 * 31 - 1, 382}));
  EXPECT_EQ(formula.align, ColumnAlignment::Left);
  EXPECT_TRUE(TextsEqual("Hidden").empty());
  EXPECT_TRUE(TextsEqual("x").empty());
  const auto rdb = TextsEqual("RDB").at(0);
  // This column starts directly where "Formula" ends, so the hidden one between them takes no
  // width.
  EXPECT_EQ(rdb.rect.left, 8 * 31);
  EXPECT_EQ(rdb.rect.right, 8 * 31 + 6 * 31 - 1);
  EXPECT_EQ(rdb.align, ColumnAlignment::Right);
  const auto m = TextsEqual("M").at(0);
  EXPECT_EQ(m.rect.left, 14 * 31);
  // The 300-character cell counts as 254 characters, plus the one of spacing, which gives 255 *
  // 31.
  EXPECT_EQ(m.rect.right, 14 * 31 + 255 * 31 - 1);
  EXPECT_EQ(m.align, ColumnAlignment::Center);
  // Cells are one unit wider than their headings and cut at 254 characters.
  const auto cell = TextsEqual(std::string(254, 'm'));
  ASSERT_EQ(cell.size(), 1u);
  EXPECT_EQ(cell[0].rect, (PrintRect{14 * 31, 392, 14 * 31 + 255 * 31, 454}));
}

TEST_F(PrintLayoutTest, SeparatorsOfHeadingsAndRows) {
  list.columns = {{"AAA", 10}, {"BBB", 10}, {"CCC", 10}};  // each 4 x 31 = 124 wide
  list.rows = {{"a", "b", "c"}};
  engine.m_bPrintHeader = 0;
  engine.m_bLineSeparators = 1;
  ASSERT_EQ(engine.PrintList("T"), 1);
  std::vector<PrintRect> thin;
  for (const PrintCall& l : surface.Calls(PrintOp::DrawLine)) {
    // The thick rule under the headings is also a line; choosing by pen width leaves only the
    // separators.
    if (l.penWidth == kThinPen) thin.push_back(l.rect);
  }
  // Vertical separators stand 2 units left of the next column's start: 124 - 2 and 248 - 2. The
  // horizontal one lies at 72 + 62 + 3 = 137. Comparing the whole vector fixes the drawing order
  // as well.
  const std::vector<PrintRect> expected = {
      {122, 0, 122, 72},   {246, 0, 246, 72},    // headings: hL + 10, not before column 0
      {122, 72, 122, 140}, {246, 72, 246, 140},  // row: hL + 6
      {0, 137, kW, 137},                         // line separator 3 below the row's text band
  };
  EXPECT_EQ(thin, expected);

  surface.Clear();
  engine.m_bColumnSeparators = 0;
  engine.m_bLineSeparators = 0;
  ASSERT_EQ(engine.PrintList("T"), 1);
  EXPECT_EQ(surface.CountOf(PrintOp::DrawLine), 1);  // the rule only
}

TEST_F(PrintLayoutTest, TruncationAtTheRightEdge) {
  // Widths 4 x 31 = 124, 10 x 31 = 310, 2 x 31 = 62; page 300 wide.
  list.columns = {{"AAA", 10}, {"BBBBBBBBB", 10}, {"C", 10}};
  list.rows = {{"a", "b", "c"}};
  surface.pageWidth = 300;
  engine.m_bPrintHeader = 0;

  engine.m_bTruncateColumns = 1;
  ASSERT_EQ(engine.PrintList("T"), 1);
  // The first column crossing W ends the row; the narrow one after it is left out too.
  EXPECT_EQ(TextsEqual("AAA").size(), 1u);
  // This column would span 124 to 434 and so crosses the edge at 300.
  EXPECT_TRUE(TextsEqual("BBBBBBBBB").empty());
  EXPECT_TRUE(TextsEqual("C").empty());
  EXPECT_TRUE(TextsEqual("c").empty());

  surface.Clear();
  engine.m_bTruncateColumns = 0;
  ASSERT_EQ(engine.PrintList("T"), 1);
  // Every column starting at or left of W is drawn, cut by the page edge.
  EXPECT_EQ(TextsEqual("BBBBBBBBB").at(0).rect.right, 124 + 310 - 1);
  // The cell reaches one unit further than its heading, and both run past the page width of 300,
  // because with truncation off a column is not dropped for crossing the edge.
  EXPECT_EQ(TextsEqual("b").at(0).rect.right, 124 + 310);
  EXPECT_TRUE(TextsEqual("C").empty());  // starts at 434 > W

  surface.Clear();
  surface.pageWidth = 434;  // the third column starts exactly at W
  ASSERT_EQ(engine.PrintList("T"), 1);
  EXPECT_EQ(TextsEqual("C").size(), 1u);
}

TEST_F(PrintLayoutTest, ARowThatEndsOnTheLimitStaysOnThePage) {
  engine.m_bPrintHeader = 0;
  engine.m_bPrintFooter = 0;
  AddRows(4);
  // Rows start at 72 with pitch 68: the third row ends at 72 + 136 + 62 = 270.
  surface.pageHeight = 270;
  ASSERT_EQ(engine.PrintList("T"), 1);
  EXPECT_EQ(RowTops(1), (std::vector<int>{72, 140, 208}));
  EXPECT_EQ(RowTops(2), (std::vector<int>{72}));

  surface.Clear();
  // One unit less, and the third row, ending at 270, no longer fits; four rows then make two pages
  // of two.
  surface.pageHeight = 269;
  ASSERT_EQ(engine.PrintList("T"), 1);
  EXPECT_EQ(RowTops(1).size(), 2u);
  EXPECT_EQ(surface.CountOf(PrintOp::StartPage), 2);
}

TEST_F(PrintLayoutTest, EmptyListGivesADocumentWithoutPages) {
  // A list without rows counts as success: the document is opened and closed, but no page is
  // started in between.
  ASSERT_EQ(engine.PrintList("Empty"), 1);
  std::vector<PrintOp> document;
  for (const PrintCall& c : surface.calls()) {
    if (c.op == PrintOp::StartDoc || c.op == PrintOp::StartPage || c.op == PrintOp::EndPage ||
        c.op == PrintOp::EndDoc)
      document.push_back(c.op);
  }
  EXPECT_EQ(document, (std::vector<PrintOp>{PrintOp::StartDoc, PrintOp::EndDoc}));
  EXPECT_EQ(surface.CountOf(PrintOp::DrawText), 0);
  EXPECT_EQ(surface.LiveFonts(), 0);
}

TEST_F(PrintLayoutTest, FailuresReturnZeroBeforeAnythingIsSpooled) {
  AddRows(3);
  struct Case {
    const char* name;
    bool noDevice;
    bool noList;
    // Counts CreateFont calls from 1, with 0 for no failure. The run's fonts are requested in the
    // order header, list, footer.
    int failFontFromCall;
    // The screen resolution is the divisor in font scaling, so 0 must be caught before any size is
    // computed.
    int screenDpi;
  };
  const Case cases[] = {
      {"no device", true, false, 0, 96},    {"no list", false, true, 0, 96},
      {"header font", false, false, 1, 96}, {"list font", false, false, 2, 96},
      {"footer font", false, false, 3, 96}, {"no screen", false, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new surface for each case keeps counts and failure settings from carrying over.
    RecordingPrintSurface device;
    device.failFontFromCall = c.failFontFromCall;
    device.screenDpiY = c.screenDpi;
    engine.m_hPrinterDC = c.noDevice ? nullptr : &device;
    engine.m_hListCtrl = c.noList ? nullptr : &list;
    EXPECT_EQ(engine.PrintList("T"), 0);
    EXPECT_EQ(device.CountOf(PrintOp::StartDoc), 0);
    // When the second or third font fails, the ones already created must be deleted before the run
    // returns.
    EXPECT_EQ(device.LiveFonts(), 0);
  }
  engine.m_hPrinterDC = nullptr;
  // With no device there is no resolution to scale by, and -1 signals that.
  EXPECT_EQ(engine.ScaleFontSize(10), -1);
}

TEST_F(PrintLayoutTest, NoRoomForOneRowAbortsTheDocument) {
  headerLines.lines = {"a", "b", "c", "d"};
  engine.m_pHeaderListBox = &headerLines;
  AddRows(5);
  // The first row would span 1142..1204; the body ends at H - 76 = 1203.
  surface.pageHeight = 1279;
  EXPECT_EQ(engine.PrintList("T"), 0);
  // The page had already been started when the lack of room showed, so the document is aborted and
  // not ended normally.
  EXPECT_EQ(surface.CountOf(PrintOp::StartPage), 1);
  EXPECT_EQ(surface.CountOf(PrintOp::AbortDoc), 1);
  EXPECT_EQ(surface.CountOf(PrintOp::EndDoc), 0);
  EXPECT_EQ(surface.LiveFonts(), 0);
}

TEST_F(PrintLayoutTest, APageThePrinterRefusesFailsTheRun) {
  AddRows(200);
  for (int failing : {1, 2}) {
    surface.Clear();
    // Set after Clear, so the setting holds for this run whatever Clear resets.
    surface.failPageFrom = failing;
    EXPECT_EQ(engine.PrintList("T"), 0) << "page " << failing;
    // The refused page is not recorded: failing at page 2 leaves one started page, and even that
    // completed page does not save the document from being aborted.
    EXPECT_EQ(surface.CountOf(PrintOp::StartPage), failing - 1);
    EXPECT_EQ(surface.CountOf(PrintOp::AbortDoc), 1);
    EXPECT_EQ(surface.CountOf(PrintOp::EndDoc), 0);
    EXPECT_EQ(surface.LiveFonts(), 0);
  }
}

TEST_F(PrintLayoutTest, ResizeColumnsAutoSizesEveryColumnFirst) {
  list.columns[1].width = 0;  // hidden on screen, shown once auto-sized
  AddRows(1);
  engine.m_bResizeColumns = 1;
  ASSERT_EQ(engine.PrintList("T"), 1);
  ASSERT_GE(list.log.size(), 3u);
  // All columns are auto-sized before the first width is read. Otherwise column 1 would still
  // report 0 and be left out as hidden.
  EXPECT_EQ(std::vector<std::string>(list.log.begin(), list.log.begin() + 3),
            (std::vector<std::string>{"autosize 0", "autosize 1", "autosize 2"}));
  EXPECT_EQ(TextsEqual("RDB").size(), 1u);

  list.log.clear();
  // The first run left this width at the auto-sized 120, so it is hidden again before testing with
  // resizing off.
  list.columns[1].width = 0;
  engine.m_bResizeColumns = 0;
  ASSERT_EQ(engine.PrintList("T"), 1);
  EXPECT_EQ(std::count(list.log.begin(), list.log.end(), "autosize 1"), 0);
}

TEST_F(PrintLayoutTest, PageNumbersRestartInEveryRun) {
  engine.m_bPrintHeader = 0;
  // Without the header 92 rows fit on a page, so 100 rows leave 8 for the second.
  AddRows(100);  // two pages
  ASSERT_EQ(engine.PrintList("T"), 1);
  ASSERT_EQ(engine.PrintList("T"), 1);
  std::vector<std::string> pages;
  for (const PrintCall& t : surface.Texts()) {
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    if (t.text.rfind("Page : ", 0) == 0) pages.push_back(t.text);
  }
  EXPECT_EQ(pages, (std::vector<std::string>{"Page : 1", "Page : 2", "Page : 1", "Page : 2"}));
  // Each run reads the clock once, however many pages it prints.
  EXPECT_EQ(clockReads, 2);
}

TEST(PrintTexts, DateAndPageFormats) {
  EXPECT_EQ(FormatPrintTime({2005, 1, 2, 3, 4, 5}), "02/01/2005  03:04:05");
  EXPECT_EQ(FormatPrintTime({2024, 12, 31, 23, 59, 58}), "31/12/2024  23:59:58");
  // Years are padded to four digits; date and time are separated by two spaces.
  EXPECT_EQ(FormatPrintTime({999, 10, 10, 0, 0, 0}), "10/10/0999  00:00:00");
  EXPECT_EQ(FormatPageNumber(12), "Page : 12");
}

TEST(PrintTexts, ScalingTruncatesTheQuotient) {
  RecordingPrintSurface surface;
  PrintLayoutEngine engine;
  engine.m_hPrinterDC = &surface;
  surface.deviceDpiY = 300;
  surface.screenDpiY = 96;
  // The product is formed before dividing. Dividing first would give 300 / 96 = 3 in integers, and
  // so 30 instead of 31.
  EXPECT_EQ(engine.ScaleFontSize(10), 31);  // 3000 / 96 = 31.25
  // The fraction is dropped even at one half, so the result is not rounded up to 38.
  EXPECT_EQ(engine.ScaleFontSize(12), 37);  // 37.5
}

}  // namespace
}  // namespace quorva
