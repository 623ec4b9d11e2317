#pragma once
// One spectrum of an instrument's file, as the readers of this folder give it
// (spectra/spectrum_reader.h): what the file says of it, and its peaks,
// centroided, by m/z.
//
// Terms
//   native id        the spectrum's id in its file ("controllerType=0
//                    controllerNumber=1 scan=2122", "index=5"); an MGF's
//                    spectra have none but their TITLE.
//   index            its place in the file, from 0, counting every spectrum.
//   precursor        the ion an MS2 spectrum was made from: its m/z as the
//                    file gives it (mzML's selected ion m/z, mzXML's
//                    precursorMz, MGF's PEPMASS) and its charge.
//   isolation window the m/z range the instrument let through to fragment,
//                    target - lower offset to target + upper offset.
//   profile          a spectrum recorded as a sampled signal, not as peaks;
//                    the readers centroid it (spectra/centroid.h).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorva {

enum class Polarity { Unknown, Positive, Negative };

enum class SpectrumFormat { Mzml, Mzxml, Mgf };

struct Spectrum {
  size_t index = 0;
  std::string nativeId;
  std::string title;  // MGF's TITLE, or a title the file gives (mzML's spectrum title)
  int msLevel = 0;    // 0: the file does not say
  Polarity polarity = Polarity::Unknown;
  std::optional<double> rtSeconds;
  std::optional<double> precursorMz;
  std::optional<double> precursorIntensity;  // MGF's PEPMASS second value, mzML's peak intensity
  std::optional<int> charge;                 // as the file gives it (the number, no sign)
  std::optional<double> isolationLower;      // m/z
  std::optional<double> isolationUpper;      // m/z
  std::string ionMode;  // MGF's IONMODE as written
  std::string adduct;   // MGF's ADDUCT as written ("[M+H]+")
  std::vector<double> mz;         // centroided, ascending
  std::vector<double> intensity;  // beside mz
  bool centroidedHere = false;    // the file held profile data, centroided by the reader
  size_t droppedPeaks = 0;        // peaks passed over: m/z or intensity not a number, negative

  // The name a report gives it: the title, else the native id.
  const std::string& Name() const { return title.empty() ? nativeId : title; }
};

// Puts the peaks in m/z order and passes over those with an m/z or intensity
// that is not finite, an m/z that is not above 0 or a negative intensity
// (counted in droppedPeaks).
void CleanPeaks(Spectrum& spectrum);

}  // namespace quorva
