#pragma once
// Running a batch: the masses of a peak list searched on a pool of threads,
// the results handed on in the order of the list. Only a window of results
// waits at any time, so memory does not grow with the length of the list.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "batch/mass_search.h"
#include "batch/mass_source.h"
#include "batch/peak_list.h"

namespace quorva {

struct BatchRunOptions {
  // Masses searched at once, each on one core (MassSearch runs every search
  // on its caller's thread), so this is every core the run takes; 0: one for
  // every core.
  int jobs = 0;
  int window = 0;  // results that may wait to be handed on; 0: 8 for every thread
  bool exactCounts = true;
  const std::atomic<bool>* cancel = nullptr;  // set it to stop the run early
};

// The number of threads a jobs setting of 0 (or less) means.
int DefaultJobCount();

// The number of results that may wait with these options.
size_t BatchWindowSize(const BatchRunOptions& options);

enum class BatchEnd {
  Finished,   // the source ran out and every item was handed on
  Cancelled,  // the cancel flag was set
  Stopped,    // deliver() returned false
};

// Takes items from the source until it has none, searches every mass with
// search, and hands each item with its result to deliver() on the calling
// thread, in the source's order. A refused item comes with an empty result.
// Once the run ends early, the searches still running stop within a fraction
// of a second.
BatchEnd RunBatch(const MassSearch& search, MassSource& source,
                  const std::function<bool(BatchItem&, MassResult&)>& deliver,
                  const BatchRunOptions& options = {});

// The same with the results kept by the caller: work(item, slot, ending) makes
// the result of a mass on a pool thread into the caller's slot (0 to
// BatchWindowSize - 1), deliver(item, slot) hands it on on the calling thread,
// in the source's order. A slot is used again only after its result was
// handed on. work is not called for refused items. ending turns true when
// the run ends early (cancelled, or deliver returned false): a search then
// running should stop, and its result is never handed on.
BatchEnd RunBatchInSlots(
    MassSource& source,
    const std::function<void(BatchItem&, size_t slot, const std::atomic<bool>& ending)>& work,
    const std::function<bool(BatchItem&, size_t slot)>& deliver,
    const BatchRunOptions& options = {});

}  // namespace quorva
