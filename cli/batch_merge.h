#pragma once
// quorva-cli batch merge: the outputs of batch --shard I/N put back into the
// order of the list, byte for byte as one run writes it, after checking
// every part.

#include <iosfwd>
#include <string>
#include <vector>

namespace quorva {

// Runs "quorva-cli batch merge ARGS" (the arguments after "merge"); the
// statuses are those of quorva-cli batch.
int RunBatchMerge(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                  std::ostream& err);

}  // namespace quorva
