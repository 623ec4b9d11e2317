/*
 * Pool threads take items from the source one at a time under one mutex, work on them unlocked and
 * park them in a ring of slots, while the calling thread empties the ring in sequence order. Two
 * counters bound the ring: a worker waits while taken_ is a full window ahead of written_, the
 * caller until the slot of written_ is ready. RunBatch keeps its results in an array with the same
 * slot numbers, so a slot index links an item to its result.
 */
#include "batch/batch_runner.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace quorva {

int DefaultJobCount() {
  const unsigned cores = std::thread::hardware_concurrency();
  // hardware_concurrency() may give 0 when the count is unknown; with no worker at all, Run would
  // wait for a first result that never comes.
  return cores == 0 ? 1 : static_cast<int>(cores);
}

namespace {

int JobCount(const BatchRunOptions& options) {
  return options.jobs > 0 ? options.jobs : DefaultJobCount();
}

using WorkFn = std::function<void(BatchItem&, size_t, const std::atomic<bool>&)>;

// Serves a single Run, as the counters and stop flags are not reset; source, work and options are
// held by reference and must outlive it.
class BatchPool {
 public:
  BatchPool(MassSource& source, const WorkFn& work, const BatchRunOptions& options)
      : source_(source), work_(work), options_(options) {
    jobs_ = JobCount(options);
    slots_.resize(BatchWindowSize(options));
  }

  BatchEnd Run(const std::function<bool(BatchItem&, size_t)>& deliver) {
    std::vector<std::thread> workers;
    workers.reserve(static_cast<size_t>(jobs_));
    for (int i = 0; i < jobs_; ++i) workers.emplace_back([this] { Work(); });
    BatchEnd end = BatchEnd::Finished;
    while (true) {
      BatchItem item;
      size_t slotIndex = 0;
      {
        std::unique_lock lock(mutex_);
        slotIndex = SlotIndexOf(written_);
        Slot& slot = slots_[slotIndex];
        while (!(written_ < taken_ && slot.ready) && !(sourceDone_ && written_ == taken_)) {
          if (Cancelled()) break;
          // Setting the cancel flag notifies nobody, so the wait ends every 50 ms to look at it.
          readyCv_.wait_for(lock, std::chrono::milliseconds(50));
        }
        if (Cancelled()) {
          end = BatchEnd::Cancelled;
          break;
        }
        if (written_ == taken_) break;  // the source ran out and all is handed on
        item = std::move(slot.item);
        slot.ready = false;
      }
      // The slot's result is the caller's until written_ moves past it.
      const bool goOn = deliver(item, slotIndex);
      {
        std::lock_guard lock(mutex_);
        ++written_;
      }
      spaceCv_.notify_all();
      if (!goOn) {
        end = BatchEnd::Stopped;
        break;
      }
    }
    // Set before the joins, since a running work call sees only this flag and join waits for it to
    // return.
    ending_.store(true);
    {
      // Changed under the mutex, so a worker between testing its condition and falling asleep
      // cannot miss the wake-up.
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    spaceCv_.notify_all();
    for (std::thread& t : workers) t.join();
    return end;
  }

 private:
  struct Slot {
    BatchItem item;
    bool ready = false;
  };

  size_t SlotIndexOf(int64_t sequence) const {
    return static_cast<size_t>(sequence) % slots_.size();
  }
  bool Cancelled() const { return options_.cancel && options_.cancel->load(); }

  void Work() {
    while (true) {
      int64_t sequence = 0;
      BatchItem item;
      {
        std::unique_lock lock(mutex_);
        // With 32 slots, item 35 falls on slot 3 and is taken only once written_ is 4, after item
        // 3 was delivered.
        spaceCv_.wait(lock, [this] {
          return stop_ || sourceDone_ || taken_ < written_ + static_cast<int64_t>(slots_.size());
        });
        if (stop_ || sourceDone_ || Cancelled()) return;
        // Called under the lock, so the source serves one thread at a time and sequence numbers
        // follow its order.
        if (!source_.Next(item)) {
          sourceDone_ = true;
          readyCv_.notify_all();
          spaceCv_.notify_all();
          return;
        }
        sequence = taken_++;
      }
      const size_t slotIndex = SlotIndexOf(sequence);
      // A refused item still fills its slot below; the caller would otherwise wait for its number
      // without end.
      if (!item.refused) work_(item, slotIndex, ending_);
      {
        std::lock_guard lock(mutex_);
        Slot& slot = slots_[slotIndex];
        slot.item = std::move(item);
        slot.ready = true;
      }
      readyCv_.notify_all();
    }
  }

  MassSource& source_;
  const WorkFn& work_;
  const BatchRunOptions& options_;
  int jobs_ = 1;
  std::vector<Slot> slots_;
  std::mutex mutex_;
  std::condition_variable spaceCv_;  // workers wait for room in the window
  std::condition_variable readyCv_;  // the caller waits for the next result
  int64_t taken_ = 0;                // items taken from the source
  int64_t written_ = 0;              // items handed on
  bool sourceDone_ = false;
  bool stop_ = false;
  std::atomic<bool> ending_{false};  // the run ends: running searches stop
};

// Stops a mass's search when the run ends early.
class StoppingCollector : public MassRowSink {
 public:
  StoppingCollector(MassResult& result, const std::atomic<bool>& ending,
                    const std::atomic<bool>* cancel)
      : result_(result), ending_(ending), cancel_(cancel) {}
  void Hit(const ResultRow& row, double calcMass) override {
    result_.rows.push_back(row);
    result_.calcMasses.push_back(calcMass);
  }
  // Adds no calculated mass, so rows can be longer than calcMasses.
  void NoMatches(const ResultRow& row) override { result_.rows.push_back(row); }
  bool ShouldStop() override { return ending_.load() || (cancel_ && cancel_->load()); }

 private:
  MassResult& result_;
  const std::atomic<bool>& ending_;
  const std::atomic<bool>* cancel_;
};

}  // namespace

size_t BatchWindowSize(const BatchRunOptions& options) {
  // With 4 jobs and no window set, 32 slots.
  return static_cast<size_t>(options.window > 0 ? options.window : 8 * JobCount(options));
}

BatchEnd RunBatchInSlots(MassSource& source, const WorkFn& work,
                         const std::function<bool(BatchItem&, size_t)>& deliver,
                         const BatchRunOptions& options) {
  BatchPool pool(source, work, options);
  return pool.Run(deliver);
}

BatchEnd RunBatch(const MassSearch& search, MassSource& source,
                  const std::function<bool(BatchItem&, MassResult&)>& deliver,
                  const BatchRunOptions& options) {
  std::vector<MassResult> results(BatchWindowSize(options));
  auto work = [&](BatchItem& item, size_t slot, const std::atomic<bool>& ending) {
    MassResult& result = results[slot];
    result = MassResult();
    StoppingCollector collector(result, ending, options.cancel);
    // Assigns only the counts part of the result; the rows the collector gathered during the
    // search stay.
    static_cast<MassCounts&>(result) = search.Run(item.entry, options.exactCounts, collector);
  };
  auto handOn = [&](BatchItem& item, size_t slot) {
    MassResult result = std::move(results[slot]);
    // Leaves the slot empty, as a later refused item there skips work and must come with an empty
    // result.
    results[slot] = MassResult();
    return deliver(item, result);
  };
  return RunBatchInSlots(source, work, handOn, options);
}

}  // namespace quorva
