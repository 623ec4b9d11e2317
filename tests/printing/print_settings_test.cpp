// The print layout in the profile, the print layout dialog, and how a closed
// dialog reaches the profile and the engine.
#include "printing/print_settings.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QImage>
#include <QPushButton>
#include <QTimer>
#include <functional>

#include "engine/profile.h"
#include "printing/print_list_ctrl.h"
#include "printing/print_setup_dialog.h"
#include "tests/printing/print_fakes.h"
#include "ui/ui_services.h"

namespace quorva {
namespace {

// Answers the font dialog for the test: an empty answer stands for a cancelled dialog. The font
// each dialog starts from is kept in call order, so a test can check what the setup dialog
// proposed.
class FontUi : public UiServices {
 public:
  std::optional<QFont> ChooseFont(QWidget*, const QFont& initial) override {
    initials.push_back(initial);
    return answer;
  }
  std::optional<QFont> answer;
  std::vector<QFont> initials;
};

struct StoredInt {
  const char* key;
  int value;
};

class PrintSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override { SetUiServices(&ui); }
  void TearDown() override { SetUiServices(nullptr); }

  // The fallback of -99 is a value no test stores, so a key that was never written cannot pass for
  // a stored 0 or 1.
  int Stored(const char* key) const { return profile.GetInt(kSectionPrint, key, -99); }

  // Runs the "Print setup" command; `act` works the dialog while it is up and
  // closes it.
  int RunSetup(const std::function<void(PrintList_Setup&)>& act) {
    // Queued before the dialog opens, because RunPrintSetup blocks until it closes. The timer
    // fires inside the dialog's own event loop, where the dialog is the active modal widget. If
    // `act` leaves it open, RunSetup does not return.
    QTimer::singleShot(0, [act] {
      auto* dialog = qobject_cast<PrintList_Setup*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      act(*dialog);
    });
    return RunPrintSetup(nullptr, profile, engine);
  }

  // click() acts like a user's press: it toggles a check box and emits its signals, so the
  // dialog's handlers run, which setChecked() alone would not ensure for handlers tied to clicked.
  static void Click(PrintList_Setup& dialog, int id) { dialog.Control(id)->click(); }

