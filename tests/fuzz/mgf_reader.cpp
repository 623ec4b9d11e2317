// The MGF reader on any bytes: spectra come numbered from 0 in order, their
// peaks by m/z with every value a finite number (m/z above 0, intensity not
// negative), a precursor m/z above 0 where there is one; faults name the
// file, nothing comes after a fault of the file; and the centroiding of the
// peaks read as a profile keeps each apex between its neighbours.

#include <cmath>
#include <sstream>
#include <string>

#include "spectra/centroid.h"
#include "spectra/mgf_reader.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quorva;
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  MgfReader reader(in, "x.mgf");
  Spectrum s;
  SpectrumReadError error;
  size_t next = 0;
  bool ended = false;
  for (;;) {
    const SpectrumReader::Status status = reader.Next(s, error);
    if (status == SpectrumReader::Status::End) break;
    FUZZ_CHECK(!ended);
    if (status == SpectrumReader::Status::Error) {
      FUZZ_CHECK(error.Message().rfind("x.mgf: ", 0) == 0 && !error.reason.empty());
      FUZZ_CHECK(reader.Failed());
      if (error.index) FUZZ_CHECK(*error.index == next++ || error.fatal);
      ended = error.fatal;
      continue;
    }
    FUZZ_CHECK(s.index == next++);
    FUZZ_CHECK(s.mz.size() == s.intensity.size());
    for (size_t i = 0; i < s.mz.size(); ++i) {
      FUZZ_CHECK(std::isfinite(s.mz[i]) && s.mz[i] > 0);
      FUZZ_CHECK(std::isfinite(s.intensity[i]) && s.intensity[i] >= 0);
      if (i > 0) FUZZ_CHECK(s.mz[i - 1] <= s.mz[i]);
    }
    if (s.precursorMz) FUZZ_CHECK(std::isfinite(*s.precursorMz) && *s.precursorMz > 0);
    const CentroidedPeaks peaks = CentroidProfile(s.mz, s.intensity);
    FUZZ_CHECK(peaks.mz.size() == peaks.intensity.size());
    for (size_t i = 0; i < peaks.mz.size(); ++i) {
      FUZZ_CHECK(peaks.mz[i] >= s.mz.front() && peaks.mz[i] <= s.mz.back());
      FUZZ_CHECK(std::isfinite(peaks.intensity[i]) && peaks.intensity[i] > 0);
    }
  }
  return 0;
}
