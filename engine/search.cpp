/*
 * Runs a composition search by trying combinations of slot counts and reporting those whose mass
 * and RDB fit. A run first caps the slot ranges by the window's upper limit, then hands the table
 * to the literal or the fast enumeration. The slots' count fields are the shared working state:
 * the loops write them, and the mass, RDB, formula and progress code reads them back. Between the
 * enumeration and the caller's observer sits a wrapper that polls for a stop, which travels as an
 * exception up to the run function.
 */
#include "engine/search.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

#include "engine/search_internal.h"
#include "engine/textconv.h"

namespace quorva {

std::string CompositionHit::RdbText() const {
  return FormatFixed(static_cast<double>(rdb), 1);
}
std::string CompositionHit::CalcMassText() const {
  return FormatFixed(calcMass, 6);
}
std::string CompositionHit::DeviationText() const {
  return FormatFixed(deviationMmu, 3);
}

// The tolerance is converted to u first: a measured mass of 180.0634 with 5 mmu gives 180.0584 to
// 180.0684. A negative tolerance puts lower above upper, so no mass can lie inside.
MassWindow ComputeMassWindow(const SearchParameters& params) {
  const double t = params.toleranceMmu / kMmuPerU;
  return {params.measuredMass - t, t + params.measuredMass};
}

namespace {

// Truncation toward zero to 32 bits; a quotient that is not a finite number in
// the 32-bit range gives the most negative value, which empties the range.
int32_t TruncateToInt32(double q) {
  // Catches the infinity or NaN of a division by a zero mass; converting such a value, or one out
  // of range, to int32_t would be undefined behaviour.
  if (!std::isfinite(q)) return std::numeric_limits<int32_t>::min();
  const double t = std::trunc(q);
  if (t < -2147483648.0 || t > 2147483647.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(t);
}

}  // namespace

// Only maxCount is ever lowered, never minCount, so a cap below the minimum leaves an empty range
// and the loops over it run zero times. With an upper limit of 180.0684, a slot of mass 12 is
// capped at 15.
void CapSlotRanges(ElementSlotTable& table, const SearchParameters& params, double upper) {
  const int n = VisitedSlotCount(params);
  for (int i = 0; i < n; ++i) {
    ElementSlot& s = table[i];
    // A slot that can hold no atoms is left alone, whatever its mass, so a mass of zero there
    // cannot empty its range.
    if (s.maxCount == 0) continue;
    const int32_t cap = TruncateToInt32(upper / s.exactMass);
    if (cap < s.maxCount) s.maxCount = cap;
  }
}

std::string BuildFormulaText(const ElementSlotTable& table, const SearchParameters& params) {
  // Built once per hit, so it avoids temporaries: large searches report a
  // million hits and more.
  std::string formula;
  formula.reserve(32);
  const int n = VisitedSlotCount(params);
  for (int i = 0; i < n; ++i) {
    const ElementSlot& s = table[i];
    if (s.count <= 0) continue;
    formula += s.symbol;
    if (s.count != 1) {
      // Room for the longest int32_t text, 11 characters; to_chars writes no terminating zero, so
      // the append goes by the returned end pointer.
      char digits[12];
      const auto res = std::to_chars(digits, digits + sizeof digits, s.count);
      formula.append(digits, res.ptr);
    }
  }
  return formula;
}

namespace detail {

namespace {

// The share of the literal enumeration done, read off the counts in the
// table: slot 0's place in its range, refined by the inner slots'.
double LiteralProgress(const ElementSlotTable& table) {
  // With slot 0 at 2 of 0..3 and slot 1 at 1 of 0..1, this gives 2/4 + 1/8 = 0.625. Slots with a
  // single value add nothing, and the loop ends once further slots could no longer change the
  // share noticeably.
  double done = 0.0;
  double scale = 1.0;
  for (int i = 0; i < kSlotCount && scale > 1e-9; ++i) {
    const ElementSlot& s = table[i];
    const double size = static_cast<double>(s.maxCount) - s.minCount + 1.0;
    if (size <= 1.0) continue;
    scale /= size;
    done += scale * (static_cast<double>(s.count) - s.minCount);
  }
  return std::clamp(done, 0.0, 1.0);
}

}  // namespace

void PollForStop(SearchObserver& observer, const ElementSlotTable* table) {
  if (table) observer.Progress(LiteralProgress(*table));
  if (observer.ShouldStop()) throw SearchStop{};
}

namespace {

// Passes every notification on, asking at each combination inside the window
// whether to stop, and counts the hits for a search that ends early.
class StopPolling : public SearchObserver {
 public:
  explicit StopPolling(SearchObserver& target) : target_(target) {}
  int64_t Hits() const { return hits_; }

