#pragma once
// quorva-cli: the composition search without a window, for scripts.

#include <iosfwd>
#include <string>
#include <vector>

namespace quorva {

// Runs the command line (arguments without the program name). Writes the
// result to out; on bad usage writes one line to err, nothing to out, and
// returns 2. Returns 0 otherwise.
int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
// The same, with the standard input a "--pattern -" reads.
int RunCli(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
           std::ostream& err);

}  // namespace quorva
