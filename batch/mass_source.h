#pragma once
// Where a batch's masses come from: a peak list (quorva-cli batch, the batch
// window) or a spectra file (quorva-cli spectra, each MS2 spectrum's
// precursor with its measured isotope pattern and its fragments). The batch
// runner (batch_runner.h) takes its masses from a MassSource and passes each
// item's spectrum on untouched.

#include <memory>

#include "batch/peak_list.h"

namespace quorva {

// A spectrum and its precursor's measured pattern (spectra/spectrum_rank.h),
// when the masses come from a spectra file; the batch only passes it on.
struct MeasuredSpectrum;

// One mass of a source, or a line the source refused (passed through in its
// place so that it is reported where it stands).
struct BatchItem {
  bool refused = false;
  PeakEntry entry;
  PeakListError error;
  // The measured pattern and fragments of the mass, where the source has them.
  std::shared_ptr<const MeasuredSpectrum> spectrum;
};

class MassSource {
 public:
  virtual ~MassSource() = default;
  // The next item in the source's order into item; false when there is none.
  // Called by one thread at a time, in turn (not always the same thread).
  virtual bool Next(BatchItem& item) = 0;
};

}  // namespace quorva