  void SearchStarted() override { target_.SearchStarted(); }
  void CandidateInWindow(int64_t searched) override {
    // The poll comes before the notification, so a combination at which the search stops is not
    // announced.
    PollForStop(target_);
    target_.CandidateInWindow(searched);
  }
  void HitFound(int64_t hitIndex, const CompositionHit& hit) override {
    target_.HitFound(hitIndex, hit);
    // Counted only after the observer has received the hit, so the total matches what was
    // delivered.
    ++hits_;
  }
  void NoMatches() override { target_.NoMatches(); }
  void SearchFinished(int64_t hits) override { target_.SearchFinished(hits); }
  bool ShouldStop() override { return target_.ShouldStop(); }
  void Progress(double fraction) override { target_.Progress(fraction); }
  void SearchStoppedEarly(int64_t hits) override { target_.SearchStoppedEarly(hits); }

 private:
  SearchObserver& target_;
  int64_t hits_ = 0;
};

}  // namespace

CompositionHit MakeHit(const ElementSlotTable& table, const SearchParameters& params, double mass,
                       float rdb) {
  CompositionHit hit;
  if (params.hitFormulaText) hit.formula = BuildFormulaText(table, params);
  hit.rdb = rdb;
  hit.calcMass = mass;
  // Positive when the measured mass is the heavier one.
  hit.deviationMmu = (params.measuredMass - mass) * kMmuPerU;
  const int n = VisitedSlotCount(params);
  for (int i = 0; i < n; ++i) hit.counts[static_cast<size_t>(i)] = table[i].count;
  return hit;
}

namespace {

struct LiteralEnumeration {
  ElementSlotTable& table;
  const SearchParameters& params;
  MassWindow window;
  SearchObserver& observer;
  SearchOutcome outcome;

  void Loop(int depth) {
    ElementSlot& s = table[depth];
    if (depth == kSlotCount - 1) {
      InnermostLoop(s);
      return;
    }
    // int64 so that a maximum of INT32_MAX does not overflow the loop variable.
    for (int64_t c = s.minCount; c <= s.maxCount; ++c) {
      // The count must be stored before descending, because the innermost loop computes mass and
      // RDB from the whole table.
      s.count = static_cast<int32_t>(c);
      Loop(depth + 1);
    }
  }

  void InnermostLoop(ElementSlot& s) {
    for (int64_t c = s.minCount; c <= s.maxCount; ++c) {
      s.count = static_cast<int32_t>(c);
      // Counted before any test, so the combination that overshoots the window and ends the row is
      // included.
      ++outcome.computed;
      if ((outcome.computed & 0xffff) == 0) PollForStop(observer, &table);
      const double mass = CalcCombinationMass(table, params);
      // Ends this row only; the outer loops go on with their next value. It relies on the mass not
      // falling as the last slot's count grows.
      if (mass > window.upper) return;  // the only early exit
      if (mass < window.lower) continue;
      if (!(mass >= window.lower && mass <= window.upper)) continue;  // not a number
      observer.CandidateInWindow(outcome.computed);
      const float rdb = CalcCombinationRdb(table, params);
      // Written as a negated comparison so that an RDB or minimum that is not a number rejects the
      // combination.
      if (!(static_cast<double>(rdb) >= params.minRdb)) continue;
      // The index passed is the number of hits before this one, so it starts at 0.
      observer.HitFound(outcome.hits, MakeHit(table, params, mass, rdb));
      ++outcome.hits;
    }
  }
};

}  // namespace

SearchOutcome EnumerateLiteral(ElementSlotTable& table, const SearchParameters& params,
                               const MassWindow& window, SearchObserver& observer) {
  LiteralEnumeration e{table, params, window, observer, {}};
  e.Loop(0);
  return e.outcome;
}

}  // namespace detail

SearchOutcome RunCompositionSearch(ElementSlotTable& table, const SearchParameters& params,
                                   SearchObserver& observer, SearchStrategy strategy) {
  return RunCompositionSearchInWindow(table, params, ComputeMassWindow(params), observer, strategy);
}

SearchOutcome RunCompositionSearchInWindow(ElementSlotTable& table, const SearchParameters& params,
                                           const MassWindow& window, SearchObserver& observer,
                                           SearchStrategy strategy) {
  observer.SearchStarted();
  CapSlotRanges(table, params, window.upper);
  // Declared outside the try block so that its hit count survives the exception.
  detail::StopPolling polling(observer);
  SearchOutcome outcome;
  try {
    outcome = strategy == SearchStrategy::Exhaustive
                  ? detail::EnumerateLiteral(table, params, window, polling)
                  : detail::EnumerateFast(table, params, window, polling);
  } catch (const detail::SearchStop&) {
    // The enumeration's own outcome is lost when it throws, so the hits come from the wrapper and
    // computed stays 0.
    outcome.hits = polling.Hits();
    outcome.stopped = true;
    observer.SearchStoppedEarly(outcome.hits);
    return outcome;
  }
  if (outcome.hits == 0) observer.NoMatches();
  observer.SearchFinished(outcome.hits);
  return outcome;
}

}  // namespace quorva
