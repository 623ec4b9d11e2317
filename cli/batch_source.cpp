#include "cli/batch_source.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "cli/cli_common.h"
#include "cli/fd_output.h"

namespace quorva {

std::optional<std::string> OpenInput(const std::string& name, std::unique_ptr<InputFile>& file) {
  std::error_code ec;
  if (std::filesystem::is_directory(name, ec)) {
    return "cannot read '" + name + "': it is a directory";
  }
  file = std::make_unique<InputFile>(name, &cliInterrupted);
  if (!file->IsOpen()) return "cannot open '" + name + "': " + std::strerror(file->OpenError());
  return std::nullopt;
}

std::optional<std::string> OpenList(const BatchOptions& options,
                                    std::unique_ptr<InputFile>& file) {
  if (*options.file == "-") return std::nullopt;
  return OpenInput(*options.file, file);
}

std::optional<std::string> InputThatIsTheOutput(std::ostream& out,
                                                const std::vector<std::string>& files) {
  const auto* buffer = dynamic_cast<const FdOutputBuffer*>(out.rdbuf());
  struct stat output {};
  if (!buffer || fstat(buffer->fd(), &output) != 0 || !S_ISREG(output.st_mode)) return std::nullopt;
  for (const std::string& name : files) {
    struct stat input {};
    const int got = name == "-" ? fstat(STDIN_FILENO, &input) : stat(name.c_str(), &input);
    if (got == 0 && input.st_dev == output.st_dev && input.st_ino == output.st_ino) {
      return name == "-" ? "standard input" : name;
    }
  }
  return std::nullopt;
}

}  // namespace quorva
