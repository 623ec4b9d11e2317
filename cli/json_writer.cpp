/*
 * Builds JSON by appending to a string, with the commas placed by the writer. hasValues_ holds one
 * flag for each open object or array, telling whether a value came before, and afterKey_ marks
 * that the next value belongs to a key. Each value calls Separate before it is written, so callers
 * only have to nest Begin and End properly. String and Text differ in how they take bytes beyond
 * ASCII: Text decodes UTF-8 first.
 */
#include "cli/json_writer.h"

#include <algorithm>
#include <utility>

#include "engine/text_escape.h"
#include "engine/textconv.h"

namespace quorva {
namespace {

// The code point of the UTF-8 sequence at text[i] and its length; nothing
// where the bytes there are not a valid sequence (overlong forms, surrogates
// and code points past U+10FFFF are not).
std::optional<std::pair<char32_t, size_t>> DecodeUtf8(std::string_view text, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) return std::pair<char32_t, size_t>{lead, 1};
  size_t length = 0;
  char32_t code = 0;
  char32_t least = 0;
  // C0 and C1 are left out because they could only start overlong forms of ASCII.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, code = lead & 0x1F, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, code = lead & 0x0F, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, code = lead & 0x07, least = 0x10000;
  } else {
    return std::nullopt;
  }
  if (i + length > text.size()) return std::nullopt;
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return std::nullopt;
    // Each following byte adds six bits: C3 A9 gives 3, then 3 * 64 + 41 = 233, which is U+00E9.
    code = code << 6 | (byte(i + k) & 0x3F);
  }
  // The lead byte alone does not rule out everything: E0 80 80 decodes to 0, below the least value
  // 0x800 for three bytes, and ED A0 80 to the surrogate D800.
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return std::nullopt;
  return std::pair<char32_t, size_t>{code, length};
}

void AppendUnicodeEscape(std::string& out, char32_t unit) {
  static const char kHex[] = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 0xF];
}

}  // namespace

void AppendJsonText(std::string& out, std::string_view text) {
  // Built apart from out, so that a bad sequence late in the text can drop the part already
  // encoded.
  std::string encoded = "\"";
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      // ASCII takes AppendJsonString's escapes.
      std::string one;
      AppendJsonString(one, text.substr(i, 1));
      // Cuts off the quotes that AppendJsonString puts around the single character.
      encoded.append(one, 1, one.size() - 2);
      ++i;
      continue;
    }
    const auto decoded = DecodeUtf8(text, i);
    if (!decoded) {
      AppendJsonString(out, text);  // not UTF-8: the bytes as code points
      return;
    }
    const char32_t code = decoded->first;
    if (code >= 0x10000) {
      // Beyond 16 bits a surrogate pair is needed: U+1F600 less 0x10000 is 0xF600, giving D83D and
      // DE00.
      AppendUnicodeEscape(encoded, 0xD800 + ((code - 0x10000) >> 10));
      AppendUnicodeEscape(encoded, 0xDC00 + ((code - 0x10000) & 0x3FF));
    } else {
      AppendUnicodeEscape(encoded, code);
    }
    i += decoded->second;
  }
  out += encoded;
  out += '"';
}

void JsonWriter::Separate() {
  // The key has already written the comma for its member, so its value must not add another.
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (hasValues_.empty()) return;
  if (hasValues_.back()) out_ += ", ";
  hasValues_.back() = true;
}

JsonWriter& JsonWriter::BeginObject() {
  Separate();
  out_ += '{';
  hasValues_.push_back(false);
  return *this;
}

JsonWriter& JsonWriter::EndObject() {
  out_ += '}';
  if (!hasValues_.empty()) hasValues_.pop_back();
  return *this;
}

JsonWriter& JsonWriter::BeginArray() {
  Separate();
  out_ += '[';
  hasValues_.push_back(false);
  return *this;
}

JsonWriter& JsonWriter::EndArray() {
  out_ += ']';
  if (!hasValues_.empty()) hasValues_.pop_back();
  return *this;
}

// Adds a level without writing a bracket, for text that continues inside an object or array
// already opened; hasValues decides whether a comma comes first.
JsonWriter& JsonWriter::Resume(bool hasValues) {
  hasValues_.push_back(hasValues);
  return *this;
}

JsonWriter& JsonWriter::Key(std::string_view name) {
  String(name);
  out_ += ": ";
  afterKey_ = true;
  return *this;
}

JsonWriter& JsonWriter::String(std::string_view text) {
  Separate();
  // Most texts are plain printable ASCII and go in as they are.
  const bool plain = std::all_of(text.begin(), text.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return c >= 0x20 && c < 0x7f && c != '"' && c != '\\';
  });
  if (!plain) {
    AppendJsonString(out_, text);
    return *this;
  }
  out_ += '"';
  out_ += text;
  out_ += '"';
  return *this;
}

JsonWriter& JsonWriter::Text(std::string_view text) {
  Separate();
  AppendJsonText(out_, text);
  return *this;
}

JsonWriter& JsonWriter::Int(int64_t value) {
  return Number(FormatInt(value));
}

JsonWriter& JsonWriter::Fixed(std::optional<double> value, int decimals) {
  return value ? Number(FormatFixed(*value, decimals)) : Null();
}

JsonWriter& JsonWriter::Number(std::string_view text) {
  Separate();
  out_ += text;
  return *this;
}

JsonWriter& JsonWriter::Bool(bool value) {
  return Number(value ? "true" : "false");
}

JsonWriter& JsonWriter::Null() {
  return Number("null");
}

JsonWriter& JsonWriter::Raw(std::string_view json) {
  return Number(json);
}

JsonWriter& JsonWriter::MembersOf(std::string_view object) {
  // Returning before Separate keeps "{}" and "null" from leaving a stray comma.
  if (object.size() <= 2 || object.front() != '{' || object.back() != '}') return *this;
  Separate();
  out_ += object.substr(1, object.size() - 2);
  return *this;
}

}  // namespace quorva
