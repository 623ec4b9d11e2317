#pragma once
// Text to number and number to text, independent of the process locale.
//
// The program keeps its inputs as the texts the user typed and converts them
// the way the C library does in the "C" locale: leading white space skipped,
// the longest leading number taken, 0 when there is none. Output uses "." as
// the decimal point and no grouping, whatever locale the desktop runs in.

#include <cstdint>
#include <string>
#include <string_view>

namespace quorva {

// atoi in the "C" locale: white space, optional sign, decimal digits up to the
// first other character; 0 when there are none. Values beyond the 32-bit
// range saturate instead of wrapping.
int32_t ParseInt(std::string_view text);

// A typed number: white space, then the longest leading decimal number with
// optional sign, "." as decimal point and optional exponent; 0.0 when there
// is none. A number too large for a double reads as infinity.
double ParseDouble(std::string_view text);

// atof in the "C" locale: like ParseDouble, and also what strtod accepts
// besides (inf, nan, hexadecimal). Sort keys of number columns use it.
double ParseCDouble(std::string_view text);

// printf("%.<decimals>f") in the "C" locale. With forceSign, printf's "+" flag.
std::string FormatFixed(double value, int decimals, bool forceSign = false);

// printf("%.<decimals>f") in the "C" locale, written at out, which must have
// room for kMaxFixedChars characters (decimals 0 to 17); returns the end. The
// usual values (magnitude times 10^decimals below 2^64) take a short integer
// path; the rest goes through the exact general conversion.
inline constexpr size_t kMaxFixedChars = 340;
char* WriteFixed(char* out, double value, int decimals);
// Appends the same text to out.
void AppendFixed(std::string& out, double value, int decimals);

// printf("%<width>.<decimals>f"): right-aligned in at least width characters.
std::string FormatFixedWidth(double value, int width, int decimals);

// printf("%d").
std::string FormatInt(int64_t value);

}  // namespace quorva
