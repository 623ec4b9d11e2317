/*
 * Runs one request through RunSearchRequest and turns its callbacks into the session's state.
 * While the search runs, the nested Recorder writes kept records and searched counts straight into
 * the session, and mirrors the totals into relaxed atomics that other threads can poll. The final
 * hit counts, computed counts and stop flag come from the returned outcome instead, so they hold
 * only after Run has finished.
 */
#include "engine/search_session.h"

#include <algorithm>
#include <utility>

#include "engine/textconv.h"

namespace quorva {

// Takes the search's hits and counts into the session as they come. With ion
// types, each ion type's "searched" count adds to those before it.
class SearchSession::Recorder : public RequestObserver {
 public:
  Recorder(SearchSession& session, int64_t keepLimit, HitListener* listener)
      : s_(session), keepLimit_(keepLimit), listener_(listener) {}

  // Freezes the total reached so far as the base for this ion type. If the first type ended at 500
  // and the second reports 20, searched_ becomes 520 while the second type's own count is 20.
  void IonTypeStarted(size_t ion) override {
    ion_ = static_cast<int32_t>(ion);
    record_.ion = ion_;
    searchedBefore_ = s_.searched_.value_or(0);
    s_.ionCounts_[ion].ran = true;
  }
  void CandidateInWindow(int64_t searched) override {
    if (ion_ >= 0) s_.ionCounts_[static_cast<size_t>(ion_)].searched = searched;
    s_.searched_ = searchedBefore_ + searched;
    s_.liveSearched_.store(*s_.searched_, std::memory_order_relaxed);
  }
  // The index passed in is ignored because it restarts with each ion type; heard_ runs across them
  // all. Past keepLimit_ a hit is no longer stored but still reaches the listener and the live
  // count.
  void HitFound(int64_t, const CompositionHit& hit) override {
    record_.counts = hit.counts;
    record_.mass = hit.calcMass;
    record_.rdb = hit.rdb;
    if (static_cast<int64_t>(s_.kept_.size()) < keepLimit_) s_.kept_.push_back(record_);
    if (listener_) listener_->OnHit(record_);
    s_.liveHits_.store(++heard_, std::memory_order_relaxed);
  }
  bool ShouldStop() override {
    return s_.stopRequested_.load(std::memory_order_relaxed) ||
           (listener_ && listener_->ShouldStop());
  }
  // The second of four ion types at half way gives (1 + 0.5) / 4 = 0.375.
  void Progress(double fraction) override {
    // Each ion type takes its share of the bar.
    if (ion_ >= 0) fraction = (ion_ + fraction) / static_cast<double>(s_.ionCounts_.size());
    s_.liveProgress_.store(fraction, std::memory_order_relaxed);
  }

 private:
  SearchSession& s_;
  const int64_t keepLimit_;
  HitListener* const listener_;
  HitRecord record_;
  int32_t ion_ = -1;
  int64_t heard_ = 0;  // hits so far, of every ion type
  int64_t searchedBefore_ = 0;
};

// table_ is copied from request_, not from the moved-from parameter, which relies on request_
// being declared before table_.
SearchSession::SearchSession(SearchRequest request, const StoredSearchSettings& texts)
    : texts_(texts), request_(std::move(request)), table_(request_.slotTable) {
  for (int i = 0; i < kSlotCount; ++i) headerSymbols_[static_cast<size_t>(i)] = table_[i].symbol;
  PrepareSymbols();
}

void SearchSession::Run(SearchStrategy strategy, int64_t keepLimit, HitListener* listener) {
  SearchRequest request = request_;
  request.hitFormulaText = false;  // made from the counts when asked for
  params_ = request.Parameters();
  tolerance_ = request.tolerance;
  ionCounts_.assign(request.ions.size(), {});
  // Repeated here because params_ now carries the request's slot count, and before the search
  // starts because a listener may ask for formulas during it.
  PrepareSymbols();
  Recorder recorder(*this, std::max<int64_t>(keepLimit, 0), listener);
  const RequestOutcome outcome = RunSearchRequest(request, recorder, strategy, &table_);
  hits_ = outcome.hits;
  computed_ = outcome.computed;
  stopped_ = outcome.stopped;
  noMatches_ = outcome.NoMatches();
  // After a stop the outcome can hold fewer entries than ionCounts_, so its size bounds the loop.
  for (size_t i = 0; i < outcome.ions.size(); ++i) {
    ionCounts_[i].hits = outcome.ions[i].hits;
    ionCounts_[i].computed = outcome.ions[i].computed;
  }
  hasRun_ = true;
}


std::string SearchSession::SearchedText() const {
  return searched_ ? FormatInt(*searched_) : "0";
}

std::string SearchSession::HitsText() const {
  return FormatInt(hits_);
}


// Hits that were found but not kept give zero rows, not the "No matches" row.
size_t SearchSession::ListedRowCount() const {
  if (!kept_.empty()) return kept_.size();
  return noMatches_ ? 1 : 0;
}


}  // namespace quorva