  FontUi ui;
  MemoryProfileStore profile;
  CPrintListCtrl engine;
  testing::FakeList list;
  testing::FakeLines lines;
};

TEST_F(PrintSettingsTest, LoadWithNothingStoredGivesTheEngineDefaults) {
  LoadPrintSettings(engine, &list, &lines, profile);
  EXPECT_EQ(engine.m_hListCtrl, &list);
  EXPECT_EQ(engine.m_pHeaderListBox, &lines);
  // Resize columns, line separators and landscape are off here but on in the dialog's own
  // defaults, so pressing OK on an untouched dialog changes the engine.
  EXPECT_EQ(engine.m_bResizeColumns, 0);
  EXPECT_EQ(engine.m_bTruncateColumns, 1);
  EXPECT_EQ(engine.m_bColumnSeparators, 1);
  EXPECT_EQ(engine.m_bLineSeparators, 0);
  EXPECT_EQ(engine.m_bPrintHeader, 1);
  EXPECT_EQ(engine.m_bPrintFooter, 1);
  EXPECT_EQ(engine.m_bHeaderShading, 0);
  EXPECT_EQ(engine.m_bFooterShading, 0);
  EXPECT_EQ(engine.Orientation(), QPageLayout::Portrait);
  EXPECT_EQ(engine.m_szHeaderFace, "Times New Roman");
  EXPECT_EQ(engine.m_szFooterFace, "Times New Roman");
  EXPECT_EQ(engine.m_szListFace, "Times New Roman");
  EXPECT_EQ(engine.m_nHeaderSize, 12);
  EXPECT_EQ(engine.m_nFooterSize, 10);
  EXPECT_EQ(engine.m_nListSize, 10);
  EXPECT_EQ(engine.m_crHeaderShading, kPrintRed);
  EXPECT_EQ(engine.m_crFooterShading, kPrintRed);
  // Loading only reads: the defaults must not be written back to the profile.
  EXPECT_TRUE(profile.empty());
}

TEST_F(PrintSettingsTest, LoadTakesTheStoredValues) {
  const StoredInt flags[] = {
      {kKeyResizeColumns, 1},    {kKeyTruncateColumns, 0}, {kKeyColumnSeparators, 0},
      {kKeyLineSeparators, 1},   {kKeyPrintHeader, 0},     {kKeyPrintFooter, 0},
      {kKeyLandscape, 1},        {kKeyHeaderShading, 1},   {kKeyFooterShading, 1},
      {kKeyHeaderPointSize, 20}, {kKeyFooterPointSize, 8}, {kKeyListPointSize, 9}};
  // Each flag is the opposite of its default and each size differs from its own, so a key that is
  // not read, or is read into the wrong kind of field, shows up below.
  for (const auto& s : flags) profile.WriteInt(kSectionPrint, s.key, s.value);
  profile.WriteString(kSectionPrint, kKeyHeaderFace, "DejaVu Sans");
  profile.WriteString(kSectionPrint, kKeyFooterFace, "Liberation Serif");
  profile.WriteString(kSectionPrint, kKeyListFace, std::string(300, 'F'));
  // Starts from portrait, so the landscape seen below must come from the stored key.
  engine.SetLandscape(0);
  LoadPrintSettings(engine, nullptr, nullptr, profile);

  EXPECT_EQ(engine.m_bResizeColumns, 1);
  EXPECT_EQ(engine.m_bTruncateColumns, 0);
  EXPECT_EQ(engine.m_bColumnSeparators, 0);
  EXPECT_EQ(engine.m_bLineSeparators, 1);
  EXPECT_EQ(engine.m_bPrintHeader, 0);
  EXPECT_EQ(engine.m_bPrintFooter, 0);
  EXPECT_EQ(engine.Orientation(), QPageLayout::Landscape);
  EXPECT_EQ(engine.m_bHeaderShading, 1);
  EXPECT_EQ(engine.m_bFooterShading, 1);
  EXPECT_EQ(engine.m_nHeaderSize, 20);
  EXPECT_EQ(engine.m_nFooterSize, 8);
  EXPECT_EQ(engine.m_nListSize, 9);
  EXPECT_EQ(engine.m_szHeaderFace, "DejaVu Sans");
  EXPECT_EQ(engine.m_szFooterFace, "Liberation Serif");
  // Face names are cut to 254 characters: of the 300 stored, the last 46 are dropped.
  EXPECT_EQ(engine.m_szListFace, std::string(254, 'F'));
  EXPECT_EQ(engine.m_hListCtrl, nullptr);
}

TEST_F(PrintSettingsTest, DialogShowsTheTemplateAndItsOwnDefaults) {
  PrintList_Setup dialog(nullptr, profile);
  EXPECT_EQ(dialog.windowTitle(), "Dialog");
  // `check` tells a check box from a push button, and `checked` is read only for check boxes. The
  // texts are compared letter for letter, including the spelling "seperator".
  const struct {
    int id;
    const char* text;
    bool check;
    bool checked;
  } controls[] = {
      {1, "OK", false, false},
      {2, "Cancel", false, false},
      {1094, "Header Font", false, false},
      {1093, "Footer Font", false, false},
      {1098, "List Font", false, false},
      {1088, "Print Header", true, true},
      {1095, "Print Footer", true, true},
      {1091, "Print column seperator", true, true},
      {1090, "Print line seperator", true, true},
      {1089, "Resize columns", true, true},
      {1087, "Truncate Columns", true, true},
      {1092, "Print in Landscape", true, true},
      {1096, "Print Header Bkgd (red)", true, false},
      {1097, "Print Footer Bkgd (Red)", true, false},
  };
  for (const auto& c : controls) {
    SCOPED_TRACE(c.id);
    QAbstractButton* control = dialog.Control(c.id);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->text(), QString::fromLatin1(c.text));
    EXPECT_EQ(qobject_cast<QCheckBox*>(control) != nullptr, c.check);
    if (c.check) {
      EXPECT_EQ(control->isChecked(), c.checked);
    }
  }
  EXPECT_TRUE(qobject_cast<QPushButton*>(dialog.Control(1))->isDefault());
  ASSERT_NE(dialog.m_ctlSample, nullptr);
  EXPECT_EQ(dialog.m_ctlSample->title(), "Sample");
  EXPECT_EQ(dialog.m_rcSample, dialog.m_ctlSample->geometry());
  // The template's arrangement: sample at the left, boxes right of it, OK top right.
  EXPECT_LT(dialog.m_rcSample.right(), dialog.Control(1088)->x());
  EXPECT_GT(dialog.Control(1)->x(), dialog.Control(1097)->x());
  EXPECT_LT(dialog.Control(1094)->y(), dialog.m_rcSample.top());
  // The font button reaches into the box's top edge and stays clickable there.
  const QPoint overlap(dialog.Control(1094)->geometry().center().x(), dialog.m_rcSample.top() + 1);
  ASSERT_TRUE(dialog.Control(1094)->geometry().contains(overlap));
  EXPECT_EQ(dialog.childAt(overlap), dialog.Control(1094));
  EXPECT_GT(dialog.Control(1093)->y(), dialog.m_rcSample.bottom());

