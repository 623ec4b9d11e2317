#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/fd_output.h"

namespace {

void OnInterrupt(int) {
  quorva::InterruptCli();
}

}  // namespace

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  // Ctrl-C ends the search at a whole row; a closed output (a reader such as
  // head that has seen enough) stops it quietly instead of killing the process.
  std::signal(SIGINT, OnInterrupt);
  std::signal(SIGPIPE, SIG_IGN);
  const std::vector<std::string> args(argv + 1, argv + argc);
  quorva::FdOutputBuffer stdoutBuffer(STDOUT_FILENO);
  std::ostream out(&stdoutBuffer);
  const int status = quorva::RunCli(args, out, std::cerr);
  out.flush();
  if (!out) {
    // A closed pipe ends the run without a word, with the status a shell
    // reports for a writer ended by SIGPIPE.
    if (stdoutBuffer.error() == EPIPE) return 128 + SIGPIPE;
    // A full disk or another failed write must not pass for a finished run.
    std::cerr << "quorva-cli: cannot write the output";
    if (stdoutBuffer.error() != 0) std::cerr << ": " << std::strerror(stdoutBuffer.error());
    std::cerr << '\n';
    return 1;
  }
  return status;
}
