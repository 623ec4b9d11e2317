#pragma once
// quorva-cli: the composition search without a window, for scripts.

#include <csignal>
#include <iosfwd>
#include <string>
#include <vector>

namespace quorva {

// Runs the command line (arguments without the program name). Writes the
// result to out; on bad usage writes one line to err, nothing to out, and
// returns 2. Returns 0 otherwise.
// Rows are written as the search finds them; memory does not grow with their
// number. Standard input ("--pattern -", "batch -") is read from its
// descriptor: a read that fails is told as such, not taken for its end.
int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
// The same, with the standard input a "--pattern -" reads.
int RunCli(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
           std::ostream& err);

// For a handler of SIGINT, SIGTERM or SIGHUP (async-signal-safe): the
// running search stops, the rows written so far end at a line end (the copy
// format writes nothing; a batch ends at a whole mass), and RunCli returns
// kInterruptedStatus. InterruptSignal() gives the first signal handed in.
void InterruptCli(int signalNumber = SIGINT);
int InterruptSignal();
inline constexpr int kInterruptedStatus = 130;

}  // namespace quorva
