/*
 * Checks the exact bytes that JsonWriter and CsvLine append to a string, then runs the spectra
 * command and reads its CSV output back. Both writers append to a string the caller owns, so a
 * case chains calls and compares the whole string. ReadCsv splits the program's output without
 * help from the writers, which lets the last test count records and fields instead of matching
 * text.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "cli/csv_writer.h"
#include "cli/json_writer.h"
#include "tests/support/cli_run.h"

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
  // Fixed writes null for an absent value, and Number and Raw put their text in unchanged, so
  // "-0.0000" keeps its sign and zeros.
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
  // Resume lets a fresh writer continue inside a container that it did not open, and its flag
  // tells whether a value already stands there. With false the first array gets no comma, because
  // head ends in "[". The tail needs two levels, the object and its rows array, so that EndArray
  // and EndObject have something to close and Key puts ", " first.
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
  // A comma, quote, CR or LF brings quotes, and inner quotes are doubled. Blanks, tabs, semicolons
  // and bytes above 0x7F do not.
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
  // Raw text is not quoted, so "1,2" fills two columns. Empty(2) and the absent Fixed value make
  // three empty fields, hence four commas before 0.2. That 0.2 is 0.25 to one decimal: an exact
  // tie, rounded to the even digit.
  CsvLine(out).Raw("1,2").Fields({"C2,H", "1.0", "2", "-0.1"}).Empty(2).Fixed(std::nullopt, 3)
      .Fixed(0.25, 1).Int(7).End();
  EXPECT_EQ(out, "1,2,\"C2,H\",1.0,2,-0.1,,,,0.2,7\n");
}

// The records of a CSV text as RFC 4180 reads them: fields split at commas
// outside quotes, records at line ends outside quotes.
std::vector<std::vector<std::string>> ReadCsv(const std::string& text) {
  // One record with one empty field exists from the start, so back().back() is valid for the first
  // character.
  std::vector<std::vector<std::string>> records(1, std::vector<std::string>(1));
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // The doubled quote must be tested before the single one, which would otherwise end the quoted
    // part and start it again without adding a character.
    if (quoted && c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
      records.back().back() += '"';
      ++i;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (!quoted && c == ',') {
      records.back().emplace_back();
    } else if (!quoted && c == '\n') {
      records.emplace_back(1);
    } else {
      records.back().back() += c;
    }
  }
  // Each unquoted line end opens a new record, so text that ends in one leaves an empty record
  // behind. Text without a final line end would lose its last record here.
  records.pop_back();  // after the last line end
  return records;
}

TEST(SpectraCommandLine, AFormulaWithAnyElementSymbolStaysOneCsvField) {
  // Runs in the folder of the shipped element and ion tables, as if started there.
  struct InFolder {
    std::filesystem::path saved = std::filesystem::current_path();
    // The destructor also runs when an ASSERT leaves the test early, so later tests start in the
    // folder they expect.
    ~InFolder() { std::filesystem::current_path(saved); }
  } inFolder;
  std::filesystem::current_path(std::filesystem::path(QUORVA_ELEMENTS_FILE).parent_path());
  const std::string mgf = ::testing::TempDir() + "/writer_symbols.mgf";
  std::ofstream(mgf) << "BEGIN IONS\nTITLE=one, \"two\"\nPEPMASS=138.0550\nCHARGE=1+\n"
                        "120.0444 50\nEND IONS\n";
  for (const std::string symbol : {"\"", "a\nb"}) {
    const testing::CliRun r = testing::RunSingle({"spectra", mgf, "--top", "3", "--slot",
                                                  "13=" + symbol + ",12,4", "Br_max=1", "C_max=3"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto records = ReadCsv(r.out);
    // One title record plus the three of --top 3. An unquoted line feed in the symbol would add
    // records, and an unquoted comma in the title would add fields.
    ASSERT_EQ(records.size(), 4u) << r.out;
    bool withSymbol = false;
    for (const auto& record : records) {
      ASSERT_EQ(record.size(), 27u) << r.out;
      withSymbol |= record[6].find(symbol) != std::string::npos;
    }
    EXPECT_TRUE(withSymbol) << r.out;
    EXPECT_EQ(records[1][0], "one, \"two\"");
  }
}

}  // namespace
}  // namespace quorva
