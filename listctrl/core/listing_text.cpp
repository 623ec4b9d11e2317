/*
 * Builds a list's listing as one string, either for the clipboard with tabs and bare line feeds or
 * for a file with a chosen separator and CR LF. Both forms put the notes first and then share
 * AppendTable for titles and rows, so they differ only in framing, separator and line ending. The
 * extension of the file's path picks the separator.
 */
#include "listctrl/core/listing_text.h"

namespace quorva {
namespace {

std::string Title(const PrintableList& list, int column) {
  std::string title = list.ColumnTitle(column);
  // The cut counts bytes: a title of 300 keeps its first 255.
  if (title.size() > kMaxColumnTitle) title.resize(kMaxColumnTitle);
  return title;
}

// The titles line and the row lines, each field followed by the separator.
void AppendTable(std::string& out, const PrintableList& list, const std::string& separator,
                 const char* lineEnd) {
  const int columns = list.ColumnCount();
  for (int c = 0; c < columns; ++c) out += Title(list, c) + separator;
  out += lineEnd;
  const int rows = list.RowCount();
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      out += list.CellText(r, c);
      out += separator;
    }
    out += lineEnd;
  }
}

}  // namespace

std::string ListingClipboardText(const HeaderLineSource& notes, const PrintableList& list) {
  std::string out;
  for (int i = 0; i < notes.LineCount(); ++i) out += notes.Line(i) + "\n";
  out += "\n";
  AppendTable(out, list, "\t", "\n");
  return out;
}

std::string ListingFileText(const HeaderLineSource& notes, const PrintableList& list,
                            const std::string& separator) {
  std::string out = "\r\n";
  out += std::string(kListingRule) + "\r\n";
  for (int i = 0; i < notes.LineCount(); ++i) out += notes.Line(i) + "\r\n";
  out += std::string(kListingRule) + "\r\n";
  AppendTable(out, list, separator, "\r\n");
  return out;
}

std::string FileExtension(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = path.find_last_of('.');
  // A dot before the name belongs to a directory: in "/a.b/list" the dot is at 2 and the name
  // starts at 5, so there is no extension.
  if (dot == std::string::npos || dot < nameStart) return {};
  return path.substr(dot + 1);
}

std::string ListingSeparatorFor(const std::string& path) {
  return FileExtension(path) == "csv" ? "," : "     ";
}

}  // namespace quorva
