#pragma once
// Reading a peak list: the masses of a batch search, one a line.
//
// The format, as the reader takes it:
//
// - Text, one record a line. Lines end in LF, CR LF or CR. A UTF-8 byte
//   order mark at the start is passed over. Blank lines and lines whose first
//   non-blank character is '#' are comments: they are read past and never
//   counted as data.
// - Fields are separated by the first of tab, comma or semicolon found in the
//   first line that is not a comment (tab before comma before semicolon);
//   when that line has none of them, by runs of blanks and tabs. A field may
//   be quoted with double quotes ("a, b"; "" inside a quoted field is one
//   quote); blanks around a field are dropped.
// - A header line is optional. The first line is a header when one of its
//   fields names a column below; it must then name exactly one mass column.
//   Names are matched ignoring case, blanks, '_', '-' and '.', and a unit
//   written in brackets ("Mass (Da)", "m/z [Th]") is set aside:
//     mass       mz, m/z, mass, measured mass, observed mass, observed m/z,
//                measured m/z, precursor m/z, precursor mass, row m/z,
//                average mz, mzmed
//     id         id, name, row id, feature id, peak id, alignment id,
//                compound, label
//     charge     charge, z, charge state, row charge
//     tolerance  tolerance, tol; a unit, if written, must be mmu or mDa
//     ion        ion, adduct, ion type, adduct type: only when the caller
//                asks for it (ReadIonColumn), else passed over like others
//   Any other column is passed over. A column named twice for one purpose is
//   an error of the header.
// - Without a header, the masses are in the first field of the first data
//   line that is a number; no other column is read.
// - Numbers are decimal numbers as the main window reads them ("C"
//   notation: optional sign, digits, '.' as decimal point, optional exponent;
//   no grouping, whatever the locale), and the whole field must be one. The
//   mass and the tolerance must not be negative. An empty charge or
//   tolerance field leaves the search settings' value for that line.
// - The mass column holds the measured mass the search compares with, as the
//   main window's "Measured Mass" field: the mass of the whole ion. A charge
//   only sets how many electron masses come off; an m/z is not multiplied by it.
// - Each mass has an id: the id column's text, or else the line's number in
//   the file (1 for the first line), so that refusing a line never changes
//   the id of another.
// - A line that cannot be read is refused with the file name, the line number
//   and the reason. The caller stops at the first refusal or skips it and
//   lists the refused lines at the end. A line longer than 1 MiB is refused
//   once the limit is reached; its rest is passed over only when the caller
//   reads on.
// - An input that fails to read (a directory, a closed descriptor, a device
//   error: the stream buffer throws) ends with a refusal of the whole file;
//   the line it cut short is not read.

#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <vector>

namespace quorva {

struct PeakEntry {
  std::string id;
  std::string massText;  // the field as written, without the blanks around it
  double mass = 0.0;
  std::optional<double> toleranceMmu;  // when the line overrides the settings
  std::optional<double> charge;
  std::optional<std::string> ions;  // the ion column's text, when not empty
  int64_t line = 0;                 // line number in the file, from 1
  int64_t ordinal = 0;              // the how-many-th mass read, from 1
};

struct PeakListError {
  std::string file;
  int64_t line = 0;  // 0 for errors of the whole file
  std::string reason;

  // "FILE:LINE: REASON", or "FILE: REASON" without a line.
  std::string Message() const;
};

class PeakListReader {
 public:
  // fileName names the input in error texts ("-" reads as "standard input").
  PeakListReader(std::istream& in, std::string fileName);

  enum class Status { Mass, Refused, End };
  // Reads on to the next data line. Mass: entry holds it. Refused: error
  // says why; the reader can go on after it. End: nothing more to read.
  Status Next(PeakEntry& entry, PeakListError& error);

  // Reads the ion column too (before the first Next).
  void ReadIonColumn(bool read) { readIonColumn_ = read; }

  // Whether the file had a header line (known after the first Next).
  bool HasHeader() const { return hasHeader_; }
  // Whether the last refusal was of the whole file (a header naming no mass
  // column, say): the reader then ends there.
  bool Failed() const { return fatal_; }

 private:
  enum class Separator { Unknown, Tab, Comma, Semicolon, Blanks };
  enum class LineRead { Line, End, Failed };
  LineRead ReadLine(std::string& line);
  std::optional<std::string> SplitFields(const std::string& line,
                                         std::vector<std::string>& fields) const;
  std::optional<std::string> ReadHeader(const std::vector<std::string>& fields, bool& isHeader);
  std::optional<std::string> ReadEntry(const std::vector<std::string>& fields, PeakEntry& entry);
  PeakListError ErrorAt(std::string reason) const;

  std::istream& in_;
  std::string fileName_;
  int64_t lineNumber_ = 0;
  int64_t masses_ = 0;
  Separator separator_ = Separator::Unknown;
  bool started_ = false;
  bool hasHeader_ = false;
  bool fatal_ = false;       // a header error: nothing after it can be read
  bool longLine_ = false;    // the line read is cut at the limit
  bool restOfLine_ = false;  // its rest is still to be passed over
  std::string readError_;    // why the input could not be read
  int massColumn_ = -1;
  int idColumn_ = -1;
  int chargeColumn_ = -1;
  int toleranceColumn_ = -1;
  int ionColumn_ = -1;
  bool readIonColumn_ = false;
};

// A whole peak list at once, refused lines included; with readIonColumn, its
// ion column too (PeakListReader::ReadIonColumn).
struct PeakList {
  std::vector<PeakEntry> entries;
  std::vector<PeakListError> refused;
  bool hasHeader = false;
};
PeakList ReadPeakList(std::istream& in, const std::string& fileName, bool readIonColumn = false);

}  // namespace quorva
