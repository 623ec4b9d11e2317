#include "batch/batch_runner.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace quorva {

int DefaultJobCount() {
  const unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 1 : static_cast<int>(cores);
}

namespace {

class BatchPool {
 public:
  BatchPool(const MassSearch& search, const std::function<bool(BatchItem&)>& next,
            const BatchRunOptions& options)
      : search_(search), next_(next), options_(options) {
    jobs_ = options.jobs > 0 ? options.jobs : DefaultJobCount();
    const int window = options.window > 0 ? options.window : 8 * jobs_;
    slots_.resize(static_cast<size_t>(window));
  }

  BatchEnd Run(const std::function<bool(BatchItem&, MassResult&)>& deliver) {
    std::vector<std::thread> workers;
    workers.reserve(static_cast<size_t>(jobs_));
    for (int i = 0; i < jobs_; ++i) workers.emplace_back([this] { Work(); });
    BatchEnd end = BatchEnd::Finished;
    while (true) {
      BatchItem item;
      MassResult result;
      {
        std::unique_lock lock(mutex_);
        Slot& slot = SlotOf(written_);
        while (!(written_ < taken_ && slot.ready) && !(sourceDone_ && written_ == taken_)) {
          if (Cancelled()) break;
          readyCv_.wait_for(lock, std::chrono::milliseconds(50));
        }
        if (Cancelled()) {
          end = BatchEnd::Cancelled;
          break;
        }
        if (written_ == taken_) break;  // the source ran out and all is handed on
        item = std::move(slot.item);
        result = std::move(slot.result);
        slot.ready = false;
        ++written_;
      }
      spaceCv_.notify_all();
      if (!deliver(item, result)) {
        end = BatchEnd::Stopped;
        break;
      }
    }
    {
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
    MassResult result;
    bool ready = false;
  };

  Slot& SlotOf(int64_t sequence) { return slots_[static_cast<size_t>(sequence) % slots_.size()]; }
  bool Cancelled() const { return options_.cancel && options_.cancel->load(); }

  void Work() {
    while (true) {
      int64_t sequence = 0;
      BatchItem item;
      {
        std::unique_lock lock(mutex_);
        spaceCv_.wait(lock, [this] {
          return stop_ || sourceDone_ || taken_ < written_ + static_cast<int64_t>(slots_.size());
        });
        if (stop_ || sourceDone_ || Cancelled()) return;
        if (!next_(item)) {
          sourceDone_ = true;
          readyCv_.notify_all();
          spaceCv_.notify_all();
          return;
        }
        sequence = taken_++;
      }
      MassResult result;
      if (!item.refused) result = search_.Run(item.entry, options_.exactCounts);
      {
        std::lock_guard lock(mutex_);
        Slot& slot = SlotOf(sequence);
        slot.item = std::move(item);
        slot.result = std::move(result);
        slot.ready = true;
      }
      readyCv_.notify_all();
    }
  }

  const MassSearch& search_;
  const std::function<bool(BatchItem&)>& next_;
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
};

}  // namespace

BatchEnd RunBatch(const MassSearch& search, const std::function<bool(BatchItem&)>& next,
                  const std::function<bool(BatchItem&, MassResult&)>& deliver,
                  const BatchRunOptions& options) {
  BatchPool pool(search, next, options);
  return pool.Run(deliver);
}

}  // namespace quorva
