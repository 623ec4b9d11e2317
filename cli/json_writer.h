#pragma once
// How quorva-cli writes JSON: values appended to a text as they come, with
// ", " between the elements of an array and the members of an object and
// ": " after a key, as every command's JSON has always been spaced. The
// writer keeps only where it is in the nesting; the caller nests rightly.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorva {

class JsonWriter {
 public:
  // Appends to out, which may be emptied between values (a stream's piece
  // written out) but must outlive the writer.
  explicit JsonWriter(std::string& out) : out_(out) {}

  JsonWriter& BeginObject();
  JsonWriter& EndObject();
  JsonWriter& BeginArray();
  JsonWriter& EndArray();
  // Goes on inside an array or object whose opening bracket was written
  // elsewhere (an earlier piece of the record); hasValues: whether it holds
  // something already. Its End... writes the closing bracket.
  JsonWriter& Resume(bool hasValues);

  JsonWriter& Key(std::string_view name);
  // A text of the program (formulas, ion names, cells): each byte the code
  // point of its value, see AppendJsonString.
  JsonWriter& String(std::string_view text);
  // A text read from the user's file (an id, a spectrum's title): see AppendJsonText.
  JsonWriter& Text(std::string_view text);
  JsonWriter& Int(int64_t value);
  // FormatFixed(value, decimals); null for no value.
  JsonWriter& Fixed(std::optional<double> value, int decimals);
  // A number's text made elsewhere (FormatScore, a ppm text), as it is.
  JsonWriter& Number(std::string_view text);
  JsonWriter& Bool(bool value);
  JsonWriter& Null();
  // A whole value written elsewhere (an --explain object), as it is.
  JsonWriter& Raw(std::string_view json);
  // The members of an object written elsewhere ("{...}"), as members of the
  // object being written; nothing for any other value ("null").
  JsonWriter& MembersOf(std::string_view object);

 private:
  // The separator a value needs where it stands.
  void Separate();

  std::string& out_;
  std::vector<bool> hasValues_;  // for each open array or object
  bool afterKey_ = false;
};

// Appends a text read from a user's file (a peak list's id) as a JSON
// string. Valid UTF-8 is written as its code points: \uXXXX escapes (pairs
// of them past U+FFFF), so that the line stays ASCII. A text that is not
// valid UTF-8 (a Latin-1 export, say) is written as AppendJsonString writes
// it, each byte the code point of the same value. ASCII comes out as
// AppendJsonString writes it either way.
void AppendJsonText(std::string& out, std::string_view text);

}  // namespace quorva
