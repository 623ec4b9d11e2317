#include <fcntl.h>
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

// A standard descriptor the caller left closed (quorva-cli <&- or >&-) is
// held by /dev/null opened the other way round: reading or writing it fails
// as on the closed descriptor, and no file the program opens (the peak list,
// a temporary file) can take its number and be read or written in its place.
void HoldClosedStandardDescriptors() {
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int held = open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
    if (held >= 0 && held != fd) {
      dup2(held, fd);
      close(held);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  HoldClosedStandardDescriptors();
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
