/*
 * Tests the two passes over the text of an element table: ReadElementNotes returns the comment
 * block at its top, and ReadElementRecords hands the records after it to callbacks. The helpers
 * Notes and Records run one pass each on a stream of their own, and Records also logs the order of
 * the callbacks. Number fields are checked against the C library's sscanf and strtod, which serve
 * as the reference for the decimal format. The remaining tests cover the texts shown for a record
 * and a locale with a decimal comma.
 */
#include "elements/element_file.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <limits>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

namespace quorva {
namespace {

std::vector<std::string> Notes(const std::string& text) {
  std::istringstream in(text);
  return ReadElementNotes(in);
}

// One records pass over text, with the order of the callbacks: 'C' for the
// clear, 'R' for each record.
struct RecordsPass {
  std::string calls;
  std::vector<ElementRecord> records;
  // Starts at -1 so that a count that was never set cannot pass for an empty table.
  int returned = -1;
};

// Takes the stream itself so that a test can set its locale beforehand or look at what is left
// unread afterwards.
RecordsPass Records(std::istream& in) {
  RecordsPass pass;
  pass.returned = ReadElementRecords(
      in, [&pass] { pass.calls += 'C'; },
      [&pass](int index, const ElementRecord& r) {
        // The index passed to the callback must be the number of records delivered before it: 0
        // for the first, 1 for the second.
        EXPECT_EQ(index, static_cast<int>(pass.records.size()));
        pass.calls += 'R';
        pass.records.push_back(r);
      });
  EXPECT_EQ(pass.returned, static_cast<int>(pass.records.size()));
  return pass;
}

RecordsPass Records(const std::string& text) {
  std::istringstream in(text);
  return Records(in);
}

// The tests give their records distinct mass numbers, so this list shows which records were read
// and in what order.
std::vector<int> MassNumbers(const RecordsPass& pass) {
  std::vector<int> out;
  for (const ElementRecord& r : pass.records) out.push_back(r.massNumber);
  return out;
}

TEST(ElementNotes, CommentBlockLessItsLastTwoLines) {
  const std::string longBody(300, 'x');
  // The block consists of the lines at the very top whose first character is ';', and the first
  // other line ends it, a blank one included. Its last two lines are dropped: three lines give one
  // note, two give none. CR is removed only as part of a line end.
  const struct {
    const char* name;
    std::string text;
    std::vector<std::string> notes;
  } cases[] = {
      {"empty file", "", {}},
      {"no comment lines", "12 C 12.0 98.93 4\n13 [13]C 13.0033548378 1.07 4\n", {}},
      {"one line", ";a\n12 C 12 98.93 4\n", {}},
      {"two lines", ";a\n;b\n12 C 12 98.93 4\n", {}},
      {"three lines", ";first\n;b\n;c\n12 C 12 98.93 4\n", {";first"}},
      {"five lines", ";1\n; 2\n;3\n;4\n;5\n12 C 12 98.93 4\n", {";1", "; 2", ";3"}},
      {"only comments, no final LF", ";a\n;b\n;c\n;d", {";a", ";b"}},
      {"blank line ends the block", ";a\n;b\n;c\n\n;d\n;e\n", {";a"}},
      {"blank then ';' at the top", " ;a\n;b\n;c\n;d\n", {}},
      {"blank then ';' ends the block", ";a\n;b\n;c\n ;d\n;e\n", {";a"}},
      {"';' further down is no comment", "12 C 12 98.93 4\n;a\n;b\n;c\n", {}},
      {"CR LF line ends", ";a\r\n;b\r\n;c\r\n;d\r\n", {";a", ";b"}},
      {"a CR LF-only line ends the block", ";a\r\n;b\r\n;c\r\n\r\n;d\r\n", {";a"}},
      {"CR inside a line is kept", ";a\rb\n;c\n;d\n", {";a\rb"}},
      {"comment of only ';'", ";\n;\n;x\n;y\n", {";", ";"}},
      // A longer line is one comment line, cut to 255 characters: its
      // continuation must not turn into a line of its own.
      {"long line cut", ";" + longBody + "\n;b\n;c\n", {";" + longBody.substr(0, 254)}},
      {"long line with CR LF",
       ";" + longBody + "\r\n;b\r\n;c\r\n",
       {";" + longBody.substr(0, 254)}},
      {"255 characters kept whole",
       ";" + longBody.substr(0, 254) + "\r\n;b\n;c\n",
       {";" + longBody.substr(0, 254)}},
  };
  for (const auto& c : cases) EXPECT_EQ(Notes(c.text), c.notes) << c.name;
}

TEST(ElementNotes, AtMostTheNoteLimitIsKeptAndTheRestCounted) {
  // Builds the comment lines ";0", ";1" and so on, followed by one record, so a note's number
  // tells its place in the block.
  const auto block = [](size_t lines) {
    std::string text;
    for (size_t i = 0; i < lines; ++i) text += ";" + std::to_string(i) + "\n";
    return text + "1 H 1 2 3\n";
  };
  // Two lines more than the limit leave exactly the limit once the last two are dropped, so no
  // line about left-out notes is added.
  const std::vector<std::string> full = Notes(block(kElementNoteLimit + 2));
  ASSERT_EQ(full.size(), kElementNoteLimit);
  EXPECT_EQ(full.back(), ";" + std::to_string(kElementNoteLimit - 1));

  // With one more line, the result holds the limit's worth of notes plus a closing line that
  // counts the rest. The two dropped lines are not part of that count, which is 1 here and takes
  // the singular "line".
  const std::vector<std::string> one = Notes(block(kElementNoteLimit + 3));
  ASSERT_EQ(one.size(), kElementNoteLimit + 1);
  EXPECT_EQ(one[kElementNoteLimit - 1], ";" + std::to_string(kElementNoteLimit - 1));
  EXPECT_EQ(one.back(), "; ... 1 more note line left out");

  const std::vector<std::string> many = Notes(block(200'000));
  ASSERT_EQ(many.size(), kElementNoteLimit + 1);
  EXPECT_EQ(many.back(), "; ... " + std::to_string(200'000 - 2 - kElementNoteLimit) +
                             " more note lines left out");
  // The records pass still finds the records after the whole block.
  EXPECT_EQ(MassNumbers(Records(block(200'000))), std::vector<int>{1});
}

TEST(ElementRecords, ReadsRecordsAfterTheCommentBlock) {
  // The second record mixes blanks and tabs and starts with blanks, since any run of white space
  // separates fields.
  const RecordsPass pass = Records(
      ";Table\n;A symbol mass abundance valence\n;---\n"
      "12 C 12.0000000 98.93 4\n"
      "  2\t[2]H  2.0141017780   0.0115  1\n");
  // The clear is called once and before the first record, so a list can be emptied and then filled
  // in the same pass.
  EXPECT_EQ(pass.calls, "CRR");
  ASSERT_EQ(pass.records.size(), 2u);
  const ElementRecord& d = pass.records[1];
  EXPECT_EQ(d.massNumber, 2);
  EXPECT_EQ(d.symbol, "[2]H");
  EXPECT_DOUBLE_EQ(d.exactMass, 2.0141017780);
  EXPECT_DOUBLE_EQ(d.abundance, 0.0115);
  EXPECT_EQ(d.valence, 1);
}

TEST(ElementRecords, LayoutOfRecordsAndLines) {
  // The remark itself begins like a complete record. A reader that cut the line at 255 characters
  // and took up the rest as a new line, or never skipped the remark, would deliver extra records
  // from it.
  const std::string longRemark = " 99 Zz 1 2 3 " + std::string(400, '7');
  // A record is five fields separated by white space, line ends included, and whatever follows the
  // fifth on its line is remark. The first field that cannot be read ends the table for good:
  // after "four" in place of a valence, the record of mass number 14 is not reached. A ';' line
  // below the block ends it in the same way, because ';' is no integer.
  const struct {
    const char* name;
    std::string text;
    std::vector<int> massNumbers;
  } cases[] = {
      {"no comment lines", "12 C 12 98.93 4\n13 [13]C 13.0033548378 1.07 4\n", {12, 13}},
      {"blank line after the block", ";a\n;b\n\n\n12 C 12 98.93 4\n", {12}},
      {"record spread over lines", "12\nC\n\n12.0\n98.93\n4\n13 [13]C 13 1.07 4\n", {12, 13}},
      {"remark with numbers ignored",
       "12 C 12 98.93 4 14 N 14 99.6 3\n13 [13]C 13 1.07 4\n",
       {12, 13}},
      {"remark longer than 255 characters",
       "12 C 12 98.93 4" + longRemark + "\n13 X 1 2 3\n",
       {12, 13}},
      {"long comment line skipped whole", ";" + longRemark + "\n;b\n12 C 12 98.93 4\n", {12}},
      {"CR LF line ends", ";a\r\n;b\r\n12 C 12 98.93 4\r\n13 [13]C 13 1.07 4\r\n", {12, 13}},
      {"last record without line end", "12 C 12 98.93 4\n13 [13]C 13 1.07 4", {12, 13}},
      {"';' line among records", "12 C 12 98.93 4\n;note\n13 [13]C 13 1.07 4\n", {12}},
      {"blank then ';' at the top", " ;a\n12 C 12 98.93 4\n", {}},
      {"short file", "12 C 12 98.93 4\n", {12}},
      {"only comments", ";a\n;b\n;c\n", {}},
      {"empty file", "", {}},
      {"incomplete last record", "12 C 12 98.93 4\n13 [13]C 13.0", {12}},
      {"letter in a number field", "12 C 12 98.93 4\n13 [13]C 13 1.07 four\n14 N 14 99 3\n", {12}},
      {"letter first", "C 12 12 98.93 4\n", {}},
  };
  for (const auto& c : cases) {
    const RecordsPass pass = Records(c.text);
    // This holds for the empty file as well, so a list loses its old rows even when no record
    // follows.
    EXPECT_EQ(pass.calls.substr(0, 1), "C") << c.name << ": clear comes first";
    EXPECT_EQ(MassNumbers(pass), c.massNumbers) << c.name;
  }
}

TEST(ElementRecords, CrLfIsNotPartOfTheSymbolOrRemark) {
  // The symbols stand directly before a CR LF here, where a CR not treated as white space would
  // stick to them.
  const RecordsPass pass = Records("12\r\nC\r\n12 98.93 4\r\n13 [13]C\r\n13 1.07 4\r\n");
  ASSERT_EQ(pass.records.size(), 2u);
  EXPECT_EQ(pass.records[0].symbol, "C");
  EXPECT_EQ(pass.records[1].symbol, "[13]C");
}

TEST(ElementRecords, StopsAfterRecordCountRecords) {
  std::string text = ";a\n;b\n;c\n";
  // Mass numbers count up from 1, so the last one delivered, 346, is also the number of records
  // read.
  for (int i = 1; i <= 400; ++i) text += std::to_string(i) + " X " + std::to_string(i) + " 0 1\n";
  std::istringstream in(text);
  const RecordsPass pass = Records(in);
  ASSERT_EQ(pass.returned, ElementRecordCount);
  EXPECT_EQ(pass.records.back().massNumber, 346);
  // The rest of the file is left unread.
  std::string next;
  std::getline(in, next);
  // The pass has consumed the line end of record 346 but nothing beyond it, so the next line comes
  // out whole.
  EXPECT_EQ(next, "347 X 347 0 1");
}

// The fields are read as fscanf("%d %s %lf %lf %d") reads them in the "C"
// locale, so the C library is the oracle for every decimal record.
TEST(ElementRecords, FieldsReadLikeTheCLibrary) {
  // Signs, leading zeros and bare decimal points are accepted: "-3 X -1.5e+2 .5 +3" reads as -3,
  // X, -150, 0.5 and 3. A mass too small for a double, such as 1e-400, becomes 0 and the record
  // still counts.
  const char* cases[] = {
      "12 C 12 98.93 4",
      "12.5 12 98.9 4",  // the integer stops at '.', ".5" is the symbol
      "12C 12 98.93 4",  // the symbol starts right after the digits
      "-3 X -1.5e+2 .5 +3",
      "0012 C 5. 2 4",
      "7 Li 7.016004E0 92.41 1.9",  // ".9" is the remark
      "1 H 1e 2 3",                 // an exponent mark without digits is no exponent
      "1 H 1e+ 2 3",
      "1 H 1e-400 2 3",
      "13\tC\n\n13.0\r\n1.07\v4",
      "-2147483648 X 1 2 2147483647",
      "1 H 1.5E-2,3 4 5",  // "," is no number
      "13 C . 2 4",
      "13 C - 2 4",
      "+-3 C 1 2 3",
      "- 3 C 1 2 3",
      "13 C abc 1 4",
      "13 C 1 2",
      "13 C 1 2 x",
  };
  for (const char* text : cases) {
    ElementRecord expected;
    // The width 511 in the format leaves one byte of the buffer for the terminating NUL.
    char symbol[512] = "";
    const int fields = std::sscanf(text, "%d %511s %lf %lf %d", &expected.massNumber, symbol,
                                   &expected.exactMass, &expected.abundance, &expected.valence);
    expected.symbol = symbol;
    const RecordsPass pass = Records(text);
    // sscanf returns how many fields it converted. Fewer than five must give no record at all, not
    // one with the remaining fields at their defaults.
    if (fields != 5) {
      EXPECT_TRUE(pass.records.empty()) << text;
      continue;
    }
    ASSERT_EQ(pass.records.size(), 1u) << text;
    const ElementRecord& got = pass.records[0];
    EXPECT_EQ(got.massNumber, expected.massNumber) << text;
    EXPECT_EQ(got.symbol, expected.symbol) << text;
    // The doubles are compared exactly, not within a tolerance, because both sides must round the
    // same decimal text to the same value.
    EXPECT_EQ(got.exactMass, expected.exactMass) << text;
    EXPECT_EQ(got.abundance, expected.abundance) << text;
    EXPECT_EQ(got.valence, expected.valence) << text;
  }
}

// Where the C library would deliver a value the file does not hold (a wrapped
// integer, an infinite mass) or reads a notation outside the format, the
// record counts as unreadable and the table ends before it.
TEST(ElementRecords, ValuesOutsideTheFormatEndTheTable) {
  // The first two integers lie one beyond the range of int at either end. inf, nan and 0x10 are
  // notations that strtod accepts, so a reader that relied on it alone would take them as masses.
  const char* bad[] = {
      "2147483648 X 1 2 3", "-2147483649 X 1 2 3", "1 X 1 2 99999999999", "1 X 1e999 2 3",
      "1 X 1 -1e999 3",     "1 X inf 2 3",         "1 X nan 2 3",         "1 X 0x10 2 3",
  };
  for (const char* text : bad) {
    // The record before shows that earlier rows are kept, the one after that reading does not
    // resume behind the bad value.
    const RecordsPass pass = Records(std::string("12 C 12 98.93 4\n") + text + "\n14 N 14 99 3\n");
    EXPECT_EQ(MassNumbers(pass), std::vector<int>{12}) << text;
  }
}

// A number field of any length: read in bounded memory, with the value the
// whole text has.
TEST(ElementRecords, LongNumberFieldsReadExactly) {
  // 1 + 2^-53 exactly: halfway between 1 and the next double, so it rounds to
  // 1, while any non-zero digit after it, however far, rounds up.
  const std::string halfway = "1.00000000000000011102230246251565404236316680908203125";
  const std::string zeros(5000, '0');
  // Long runs of zeros and large exponents must cancel out: 5000 zeros and then "15e5003" is 15
  // times 10^-5002 times 10^5003, which is 150. Likewise "1" with 308 zeros and "e-300" is 1e8. A
  // zero stays zero whatever its exponent, even one too large for an integer.
  const std::string cases[] = {
      halfway,
      halfway + zeros + "1",
      halfway + zeros,
      "-" + halfway + zeros + "7e0",
      zeros + "12.5" + zeros,
      "0." + zeros + "15e5003",
      "0." + zeros + "15",
      "1" + zeros.substr(0, 308) + "e-300",
      std::string(3000, '9') + "e-2990",
      "-0." + zeros + "e99999999999999999999",
      "." + zeros + "1e+5001",
      "1.5e-" + zeros + "1",
  };
  for (const std::string& number : cases) {
    // The second record proves that the long field was consumed to its end and no leftover digits
    // were taken for the next field.
    const RecordsPass pass = Records("1 H " + number + " 2 3\n2 He 4 100 0\n");
    ASSERT_EQ(pass.records.size(), 2u) << number.substr(0, 80);
    const double expected = std::strtod(number.c_str(), nullptr);
    EXPECT_EQ(pass.records[0].exactMass, expected) << number.substr(0, 80);
    // -0.0 and 0.0 compare equal, so the sign of the "-0." case needs a check of its own.
    EXPECT_EQ(std::signbit(pass.records[0].exactMass), std::signbit(expected));
  }
  EXPECT_EQ(Records("1 H 1" + zeros + " 2 3\n").records.size(), 0u);  // beyond a double
}

TEST(ElementRecords, OverlongSymbolIsCut) {
  const std::string symbol(600, 'Q');
  const RecordsPass pass = Records("1 " + symbol + " 1.5 2 3\n2 He 4 100 0\n");
  ASSERT_EQ(pass.records.size(), 2u);
  // The characters beyond the limit are skipped, not left for the next field, so the mass is still
  // read as 1.5.
  EXPECT_EQ(pass.records[0].symbol, symbol.substr(0, kElementSymbolLimit));
  EXPECT_EQ(pass.records[0].exactMass, 1.5);
  EXPECT_EQ(pass.records[0].valence, 3);
  EXPECT_EQ(pass.records[1].symbol, "He");
}

TEST(ElementRecordTexts, ShownAsDecimalAndFixedPoint) {
  using Texts = std::array<std::string, kElementColumnCount>;
  // Mass and abundance have six decimals and are padded on the left to nine characters, so
  // 1.0078250321 becomes " 1.007825". Longer values are not cut: 1234567 takes fourteen
  // characters.
  const struct {
    ElementRecord record;
    Texts texts;
  } cases[] = {
      {{1, "H", 1.0078250321, 99.9885, 1}, {"1", "H", " 1.007825", "99.988500", "1"}},
      {{12, "C", 12.0, 98.93, 4}, {"12", "C", "12.000000", "98.930000", "4"}},
      {{2, "[2]H", 2.014101778, 0.0115, 1}, {"2", "[2]H", " 2.014102", " 0.011500", "1"}},
      {{79, "Br", 78.9183376, 50.69, 1}, {"79", "Br", "78.918338", "50.690000", "1"}},
      {{127, "I", 126.904468, 100.0, 1}, {"127", "I", "126.904468", "100.000000", "1"}},
      {{-3, "X", -1.5, 0.0, -2}, {"-3", "X", "-1.500000", " 0.000000", "-2"}},
      {{0, "", 1234567.0, 1e-7, 0}, {"0", "", "1234567.000000", " 0.000000", "0"}},
  };
  for (const auto& c : cases) EXPECT_EQ(ElementRecordTexts(c.record), c.texts) << c.record.symbol;
}

// A desktop in a comma-decimal locale must read and show the same numbers.
class CommaLocale : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 not installed";
    previousGlobal_ = std::locale::global(std::locale("de_DE.UTF-8"));
    // Set only after both switches have worked. TearDown also runs when SetUp skips the test, and
    // must then leave the locales alone.
    switched_ = true;
  }
  void TearDown() override {
    if (!switched_) return;
    std::locale::global(previousGlobal_);
    std::setlocale(LC_ALL, "C");
  }

 private:
  std::locale previousGlobal_;
  bool switched_ = false;
};

TEST_F(CommaLocale, ParsingAndTextsDoNotDependOnIt) {
  std::istringstream in(";a\n;b\n1 H 1.0078250321 99.9885 1\n12 C 12,0 98.93 4\n");
  // In this locale "." groups thousands and "," is the decimal mark, so the stream's own number
  // extraction would misread 1.0078250321.
  in.imbue(std::locale("de_DE.UTF-8"));
  const RecordsPass pass = Records(in);
  // "." is the decimal point; "12,0" is 12 followed by a field that cannot be read.
  ASSERT_EQ(pass.records.size(), 1u);
  EXPECT_EQ(pass.records[0].exactMass, 1.0078250321);
  EXPECT_EQ(pass.records[0].abundance, 99.9885);
  const auto texts = ElementRecordTexts(pass.records[0]);
  EXPECT_EQ(texts[kElementColumnExactMass], " 1.007825");
  EXPECT_EQ(texts[kElementColumnAbundance], "99.988500");
}

}  // namespace
}  // namespace quorva
