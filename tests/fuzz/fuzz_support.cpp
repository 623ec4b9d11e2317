/*
 * Walks a text one UTF-8 sequence at a time and refuses it at the first malformed sequence or
 * control character not let through, so an empty text passes.
 */
#include "tests/fuzz/fuzz_check.h"

namespace quorva::fuzz {

bool IsCleanUtf8(std::string_view text, std::string_view allowed) {
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      if ((c < 0x20 || c == 0x7f) && allowed.find(static_cast<char>(c)) == std::string_view::npos)
        return false;
      ++i;
      continue;
    }
    // Decode one sequence by the rules, then check the code point.
    size_t length = 0;
    uint32_t cp = 0;
    if (c >= 0xc2 && c <= 0xdf) {
      length = 2, cp = c & 0x1f;
    } else if (c >= 0xe0 && c <= 0xef) {
      length = 3, cp = c & 0x0f;
    } else if (c >= 0xf0 && c <= 0xf4) {
      length = 4, cp = c & 0x07;
    } else {
      return false;
    }
    if (text.size() - i < length) return false;
    for (size_t k = 1; k < length; ++k) {
      const auto b = static_cast<unsigned char>(text[i + k]);
      if ((b & 0xc0) != 0x80) return false;
      cp = cp << 6 | (b & 0x3f);
    }
    // Indexed by length, this refuses overlong forms: e0 80 80 decodes to 0, below the 0x800 that
    // three bytes need.
    const uint32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < minimum[length] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return false;
    // These are the C1 controls, refused even when listed in allowed, which is looked up for
    // single bytes only.
    if (cp >= 0x80 && cp <= 0x9f) return false;
    i += length;
  }
  return true;
}

}  // namespace quorva::fuzz
