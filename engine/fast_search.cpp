// The default search strategy: the same notifications, hits and counts as the
// fourteen nested loops, without visiting every combination.
//
// Why this works. With every exact mass >= 0 and finite, the mass that
// CalcCombinationMass computes is non-decreasing in each count, in floating
// point too: count x mass is rounded monotonically, and so is every addition
// of the running sum. Hence
//   - along slot 13's loop the mass only grows: a row (a choice of slots 0..12)
//     computes every slot-13 value whose mass is <= upper, plus the first one
//     above it if there is one. Its computed count is 1 + (the number of its
//     combinations, the last slot-13 value excepted, whose mass is <= upper);
//   - the combinations inside the window are exactly those with
//     lower <= mass <= upper: none of them lies behind an early exit;
//   - the lightest and the heaviest combination below a prefix bound the
//     whole subtree, so subtrees outside the window are counted, not visited.
//
// Meet in the middle. The slots are split into outer slots 0..k-1 and inner
// slots k..13. The partial masses of all inner combinations are computed
// once and sorted. Each outer prefix that may reach the window is then
// answered by one search in that sorted table: how many of its combinations
// the literal loops compute, and which lie in the window. The "searched"
// value of a combination in the window needs the count of computed
// combinations of earlier rows of the same prefix, a two-sided count (earlier
// in enumeration order, mass <= upper). The table holds that count for the
// combination's own mass, computed once; only the few combinations between
// its mass and the prefix's limit, all close to the window, are looked at.
//
// Exactness. Outer partial sum + inner partial sum may differ from the
// literal slot-order sum in the last bits. Every inner combination whose
// approximate mass lies within a safe margin of a window limit is settled
// with the literal summation, so every decision and every reported mass is
// the literal one, bit for bit.
//
// Runs of values. Along any slot's loop the subtree's lightest and heaviest
// masses only grow, so the values whose subtree lies wholly below the window
// come first and those wholly above it last; both runs are found by halving
// and counted in closed form, so a range of two billion values costs a few
// dozen steps. A slot-13 range too large for any inner table is answered
// the same way, row by row, without a table.
//
// Negative counts (negative minimums) keep all of this true. Anything outside
// these assumptions (a negative or non-finite mass in a slot that can hold a
// non-zero count, a window that is not finite, sums that could overflow) runs
// the literal enumeration instead. An infinite or undefined charge makes
// every mass the same and is counted directly.
//
// Where the parts are: the plan (the ranges, the preconditions, the split,
// the bounds) in search_plan.h, the inner table in inner_table.h, the walk
// with the exact "searched" counts in table_walk.h (the prepared search
// walks the same table type with the same walk, without the counts); below,
// the walk on several cores and the way in.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/fast_search_tuning.h"
#include "engine/inner_table.h"
#include "engine/search_internal.h"
#include "engine/search_plan.h"
#include "engine/table_walk.h"

namespace quorva::detail {
namespace {

using Table = InnerTable<true>;
using OuterWalk = TableWalk<true>;

// ---------------------------------------------------------------------------
// The walk on two cores: the values of slot 0 that may reach the window are
// tasks, taken in turn by worker threads, each with its own table copy; what
// a task reports is recorded with its counts relative to the task's start,
// and replayed to the observer in enumeration order, with the counts of the
// tasks before it added, as soon as all earlier tasks are done.

// A task that reports more than this is given up by its worker and walked
// again on the calling thread, straight to the observer: memory stays bounded
// (a few MB a task) and a stop is heard during a task of a billion hits.
constexpr size_t kMaxTaskEvents = size_t{1} << 14;

// What one task reports, in order.
class TaskRecord : public SearchObserver {
 public:
  TaskRecord() = default;
  TaskRecord(const std::atomic<bool>* abandoned, size_t maxEvents)
      : abandoned_(abandoned), maxEvents_(maxEvents) {}
  struct TooLarge {};
  bool ShouldStop() override { return abandoned_ && abandoned_->load(std::memory_order_relaxed); }
  void CandidateInWindow(int64_t searched) override {
    Add();
    events.push_back({searched, -1});
  }
  void HitFound(int64_t, const CompositionHit& hit) override {
    Add();
    events.push_back({-1, static_cast<int64_t>(hits.size())});
    hits.push_back(hit);
  }
  struct Event {
    int64_t searched;  // -1: a hit
    int64_t hit;
  };
  std::vector<Event> events;
  std::vector<CompositionHit> hits;
  SearchOutcome outcome;  // within the task
  bool done = false;
  bool tooLarge = false;  // given up: the calling thread walks it again