  EXPECT_EQ(dialog.m_lfHeader.family(), "Times New Roman");
  EXPECT_EQ(dialog.m_lfList.family(), "Times New Roman");
  EXPECT_EQ(dialog.m_nHeaderSize, 12);
  EXPECT_EQ(dialog.m_nFooterSize, 10);
  EXPECT_EQ(dialog.m_nListSize, 10);
  EXPECT_TRUE(profile.empty());  // opening stores nothing
}

// The load leaves the engine with resize and line separators at 0 and portrait. OK then carries
// over the dialog's defaults, which are 1 for all three.
TEST_F(PrintSettingsTest, OkUntouchedAppliesTheDialogDefaultsAndStoredSizes) {
  LoadPrintSettings(engine, &list, &lines, profile);
  // Height and point size are separate keys. The header size must still come out as 12 below,
  // although a height of -40 is stored.
  profile.WriteInt(kSectionPrint, kKeyHeaderHeight, -40);  // sample size only
  ASSERT_EQ(RunSetup([](PrintList_Setup& d) { d.Control(1)->click(); }), QDialog::Accepted);

  EXPECT_EQ(engine.m_bResizeColumns, 1);
  EXPECT_EQ(engine.m_bLineSeparators, 1);
  EXPECT_EQ(engine.Orientation(), QPageLayout::Landscape);
  EXPECT_EQ(engine.m_nHeaderSize, 12);
  EXPECT_EQ(engine.m_nFooterSize, 10);
  EXPECT_EQ(engine.m_nListSize, 10);
  EXPECT_EQ(engine.m_szHeaderFace, "Times New Roman");
  EXPECT_EQ(engine.m_crHeaderShading, kPrintRed);
  EXPECT_EQ(engine.m_hListCtrl, &list);  // untouched by the dialog
  for (const char* key : {kKeyColumnSeparators, kKeyLineSeparators, kKeyPrintHeader, kKeyLandscape,
                          kKeyResizeColumns, kKeyTruncateColumns, kKeyPrintFooter}) {
    EXPECT_EQ(Stored(key), 1) << key;
  }
  EXPECT_EQ(Stored(kKeyFooterShading), 0);
  EXPECT_EQ(Stored(kKeyHeaderShading), 0);
}

