#pragma once
// quorva-cli batch and batch merge: reading the options, and the ion tables
// they name.

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "batch/ion_setup.h"
#include "batch/peak_list.h"
#include "cli/cli_common.h"
#include "cli/ion_options.h"
#include "engine/slots.h"
#include "engine/stored_settings.h"

namespace quorva {

// What the arguments of batch and batch merge ask for.
struct BatchOptions {
  std::optional<std::string> file;
  StoredSearchSettings texts = StoredSearchSettings::Defaults();
  ElementSlotTable table = BuiltInSlotTable();
  OutputFormat format = OutputFormat::Csv;
  int jobs = 0;
  bool skipErrors = false;
  int64_t shard = 1;
  int64_t shards = 1;
  IonOptions ions;
  bool help = false;
  // batch merge: the parts after the list, and --shards N.
  bool merge = false;
  std::vector<std::string> parts;
  int64_t mergeShards = 0;
};

// Reads the arguments of batch (or, with options.merge, of batch merge) into
// options: an error text for bad usage, nothing when they are fine.
std::optional<std::string> ParseBatchArguments(const std::vector<std::string>& args,
                                               BatchOptions& options);

// Reads the arguments and the ion tables they name: the status to end with
// now (bad usage, --help), or nothing to go on.
std::optional<int> TakeArguments(const std::vector<std::string>& args, const char* help,
                                 BatchOptions& options, IonSetup& ions, std::ostream& out,
                                 std::ostream& err);

// Whether a mass of the list is one of the options' shard.
bool InShard(const PeakEntry& entry, const BatchOptions& options);

}  // namespace quorva
