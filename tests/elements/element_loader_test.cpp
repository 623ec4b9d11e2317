/*
 * Tests how the element table file is found and loaded, and how the user guide page is located.
 * The folder that holds the table is shared by the whole run, so the fixture resets it around each
 * test and keeps its files in a temporary tree. LoadElementNotes comes first and may ask for a
 * file through a chooser, whose folder it then remembers. LoadElementRecords follows, uses that
 * folder and does not ask.
 */
#include "elements/element_loader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace quorva {
namespace {

namespace fs = std::filesystem;

// Each table has three comment lines, of which the last two are dropped, so exactly one note
// identifies the file. The mass numbers differ too, so the rows also tell which table was read.
const char kTableA[] = ";table A\n;header\n;ruler\n12 C 12 98.93 4\n13 [13]C 13 1.07 4\n";
const char kTableB[] = ";table B\n;header\n;ruler\n1 H 1.0078250321 99.9885 1\n";
// Has no records, so rows that appear after this text was picked must come from another file.
const char kOtherNotes[] = ";picked file\n;header\n;ruler\n";

// A fresh folder tree per test, and the run-wide element folder back at its
// initial value around each test.
class ElementLoader : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X characters in place, so it needs a writable buffer, and pattern
    // holds the real folder name afterwards.
    std::string pattern = (fs::temp_directory_path() / "quorva-elements-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    SetElementFolder({});
  }
  void TearDown() override {
    SetElementFolder({});
    // With an error code, remove_all reports a failed cleanup there instead of throwing out of
    // TearDown.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  // Creates the parent folders as needed and returns the full path. Binary mode keeps the line
  // ends as given.
  fs::path Write(const fs::path& relative, const std::string& text) {
    const fs::path path = root_ / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  // A stand-in for the file dialog that records how often it was asked.
  ElementFileChooser Chooser(std::optional<fs::path> answer) {
    // The answer is captured by value because the callback runs after Chooser has returned. An
    // empty answer stands for a cancelled dialog.
    return [this, answer] {
      ++asked_;
      return answer;
    };
  }

  // The rows the records pass delivers, as mass numbers; "cleared" tells
  // whether the list was told to clear.
  std::vector<int> Rows(bool* cleared = nullptr, bool* opened = nullptr) {
    std::vector<int> rows;
    bool clear = false;
    const bool ok =
        LoadElementRecords([&clear] { clear = true; },
                           [&rows](int, const ElementRecord& r) { rows.push_back(r.massNumber); });
    if (cleared) *cleared = clear;
    if (opened) *opened = ok;
    return rows;
  }

  fs::path root_;
  int asked_ = 0;
};

TEST_F(ElementLoader, ReadsElementsTxtInTheElementFolder) {
  Write("a/elements.txt", kTableA);
  SetElementFolder(root_ / "a");
  EXPECT_EQ(ElementFilePath(), root_ / "a" / "elements.txt");
  EXPECT_EQ(LoadElementNotes(Chooser(std::nullopt)), std::vector<std::string>{";table A"});
  EXPECT_EQ(asked_, 0);
  EXPECT_EQ(Rows(), (std::vector<int>{12, 13}));
  // The overload without callbacks returns an optional, which separates a file that could not be
  // opened from one without records.
  const auto records = LoadElementRecords();
  ASSERT_TRUE(records.has_value());
  EXPECT_EQ(records->size(), 2u);
}

TEST_F(ElementLoader, InitiallyTheWorkingDirectory) {
  Write("elements.txt", kTableB);
  const fs::path before = fs::current_path();
  fs::current_path(root_);
  EXPECT_TRUE(ElementFolder().empty());
  EXPECT_EQ(LoadElementNotes(Chooser(std::nullopt)), std::vector<std::string>{";table B"});
  // The rows are read before the switch back, because an empty element folder means the working
  // directory at the time of the call.
  const std::vector<int> rows = Rows();
  fs::current_path(before);
  EXPECT_EQ(asked_, 0);
  EXPECT_EQ(rows, std::vector<int>{1});
}

TEST_F(ElementLoader, StartupPrefersTheWorkingDirectoryThenTheProgramFolderThenTheInstalledCopy) {
  const fs::path before = fs::current_path();
  enum Found { Work, Program, Share };
  // The three flags say where a table exists, and the first place that has one wins: working
  // directory, program folder, share folder. The last case has none and still says Work, which the
  // expected path below sorts out.
  const struct {
    bool inWorkingDir;
    bool inProgramDir;
    bool inShareDir;  // <prefix>/share/quorva beside <prefix>/bin
    Found expected;
  } cases[] = {
      {true, true, true, Work},    {false, true, true, Program}, {true, false, false, Work},
      {false, false, true, Share}, {true, false, true, Work},    {false, true, false, Program},
      {false, false, false, Work},
  };
  // With no table anywhere near, the copy under the build's own prefix is the last resort.
  const fs::path installed = InstalledElementFolder();
  // Whether a copy is installed depends on the machine, so the expected last resort is worked out
  // here. The error code makes a missing path count as false instead of throwing.
  std::error_code error;
  const fs::path lastResort =
      fs::is_regular_file(installed / "elements.txt", error) ? installed : fs::path();
  for (const auto& c : cases) {
    // Each case gets its own tree, named after its flags: a table in the working directory only
    // gives "case100".
    const fs::path name = "case" + std::to_string(c.inWorkingDir) + std::to_string(c.inProgramDir) +
                          std::to_string(c.inShareDir);
    const fs::path base = root_ / name;
    fs::create_directories(base / "work");
    fs::create_directories(base / "bin");
    if (c.inWorkingDir) Write(name / "work" / "elements.txt", kTableA);
    if (c.inProgramDir) Write(name / "bin" / "elements.txt", kTableB);
    if (c.inShareDir) Write(name / "share" / "quorva" / "elements.txt", kTableB);
    fs::current_path(base / "work");
    const fs::path folder = StartupElementFolder(base / "bin");
    fs::current_path(before);
    // A table in the working directory is reported as an empty path, not as that directory's full
    // name. Without a table in any of the three places, the result is the installed folder or,
    // failing that, also an empty path.
    const fs::path expected = c.expected == Program ? base / "bin"
                              : c.expected == Share ? base / "share" / "quorva"
                              : c.inWorkingDir      ? fs::path()
                                                    : lastResort;
    EXPECT_EQ(folder, expected) << name;
  }
}

// The Help menu's and --help's guide: the installed page beside the program, the build's,
// else the page under the build's own prefix, there or not.
TEST_F(ElementLoader, UserGuideIsFoundBesideTheProgram) {
  const struct {
    const char* name;
    bool installed;  // <prefix>/share/doc/quorva/guide beside <prefix>/bin
    bool built;      // <build>/docs/guide beside <build>/bin
    const char* expected;
  } cases[] = {
      {"both", true, true, "share/doc/quorva/guide/index.html"},
      {"installed", true, false, "share/doc/quorva/guide/index.html"},
      {"built", false, true, "docs/guide/index.html"},
      {"neither", false, false, nullptr},
  };
  for (const auto& c : cases) {
    const fs::path base = root_ / "guide" / c.name;
    fs::create_directories(base / "bin");
    if (c.installed) Write(fs::path("guide") / c.name / "share/doc/quorva/guide/index.html", "");
    if (c.built) Write(fs::path("guide") / c.name / "docs/guide/index.html", "");
    const fs::path page = UserGuidePath(base / "bin");
    if (c.expected) {
      EXPECT_EQ(page, base / c.expected) << c.name;
    } else {
      // The prefix in this path comes from the build, so only its form can be checked: absolute
      // and ending in guide/index.html below doc/quorva.
      EXPECT_EQ(page.filename(), "index.html") << c.name;
      EXPECT_TRUE(page.is_absolute()) << c.name;
      EXPECT_EQ(page.parent_path().filename(), "guide") << c.name;
      EXPECT_NE(page.string().find("/doc/quorva/"), std::string::npos) << c.name;
    }
  }
  // A program whose folder is not known still names the installed page.
  EXPECT_EQ(UserGuidePath({}), UserGuidePath(root_ / "guide" / "neither" / "bin"));
}

TEST_F(ElementLoader, ChosenElementsTxtIsRememberedForTheRun) {
  // This folder is never created, so the loader finds no table there and has to ask.
  SetElementFolder(root_ / "empty");
  const fs::path chosen = Write("b/elements.txt", kTableB);
  EXPECT_EQ(LoadElementNotes(Chooser(chosen)), std::vector<std::string>{";table B"});
  EXPECT_EQ(asked_, 1);
  EXPECT_EQ(ElementFolder(), root_ / "b");
  EXPECT_EQ(Rows(), std::vector<int>{1});
  // The next opening of the table finds the file without asking.
  EXPECT_EQ(LoadElementNotes(Chooser(std::nullopt)), std::vector<std::string>{";table B"});
  EXPECT_EQ(asked_, 1);
}

TEST_F(ElementLoader, CancelGivesNoNotesAndNoRows) {
  SetElementFolder(root_ / "empty");
  EXPECT_TRUE(LoadElementNotes(Chooser(std::nullopt)).empty());
  EXPECT_EQ(asked_, 1);
  EXPECT_EQ(ElementFolder(), root_ / "empty");
  // Both start as true, so the checks below pass only if Rows has really set them to false.
  bool cleared = true, opened = true;
  EXPECT_TRUE(Rows(&cleared, &opened).empty());
  EXPECT_FALSE(opened);
  EXPECT_FALSE(cleared) << "a list must stay untouched when the file cannot be opened";
  EXPECT_FALSE(LoadElementRecords().has_value());
  // Without a way to ask, nothing is asked.
  EXPECT_TRUE(LoadElementNotes({}).empty());
}

TEST_F(ElementLoader, ChosenFileOfAnotherName) {
  SetElementFolder(root_ / "empty");
  // Only the folder of the picked file is remembered, not its name. The notes come from "my
  // isotopes.txt", but the records pass opens elements.txt beside it: none in "alone", table A
  // with 12 and 13 in "beside".
  const struct {
    const char* folder;
    const char* elementsTxt;  // nullptr: the folder has none
    std::vector<int> rows;
  } cases[] = {
      {"alone", nullptr, {}},
      {"beside", kTableA, {12, 13}},
  };
  for (const auto& c : cases) {
    if (c.elementsTxt) Write(fs::path(c.folder) / "elements.txt", c.elementsTxt);
    const fs::path chosen = Write(fs::path(c.folder) / "my isotopes.txt", kOtherNotes);
    // The previous case left its own folder set, where the loader could find a table without
    // asking.
    SetElementFolder(root_ / "empty");
    EXPECT_EQ(LoadElementNotes(Chooser(chosen)), std::vector<std::string>{";picked file"})
        << c.folder;
    EXPECT_EQ(ElementFolder(), root_ / c.folder);
    bool opened = false;
    EXPECT_EQ(Rows(nullptr, &opened), c.rows) << c.folder;
    EXPECT_EQ(opened, c.elementsTxt != nullptr) << c.folder;
  }
}

TEST_F(ElementLoader, RecordsPassNeverAsks) {
  SetElementFolder(root_ / "empty");
  bool opened = true;
  EXPECT_TRUE(Rows(nullptr, &opened).empty());
  EXPECT_FALSE(opened);
  EXPECT_EQ(asked_, 0);
}

TEST_F(ElementLoader, FolderNamedElementsTxtCountsAsMissing) {
  // On Linux a file stream can open a directory for reading, so a successful open does not prove
  // that there is a table.
  fs::create_directories(root_ / "odd" / "elements.txt");
  SetElementFolder(root_ / "odd");
  EXPECT_TRUE(LoadElementNotes(Chooser(std::nullopt)).empty());
  EXPECT_EQ(asked_, 1);
  bool cleared = true;
  EXPECT_TRUE(Rows(&cleared).empty());
  EXPECT_FALSE(cleared);
}

}  // namespace
}  // namespace quorva
