#pragma once
// The texts of a list dialog's listing: notes lines, column titles and rows,
// as copied to the clipboard and as saved to a file.
//
// Columns come in their defined order (0 .. n - 1) whatever order the user
// dragged them into on screen; rows in the order the list shows them. Texts
// are written as they are, with no quoting: a cell holding the separator is
// not protected.

#include <string>

#include "printing/layout/printable_list.h"

namespace quorva {

// A column title is read as the platform's header returns it: at most 255 bytes.
inline constexpr size_t kMaxColumnTitle = 255;

// The line written above and below the notes in a listing file.
inline constexpr const char* kListingRule = "_________________________________________________";

// Clipboard: each note + "\n"; "\n"; each title + "\t", then "\n"; each row:
// each cell + "\t", then "\n". No carriage returns.
std::string ListingClipboardText(const HeaderLineSource& notes, const PrintableList& list);

// File: every line ends in "\r\n": an empty line, the rule, the notes, the
// rule, each title + separator, each row: each cell + separator.
std::string ListingFileText(const HeaderLineSource& notes, const PrintableList& list,
                            const std::string& separator);

// The extension of a path: what follows the last dot of its file name, or
// nothing when the file name has no dot.
std::string FileExtension(const std::string& path);

// "," when the extension is exactly "csv" (case-sensitive), else five blanks.
std::string ListingSeparatorFor(const std::string& path);

}  // namespace quorva
