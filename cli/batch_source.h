#pragma once
// quorva-cli batch and batch merge: the masses of the peak list, the shard's
// or every shard's, in the list's order, and the files they read.

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "batch/mass_source.h"
#include "batch/mass_search.h"
#include "batch/peak_list.h"
#include "cli/batch_options.h"
#include "cli/fd_input.h"
#include "cli/ion_options.h"
#include "cli/shard_merge.h"
#include "engine/text_escape.h"

namespace quorva {

// The lines passed over with --on-error skip: the first thousand in full,
// then only their number, so that memory stays bounded whatever the list.
class SkippedLines {
 public:
  void Add(PeakListError error) {
    if (listed_.size() < kListed) listed_.push_back(std::move(error));
    ++count_;
  }
  void Report(std::ostream& err) const {
    if (count_ == 0) return;
    err << "quorva-cli: skipped " << count_ << (count_ == 1 ? " line" : " lines")
        << " that could not be read:\n";
    for (const PeakListError& e : listed_) err << "  " << EscapeForTerminal(e.Message()) << '\n';
    if (count_ > static_cast<int64_t>(listed_.size())) {
      err << "  and " << count_ - static_cast<int64_t>(listed_.size()) << " more (only the first "
          << kListed << " are listed)\n";
    }
  }

 private:
  static constexpr size_t kListed = 1000;
  std::vector<PeakListError> listed_;
  int64_t count_ = 0;
};

// The masses of the list a run searches, in the list's order: the shard's
// (or every shard's), with each refused line skipped (listed at the end) or
// handed on in its place, after which nothing more comes.
class BatchSource : public MassSource {
 public:
  BatchSource(PeakListReader& reader, const BatchOptions& options, const MassSearch& search,
              bool allShards)
      : reader_(reader), options_(options), search_(search), allShards_(allShards) {}

  bool Next(BatchItem& item) override {
    while (!stopped_) {
      const PeakListReader::Status status = reader_.Next(item.entry, item.error);
      if (status == PeakListReader::Status::End) break;
      if (status == PeakListReader::Status::Refused) {
        if (options_.skipErrors && !reader_.Failed()) {
          // Listed at the end; it takes no place among the results.
          skipped_.Add(std::move(item.error));
          continue;
        }
        // Handed on in its place: the masses before it are written first.
        item.refused = true;
        stopped_ = true;
        everyShardStopped_ = true;
        return true;
      }
      if (!allShards_ && !InShard(item.entry, options_)) continue;
      // A line whose ion column names what the ion table lacks is refused,
      // as is one whose window --ppm makes wider than the search can count.
      std::vector<size_t> types;
      std::optional<std::string> error;
      if (auto ions = search_.IonTypesOf(item.entry, types)) {
        error = "the ion column: " + *ions;
      } else if (auto why = search_.PpmWindowBeyondCounts(item.entry)) {
        error = PpmTooWide(options_.ions.ppm.value_or(""), *why);
      }
      if (error) {
        PeakListError refusal{*options_.file == "-" ? "standard input" : *options_.file,
                              item.entry.line, *error};
        if (options_.skipErrors) {
          skipped_.Add(std::move(refusal));
          continue;
        }
        item.refused = true;
        item.error = std::move(refusal);
        stopped_ = true;
      }
      return true;
    }
    return false;
  }
  const SkippedLines& Skipped() const { return skipped_; }
  // Whether the refusal that stopped it stops every shard: a line the list
  // cannot read (each shard reads it), not a mass's ion column (its shard's).
  bool EveryShardStopped() const { return everyShardStopped_; }

 private:
  PeakListReader& reader_;
  const BatchOptions& options_;
  const MassSearch& search_;
  const bool allShards_;
  SkippedLines skipped_;
  bool stopped_ = false;
  bool everyShardStopped_ = false;
};

// Opens the peak list of the options (nothing to open for "-"), or says why it cannot.
std::optional<std::string> OpenList(const BatchOptions& options,
                                    std::unique_ptr<InputFile>& file);


}  // namespace quorva
