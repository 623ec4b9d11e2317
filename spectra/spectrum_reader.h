#pragma once
// Reading the spectra of an instrument's file one at a time, in the file's
// order: mzML (plain or indexed; arrays plain, zlib- or numpress-compressed),
// mzXML, and MGF.
//
// mzML and mzXML are read by ProteoWizard's reader library (libpwizlite),
// which keeps an index of where each spectrum starts (the file's own index,
// or one made by a first pass) and reads one spectrum at a time; MGF by
// MgfReader (spectra/mgf_reader.h), line by line. Memory holds the index and
// one spectrum, whatever the file's size.
//
// The format is told by the file's first bytes (an mzML, indexedmzML or
// mzXML root element, or MGF's BEGIN IONS / KEY=VALUE / comment lines), not
// by its name. Peaks are cleaned (CleanPeaks) and profile spectra centroided
// (spectra/centroid.h).
//
// Faults come with the file, the spectrum's index (from 0) and the reason:
//   - of the whole file (not found, a folder, a device, empty, binary data,
//     no known format, a file ending inside a spectrum, a line past 1 MiB,
//     five spectra in a row that cannot be read):
//     Next() returns Error with fatal set, and End after it;
//   - of one spectrum (a value that is not a number, undecodable arrays):
//     Error without fatal; reading goes on with the next spectrum.

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "spectra/spectrum.h"

namespace quorva {

// The reason of a SpectrumReader::Open that was stopped.
inline constexpr const char* kStopped = "stopped";

struct SpectrumReadError {
  std::string file;
  std::optional<size_t> index;  // the spectrum's, when the fault is one spectrum's
  std::string title;            // its title or native id when known
  std::string reason;
  bool fatal = false;
  // "FILE: spectrum I (TITLE): REASON", or "FILE: REASON".
  std::string Message() const;
};

class SpectrumReader {
 public:
  enum class Status { Spectrum, Error, End };

  virtual ~SpectrumReader() = default;
  // Opens a file; nothing, with error set (fatal), when it cannot be read at all.
  // stop, if given, is asked while an mzML or mzXML file is read, also through
  // the first pass that makes the index of a file without one: once it is
  // true, Open gives nothing with the reason kStopped, and Next fails.
  static std::unique_ptr<SpectrumReader> Open(const std::string& path, SpectrumReadError& error,
                                              const std::atomic<bool>* stop = nullptr);

  virtual SpectrumFormat Format() const = 0;
  // The number of spectra, where the file's index tells it before reading.
  virtual std::optional<size_t> Count() const = 0;
  virtual Status Next(Spectrum& spectrum, SpectrumReadError& error) = 0;
  // Whether any fault was met so far.
  bool Failed() const { return failed_; }

 protected:
  bool failed_ = false;
};

// The name of a format ("mzML", "mzXML", "MGF").
const char* FormatName(SpectrumFormat format);

}  // namespace quorva
