// The per-user INI profile, pointed at a temporary folder.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <memory>

#include "app/qsettings_profile_store.h"
#include "app/quorva_dlg.h"
#include "engine/slots.h"
#include "tests/support/scripted_ui.h"

namespace quorva {
namespace {

// Each test gets its own temporary folder, so no test reads values another one stored.
class ProfileStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    // Must come before any store is built: setPath is global and does not affect QSettings objects
    // that already exist.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir_.path());
  }
  QString IniPath() const { return dir_.filePath("Brindlemark Software Quorva/Quorva.ini"); }

  QTemporaryDir dir_;
};

TEST_F(ProfileStoreTest, TextsRoundTripThroughThePerUserIniFile) {
  const struct {
    const char* section;
    const char* key;
    std::string value;
  } cases[] = {
      {"Comp", "Mass", "138.0552"},
      {"Comp", "Tolerance", "1,5"},  // a comma is text, not a list
      {"Comp", "RDB", ""},
      {"Comp", "Charge", " -1 "},
      {"Spectrum Globals", "MIList Font Face", "DejaVu Sans"},
      {"Spectrum Globals", "CheckPH", "1"},
      {"ISO", "Formula", "C5[13]CH6"},
      {"Comp", "C_max", "\xb5g \"quoted\" ;x=y"},  // any single-byte text
  };
  {
    // This store's scope ends before the file is checked, and a second store does the reading, so
    // nothing held only in the first can answer.
    QSettingsProfileStore store;
    EXPECT_EQ(store.FileName(), IniPath());
    for (const auto& c : cases) store.WriteString(c.section, c.key, c.value);
  }
  ASSERT_TRUE(QFile::exists(IniPath()));

  QSettingsProfileStore store;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_TRUE(store.Contains(c.section, c.key));
    // The fallback differs from every stored value, so the empty RDB text must come back as "" and
    // not pass for a missing key.
    EXPECT_EQ(store.GetString(c.section, c.key, "default"), c.value);
  }
  EXPECT_FALSE(store.Contains("Comp", "Br_max"));
  EXPECT_EQ(store.GetString("Comp", "Br_max", "0"), "0");
  // Fallback 7 tells the cases apart: CheckPH was stored as "1" and gives 1, while CheckPL was
  // never written and gives 7.
  EXPECT_EQ(store.GetInt("Spectrum Globals", "CheckPH", 7), 1);
  EXPECT_EQ(store.GetInt("Spectrum Globals", "CheckPL", 7), 7);
}

TEST_F(ProfileStoreTest, HandEditedValuesReadAsTheirText) {
  // QFile::open creates the file but not its folder, and no store has run yet to make it.
  QDir().mkpath(dir_.filePath("Brindlemark Software Quorva"));
  QFile file(IniPath());
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // The comma is unquoted here, which QSettings by itself parses as a list of two strings; the
  // store must still return "138,0552".
  file.write("[Comp]\nMass=138,0552\nTolerance=12\n");
  file.close();
  QSettingsProfileStore store;
  EXPECT_EQ(store.GetString("Comp", "Mass", ""), "138,0552");
  EXPECT_EQ(store.GetString("Comp", "Tolerance", ""), "12");
}

TEST_F(ProfileStoreTest, ExitThenNextStartShowsTheSavedTexts) {
  // Declared first so that it outlives both dialogs, whose messages it records instead of showing
  // a modal box.
  testing::ScriptedUi ui;
  {
    QSettingsProfileStore store;
    ElementSlotTable table = BuiltInSlotTable();
    CQuorvaDlg dlg(store, table);
    dlg.findChild<QLineEdit*>("massEdit")->setText("79.0503");
    dlg.findChild<QLineEdit*>("minRdbEdit")->setText("0");
    dlg.OnCalculate();
    dlg.WaitForSearchEnd();
    dlg.OnOK();
  }
  QSettingsProfileStore store;
  ElementSlotTable table = BuiltInSlotTable();
  CQuorvaDlg dlg(store, table);
  EXPECT_EQ(dlg.findChild<QLineEdit*>("massEdit")->text(), "79.0503");
  EXPECT_EQ(dlg.findChild<QLineEdit*>("minRdbEdit")->text(), "0");
  // This field was not edited above, so 30 must survive the save and reload.
  EXPECT_EQ(dlg.findChild<QLineEdit*>("maxEdit0")->text(), "30");
}

}  // namespace
}  // namespace quorva
