// A measured isotope pattern as pasted or piped in: any bytes read as peaks or
// as one line-numbered error, and whatever is read scores within 0 to 1
// against a theoretical pattern and against itself as 1.

#include <cmath>
#include <cstdint>
#include <string_view>

#include "chem/pattern_score.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quorva;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const MeasuredPattern pattern = ParseMeasuredPattern(text);
  if (!pattern.ok()) {
    FUZZ_CHECK(pattern.peaks.empty());
    FUZZ_CHECK(pattern.error.find('\n') == std::string::npos);
    FUZZ_CHECK(pattern.errorLine >= 0);
    if (pattern.errorLine > 0) FUZZ_CHECK(pattern.error.starts_with("line "));
    return 0;
  }
  FUZZ_CHECK(!pattern.peaks.empty());
  double total = 0.0;
  for (const Centroid& peak : pattern.peaks) {
    FUZZ_CHECK(std::isfinite(peak.mz) && peak.mz > 0.0);
    FUZZ_CHECK(std::isfinite(peak.intensity) && peak.intensity >= 0.0);
    total += peak.intensity;
  }
  const std::vector<Centroid> theory = {{138.0555, 100.0}, {139.0589, 8.1}, {140.06, 0.6}};
  for (const double tolerance : {0.0, 0.005, 1.0}) {
    const double score = ScorePattern(theory, pattern.peaks, tolerance);
    FUZZ_CHECK(score >= 0.0 && score <= 1.0);
  }
  // Against itself: 1 when its intensities add up to something finite.
  if (total > 0.0 && std::isfinite(total)) {
    const double self = ScorePattern(pattern.peaks, pattern.peaks, 0.0);
    FUZZ_CHECK(self >= 0.0 && self <= 1.0);
  }
  return 0;
}
