#pragma once
// quorva-cli batch: every mass of a peak list searched as "Calculate" would,
// on every core, the results streamed in the order of the list.

#include <iosfwd>
#include <string>
#include <vector>

namespace quorva {

struct BatchCliTerminal {
  bool progress = false;  // draw a progress bar on err (err is a terminal)
};

// Runs "quorva-cli batch ARGS" (the arguments after "batch"). The peak list
// "-" is read from in. Returns 0 when every mass was searched (skipped lines
// listed on err), 1 when the list could not be read to its end or out failed
// (the caller reports a failed out), 2 on bad usage (one line on err,
// nothing on out).
int RunBatchCli(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                std::ostream& err, const BatchCliTerminal& terminal = {});

// Whether standard error is a terminal.
bool StderrIsTerminal();

}  // namespace quorva
