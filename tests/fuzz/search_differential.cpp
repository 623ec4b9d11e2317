// The fast search against the literal fourteen loops on small random
// configurations: extreme slot masses, minimums and maximums up to the 32-bit
// limits, charges, tolerances, minimum RDB values and reassigned slots. Both
// must notify the same CandidateInWindow sequence and the same hits, bit for
// bit, with the same counts and the same capped ranges. A mismatch prints
// the configuration as a quorva-cli command line. A prepared search of the
// same slots, run several times so that it walks its shared table too, must
// report the same, with and without exact counts.

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include "engine/prepared_search.h"
#include "engine/search.h"
#include "engine/stored_settings.h"
#include "engine/textconv.h"
#include "tests/fuzz/fuzz_check.h"

namespace quorva {
namespace {

// The most combinations the literal loops may visit, so each input runs in
// milliseconds.
constexpr int64_t kMaxCombinations = 4000;
constexpr int32_t kMin32 = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax32 = std::numeric_limits<int32_t>::max();

class Recorder : public SearchObserver {
 public:
  std::string log;

  void SearchStarted() override { log += "started\n"; }
  void CandidateInWindow(int64_t searched) override { log += "in window " + FormatInt(searched) + "\n"; }
  void HitFound(int64_t index, const CompositionHit& hit) override {
    log += "hit " + FormatInt(index) + " " + hit.formula + " " +
           FormatInt(std::bit_cast<uint32_t>(hit.rdb)) + " " +
           FormatInt(static_cast<int64_t>(std::bit_cast<uint64_t>(hit.calcMass))) + " " +
           FormatInt(static_cast<int64_t>(std::bit_cast<uint64_t>(hit.deviationMmu))) + " " +
           hit.RdbText() + " " + hit.CalcMassText() + " " + hit.DeviationText() + "\n";
  }
  void NoMatches() override { log += "no matches\n"; }
  void SearchFinished(int64_t hits) override { log += "finished " + FormatInt(hits) + "\n"; }
};

int32_t Saturate(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, kMin32, kMax32));
}

