/*
 * Converts between text and numbers without depending on the process locale. Parsing skips leading
 * white space, reads the longest numeric prefix and gives zero when there is none. Fixed-point
 * output first tries integer arithmetic on the exact binary value and falls back to the standard
 * library where the scaled result does not fit 64 bits. The string-returning formatters for
 * doubles all end in the same buffer writer, so rounding and signs agree among them.
 */
#include "engine/textconv.h"

#include <locale.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace quorva {
namespace {

bool IsCSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Created on first use and kept for the life of the process. Plain strtod follows the current
// locale, where a decimal comma would make it stop at the point in 138.0552.
locale_t CLocale() {
  static locale_t c = newlocale(LC_ALL_MASK, "C", locale_t{});
  return c;
}

}  // namespace

int32_t ParseInt(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && IsCSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  int64_t value = 0;
  // One more than the largest int32_t, which is the magnitude of the smallest one, so both signs
  // can share this cap while reading digits.
  constexpr int64_t limit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    // Once the cap is reached, further digits are consumed but no longer added. The largest value
    // still multiplied is 2147483647, so the result stays far inside 64 bits.
    if (value < limit) value = value * 10 + (text[i] - '0');
  }
  if (value > limit) value = limit;
  if (negative) return static_cast<int32_t>(-value);
  return static_cast<int32_t>(value >= limit ? limit - 1 : value);
}

// Scans the number by hand before converting, so that only decimal notation counts: hexadecimal,
// inf and nan, which strtod would accept, give 0 or just their leading digits.
double ParseDouble(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && IsCSpace(text[i])) ++i;
  const size_t start = i;
  auto isDigit = [&text](size_t at) {
    return at < text.size() && text[at] >= '0' && text[at] <= '9';
  };
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  size_t digits = 0;
  for (; isDigit(i); ++i) ++digits;
  if (i < text.size() && text[i] == '.') {
    for (++i; isDigit(i); ++i) ++digits;
  }
  if (digits == 0) return 0.0;
  size_t end = i;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    // An exponent belongs to the number only if a digit follows it; "1.5e+" therefore reads as
    // 1.5.
    if (isDigit(j)) {
      while (isDigit(j)) ++j;
      end = j;
    }
  }
  const std::string number(text.substr(start, end - start));
  return strtod_l(number.c_str(), nullptr, CLocale());
}

// Unlike ParseDouble, this accepts everything strtod does, including hexadecimal, inf and nan.
double ParseCDouble(std::string_view text) {
  // strtod needs a terminated string; cell texts are short.
  const std::string buffer(text);
  return strtod_l(buffer.c_str(), nullptr, CLocale());
}

namespace {

constexpr uint64_t kPow10[20] = {1ull,
                                 10ull,
                                 100ull,
                                 1000ull,
                                 10000ull,
                                 100000ull,
                                 1000000ull,
                                 10000000ull,
                                 100000000ull,
                                 1000000000ull,
                                 10000000000ull,
                                 100000000000ull,
                                 1000000000000ull,
                                 10000000000000ull,
                                 100000000000000ull,
                                 1000000000000000ull,
                                 10000000000000000ull,
                                 100000000000000000ull,
                                 1000000000000000000ull,
                                 10000000000000000000ull};

// value = mantissa x 2^exponent exactly, mantissa < 2^53; false for zero,
// infinities and not-a-number.
bool Decompose(double value, uint64_t& mantissa, int& exponent) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  const int biased = static_cast<int>((bits >> 52) & 0x7ff);
  mantissa = bits & ((uint64_t{1} << 52) - 1);
  if (biased == 0x7ff) return false;
  if (biased == 0) {
    if (mantissa == 0) return false;
    // Subnormal values have no implicit leading bit and share one fixed exponent.
    exponent = -1074;
  } else {
    mantissa |= uint64_t{1} << 52;
    // The bias 1023 plus the 52 fraction bits, since the mantissa is taken as an integer: 1.0
    // becomes 2^52 x 2^-52.
    exponent = biased - 1075;
  }
  return true;
}

