/*
 * Feeds peak lists to the reader as text and checks the masses read, the lines refused and how
 * reading ends after a bad header, a failed read or an overlong line. Read gives the whole list at
 * once and Describe turns its entries into short texts that compare in one step. Tests that need
 * to know what follows a refusal call PeakListReader::Next themselves. TestInput takes the place
 * of a string stream where the input has to fail or where the bytes taken matter.
 */
#include "batch/peak_list.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>
#include <optional>
#include <sstream>
#include <streambuf>
#include <string>
#include <system_error>
#include <vector>

namespace quorva {
namespace {

// The name given here is the one the refusal tests expect in the file field and at the start of
// each message.
PeakList Read(const std::string& text) {
  std::istringstream in(text);
  return ReadPeakList(in, "peaks.csv");
}

// id|mass text|tolerance|charge|line, with "-" for no override.
std::string Describe(const PeakEntry& e) {
  // The stream's default format drops a trailing ".0", so a charge read from "+1" shows as "1".
  // The mass is shown by its text instead, which keeps the spelling of the file, such as "+1.5e2".
  auto opt = [](const std::optional<double>& v) {
    if (!v) return std::string("-");
    std::ostringstream s;
    s << *v;
    return s.str();
  };
  return e.id + "|" + e.massText + "|" + opt(e.toleranceMmu) + "|" + opt(e.charge) + "|" +
         std::to_string(e.line);
}

std::vector<std::string> Describe(const PeakList& list) {
  std::vector<std::string> out;
  for (const PeakEntry& e : list.entries) out.push_back(Describe(e));
  return out;
}

TEST(PeakListReader, ReadsTheLayoutsOfCommonPeakLists) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> entries;
  };
  const std::vector<Case> cases = {
      {"csv with header",
       "id,mass\n1,379.007013\n2,251.128645\n",
       {"1|379.007013|-|-|2", "2|251.128645|-|-|3"}},
      {"tsv, columns in any order, unknown columns passed over",
       "rt\tm/z\tintensity\tname\n5.1\t138.0552\t1e6\talpha\n",
       {"alpha|138.0552|-|-|2"}},
      {"blank-separated without header: first number, line numbers as ids",
       "  138.0552   12\n\n# a comment\n180.0634\n",
       {"1|138.0552|-|-|1", "4|180.0634|-|-|4"}},
      {"headerless with a text column first",
       "alanine,89.0477\nserine,105.0426\n",
       {"1|89.0477|-|-|1", "2|105.0426|-|-|2"}},
      {"semicolons, quotes, CR LF, byte order mark",
       "\xEF\xBB\xBF\"Measured Mass\";\"Name\"\r\n 138.0552 ;\"a; \"\"b\"\"\"\r\n",
       {"a; \"b\"|138.0552|-|-|2"}},
      {"old Mac line ends", "mz\r100.5\r200.25\r", {"2|100.5|-|-|2", "3|200.25|-|-|3"}},
      {"charge and tolerance override, empty fields keep the settings",
       "Feature ID,Precursor m/z,Charge,Tolerance (mmu)\nf1,500.1,+1,2\nf2,600.2,,\nf3,700.3,-2,\n",
       {"f1|500.1|2|1|2", "f2|600.2|-|-|3", "f3|700.3|-|-2|4"}},
      {"C notation with exponent and sign",
       "mass\n+1.5e2\n.5\n7.\n",
       {"2|+1.5e2|-|-|2", "3|.5|-|-|3", "4|7.|-|-|4"}},
      {"header only", "mz,id\n", {}},
      {"empty", "", {}},
  };
  // The trace names the layout in a failure, as the loop alone would not tell which case it was.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PeakList list = Read(c.text);
    EXPECT_TRUE(list.refused.empty()) << (list.refused.empty() ? "" : list.refused[0].Message());
    EXPECT_EQ(Describe(list), c.entries);
  }
}

