// The listing texts of the list dialog, byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "listctrl/core/listing_text.h"

namespace quorva {
namespace {

class Lines : public HeaderLineSource {
 public:
  explicit Lines(std::vector<std::string> lines) : lines_(std::move(lines)) {}
  int LineCount() const override { return static_cast<int>(lines_.size()); }
  std::string Line(int i) const override { return lines_[static_cast<size_t>(i)]; }

 private:
  std::vector<std::string> lines_;
};

class Table : public PrintableList {
 public:
  Table(std::vector<std::string> titles, std::vector<std::vector<std::string>> rows)
      : titles_(std::move(titles)), rows_(std::move(rows)) {}
  int ColumnCount() const override { return static_cast<int>(titles_.size()); }
  std::string ColumnTitle(int c) const override { return titles_[static_cast<size_t>(c)]; }
  int ColumnWidth(int) const override { return 50; }
  ColumnAlignment ColumnAlign(int) const override { return ColumnAlignment::Left; }
  int RowCount() const override { return static_cast<int>(rows_.size()); }
  std::string CellText(int r, int c) const override {
    return rows_[static_cast<size_t>(r)][static_cast<size_t>(c)];
  }
  void AutoSizeColumn(int) override {}

 private:
  std::vector<std::string> titles_;
  std::vector<std::vector<std::string>> rows_;
};

const std::string kRule = "_________________________________________________";

TEST(ListingText, RuleIs49Underscores) {
  EXPECT_EQ(std::string(kListingRule), std::string(49, '_'));
}

TEST(ListingText, Clipboard) {
  const Table table({"atomic weight", "symbol"}, {{"1", "H"}, {"2", "D, deuterium"}});
  // Each note ends in a line feed and an empty line follows the notes, so "Isotopes" and "" give
  // three line feeds in a row. Every cell is followed by a tab, the last one of a row included.
  EXPECT_EQ(ListingClipboardText(Lines({"Isotopes", ""}), table),
            "Isotopes\n\n\natomic weight\tsymbol\t\n1\tH\t\n2\tD, deuterium\t\n");
  // No notes: the text starts with the empty line.
  EXPECT_EQ(ListingClipboardText(Lines({}), table),
            "\natomic weight\tsymbol\t\n1\tH\t\n2\tD, deuterium\t\n");
  // Nothing at all but the titles.
  EXPECT_EQ(ListingClipboardText(Lines({}), Table({"a", "b"}, {})), "\na\tb\t\n");
  // Without columns the title row is only its line end, which follows the line feed of the empty
  // line.
  EXPECT_EQ(ListingClipboardText(Lines({}), Table({}, {})), "\n\n");
}

TEST(ListingText, File) {
  const Table table({"atomic weight", "symbol"}, {{"1", "H"}, {"2", "D, deuterium"}});
  // Cells are written as they are, without quotes, so the comma inside "D, deuterium" stays in the
  // row.
  EXPECT_EQ(ListingFileText(Lines({"Isotopes", "from NIST"}), table, ","),
            "\r\n" + kRule + "\r\nIsotopes\r\nfrom NIST\r\n" + kRule +
                "\r\natomic weight,symbol,\r\n1,H,\r\n2,D, deuterium,\r\n");
  EXPECT_EQ(ListingFileText(Lines({}), table, "     "),
            "\r\n" + kRule + "\r\n" + kRule +
                "\r\natomic weight     symbol     \r\n1     H     \r\n2     D, deuterium     \r\n");
  EXPECT_EQ(ListingFileText(Lines({}), Table({"a"}, {}), ","),
            "\r\n" + kRule + "\r\n" + kRule + "\r\na,\r\n");
}

TEST(ListingText, LongTitlesAreCutAt255Bytes) {
  // Only the title is cut, from 300 to 255 bytes; the cell below it keeps all 300.
  const std::string longTitle(300, 'x');
  const Table table({longTitle}, {{std::string(300, 'y')}});
  EXPECT_EQ(ListingClipboardText(Lines({}), table),
            "\n" + std::string(255, 'x') + "\t\n" + std::string(300, 'y') + "\t\n");
}

TEST(ListingText, SeparatorByExtension) {
  // Only the exact lower-case "csv" gives a comma. The extension starts after the last dot of the
  // file name, so the dot in the folder "csv.d" does not count, while the file ".csv" has the
  // extension "csv".
  const struct {
    const char* path;
    const char* extension;
    const char* separator;
  } cases[] = {
      {"/home/u/Listing.csv", "csv", ","},
      {"/home/u/Listing.CSV", "CSV", "     "},
      {"/home/u/Listing.Csv", "Csv", "     "},
      {"/home/u/Listing.txt", "txt", "     "},
      {"/home/u/Listing", "", "     "},
      {"/home/u/archive.tar.csv", "csv", ","},
      {"/home/u/csv.d/Listing", "", "     "},
      {"/home/u/Listing.", "", "     "},
      {"/home/u/.csv", "csv", ","},
      {"Listing.csv", "csv", ","},
      {"Listing.csvx", "csvx", "     "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(FileExtension(c.path), c.extension);
    EXPECT_EQ(ListingSeparatorFor(c.path), c.separator);
  }
}

}  // namespace
}  // namespace quorva