// The magnitude times 10^decimals, rounded half to even as printf rounds the
// exact binary value; false when it does not fit the short path.
bool ScaledMagnitude(double value, int decimals, uint64_t& scaled) {
  uint64_t mantissa;
  int exponent;
  if (value == 0.0) {
    scaled = 0;
    return true;
  }
  if (!Decompose(value, mantissa, exponent)) return false;
  __extension__ typedef unsigned __int128 u128;
  const u128 product = u128{mantissa} * kPow10[decimals];  // < 2^53 x 10^17 < 2^110
  if (exponent >= 0) {
    // Mantissas here have bit 52 set, so a shift of 12 already exceeds 64 bits. This early limit
    // also keeps the shift below from overflowing 128 bits.
    if (exponent > 16) return false;
    const u128 shifted = product << exponent;
    if (shifted >> 64) return false;
    scaled = static_cast<uint64_t>(shifted);
    return true;
  }
  const int shift = -exponent;
  if (shift > 110) {
    // The product is below 2^110, so the quotient is below one half.
    scaled = 0;
    return true;
  }
  const u128 quotient = product >> shift;
  const u128 remainder = product - (quotient << shift);
  const u128 half = u128{1} << (shift - 1);
  if (quotient >> 64) return false;
  uint64_t q = static_cast<uint64_t>(quotient);
  // With no decimals, 2.5 leaves quotient 2 and a remainder of exactly half, so it stays 2, while
  // 3.5 goes from 3 to 4.
  if (remainder > half || (remainder == half && (q & 1))) {
    if (q == ~uint64_t{0}) return false;
    ++q;
  }
  scaled = q;
  return true;
}

char* WriteDigits(char* out, uint64_t value) {
  // Twenty digits hold the largest uint64_t. Digits come out lowest first and are then copied in
  // reverse; the do loop makes zero yield one digit.
  char digits[20];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n > 0) *out++ = digits[--n];
  return out;
}

}  // namespace

// Returns the end of the written text and adds no terminator; the caller provides room for
// kMaxFixedChars characters.
char* WriteFixed(char* out, double value, int decimals) {
  uint64_t scaled;
  if (decimals >= 0 && decimals <= 17 && ScaledMagnitude(value, decimals, scaled)) {
    // Tests the sign bit rather than value < 0, so negative zero and values rounded to zero keep
    // their sign as in printf: -0.004 with two decimals gives -0.00.
    if (std::signbit(value)) *out++ = '-';
    const uint64_t unit = kPow10[decimals];
    out = WriteDigits(out, scaled / unit);
    if (decimals > 0) {
      *out++ = '.';
      uint64_t fraction = scaled % unit;
      // Filling from the right keeps leading zeros: 138.0552 with two decimals scales to 13806,
      // which splits into 138 and 6 and is written as 138.06.
      for (int i = decimals - 1; i >= 0; --i) {
        out[i] = static_cast<char>('0' + fraction % 10);
        fraction /= 10;
      }
      out += decimals;
    }
    return out;
  }
  if (std::isnan(value)) {
    const char* text = std::signbit(value) ? "-nan" : "nan";
    const size_t n = std::strlen(text);
    std::memcpy(out, text, n);
    return out + n;
  }
  if (std::isinf(value)) {
    const char* text = value < 0 ? "-inf" : "inf";
    const size_t n = std::strlen(text);
    std::memcpy(out, text, n);
    return out + n;
  }
  return std::to_chars(out, out + kMaxFixedChars, value, std::chars_format::fixed, decimals).ptr;
}

void AppendFixed(std::string& out, double value, int decimals) {
  char buf[kMaxFixedChars];
  out.append(buf, WriteFixed(buf, value, decimals));
}

std::string FormatFixed(double value, int decimals, bool forceSign) {
  std::string out;
  // Zero counts as positive here and gets a plus sign, but negative zero keeps its minus.
  if (forceSign && !std::signbit(value)) out += '+';
  AppendFixed(out, value, decimals);
  return out;
}

std::string FormatFixedWidth(double value, int width, int decimals) {
  std::string out = FormatFixed(value, decimals);
  // Pads on the left and never truncates. Comparing as int means a negative width adds nothing
  // instead of turning into a huge unsigned one.
  if (static_cast<int>(out.size()) < width)
    out.insert(0, static_cast<size_t>(width) - out.size(), ' ');
  return out;
}

std::string FormatInt(int64_t value) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, res.ptr);
}

}  // namespace quorva