 private:
  const std::atomic<bool>* abandoned_ = nullptr;
  size_t maxEvents_ = kMaxTaskEvents;
  void Add() {
    if (events.size() >= maxEvents_) throw TooLarge{};
  }
};

// Passes a task's reports on with the counts of the tasks before it added,
// and the walk's questions whether to stop.
class AfterEarlierTasks : public SearchObserver {
 public:
  AfterEarlierTasks(SearchObserver& target, const SearchOutcome& before)
      : target_(target), before_(before) {}
  void CandidateInWindow(int64_t searched) override {
    target_.CandidateInWindow(SatAdd(before_.computed, searched));
  }
  void HitFound(int64_t hitIndex, const CompositionHit& hit) override {
    target_.HitFound(before_.hits + hitIndex, hit);
  }
  bool ShouldStop() override { return target_.ShouldStop(); }
  void Progress(double fraction) override { target_.Progress(fraction); }

 private:
  SearchObserver& target_;
  const SearchOutcome before_;
};

// Worth the threads: a walk of about a millisecond or more (a unit of the
// plan's cost takes some 15 ns).
constexpr double kParallelCost = 1e5;
constexpr int64_t kTasksAhead = 8;
constexpr int64_t kMaxTasks = 256;

SearchOutcome WalkInParallel(const SearchPlan& plan, const Table* inner, ElementSlotTable& table,
                             const SearchParameters& params, SearchObserver& observer,
                             unsigned workers, size_t maxTaskEvents) {
  const SearchPlan::ValueRuns runs = plan.SplitValues(0, 0.0);
  // Consecutive values make one task, so that a slot of millions of values
  // does not make millions of tasks.
  const int64_t values = runs.above - runs.reaching;
  const int64_t perTask = std::max<int64_t>(1, (values + kMaxTasks - 1) / kMaxTasks);
  const int64_t tasks = (values + perTask - 1) / perTask;
  std::deque<TaskRecord> records(static_cast<size_t>(tasks));
  std::mutex mutex;
  std::condition_variable progress;
  std::atomic<int64_t> next{0};

  int64_t replayed = 0;  // tasks handed to the observer
  // The observer ended the search (stop or error); workers in the middle of
  // a task read it too.
  std::atomic<bool> abandoned{false};
  // Task t's values of slot 0, walked with the given table, reported to to.
  const auto walkTask = [&](int64_t t, ElementSlotTable& with, SearchObserver& to) {
    OuterWalk walk(plan, inner, with, params, to);
    SearchOutcome outcome;
    const int64_t end = std::min(runs.above, runs.reaching + (t + 1) * perTask);
    for (int64_t v = runs.reaching + t * perTask; v < end; ++v) {
      const int32_t prefix[1] = {static_cast<int32_t>(v)};
      outcome = walk.Walk(1, plan.SumWith(0.0, 0, v), prefix, outcome);
    }
    return outcome;
  };
  const auto work = [&] {
    ElementSlotTable own = table;
    for (int64_t t; (t = next.fetch_add(1)) < tasks;) {
      {
        // At most a few tasks ahead of the observer, so that memory does not
        // grow with the number of hits when the observer is the slower.
        std::unique_lock lock(mutex);
        progress.wait(lock, [&] { return abandoned || t < replayed + kTasksAhead; });
        if (abandoned) return;
      }
      TaskRecord& record = records[static_cast<size_t>(t)];
      record = TaskRecord(&abandoned, maxTaskEvents);
      try {
        record.outcome = walkTask(t, own, record);
      } catch (...) {
        // Too large, or anything else: the calling thread walks the task
        // again, and an exception then takes its normal way from there.
        record = TaskRecord{};
        record.tooLarge = true;
      }
      const std::lock_guard lock(mutex);
      record.done = true;
      progress.notify_all();
    }
  };
  std::vector<std::thread> threads;
  // Whatever way this function is left (an observer that stops the search
  // throws through here), the workers are told to end and are joined first.
  struct JoinOnExit {
    std::vector<std::thread>& threads;
    std::mutex& mutex;
    std::condition_variable& progress;
    std::atomic<bool>& abandoned;
    ~JoinOnExit() {
      {
        const std::lock_guard lock(mutex);
        abandoned = true;
      }
      progress.notify_all();
      for (std::thread& t : threads)
        if (t.joinable()) t.join();
    }
  } joinOnExit{threads, mutex, progress, abandoned};
  for (unsigned i = 0; i < workers; ++i) threads.emplace_back(work);

  SearchOutcome total{0, plan.ComputedBelow(0, runs)};
  for (int64_t t = 0; t < tasks; ++t) {
    observer.Progress(static_cast<double>(t) / static_cast<double>(tasks));
    TaskRecord& record = records[static_cast<size_t>(t)];
    {
      // Asks the observer whether to stop while a worker is in a long task.
      std::unique_lock lock(mutex);
      while (!progress.wait_for(lock, std::chrono::milliseconds(20), [&] { return record.done; })) {
        lock.unlock();
        PollForStop(observer);
        lock.lock();
      }
    }
    if (record.tooLarge) {
      AfterEarlierTasks after(observer, total);
      record.outcome = walkTask(t, table, after);
    }
    for (const TaskRecord::Event& e : record.events) {
      if (e.searched >= 0) {
        observer.CandidateInWindow(SatAdd(total.computed, e.searched));
      } else {
        observer.HitFound(total.hits + e.hit, record.hits[static_cast<size_t>(e.hit)]);
      }
    }
    total.hits += record.outcome.hits;
    total.computed = SatAdd(total.computed, record.outcome.computed);
    record = TaskRecord{};  // its hits are no longer needed
    const std::lock_guard lock(mutex);
    ++replayed;
    progress.notify_all();
  }
  total.computed = SatAdd(total.computed, plan.ComputedAbove(0, runs));
  return total;
}

SearchOutcome Enumerate(ElementSlotTable& table, const SearchParameters& params,
                        const MassWindow& window, SearchObserver& observer,
                        const FastSearchTuning& tuning) {
  SearchPlan plan(table, params, window);
  // One empty range anywhere: the innermost loop body is never reached.
  if (plan.AnyRangeEmpty()) return {};
  if (!plan.Prepare(tuning.split)) return EnumerateLiteral(table, params, window, observer);
  if (!std::isfinite(plan.electrons)) return plan.CountWithInfiniteCharge();
  std::unique_ptr<Table> inner;
  if (plan.split < kSlotCount) {
    inner = std::make_unique<Table>();
    // The split was chosen so that the table fits; were it refused, slot 13
    // would be answered by arithmetic.
    if (!inner->Build(InnerRanges::Of(plan), Table::kNoBound,
                      static_cast<size_t>(kMaxInnerCombinations))) {
      inner.reset();
      plan.split = kSlotCount;
    }
  }
  const unsigned cores = tuning.threads >= 0  ? static_cast<unsigned>(tuning.threads)
                         : params.threads > 0 ? static_cast<unsigned>(params.threads)
                                              : std::thread::hardware_concurrency();
  if (cores > 1 && plan.split >= 2 && plan.size[0] > 1 &&
      (tuning.threads > 1 || plan.cost >= kParallelCost)) {
    return WalkInParallel(plan, inner.get(), table, params, observer, cores,
                          tuning.maxTaskEvents > 0 ? tuning.maxTaskEvents : kMaxTaskEvents);
  }
  OuterWalk walk(plan, inner.get(), table, params, observer);
  return walk.Walk(0, 0.0, nullptr, {});
}

}  // namespace

SearchOutcome EnumerateFast(ElementSlotTable& table, const SearchParameters& params,
                            const MassWindow& window, SearchObserver& observer,
                            const FastSearchTuning& tuning) {
  return Enumerate(table, params, window, observer, tuning);
}

SearchOutcome EnumerateFast(ElementSlotTable& table, const SearchParameters& params,
                            const MassWindow& window, SearchObserver& observer) {
  return Enumerate(table, params, window, observer, FastSearchTuning{});
}

}  // namespace quorva::detail
