#include "cli/batch_merge.h"

#include <algorithm>
#include <filesystem>
#include <istream>
#include <memory>
#include <optional>
#include <ostream>

#include "batch/mass_search.h"
#include "batch/peak_list.h"
#include "cli/batch_options.h"
#include "cli/batch_source.h"
#include "cli/cli.h"
#include "cli/cli_common.h"
#include "cli/fd_input.h"
#include "cli/option_texts.h"
#include "cli/shard_merge.h"
#include "engine/search_request.h"
#include "engine/text_escape.h"

namespace quorva {
namespace {

// How one pass over the list and the parts ended.
struct MergePass {
  std::optional<std::string> fault;      // of the parts or the list's file: nothing is right
  std::optional<PeakListError> refusal;  // a line of the list that stopped it, as a run stops
  bool listFailed = false;               // the refusal is of the whole list
  std::optional<SkippedLines> skipped;
};

MergePass MergeOnce(const BatchOptions& options, const MassSearch& search, std::istream& in,
                    std::ostream* out) {
  MergePass pass;
  std::unique_ptr<InputFile> file;
  if ((pass.fault = OpenList(options, file))) return pass;
  std::istream* input = file ? &file->Stream() : &in;
  OpenParts parts;
  if ((pass.fault = OpenMergeParts(options.parts, parts))) return pass;

  PeakListReader reader(*input, *options.file);
  reader.ReadIonColumn(options.ions.ions.has_value());
  ShardMerger merger(options.format == OutputFormat::Csv, parts.streams, options.parts,
                     *options.file == "-" ? "standard input" : *options.file, out);
  if ((pass.fault = merger.Begin())) return pass;
  BatchSource source(reader, options, search, /*allShards=*/true);
  BatchItem item;
  while (source.Next(item)) {
    if (cliInterrupted.load()) {
      pass.fault = "interrupted";
      return pass;
    }
    if (item.refused) {
      pass.refusal = item.error;
      pass.listFailed = reader.Failed();
      // Shards that did not stop here were run to skip such lines.
      if (source.EveryShardStopped() && merger.Finish()) {
        pass.fault = "the parts hold masses after " + item.error.Message() +
                     ", where a run stops: give the merge the --on-error the shards ran with";
        return pass;
      }
      break;
    }
    if ((pass.fault = merger.Take(item.entry))) return pass;
  }
  if (!pass.refusal && (pass.fault = merger.Finish())) return pass;
  pass.skipped = source.Skipped();
  return pass;
}

}  // namespace

int RunBatchMerge(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                  std::ostream& err) {
  BatchOptions options;
  options.merge = true;
  // The ion types decide which lines' ion columns are refused, as in the run.
  IonSetup ions;
  if (const auto status = TakeArguments(args, kQuorvaCliBatchMergeHelp, options, ions, out, err)) return *status;
  const MassSearch search(ReadSearchTexts(options.texts, options.table, ions.unit),
                          std::move(ions.batch));

  std::vector<std::string> inputs = options.parts;
  inputs.push_back(*options.file);
  // Regular files are read twice: the parts are checked before a byte is
  // written. A pipe (standard input, <(...)) gives its bytes once.
  MergePass pass;
  if (const auto status = RunMergePasses(
          out, err, inputs, AllRegularFiles(inputs),
          [&](std::ostream* to) { return MergeOnce(options, search, in, to); }, pass)) {
    return *status;
  }
  if (pass.skipped) pass.skipped->Report(err);
  if (pass.refusal) {
    err << "quorva-cli: " << EscapeForTerminal(pass.refusal->Message()) << '\n';
    if (!pass.listFailed) {
      err << "quorva-cli: stopped there, as one run does; --on-error skip passes over such "
             "lines\n";
    }
    return 1;
  }
  return 0;
}

}  // namespace quorva
