#pragma once
// Texts made safe for where they are written: a terminal line and JSON.

#include <string>
#include <string_view>

namespace quorva {

// The text as one terminal line: valid UTF-8 stays as it is, except control
// characters (C0, DEL and C1); those and every byte that is not part of a
// valid UTF-8 sequence are written as escapes: \n, \r, \t, or \xHH for any
// other byte. Printable ASCII, the backslash included, is unchanged.
std::string EscapeForTerminal(std::string_view text);

// Appends the text as a JSON string. The program's texts are single-byte
// (Latin-1) texts: each byte is the code point of the same value, so a byte
// from 0x80 up is written as \u00XX and the output is plain ASCII whatever
// the bytes. Quote, backslash and control characters take their JSON escapes.
void AppendJsonString(std::string& out, std::string_view text);

}  // namespace quorva
