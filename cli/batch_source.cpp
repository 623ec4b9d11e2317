/*
 * Opens a batch's list, leaving file untouched for "-", so a null file means standard input.
 */
#include "cli/batch_source.h"

#include "cli/shard_merge.h"

namespace quorva {

std::optional<std::string> OpenList(const BatchOptions& options,
                                    std::unique_ptr<InputFile>& file) {
  if (*options.file == "-") return std::nullopt;
  return OpenInput(*options.file, file);
}

}  // namespace quorva
