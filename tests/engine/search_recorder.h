#pragma once
// Records everything a search reports, for comparing strategies and checking
// the texts the hit list would show.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/report.h"
#include "engine/search.h"
#include "engine/search_session.h"

namespace quorva::testing {

struct SearchRecord {
  std::vector<std::string> events;  // "start", "finish" and "nomatches", in order
  std::vector<int64_t> candidates;  // CandidateInWindow values
  std::vector<ResultRow> rows;      // as the hit list shows them
  std::vector<int64_t> hitIndexes;
  int64_t finishedHits = -1;
  SearchOutcome outcome;

  // The "Searched" text: the count at the last in-window combination, "0" if none.
  std::string SearchedText() const {
    return candidates.empty() ? "0" : std::to_string(candidates.back());
  }
};

class SearchRecorder : public SearchObserver {
 public:
  explicit SearchRecorder(SearchRecord& record) : record_(record) {}
  void SearchStarted() override { record_.events.push_back("start"); }
  void CandidateInWindow(int64_t searched) override { record_.candidates.push_back(searched); }
  void HitFound(int64_t hitIndex, const CompositionHit& hit) override {
    record_.hitIndexes.push_back(hitIndex);
    record_.rows.push_back(HitRow(hit));
  }
  void NoMatches() override {
    record_.events.push_back("nomatches");
    record_.rows.push_back({kNoMatchesText, "", "", ""});
  }
  void SearchFinished(int64_t hits) override {
    record_.events.push_back("finish");
    record_.finishedHits = hits;
  }

 private:
  SearchRecord& record_;
};

inline SearchRecord RecordSearch(ElementSlotTable& table, const SearchParameters& params,
                                 SearchStrategy strategy) {
  SearchRecord record;
  SearchRecorder recorder(record);
  record.outcome = RunCompositionSearch(table, params, recorder, strategy);
  return record;
}

}  // namespace quorva::testing
