#include <fcntl.h>
#include <signal.h>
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

void OnInterrupt(int signalNumber) {
  quorva::InterruptCli(signalNumber);
}

void Handle(int signalNumber, int flags) {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART | flags;
  sigaction(signalNumber, &action, nullptr);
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
  // Ctrl-C ends the search at a whole row; so do SIGTERM and SIGHUP (what a
  // scheduler or a closed terminal sends), after which the process ends by
  // that signal as before. A closed output (a reader such as head that has
  // seen enough) stops it quietly instead of killing the process.
  // A second SIGTERM or SIGHUP ends it at once: ending at a whole record
  // waits until the output takes it, which a stalled reader never does.
  Handle(SIGINT, 0);
  Handle(SIGTERM, SA_RESETHAND);
  Handle(SIGHUP, SA_RESETHAND);
  std::signal(SIGPIPE, SIG_IGN);
  const std::vector<std::string> args(argv + 1, argv + argc);
  quorva::FdOutputBuffer stdoutBuffer(STDOUT_FILENO);
  std::ostream out(&stdoutBuffer);
  const int status = quorva::RunCli(args, out, std::cerr);
  out.flush();
  const int signalNumber = quorva::InterruptSignal();
  if (signalNumber == SIGTERM || signalNumber == SIGHUP) {
    // The output ends at a whole record; the caller sees the signal's end.
    std::cerr.flush();
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
  }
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