// One click inverts each box: the seven that start checked end at 0 and the two shading boxes at
// 1. OK stores all nine, while Cancel stores only the five live ones as clicked. Resize columns
// thus ends at 0 after OK, but at 1, the value the dialog loaded, after Cancel.
TEST_F(PrintSettingsTest, EveryBoxClickedThenOkOrCancel) {
  const int allBoxes[] = {1088, 1095, 1091, 1090, 1092, 1089, 1087, 1096, 1097};
  struct Expect {
    const char* key;
    int afterOk;
    int afterCancel;  // the five live boxes as clicked, the other four as loaded
  };
  const Expect expected[] = {
      {kKeyPrintHeader, 0, 0},     {kKeyPrintFooter, 0, 0},   {kKeyColumnSeparators, 0, 0},
      {kKeyLineSeparators, 0, 0},  {kKeyLandscape, 0, 0},     {kKeyResizeColumns, 0, 1},
      {kKeyTruncateColumns, 0, 1}, {kKeyHeaderShading, 1, 0}, {kKeyFooterShading, 1, 0},
  };
  for (const bool ok : {true, false}) {
    SCOPED_TRACE(ok ? "OK" : "Cancel");
    MemoryProfileStore fresh;
    // Empties the store before each pass; otherwise the flags written by the OK pass would be the
    // starting state of the Cancel pass.
    profile = fresh;
    LoadPrintSettings(engine, &list, &lines, profile);
    const int result = RunSetup([&](PrintList_Setup& d) {
      for (int id : allBoxes) Click(d, id);
      Click(d, ok ? 1 : 2);
    });
    EXPECT_EQ(result, ok ? QDialog::Accepted : QDialog::Rejected);
    for (const Expect& e : expected) {
      EXPECT_EQ(Stored(e.key), ok ? e.afterOk : e.afterCancel) << e.key;
    }
    if (ok) {
      EXPECT_EQ(engine.m_bPrintHeader, 0);
      EXPECT_EQ(engine.m_bResizeColumns, 0);
      EXPECT_EQ(engine.m_bHeaderShading, 1);
      EXPECT_EQ(engine.Orientation(), QPageLayout::Portrait);
    } else {
      // Cancel leaves the engine as loaded.
      EXPECT_EQ(engine.m_bPrintHeader, 1);
      // The profile and the engine now differ: Cancel stored 1 for this flag while the engine
      // keeps its loaded 0. They agree again only after another load or an OK.
      EXPECT_EQ(engine.m_bResizeColumns, 0);
      EXPECT_EQ(engine.m_bLineSeparators, 0);
      EXPECT_EQ(engine.m_bHeaderShading, 0);
    }
  }
}

