#pragma once
// quorva-cli spectra: the precursor of every MS2 spectrum of an mzML, mzXML
// or MGF file searched and its candidates ranked (spectra/spectrum_rank.h),
// on every core, the best of each written in the file's order.

#include <iosfwd>
#include <string>
#include <vector>

namespace quorva {

// Runs "quorva-cli spectra ARGS" (the arguments after "spectra"). Returns 0
// when the file was read to its end, 1 when it could not be opened or read
// to its end or a spectrum could not be read (each named on err, after the
// records before it) or out failed (the caller reports a failed out), 2 on
// bad usage, kInterruptedStatus after Ctrl-C.
int RunSpectraCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace quorva
