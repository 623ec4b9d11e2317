#include "elements/element_file.h"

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
// stream is at its end and nothing could be read.
bool ReadLine(std::istream& in, std::string& line) {
  line.clear();
  int c = in.get();
  if (c == kEof) return false;
  size_t length = 0;
  int last = kEof;
  while (c != kEof && c != '\n') {
    // One character beyond the limit is kept so that a CR there can go.
    if (line.size() <= kElementLineLimit) line.push_back(static_cast<char>(c));
    ++length;
    last = c;
    c = in.get();
  }
  if (c == '\n' && last == '\r') --length;
  if (line.size() > length) line.resize(length);
  if (line.size() > kElementLineLimit) line.resize(kElementLineLimit);
  return true;
}

// Consumes the rest of the current line and its line end.
void SkipLine(std::istream& in) {
  int c;
  do {
    c = in.get();
  } while (c != kEof && c != '\n');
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
bool ReadReal(std::istream& in, double& value) {
  SkipSpace(in);
  std::string text;
  auto take = [&in, &text] {
    text.push_back(static_cast<char>(in.get()));
    return in.peek();
  };
  int c = in.peek();
  if (c == '+' || c == '-') c = take();
  int digits = 0;
  for (; IsDigit(c); ++digits) c = take();
  if (c == '.') {
    c = take();
    for (; IsDigit(c); ++digits) c = take();
  }
  if (digits == 0) return false;
  if (c == 'e' || c == 'E') {
    c = take();
    if (c == '+' || c == '-') c = take();
    while (IsDigit(c)) c = take();
  }
  const double parsed = ParseDouble(text);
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
  std::vector<std::string> notes;
  std::string line;
  while (ReadLine(in, line) && !line.empty() && line[0] == ';') notes.push_back(line);
  // The block's last two lines are the column header and its ruler.
  for (int i = 0; i < 2 && !notes.empty(); ++i) notes.pop_back();
  return notes;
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