TEST_F(PrintSettingsTest, ClosingByTheCloseBoxStoresTheFlagsAsCancel) {
  PrintList_Setup dialog(nullptr, profile);
  // QDialog turns a close into a rejection only while it is visible, so it has to be shown first.
  dialog.show();
  Click(dialog, 1088);
  Click(dialog, 1089);
  dialog.close();
  EXPECT_EQ(Stored(kKeyPrintHeader), 0);
  // The click on this box is dropped and the loaded 1 is written, while the header box above is
  // stored as clicked.
  EXPECT_EQ(Stored(kKeyResizeColumns), 1);
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

// The font button writes to the profile when the font is chosen, not when the setup dialog closes,
// so Cancel does not undo it. The engine is not touched by that write, which is why the test loads
// it again to see the new font.
TEST_F(PrintSettingsTest, ChosenFontIsStoredAtOnceEvenWhenCancelled) {
  LoadPrintSettings(engine, &list, &lines, profile);
  QFont chosen(QStringLiteral("DejaVu Sans"));
  chosen.setPointSizeF(14.5);
  ui.answer = chosen;
  ASSERT_EQ(RunSetup([](PrintList_Setup& d) {
              Click(d, 1094);
              // The half point is cut off: 14.5 becomes 14.
              EXPECT_EQ(d.m_nHeaderSize, 14);
              EXPECT_EQ(d.m_lfHeader.family(), "DejaVu Sans");
              Click(d, 2);
            }),
            QDialog::Rejected);
  ASSERT_EQ(ui.initials.size(), 1u);
  EXPECT_EQ(ui.initials[0].family(), "Times New Roman");
  EXPECT_EQ(profile.GetString(kSectionPrint, kKeyHeaderFace, ""), "DejaVu Sans");
  EXPECT_EQ(Stored(kKeyHeaderHeight), -19);  // 14.5 pt at 96 dpi: 19.33 pixels
  EXPECT_EQ(Stored(kKeyHeaderPointSize), 14);
  // Choosing the header font writes the header's keys only.
  EXPECT_FALSE(profile.Contains(kSectionPrint, kKeyFooterFace));
  // The engine keeps its font until the next load or an OK.
  EXPECT_EQ(engine.m_szHeaderFace, "Times New Roman");
  EXPECT_EQ(engine.m_nHeaderSize, 12);
  LoadPrintSettings(engine, &list, &lines, profile);
  EXPECT_EQ(engine.m_szHeaderFace, "DejaVu Sans");
  EXPECT_EQ(engine.m_nHeaderSize, 14);

  // The next opening shows it in the sample and starts the font dialog from it.
  PrintList_Setup again(nullptr, profile);
  EXPECT_EQ(again.m_lfHeader.family(), "DejaVu Sans");
  EXPECT_EQ(again.m_lfHeader.pixelSize(), 19);
  // The second font dialog is cancelled; only the font it starts from matters here.
  ui.answer.reset();
  Click(again, 1094);
  EXPECT_EQ(ui.initials.back().family(), "DejaVu Sans");
  // The size is worked back from the stored height: 19 pixels * 72 / 96 = 14.25 points. The
  // missing quarter point was lost when 19.33 was stored as whole pixels, hence neither 14.5 nor
  // the stored 14.
  EXPECT_NEAR(ui.initials.back().pointSizeF(), 14.25, 0.01);
}

// Covers the footer and list buttons; the header button has its own test above. Each must write
// its face, height and point size under its own three keys.
TEST_F(PrintSettingsTest, FontButtonsStoreTheirOwnKeys) {
  const struct {
    int id;
    const char* face;
    const char* height;
    const char* size;
  } buttons[] = {{1093, kKeyFooterFace, kKeyFooterHeight, kKeyFooterPointSize},
                 {1098, kKeyListFace, kKeyListHeight, kKeyListPointSize}};
  for (const auto& b : buttons) {
    SCOPED_TRACE(b.id);
    QFont chosen(QStringLiteral("Liberation Sans"));
    chosen.setPointSize(9);
    ui.answer = chosen;
    PrintList_Setup dialog(nullptr, profile);
    Click(dialog, b.id);
    EXPECT_EQ(profile.GetString(kSectionPrint, b.face, ""), "Liberation Sans");
    // 9 points at 96 dpi are 9 * 96 / 72 = 12 pixels, stored as a negative number.
    EXPECT_EQ(Stored(b.height), -12);
    EXPECT_EQ(Stored(b.size), 9);
  }
  // A cancelled font dialog writes nothing.
  MemoryProfileStore fresh;
  // The loop above filled the profile, so it is emptied before checking that nothing gets written.
  profile = fresh;
  ui.answer.reset();
  PrintList_Setup dialog(nullptr, profile);
  Click(dialog, 1094);
  EXPECT_TRUE(profile.empty());
  EXPECT_EQ(dialog.m_nHeaderSize, 12);
}

TEST_F(PrintSettingsTest, LandscapeToggleWidensTheSampleAndBack) {
  // Without this the dialog would open with landscape checked, its default, and the first click
  // would turn it off.
  profile.WriteInt(kSectionPrint, kKeyLandscape, 0);
  PrintList_Setup dialog(nullptr, profile);
  const QRect start = dialog.m_rcSample;
  Click(dialog, 1092);
  EXPECT_EQ(dialog.m_bLandscape, 1);
  // The left edge moves 10 to the left and the right edge 10 to the right, so the sample grows by
  // 20 around the same centre. The second click must restore the exact rectangle, so that repeated
  // toggling does not drift.
  EXPECT_EQ(dialog.m_rcSample, start.adjusted(-10, 0, 10, 0));
  EXPECT_EQ(dialog.m_ctlSample->geometry(), dialog.m_rcSample);
  Click(dialog, 1092);
  EXPECT_EQ(dialog.m_bLandscape, 0);
  EXPECT_EQ(dialog.m_rcSample, start);
  EXPECT_EQ(dialog.m_ctlSample->geometry(), start);
}

TEST_F(PrintSettingsTest, SampleFollowsTheLineSeparatorBox) {
  PrintList_Setup dialog(nullptr, profile);
  const QRect s = dialog.m_rcSample;
  const int midY = s.y() + s.height() / 2;
  // The lower separator line, away from the sample text.
  const QPoint probe(s.x() + 12, midY + 30);
  // Each call renders the dialog afresh, which works without showing it. The probe is in widget
  // coordinates and pixel() counts image pixels, so the two match only at a device pixel ratio of
  // 1. Below 128, half of the grey range, counts as dark.
  auto darkAtProbe = [&] {
    const QImage image = dialog.grab().toImage();
    return qGray(image.pixel(probe)) < 128;
  };
  // Shows first that the probe really hits the line; without this, a probe beside it would let the
  // check after the click pass for nothing.
  EXPECT_TRUE(darkAtProbe());
  Click(dialog, 1090);
  EXPECT_EQ(dialog.m_bLineSeparators, 0);
  EXPECT_FALSE(darkAtProbe());
}

}  // namespace
}  // namespace quorva