// A number as a field text that reads back as the same double.
std::string NumberText(double v) {
  if (std::isinf(v)) return v < 0 ? "-1e999" : "1e999";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

std::string CommandLine(const ElementSlotTable& table, const SearchParameters& params) {
  const ElementSlotTable builtIn = BuiltInSlotTable();
  std::string line = "quorva-cli Mass=" + NumberText(params.measuredMass) +
                     " Tolerance=" + NumberText(params.toleranceMmu) +
                     " Charge=" + NumberText(params.charge) + " RDB=" + NumberText(params.minRdb);
  for (int s = 0; s < kSlotCount; ++s) {
    const std::string minKey = kCompKeys[static_cast<size_t>(CompKeyIndexOfSlot(s, false))].key;
    const std::string maxKey = kCompKeys[static_cast<size_t>(CompKeyIndexOfSlot(s, true))].key;
    line += " " + minKey + "=" + FormatInt(table[s].minCount) + " " + maxKey + "=" +
            FormatInt(table[s].maxCount);
    if (table[s].symbol != builtIn[s].symbol || table[s].exactMass != builtIn[s].exactMass ||
        table[s].rdbFactor != builtIn[s].rdbFactor) {
      line += " --slot " + FormatInt(s) + "=" + table[s].symbol + "," +
              NumberText(table[s].exactMass) + "," +
              FormatInt(static_cast<int64_t>(table[s].rdbFactor) + 2);
    }
  }
  return line + " --format json";
}

}  // namespace
}  // namespace quorva

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quorva;
  fuzz::ByteReader reader(data, size);
  ElementSlotTable table = BuiltInSlotTable();

  static const double kMasses[] = {
      0.0, -0.0, 1e-9, 4.656613339822882e-08, 1e-6, 1e-300, 5e-324, 0.5, 12.0, 1.0078250321,
      78.9183376, 1e6, 1e300, INFINITY, -1.0, -12.0, -INFINITY, 2.0 / 3.0};
  static const int64_t kAnchors[] = {0,      1,          2,          5,          -1,
                                     -2,     kMin32,     kMin32 + 1, kMax32,     kMax32 - 1,
                                     kMax32 - 47,        1000000,    -1000000,   30};
  static const int kWidths[] = {-1, 0, 0, 0, 1, 1, 2, 3, 5, 10, 47};
  static const char* const kValences[] = {"4",  "1", "0", "-2147483647", "2147483647",
                                          "-99999999999", "3", "-1"};
  static const char* const kSymbols[] = {"X", "Y", "[13]C", "Abcdefg", "I"};
  for (int s = 0; s < kSlotCount; ++s) {
    ElementSlot& slot = table[s];
    const size_t kind = reader.Index(8);
    if (kind == 0) {
      slot.exactMass = reader.Pick(kMasses);
    } else if (kind == 1) {
      const double raw = reader.Double();
      slot.exactMass = std::isnan(raw) ? 1.0 : raw;
    } else if (kind == 2) {
      ReassignSlot(table, s, reader.Pick(kSymbols), NumberText(reader.Pick(kMasses)),
                   reader.Pick(kValences));
    }
    const int64_t anchor = reader.Pick(kAnchors);
    slot.minCount = Saturate(anchor + static_cast<int64_t>(reader.Index(5)) - 2);
    slot.maxCount = Saturate(int64_t{slot.minCount} + reader.Pick(kWidths));
    if (reader.Index(16) == 0) slot.maxCount = kMax32;
  }

  SearchParameters params;
  static const double kCharges[] = {0, 1, -1, 2, -3, 0.5, 1e300, -1e300, INFINITY, -INFINITY, 1e9};
  static const double kTolerances[] = {5,     0,     10,     1000,   1e-6, -5,
                                       1e6,   1e300, INFINITY, 1e-12, 0.01, 1e15};
  static const double kMinRdb[] = {-0.5, 0, -1e30, 1e30, 2.5, -INFINITY, INFINITY, -2147483648.0};
  params.charge = reader.Pick(kCharges);
  params.toleranceMmu = reader.Pick(kTolerances);
  params.minRdb = reader.Pick(kMinRdb);

  // The measured mass: near a combination of the ranges, often exactly on a
  // window limit, or anywhere.
  const size_t massKind = reader.Index(6);
  if (massKind == 5) {
    const double raw = reader.Double();
    params.measuredMass = std::isnan(raw) ? 138.0552 : raw;
  } else {
    ElementSlotTable pick = table;
    for (int s = 0; s < kSlotCount; ++s) {
      const int64_t range = int64_t{pick[s].maxCount} - pick[s].minCount + 1;
      pick[s].count = range > 0 ? Saturate(pick[s].minCount +
                                           static_cast<int64_t>(reader.Index(static_cast<size_t>(
                                               std::min<int64_t>(range, 1 << 16)))))
                                : pick[s].minCount;
    }
    const double mass = CalcCombinationMass(pick, params);
    const double t = params.toleranceMmu / kMmuPerU;
    const double offsets[] = {0.0, t, -t, t * 0.999999, -t * 1.000001, 1e-9};
    params.measuredMass = mass + offsets[massKind];
    if (std::isnan(params.measuredMass)) params.measuredMass = mass;
  }

  // Capping happens inside the search; bound the loops the literal search runs.
  ElementSlotTable capped = table;
  CapSlotRanges(capped, params, ComputeMassWindow(params).upper);
  int64_t combinations = 1;
  for (int s = 0; s < kSlotCount; ++s) {
    const int64_t range = int64_t{capped[s].maxCount} - capped[s].minCount + 1;
    if (range <= 0) break;  // the loops visit nothing beyond an empty range
    if (range > kMaxCombinations || combinations * range > kMaxCombinations) return 0;
    combinations *= range;
  }

  // QUORVA_FUZZ_SHOW=1 shows each input's configuration, to rerun it by hand.
  if (std::getenv("QUORVA_FUZZ_SHOW")) std::fprintf(stderr, "%s\n", CommandLine(table, params).c_str());
  ElementSlotTable fastTable = table, literalTable = table;
  Recorder fast, literal;
  const auto start = std::chrono::steady_clock::now();
  const SearchOutcome fastOutcome =
      RunCompositionSearch(fastTable, params, fast, SearchStrategy::Fast);
  const auto middle = std::chrono::steady_clock::now();
  const SearchOutcome literalOutcome =
      RunCompositionSearch(literalTable, params, literal, SearchStrategy::Exhaustive);
  if (std::getenv("QUORVA_FUZZ_SHOW")) {
    const auto end = std::chrono::steady_clock::now();
    std::fprintf(stderr, "fast %.3f s, literal %.3f s, %lld hits\n",
                 std::chrono::duration<double>(middle - start).count(),
                 std::chrono::duration<double>(end - middle).count(),
                 static_cast<long long>(literalOutcome.hits));
  }
  bool same = fast.log == literal.log && fastOutcome.hits == literalOutcome.hits &&
              fastOutcome.computed == literalOutcome.computed;
  for (int s = 0; s < kSlotCount; ++s) same = same && fastTable[s].maxCount == literalTable[s].maxCount;
  if (!same) {
    std::fprintf(stderr, "fast and literal search differ (computed %lld and %lld):\n%s\n",
                 static_cast<long long>(fastOutcome.computed),
                 static_cast<long long>(literalOutcome.computed),
                 CommandLine(table, params).c_str());
  }
  FUZZ_CHECK(same);

  // A prepared search of the same slots: its first searches run without an
  // inner table, later ones walk the table it shares between them; with
  // exact counts all it reports equals the literal loops', without them the
  // same less the "searched" values.
  const PreparedSearch prepared(table, params);
  std::string withoutCounts;
  for (size_t at = 0; at < literal.log.size();) {
    const size_t end = literal.log.find('\n', at) + 1;  // every line ends in one
    if (literal.log.compare(at, 10, "in window ") != 0) withoutCounts.append(literal.log, at, end - at);
    at = end;
  }
  for (int run = 0; run < 6; ++run) {
    const bool exactCounts = run % 2 == 1;
    Recorder recorder;
    const SearchOutcome outcome = prepared.Run(params.measuredMass, params.toleranceMmu,
                                               params.charge, recorder, exactCounts);
    const bool agrees =
        recorder.log == (exactCounts ? literal.log : withoutCounts) &&
        outcome.hits == literalOutcome.hits &&
        outcome.computed == (exactCounts ? literalOutcome.computed : -1);
    if (!agrees) {
      std::fprintf(stderr, "prepared search %d (%s) and literal search differ:\n%s\n", run,
                   exactCounts ? "exact counts" : "hits only", CommandLine(table, params).c_str());
    }
    FUZZ_CHECK(agrees);
  }
  return 0;
}
