#include <unistd.h>

#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/fd_output.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  const std::vector<std::string> args(argv + 1, argv + argc);
  quorva::FdOutputBuffer stdoutBuffer(STDOUT_FILENO);
  std::ostream out(&stdoutBuffer);
  const int status = quorva::RunCli(args, out, std::cerr);
  out.flush();
  if (!out) {
    // A full disk or a closed output must not pass for a finished run.
    std::cerr << "quorva-cli: cannot write the output";
    if (stdoutBuffer.error() != 0) std::cerr << ": " << std::strerror(stdoutBuffer.error());
    std::cerr << '\n';
    return 1;
  }
  return status;
}
