#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>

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
  for (const auto& c : cases) EXPECT_EQ(ParseDouble(c.text), c.value) << '"' << c.text << '"';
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
  for (const auto& c : cases) {
    EXPECT_EQ(FormatFixed(c.value, c.decimals, c.sign), c.text) << c.value;
    char buf[128];
    std::snprintf(buf, sizeof buf, c.sign ? "%+.*f" : "%.*f", c.decimals, c.value);
    EXPECT_EQ(FormatFixed(c.value, c.decimals, c.sign), buf) << "printf differs for " << c.value;
  }
  EXPECT_EQ(FormatFixedWidth(1.007825, 9, 6), " 1.007825");
  EXPECT_EQ(FormatFixedWidth(126.904473, 9, 6), "126.904473");
  EXPECT_EQ(FormatInt(-3), "-3");
}

// A desktop may run with a comma as its decimal mark; the program's texts must not follow it.
TEST(TextConversion, CommaDecimalLocaleChangesNothing) {
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 is not generated";
  char probe[16];
  std::snprintf(probe, sizeof probe, "%.1f", 1.5);
  EXPECT_STREQ(probe, "1,5") << "the locale did not take effect";

  EXPECT_EQ(ParseDouble("138.0552"), 138.0552);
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
