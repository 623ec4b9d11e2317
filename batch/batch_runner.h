#pragma once
// Running a batch: the masses of a peak list searched on a pool of threads,
// the results handed on in the order of the list. Only a window of results
// waits at any time, so memory does not grow with the length of the list.

#include <atomic>
#include <cstdint>
#include <functional>

#include "batch/mass_search.h"
#include "batch/peak_list.h"

namespace quorva {

// One data line of a peak list: a mass, or a line the reader refused (passed
// through in its place so that it is reported where it stands).
struct BatchItem {
  bool refused = false;
  PeakEntry entry;
  PeakListError error;
};

struct BatchRunOptions {
  int jobs = 0;    // search threads; 0: one for every core
  int window = 0;  // results that may wait to be handed on; 0: 8 for every thread
  bool exactCounts = true;
  const std::atomic<bool>* cancel = nullptr;  // set it to stop the run early
};

// The number of threads a jobs setting of 0 (or less) means.
int DefaultJobCount();

enum class BatchEnd {
  Finished,   // next() ran out and every item was handed on
  Cancelled,  // the cancel flag was set
  Stopped,    // deliver() returned false
};

// Takes items from next() until it returns false (next() is called by one
// thread at a time, in turn), searches every mass with search, and hands
// each item with its result to deliver() on the calling thread, in the order
// next() gave them. A refused item comes with an empty result.
BatchEnd RunBatch(const MassSearch& search, const std::function<bool(BatchItem&)>& next,
                  const std::function<bool(BatchItem&, MassResult&)>& deliver,
                  const BatchRunOptions& options = {});

}  // namespace quorva
