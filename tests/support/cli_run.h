#pragma once
// quorva-cli's commands run in the test's own process: the status, and what
// they wrote on standard output and standard error.

#include <sstream>
#include <string>
#include <vector>

#include "cli/batch_cli.h"
#include "cli/cli.h"

namespace quorva::testing {

struct CliRun {
  int status;
  std::string out;
  std::string err;
};

// "quorva-cli ARGS", its standard input (what "--pattern -" reads) `input`.
inline CliRun RunSingle(const std::vector<std::string>& args, const std::string& input = {}) {
  std::istringstream in(input);
  std::ostringstream out, err;
  const int status = RunCli(args, in, out, err);
  return {status, out.str(), err.str()};
}

// "quorva-cli batch ARGS", the peak list "-" read from `input`.
inline CliRun RunBatch(const std::vector<std::string>& args, const std::string& input = {},
                       const BatchCliTerminal& terminal = {}) {
  std::istringstream in(input);
  std::ostringstream out, err;
  const int status = RunBatchCli(args, in, out, err, terminal);
  return {status, out.str(), err.str()};
}

}  // namespace quorva::testing
