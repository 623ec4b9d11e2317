#include "elements/element_file.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/textconv.h"

namespace quorva {
namespace {

constexpr int kEof = std::char_traits<char>::eof();

// isspace in the "C" locale.
bool IsCSpace(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(int c) {
  return c >= '0' && c <= '9';
}

// Reads one line without its line end (LF, or CR LF), keeping at most
// kElementLineLimit characters of it; the rest of a longer line is consumed
// and dropped, so that it cannot pass for a line of its own. False when the
// stream is at its end and nothing could be read. Reads the stream buffer
// directly: a file of many lines must not cost a stream call a character.
bool ReadLine(std::istream& in, std::string& line) {
  line.clear();
  if (!in.good() || in.rdbuf() == nullptr) return false;
  std::streambuf& buf = *in.rdbuf();
  int c = buf.sbumpc();
  if (c == kEof) {
    in.setstate(std::ios::eofbit);
    return false;
  }
  size_t length = 0;
  int last = kEof;
  while (c != kEof && c != '\n') {
    // One character beyond the limit is kept so that a CR there can go.
    if (line.size() <= kElementLineLimit) line.push_back(static_cast<char>(c));
    ++length;
    last = c;
    c = buf.sbumpc();
  }
  if (c == kEof) in.setstate(std::ios::eofbit);
  if (c == '\n' && last == '\r') --length;
  if (line.size() > length) line.resize(length);
  if (line.size() > kElementLineLimit) line.resize(kElementLineLimit);
  return true;
}

// Consumes the rest of the current line and its line end.
void SkipLine(std::istream& in) {
  in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
}

void SkipSpace(std::istream& in) {
  while (IsCSpace(in.peek())) in.get();
}

// fscanf("%d"): a value outside the 32-bit range is a field that cannot be read.
bool ReadInt(std::istream& in, int32_t& value) {
  SkipSpace(in);
  int c = in.peek();
  bool negative = false;
  if (c == '+' || c == '-') {
    negative = c == '-';
    in.get();
    c = in.peek();
  }
  if (!IsDigit(c)) return false;
  constexpr int64_t limit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
  int64_t magnitude = 0;
  while (IsDigit(c)) {
    if (magnitude <= limit) magnitude = magnitude * 10 + (c - '0');
    in.get();
    c = in.peek();
  }
  if (magnitude > (negative ? limit : limit - 1)) return false;
  value = static_cast<int32_t>(negative ? -magnitude : magnitude);
  return true;
}

// fscanf("%lf") restricted to decimal notation. As the C library does, an
// exponent mark (and sign) without digits after it is consumed and stands for
// no exponent. A value too large for a double is a field that cannot be read.
//
// A field of any length reads in bounded memory, and exactly as the whole text
// would: only the first kRealDigitsKept significant digits are kept, and any
// non-zero digit after them is kept as one more digit 1. Correct rounding to a
// double never looks further (a halfway point between two doubles has at most
// 767 significant digits), so the result is the same.
bool ReadReal(std::istream& in, double& value) {
  constexpr size_t kRealDigitsKept = 800;
  constexpr int64_t kExponentLimit = 1'000'000'000;  // far beyond 0 and infinity
  SkipSpace(in);
  bool negative = false;
  std::string digits;       // significant digits, leading zeros dropped
  bool droppedNonZero = false;
  int64_t pointPosition = 0;  // value = 0.<digits> x 10^pointPosition
  auto addDigit = [&](int c, bool beforePoint) {
    if (digits.empty() && c == '0') {
      if (!beforePoint) --pointPosition;
      return;
    }
    if (beforePoint) ++pointPosition;
    if (digits.size() < kRealDigitsKept) {
      digits.push_back(static_cast<char>(c));
    } else if (c != '0') {
      droppedNonZero = true;
    }
  };
  auto next = [&in] {
    in.get();
    return in.peek();
  };
  int c = in.peek();
  if (c == '+' || c == '-') {
    negative = c == '-';
    c = next();
  }
  bool anyDigit = false;
  for (; IsDigit(c); c = next()) {
    addDigit(c, true);
    anyDigit = true;
  }
  if (c == '.') {
    for (c = next(); IsDigit(c); c = next()) {
      addDigit(c, false);
      anyDigit = true;
    }
  }
  if (!anyDigit) return false;
  int64_t exponent = 0;
  if (c == 'e' || c == 'E') {
    c = next();
    bool negativeExponent = false;
    if (c == '+' || c == '-') {
      negativeExponent = c == '-';
      c = next();
    }
    for (; IsDigit(c); c = next()) {
      if (exponent < kExponentLimit) exponent = exponent * 10 + (c - '0');
    }
    if (negativeExponent) exponent = -exponent;
  }
  if (digits.empty()) {
    value = negative ? -0.0 : 0.0;
    return true;
  }
  if (droppedNonZero) digits.push_back('1');
  const int64_t scale =
      std::clamp(pointPosition + exponent, -2 * kExponentLimit, 2 * kExponentLimit);
  const double parsed =
      ParseDouble((negative ? "-0." : "0.") + digits + "e" + std::to_string(scale));
  if (!std::isfinite(parsed)) return false;
  value = parsed;
  return true;
}

// A word up to the next white space. A symbol beyond the format's limit is
// cut, and the rest of the word dropped, so the record's later fields stay
// where they are.
bool ReadWord(std::istream& in, std::string& word) {
  SkipSpace(in);
  word.clear();
  int c = in.peek();
  if (c == kEof) return false;
  while (c != kEof && !IsCSpace(c)) {
    if (word.size() < kElementSymbolLimit) word.push_back(static_cast<char>(c));
    in.get();
    c = in.peek();
  }
  return true;
}

bool ReadRecord(std::istream& in, ElementRecord& record) {
  return ReadInt(in, record.massNumber) && ReadWord(in, record.symbol) &&
         ReadReal(in, record.exactMass) && ReadReal(in, record.abundance) &&
         ReadInt(in, record.valence);
}

}  // namespace

std::vector<std::string> ReadElementNotes(std::istream& in) {
  // The block's last two lines are the column header and its ruler, so two
  // lines beyond the limit are kept until the end of the block is known.
  std::vector<std::string> notes;
  int64_t lines = 0;
  std::string line;
  while (ReadLine(in, line) && !line.empty() && line[0] == ';') {
    if (notes.size() < kElementNoteLimit + 2) notes.push_back(line);
    ++lines;
  }
  if (lines <= static_cast<int64_t>(kElementNoteLimit) + 2) {
    for (int i = 0; i < 2 && !notes.empty(); ++i) notes.pop_back();
    return notes;
  }
  notes.resize(kElementNoteLimit);
  notes.push_back(ElementNotesLeftOutText(lines - 2 - static_cast<int64_t>(kElementNoteLimit)));
  return notes;
}

std::string ElementNotesLeftOutText(int64_t count) {
  return "; ... " + FormatInt(count) + (count == 1 ? " more note line" : " more note lines") +
         " left out";
}

int ReadElementRecords(std::istream& in, const ElementClearFn& clear,
                       const ElementRecordFn& deliver) {
  while (in.peek() == ';') SkipLine(in);
  if (clear) clear();
  int count = 0;
  ElementRecord record;
  while (count < ElementRecordCount) {
    if (!ReadRecord(in, record)) break;
    SkipLine(in);  // the remark after the fifth field
    if (deliver) deliver(count, record);
    ++count;
  }
  return count;
}

std::vector<ElementRecord> ReadElementRecords(std::istream& in) {
  std::vector<ElementRecord> records;
  ReadElementRecords(in, {}, [&records](int, const ElementRecord& r) { records.push_back(r); });
  return records;
}

std::array<std::string, kElementColumnCount> ElementRecordTexts(const ElementRecord& record) {
  return {FormatInt(record.massNumber), record.symbol, FormatFixedWidth(record.exactMass, 9, 6),
          FormatFixedWidth(record.abundance, 9, 6), FormatInt(record.valence)};
}

}  // namespace quorva
