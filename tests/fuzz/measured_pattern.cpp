// A measured isotope pattern as pasted or piped in: any bytes read as peaks or
// as one line-numbered error, and whatever is read scores a finite
// log-likelihood of at most 0 against a theoretical pattern, and about 0 against
// itself when its peaks are apart.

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
  for (const double accuracy : {0.5, 2.0, 1000.0}) {
    const PreparedPattern prepared(pattern.peaks, {accuracy, accuracy * 2.5});
    const PatternScore score = prepared.Score(theory);
    FUZZ_CHECK(std::isfinite(score.Total()) && score.Total() <= 0.0);
    FUZZ_CHECK(score.matched + score.unexplained == static_cast<int>(prepared.Peaks().size()));
    // Against itself (its peaks by m/z, on any scale).
    std::vector<Centroid> self = prepared.Peaks();
    for (Centroid& c : self) c.intensity *= 3.0;
    const PatternScore own = prepared.Score(self);
    FUZZ_CHECK(std::isfinite(own.Total()) && own.Total() <= 0.0);
    bool apart = true;
    for (size_t i = 1; i < self.size(); ++i) apart = apart && self[i].mz > self[i - 1].mz;
    if (apart && total > 0.0 && std::isfinite(total)) FUZZ_CHECK(own.Total() > -1e-6);
  }
  return 0;
}
