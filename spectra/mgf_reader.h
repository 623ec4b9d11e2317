#pragma once
// Reading MGF (Mascot generic format), the MS/MS peak lists that search and
// library tools export, one spectrum at a time.
//
// The format, as the reader takes it:
//   - Text lines ending in LF or CR LF. Outside a spectrum, blank lines,
//     comments (a first character of '#', ';', '!' or '/') and KEY=VALUE
//     lines (parameters of the whole file, passed over) may stand.
//   - A spectrum runs from a line BEGIN IONS to a line END IONS. Inside it,
//     KEY=VALUE lines (the key any case) and peak lines "m/z intensity" (a
//     third number, a fragment's charge, is passed over), separated by
//     blanks or tabs; blank lines are passed over. Read keys:
//       TITLE        the spectrum's title, as written
//       PEPMASS      the precursor's m/z, optionally its intensity after it
//       CHARGE       the precursor's charge: "2+", "+2", "2", "1-"; of a list
//                    ("2+ and 3+", "2+,3+") the first; a sign sets the
//                    polarity when IONMODE does not
//       IONMODE      positive / negative (any case; "pos", "neg" too)
//       ADDUCT       the precursor's ion type, as written ("[M+H]+")
//       RTINSECONDS  the retention time, s
//       MSLEVEL      the MS level (2 when not given)
//     Other keys are passed over.
//   - Numbers are "C" decimals ("." as the decimal point, any locale).
// Faults:
//   of a spectrum (given with its index and title; reading goes on after its
//   END IONS): a line that is neither KEY=VALUE nor a peak, a read key whose
//   value is not what it should be, BEGIN IONS inside a spectrum, more than
//   kMaxMgfPeaks peaks;
//   of the file (reading ends): a NUL byte (binary data), a line longer than
//   kMaxMgfLine, any other text outside a spectrum, the file ending inside a
//   spectrum, a stream that fails to read.

#include <cstddef>
#include <istream>
#include <string>

#include "spectra/spectrum.h"
#include "spectra/spectrum_reader.h"

namespace quorva {

inline constexpr size_t kMaxMgfLine = size_t{1} << 20;
inline constexpr size_t kMaxMgfPeaks = 10'000'000;

class MgfReader {
 public:
  MgfReader(std::istream& in, std::string fileName) : in_(in), file_(std::move(fileName)) {}

  SpectrumReader::Status Next(Spectrum& spectrum, SpectrumReadError& error);
  bool Failed() const { return failed_; }

 private:
  enum class Line { Text, End, TooLong, Binary };
  Line ReadLine();
  SpectrumReader::Status FileFault(SpectrumReadError& error, std::string reason);

  std::istream& in_;
  std::string file_;
  std::string line_;
  size_t lineNumber_ = 0;
  size_t index_ = 0;  // of the next spectrum
  bool done_ = false;
  bool failed_ = false;
  bool pendingBegin_ = false;  // a BEGIN IONS read while finishing a faulty spectrum
};

}  // namespace quorva
