/*
 * Checks the program's number conversions in both directions, against tables of expected results
 * and against the C library's printf. The tables pin down edge cases such as trailing text,
 * overflow, ties and negative zero, while a bulk test compares WriteFixed with snprintf on more
 * than a million values. Expectations here are non-fatal, so one failing case does not hide the
 * next. The last test switches the process-wide locale and has to put it back, because the printf
 * comparisons need a point as the decimal mark.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "engine/report.h"
#include "engine/textconv.h"

namespace quorva {
namespace {

TEST(TextConversion, ParseIntReadsLikeAtoi) {
  const struct {
    const char* text;
    int32_t value;
  } cases[] = {
      {"12", 12},        {"12abc", 12},       {"abc", 0},          {"", 0},
      {"  -3", -3},      {"+7", 7},           {"\t\n 42x", 42},    {"12.7", 12},
      {"- 3", 0},        {"1e3", 1},          {"0x10", 0},         {"2147483647", 2147483647},
      {"99999999999", 2147483647},            {"-2147483648", std::numeric_limits<int32_t>::min()},
      {"-99999999999", std::numeric_limits<int32_t>::min()},
  };
  // Reading stops at the first character that cannot continue the number, so "1e3" gives 1 and "-
  // 3" gives 0. Out-of-range text clamps to the nearest int32_t limit, a case that atoi itself
  // leaves undefined.
  for (const auto& c : cases) EXPECT_EQ(ParseInt(c.text), c.value) << '"' << c.text << '"';
}

TEST(TextConversion, ParseDoubleReadsLikeAtof) {
  const struct {
    const char* text;
    double value;
  } cases[] = {
      {"138.0552", 138.0552}, {"1e-3", 0.001}, {"abc", 0.0},     {" -0.5", -0.5},
      {"10mmu", 10.0},        {".5", 0.5},     {"5.", 5.0},      {"1,5", 1.0},
      {"+2", 2.0},            {"1e", 1.0},     {"", 0.0},        {"  7.25e+1x", 72.5},
  };
  // The comparison is exact, so the parser must return the same double as the compiler's literal.
  // An exponent mark without digits is dropped: "1e" reads as 1.
  for (const auto& c : cases) EXPECT_EQ(ParseDouble(c.text), c.value) << '"' << c.text << '"';
  // Overflow gives infinity here, unlike ParseInt, which clamps.
  EXPECT_TRUE(std::isinf(ParseDouble("1e999")));
}

// A typed field is a decimal number; atof's other notations are not read.
TEST(TextConversion, ParseDoubleReadsDecimalNotationOnly) {
  const struct {
    const char* text;
    double typed;
    double atof;
  } cases[] = {
      {"0x10", 0.0, 16.0}, {"1e+", 1.0, 1.0}, {"-.e5", 0.0, 0.0}, {"+.5e-1x", 0.05, 0.05},
  };
  // For "0x10" the typed reading stops at the x and gives 0, while ParseCDouble takes the
  // hexadecimal value 16.
  for (const auto& c : cases) {
    EXPECT_EQ(ParseDouble(c.text), c.typed) << c.text;
    EXPECT_EQ(ParseCDouble(c.text), c.atof) << c.text;
  }
  for (const char* text : {"nan", "inf", " -infinity", "NAN(1)"}) {
    EXPECT_EQ(ParseDouble(text), 0.0) << text;
    EXPECT_FALSE(std::isfinite(ParseCDouble(text))) << text;
  }
}

TEST(TextConversion, FormatFixedMatchesPrintf) {
  const struct {
    double value;
    int decimals;
    bool sign;
    const char* text;
  } cases[] = {
      {138.0552, 5, false, "138.05520"}, {10.0, 1, false, "10.0"},  {0.0, 1, true, "+0.0"},
      {1.0, 1, true, "+1.0"},            {-1.0, 1, true, "-1.0"},   {-0.0001, 3, false, "-0.000"},
      {-0.0, 1, true, "-0.0"},           {0.25, 1, false, "0.2"},   {0.35, 1, false, "0.3"},
      {78.0469501926, 6, false, "78.046950"}, {1e20, 1, false, "100000000000000000000.0"},
  };
  // 0.25 is an exact tie and rounds to the even digit, 0.2; 0.35 is stored slightly below its
  // decimal value and so gives 0.3. A negative value that rounds to zero keeps its minus sign.
  for (const auto& c : cases) {
    EXPECT_EQ(FormatFixed(c.value, c.decimals, c.sign), c.text) << c.value;
    char buf[128];
    std::snprintf(buf, sizeof buf, c.sign ? "%+.*f" : "%.*f", c.decimals, c.value);
    EXPECT_EQ(FormatFixed(c.value, c.decimals, c.sign), buf) << "printf differs for " << c.value;
  }
  EXPECT_EQ(FormatFixedWidth(1.007825, 9, 6), " 1.007825");
  // The width is a minimum: this text has ten characters and is not cut to nine.
  EXPECT_EQ(FormatFixedWidth(126.904473, 9, 6), "126.904473");
  EXPECT_EQ(FormatInt(-3), "-3");
}

// The fast conversion against printf on many values: random bit patterns,
// values of the search's sizes, exact halfway cases (k + 0.5) / 10^d, which
// are exact binary fractions only for some d, the neighbours of such cases,
// negative zero and small values that round to zero, and large values that
// leave the short path.
TEST(TextConversion, WriteFixedMatchesPrintfOnManyValues) {
  // The fixed seed repeats the same values on every run, so a mismatch can be reproduced.
  std::mt19937_64 random(20240611);
  std::vector<double> values = {0.0,
                                -0.0,
                                0.5,
                                1.5,
                                2.5,
                                -2.5,
                                0.05,
                                0.25,
                                0.125,
                                0.375,
                                1e-300,
                                -1e-300,
                                5e-324,
                                1e15,
                                1e17,
                                1.8e19,
                                1e22,
                                -1e22,
                                123456789012.5,
                                std::numeric_limits<double>::max(),
                                std::numeric_limits<double>::denorm_min()};
  for (int i = 0; i < 200000; ++i) {
    double v;
    const uint64_t bits = random();
    std::memcpy(&v, &bits, sizeof v);
    // Random bits can form a NaN or an infinity; those are compared separately after the loop.
    if (std::isfinite(v)) values.push_back(v);
    // The shift leaves 53 bits, which a double holds exactly. The exponent runs from -87 to -18,
    // so the upper bound of the values moves from 2^-34 to 2^35.
    values.push_back(
        std::ldexp(static_cast<double>(bits >> 11), -52 + static_cast<int>(i % 70) - 35));
    values.push_back(std::uniform_real_distribution<double>(-3000.0, 3000.0)(random));
    // Halfway between two decimals of the printed precision, and its neighbours.
    const int d = static_cast<int>(i % 7);
    // With d = 1, a draw of 2 gives 0.25, an exact tie at one decimal, and a draw of 3 gives 0.35,
    // which is only approximated.
    const double half = (static_cast<double>(random() % 2000000) + 0.5) / std::pow(10.0, d);
    values.push_back(half);
    values.push_back(std::nextafter(half, 0.0));
    values.push_back(std::nextafter(half, 1e300));
    values.push_back(-half);
  }
  char buf[kMaxFixedChars];
  char expected[kMaxFixedChars];
  int mismatches = 0;
  for (const double v : values) {
    for (const int decimals : {1, 3, 5, 6}) {
      const std::string text(buf, WriteFixed(buf, v, decimals));
      std::snprintf(expected, sizeof expected, "%.*f", decimals, v);
      // The counter rises only on a difference, and the first nine are printed in full; the check
      // after the loop still reports the total.
      if (text != expected && ++mismatches < 10)
        ADD_FAILURE() << "%." << decimals << "f of " << v << ": " << text << " / " << expected;
    }
  }
  EXPECT_EQ(mismatches, 0);
  for (const double v :
       {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
        std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN()}) {
    // The expected text comes from snprintf because the spelling of a NaN and its sign is up to
    // the C library.
    std::snprintf(expected, sizeof expected, "%.3f", v);
    EXPECT_EQ(std::string(buf, WriteFixed(buf, v, 3)), expected);
  }
  std::string appended = "x";
  AppendFixed(appended, -0.0004, 3);
  EXPECT_EQ(appended, "x-0.000");
}

// A desktop may run with a comma as its decimal mark; the program's texts must not follow it.
TEST(TextConversion, CommaDecimalLocaleChangesNothing) {
  // The name is copied because a later setlocale call may overwrite the string returned here.
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  // A failed call leaves the locale unchanged, so skipping here needs no restore.
  if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 is not generated";
  char probe[16];
  std::snprintf(probe, sizeof probe, "%.1f", 1.5);
  EXPECT_STREQ(probe, "1,5") << "the locale did not take effect";

  EXPECT_EQ(ParseDouble("138.0552"), 138.0552);
  // The comma must still end the number although it is now the C library's decimal mark.
  EXPECT_EQ(ParseDouble("1,5"), 1.0);
  EXPECT_EQ(FormatFixed(138.055504, 6), "138.055504");
  SearchParameters params;
  params.toleranceMmu = 10.0;
  const ReportLines report = BuildReportLines(BuiltInSlotTable(), params, {});
  EXPECT_EQ(report.headerLines[1], "Tolerance (mmu)\t\t10.0");
  EXPECT_EQ(report.headerLines[2], "Measured Mass \t\t138.05520");
  std::setlocale(LC_ALL, saved.c_str());
}

}  // namespace
}  // namespace quorva
