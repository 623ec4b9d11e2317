#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "cli/csv_writer.h"
#include "cli/json_writer.h"

namespace quorva {
namespace {

TEST(JsonWriter, StringsLeaveAsAsciiWithTheirEscapes) {
  struct Case {
    std::string text;
    std::string json;
  };
  const Case cases[] = {
      {"C7H8NO2", "\"C7H8NO2\""},
      {"", "\"\""},
      {"q\"b\\s/", "\"q\\\"b\\\\s/\""},
      {"\n\r\t\b\f", "\"\\n\\r\\t\\u0008\\u000c\""},
      {std::string("a\0b\x01\x1f", 5), "\"a\\u0000b\\u0001\\u001f\""},
      {"del\x7f", "\"del\x7f\""},
      // A program text's bytes are Latin-1 code points, UTF-8 or not.
      {"caf\xE9", "\"caf\\u00e9\""},
      {"\xC3\xA9", "\"\\u00c3\\u00a9\""},
      {"\xFF", "\"\\u00ff\""},
  };
  for (const Case& c : cases) {
    std::string out;
    JsonWriter(out).String(c.text);
    EXPECT_EQ(out, c.json) << c.text;
  }
  // A user's text: UTF-8 as its code points.
  std::string out;
  JsonWriter(out).Text("\xC3\xA9\t");
  EXPECT_EQ(out, "\"\\u00e9\\t\"");
}

TEST(JsonWriter, SeparatesAndNestsValues) {
  std::string out;
  JsonWriter json(out);
  json.BeginObject()
      .Key("rows").BeginArray()
      .BeginArray().String("a").Int(-3).EndArray()
      .BeginArray().EndArray()
      .Null()
      .EndArray()
      .Key("empty").BeginObject().EndObject()
      .Key("x").Fixed(1.5, 3)
      .Key("none").Fixed(std::nullopt, 3)
      .Key("flags").BeginArray().Bool(true).Bool(false).EndArray()
      .Key("score").Number("-0.0000")
      .Key("raw").Raw("{\"k\": 1}")
      .EndObject();
  EXPECT_EQ(out,
            "{\"rows\": [[\"a\", -3], [], null], \"empty\": {}, \"x\": 1.500, \"none\": null, "
            "\"flags\": [true, false], \"score\": -0.0000, \"raw\": {\"k\": 1}}");
}

TEST(JsonWriter, ContinuesWhatAnotherPieceBegan) {
  // An object's members spliced in after members of its own; "null" and "{}" add none.
  const struct {
    const char* object;
    const char* json;
  } cases[] = {
      {"{\"b\": 2, \"c\": [3]}", "{\"a\": 1, \"b\": 2, \"c\": [3]}"},
      {"{}", "{\"a\": 1}"},
      {"null", "{\"a\": 1}"},
  };
  for (const auto& c : cases) {
    std::string out;
    JsonWriter(out).BeginObject().Key("a").Int(1).MembersOf(c.object).EndObject();
    EXPECT_EQ(out, c.json) << c.object;
  }
  std::string head = "{\"k\": 1, \"rows\": [";
  std::string rows;
  JsonWriter(rows).Resume(false).BeginArray().Int(1).EndArray().BeginArray().EndArray();
  std::string tail;
  JsonWriter(tail).Resume(true).Resume(true).EndArray().Key("n").Int(2).EndObject();
  EXPECT_EQ(head + rows + tail, "{\"k\": 1, \"rows\": [[1], []], \"n\": 2}");
}

TEST(CsvLine, QuotesOnlyTheFieldsThatNeedIt) {
  struct Case {
    std::string text;
    std::string field;
  };
  const Case cases[] = {
      {"C7H8NO2", "C7H8NO2"},
      {"", ""},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\nlines", "\"two\nlines\""},
      {"cr\r", "\"cr\r\""},
      {"caf\xE9 \t;", "caf\xE9 \t;"},
  };
  for (const Case& c : cases) {
    std::string out;
    CsvLine(out).Field(c.text).Field("x").End();
    EXPECT_EQ(out, c.field + ",x\n") << c.text;
  }
  std::string out;
  CsvLine(out).Raw("1,2").Fields({"C2,H", "1.0", "2", "-0.1"}).Empty(2).Fixed(std::nullopt, 3)
      .Fixed(0.25, 1).Int(7).End();
  EXPECT_EQ(out, "1,2,\"C2,H\",1.0,2,-0.1,,,,0.2,7\n");
}

}  // namespace
}  // namespace quorva