TEST(PeakListReader, RecognisesTheMassColumnByItsUsualNames) {
  for (const char* header :
       {"mz", "M/Z", "m/z", "Mass", "MASS (Da)", "Measured Mass", "measured_mass", "Observed m/z",
        "precursor_mz", "row m/z", "Average Mz", "mzmed", "m/z [Th]"}) {
    SCOPED_TRACE(header);
    // The mass stands between two other numbers, so 250.5 is found only if the header's name is
    // recognised; taking the first number would give 1. The quotes keep a name with blanks or
    // brackets one field.
    const PeakList list = Read(std::string("rt,\"") + header + "\",intensity\n1,250.5,3\n");
    ASSERT_EQ(list.entries.size(), 1u);
    EXPECT_EQ(list.entries[0].massText, "250.5");
    EXPECT_TRUE(list.hasHeader);
  }
}

TEST(PeakListReader, RefusesUnreadableLinesWithFileLineAndReason) {
  struct Case {
    std::string text;
    int64_t line;
    const char* reason;  // part of the reason
  };
  const std::vector<Case> cases = {
      {"mass\n12,5\n", 2, "is not a number"},
      {"id;mass\n1;12,5\n", 2, "write the decimal point as '.', e.g. 12.5"},
      {"mass\n1.2.3\n", 2, "'1.2.3' is not a number"},
      {"mass\n0x1p3\n", 2, "is not a number"},
      {"mass\nnan\n", 2, "is not a number"},
      {"mass\ninf\n", 2, "is not a number"},
      {"mass\n1e999\n", 2, "too large"},
      {"mass\n-5\n", 2, "negative"},
      {"mass\n\"\"\n", 2, "the mass field is empty"},
      {"id,mass\n1\n", 2, "no mass: the line has 1 field, the mass is field 2"},
      {"id,mass\n,5\n", 2, "the id is empty"},
      {"mass,charge\n5,one\n", 2, "the charge 'one' is not a number"},
      {"mass,tolerance\n5,-1\n", 2, "the tolerance '-1' is negative"},
      {"mass\n\"12.5\n", 2, "no closing quote"},
      {"mass,id\n\"12.5\"x,1\n", 2, "text after the closing quote"},
      {"138.0552\nabc\n", 2, "is not a number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const PeakList list = Read(c.text);
    // One bad line gives one refusal, and the checks below index it.
    ASSERT_EQ(list.refused.size(), 1u);
    EXPECT_EQ(list.refused[0].line, c.line);
    EXPECT_EQ(list.refused[0].file, "peaks.csv");
    EXPECT_NE(list.refused[0].reason.find(c.reason), std::string::npos) << list.refused[0].reason;
    // A find at position 0 means that the message starts with file and line, as in "peaks.csv:2:
    // ".
    EXPECT_EQ(list.refused[0].Message().rfind("peaks.csv:" + std::to_string(c.line) + ": ", 0), 0u);
  }
}

TEST(PeakListReader, HeaderErrorsEndTheFile) {
  struct Case {
    std::string text;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"id,intensity\n1,100\n", "names no mass column"},
      {"mz,mass\n1,2\n", "two columns for one purpose: 'mz' and 'mass'"},
      {"mass,tolerance (ppm)\n100,5\n", "is not in mmu"},
      {"peak,rt\nalpha,beta\n", "neither a header"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::istringstream in(c.text);
    // The name "-" is reported as "standard input" in errors.
    PeakListReader reader(in, "-");
    PeakEntry entry;
    PeakListError error;
    ASSERT_EQ(reader.Next(entry, error), PeakListReader::Status::Refused);
    EXPECT_TRUE(reader.Failed());
    EXPECT_EQ(error.line, 1);
    EXPECT_EQ(error.file, "standard input");
    EXPECT_NE(error.reason.find(c.reason), std::string::npos) << error.reason;
    EXPECT_EQ(reader.Next(entry, error), PeakListReader::Status::End);
  }
  // A tolerance in mmu or mDa, said so, is fine.
  EXPECT_TRUE(Read("mass,Tolerance [mDa]\n100,5\n").refused.empty());
}

TEST(PeakListReader, ARefusedLineShiftsNoOtherId) {
  const PeakList list = Read("mass\n100.1\nbad\n\n100.3\n# note\n100.4\n");
  ASSERT_EQ(list.refused.size(), 1u);
  EXPECT_EQ(list.refused[0].line, 3);
  EXPECT_EQ(Describe(list),
            (std::vector<std::string>{"2|100.1|-|-|2", "5|100.3|-|-|5", "7|100.4|-|-|7"}));
  // The ordinals count the masses read, for shards.
  EXPECT_EQ(list.entries[2].ordinal, 3);
}

TEST(PeakListReader, NumbersDoNotFollowTheLocale) {
  // Where a locale with a decimal comma is installed, it must not change the reading.
  const char* old = std::setlocale(LC_ALL, nullptr);
  // Copied before the next setlocale call, which may overwrite the string that old points to.
  const std::string saved = old ? old : "C";
  const bool german = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
  const PeakList dot = Read("mass\n123.456\n");
  const PeakList comma = Read("mass\n123,456\n");
  // The locale belongs to the whole process, so it is put back before the assertions; a failing
  // ASSERT leaves the test at once and would let the German locale reach later tests.
  std::setlocale(LC_ALL, saved.c_str());
  if (!german) GTEST_LOG_(INFO) << "no de_DE.UTF-8 locale; read in the C locale only";
  ASSERT_EQ(dot.entries.size(), 1u);
  // Compared exactly: the reader must give the same double as the compiler does for this literal.
  EXPECT_EQ(dot.entries[0].mass, 123.456);
  EXPECT_EQ(comma.entries.size(), 0u);
}

// Inputs built to break a reader: none may crash it, make it loop or hold
// more than a bounded line in memory; every refusal names a line.
TEST(PeakListReader, HostileInputs) {
  // Three times the limit of 1048576 characters for a line.
  const std::string longLine(3 << 20, '9');
  struct Case {
    const char* name;
    std::string text;
    size_t entries;
    size_t refused;
  };
  // The explicit length of 10 keeps the NUL bytes, at which a plain literal would be cut. In the
  // first case it also drops the last line end, and the 3 still counts as an entry. A refused
  // first line leaves no entries, as nothing after it is read.
  const std::vector<Case> cases = {
      {"NUL bytes", std::string("mass\n1\0002\n3\n", 10), 1, 1},
      {"line longer than the limit", "mass\n" + longLine + "\n5\n", 1, 1},
      {"long first line", longLine + "\n5\n", 0, 1},
      {"only separators", ",,,,\n;;;\n\t\t\n", 0, 1},
      {"unbalanced quotes in the header", "\"mass,\"id\n1,2\n", 0, 1},
      {"binary", std::string("\xff\xfe\x00\x01\x80mass\n", 10), 0, 1},
      {"ten thousand fields", "mass" + std::string(10000, ',') + "\n1" + std::string(10000, ','), 1,
       0},
      {"exponent overflow in a charge", "mass,charge\n1,1e99999\n", 0, 1},
      {"lone CR LF", "\r\n\r\n", 0, 0},
      {"digits beyond double precision", "mass\n1." + std::string(5000, '3') + "\n", 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PeakList list = Read(c.text);
    EXPECT_EQ(list.entries.size(), c.entries);
    EXPECT_EQ(list.refused.size(), c.refused);
    for (const PeakListError& e : list.refused) {
      EXPECT_GT(e.line, 0);
      EXPECT_LT(e.Message().size(), 400u);  // odd fields are cut in the message
    }
  }
}

// Gives text, then fails as a read of a directory or a device does (the
// library's file buffer throws), or gives fill bytes up to a length, as
// /dev/zero gives zeros; counts the bytes taken.
class TestInput : public std::streambuf {
 public:
  static TestInput Failing(std::string text) { return TestInput(std::move(text), true, 0); }
  static TestInput Filled(std::string text, size_t fill) {
    return TestInput(std::move(text), false, fill);
  }
  size_t taken() const { return taken_; }

 protected:
  // Hands out a single byte for each call, so taken() is exactly what the reader asked for. A
  // larger buffer would also count bytes it had not yet used.
  int_type underflow() override {
    // Text and fill are used up: a failing input throws here, on each further call too, while a
    // filled one reports a normal end.
    if (taken_ >= text_.size() + fill_) {
      if (fails_) throw std::system_error(EISDIR, std::generic_category());
      return traits_type::eof();
    }
    one_ = taken_ < text_.size() ? text_[taken_] : '\0';
    ++taken_;
    // The get area points at the member one_, as the byte must stay valid after this call returns.
    setg(&one_, &one_, &one_ + 1);
    return traits_type::to_int_type(one_);
  }

 private:
  TestInput(std::string text, bool fails, size_t fill)
      : text_(std::move(text)), fails_(fails), fill_(fill) {}
  std::string text_;
  bool fails_;
  size_t fill_;
  size_t taken_ = 0;
  char one_ = 0;
};

TEST(PeakListReader, AFailedReadEndsTheFileAndCutsNoMass) {
  struct Case {
    const char* name;
    std::string before;  // what the input gives before it fails
    std::vector<std::string> entries;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"at once", "", {}, "peaks.csv: cannot be read: Is a directory"},
      {"after whole lines",
       "mass\n138.0552\n",
       {"2|138.0552|-|-|2"},
       "peaks.csv: cannot be read past line 2: Is a directory"},
      // 180.06 without its line end may be the start of 180.0634: not read.
      {"in the middle of a line",
       "mass\n138.0552\n180.06",
       {"2|138.0552|-|-|2"},
       "peaks.csv: cannot be read past line 3: Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestInput input = TestInput::Failing(c.before);
    std::istream in(&input);
    const PeakList list = ReadPeakList(in, "peaks.csv");
    EXPECT_EQ(Describe(list), c.entries);
    // The failure is reported as one refusal, after the masses read before it have been kept.
    ASSERT_EQ(list.refused.size(), 1u);
    EXPECT_EQ(list.refused[0].Message(), c.message);
  }
  // With --on-error skip the caller reads on after a refusal: nothing follows this one.
  TestInput input = TestInput::Failing("mass\n138.0552\n");
  std::istream in(&input);
  PeakListReader reader(in, "peaks.csv");
  PeakEntry entry;
  PeakListError error;
  // The mass before the failure comes out first, then the failure once, then End, so a loop that
  // carries on after refusals still finishes.
  EXPECT_EQ(reader.Next(entry, error), PeakListReader::Status::Mass);
  EXPECT_EQ(reader.Next(entry, error), PeakListReader::Status::Refused);
  EXPECT_TRUE(reader.Failed());
  EXPECT_EQ(reader.Next(entry, error), PeakListReader::Status::End);
}

TEST(PeakListReader, ALongLineIsRefusedAtTheLimitWithoutReadingOn) {
  // 1 << 20 is 1048576, the number expected in the message below.
  constexpr size_t kLimit = 1 << 20;
  constexpr size_t kEndless = size_t{64} << 20;  // as good as /dev/zero's endless zeros
  for (const bool first : {true, false}) {
    SCOPED_TRACE(first ? "first line" : "a later line");
    const std::string before = first ? "" : "mass\n1\n";
    // The fill has an end, so a reader that went on past the limit would fail the check on taken()
    // instead of running forever.
    TestInput input = TestInput::Filled(before, kEndless);
    std::istream in(&input);
    PeakListReader reader(in, "zeros");
    PeakEntry entry;
    PeakListError error;
    PeakListReader::Status status;
    while ((status = reader.Next(entry, error)) == PeakListReader::Status::Mass) {
    }
    ASSERT_EQ(status, PeakListReader::Status::Refused);
    EXPECT_EQ(error.reason, "the line is longer than 1048576 characters");
    // Too long a first line ends the file, as it may be the header; a later one costs only itself.
    EXPECT_EQ(reader.Failed(), first);
    // The one extra byte is the character that shows the line to be over the limit. With the 7
    // bytes before it, the second run may take 1048584 at most.
    EXPECT_LE(input.taken(), before.size() + kLimit + 1);
  }
  // Read on past the refusal, the rest of the long line is passed over.
  const PeakList list = Read("mass\n" + std::string(kLimit + 10, '7') + "\r\n5\n");
  // The 5 is read with id 3, so the overlong line counts as one line, and its remainder gives
  // neither a mass nor a second refusal.
  EXPECT_EQ(Describe(list), (std::vector<std::string>{"3|5|-|-|3"}));
  EXPECT_EQ(list.refused.size(), 1u);
}

}  // namespace
}  // namespace quorva
