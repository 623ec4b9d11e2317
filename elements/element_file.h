#pragma once
// The element file, elements.txt: one isotope a record.
//
// The file starts with a comment block, the lines at the very top whose first
// character is ';'. Then come the records, five fields separated by any white
// space (blanks, tabs, line ends):
//
//   mass number   symbol   exact mass (u)   percent relative abundance   valence
//
// A record usually fills one line but may run over several; whatever follows
// its fifth field on that line is a remark and is ignored. Lines end with LF;
// a CR before the LF is not part of the line.
//
// Numbers are read as the C library reads them in the "C" locale, whatever
// the locale of the process or of the stream: an integer is an optional sign
// and decimal digits and ends at the first other character (so "12.5" reads
// as 12 and leaves ".5" for the next field); a real is an optional sign,
// digits with an optional fraction and an optional exponent.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <istream>
#include <string>
#include <vector>

namespace quorva {

// The records pass reads this many records and never looks further.
inline constexpr int ElementRecordCount = 346;

// Longest comment line, and longest remark after a record's fifth field,
// that the format allows (line end not counted).
inline constexpr size_t kElementLineLimit = 255;

// Longest symbol the format allows; a longer one is cut to this length.
inline constexpr size_t kElementSymbolLimit = 511;

struct ElementRecord {
  int32_t massNumber = 0;
  std::string symbol;
  double exactMass = 0.0;  // u
  double abundance = 0.0;  // percent of the element's atoms
  int32_t valence = 0;
};

// The most note lines the notes pass keeps, so that a file of any size opens
// in bounded memory. An element file's notes are a few lines of description.
inline constexpr size_t kElementNoteLimit = 1000;

// The notes: the comment lines at the top of the file, each whole with its
// leading ';', without the block's last two lines (a column header and ruler
// by convention). A block of n lines gives its first n - 2; one or two give
// none. A line longer than kElementLineLimit counts as one comment line and
// is cut to the limit. When there are more than kElementNoteLimit notes, the
// first kElementNoteLimit are kept and followed by one line that says how
// many were left out (ElementNotesLeftOutText).
std::vector<std::string> ReadElementNotes(std::istream& in);

// "; ... <count> more note lines left out" ("line" when count is 1).
std::string ElementNotesLeftOutText(int64_t count);

// Called once, after the comment block has been skipped: the caller empties
// the list the records are about to fill.
using ElementClearFn = std::function<void()>;
// Called with each complete record and its index 0 .. ElementRecordCount - 1.
using ElementRecordFn = std::function<void(int index, const ElementRecord& record)>;

// Skips the comment block and reads up to ElementRecordCount records in file
// order. Reading stops at the first record that is incomplete or has a field
// that cannot be read, so the records delivered are exactly the complete ones
// before it. Returns the number of records delivered.
int ReadElementRecords(std::istream& in, const ElementClearFn& clear,
                       const ElementRecordFn& deliver);

// The same, collecting the records.
std::vector<ElementRecord> ReadElementRecords(std::istream& in);

// The shown texts of a record, one a column of the element table.
enum ElementColumn {
  kElementColumnMassNumber = 0,  // decimal, "-" when negative
  kElementColumnSymbol = 1,      // as read
  kElementColumnExactMass = 2,   // "%9.6f"
  kElementColumnAbundance = 3,   // "%9.6f"
  kElementColumnValence = 4,     // "%d"
  kElementColumnCount = 5,
};

std::array<std::string, kElementColumnCount> ElementRecordTexts(const ElementRecord& record);

}  // namespace quorva
