// The composition search on four queries of growing size, both strategies,
// run through the search session as the window and the command line run it.
// Each run builds the four texts of every hit, as the hit list would; the
// texts are dropped at once so that memory reflects the search itself.
//
//   Q1  138.0552, 10 mmu, the built-in ranges
//   Q2  447.1501,  5 mmu, C 0-60 H 0-100 N 0-10 O 0-20 S 0-3 P 0-2
//   Q3  800.3602,  2 mmu, C 0-80 H 0-150 N 0-15 O 0-30 S 0-4 P 0-3 Cl 0-4 Br 0-2
//   Q4  1200.52,   1 mmu, C 0-100 H 0-200 N 0-20 O 0-40 F 0-5 Na 0-1 Si 0-2
//                         P 0-4 S 0-5 Cl 0-5 Br 0-3, iodine 0-2 in slot 1
// All neutral, minimums 0, no RDB filter (minimum -1000), other slots 0-0.
// The literal enumeration runs where it finishes within a minute (not Q4).

#include <benchmark/benchmark.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/search_session.h"
#include "engine/slots.h"
#include "engine/stored_settings.h"

namespace quorva {
namespace {

// A query as the window's fields give it.
struct Query {
  StoredSearchSettings texts = StoredSearchSettings::Defaults();
  ElementSlotTable table = BuiltInSlotTable();
};

Query MakeQuery(const char* mass, const char* toleranceMmu,
                std::vector<std::pair<const char*, int>> maxima) {
  Query q;
  for (int slot = 0; slot < kSlotCount; ++slot) q.texts[CompKeyIndexOfSlot(slot, true)] = "0";
  for (auto [key, max] : maxima) q.texts[FindCompKey(key)] = std::to_string(max);
  q.texts[FindCompKey("Mass")] = mass;
  q.texts[FindCompKey("Tolerance")] = toleranceMmu;
  q.texts[FindCompKey("Charge")] = "0";
  q.texts[FindCompKey("RDB")] = "-1000";
  return q;
}

Query MakeQuery(int number) {
  switch (number) {
    case 1: {
      Query q =
          MakeQuery("138.0552", "10", {{"C_max", 30}, {"H_max", 50}, {"N_max", 5}, {"O_max", 10}});
      return q;
    }
    case 2:
      return MakeQuery("447.1501", "5",
                       {{"C_max", 60},
                        {"H_max", 100},
                        {"N_max", 10},
                        {"O_max", 20},
                        {"S_max", 3},
                        {"P_max", 2}});
    case 3:
      return MakeQuery("800.3602", "2",
                       {{"C_max", 80},
                        {"H_max", 150},
                        {"N_max", 15},
                        {"O_max", 30},
                        {"S_max", 4},
                        {"P_max", 3},
                        {"Cl_max", 4},
                        {"Br_max", 2}});
    default: {
      Query q = MakeQuery("1200.52", "1",
                          {{"C_max", 100},
                           {"H_max", 200},
                           {"N_max", 20},
                           {"O_max", 40},
                           {"F_max", 5},
                           {"Na_max", 1},
                           {"Si_max", 2},
                           {"P_max", 4},
                           {"S_max", 5},
                           {"Cl_max", 5},
                           {"Br_max", 3},
                           {"C13_max", 2}});
      ReassignSlot(q.table, 1, "I", "126.904473", "1");  // iodine in slot 1
      return q;
    }
  }
}

// Makes the four texts of every hit, as the hit list would show them, and
// drops them at once, so that memory reflects the search itself.
class RowTexts : public HitListener {
 public:
  explicit RowTexts(const SearchSession& session) : session_(session) {}
  void OnHit(const HitRecord& hit) override {
    session_.FillRow(hit, row_);
    benchmark::DoNotOptimize(row_);
  }

 private:
  const SearchSession& session_;
  ResultRow row_;
};

void BM_Search(benchmark::State& state, int query, SearchStrategy strategy) {
  const Query q = MakeQuery(query);
  int64_t hits = 0;
  int64_t computed = 0;
  for (auto _ : state) {
    SearchSession session(q.texts, q.table);
    RowTexts texts(session);
    session.Run(strategy, /*keepLimit=*/0, &texts);
    hits = session.HitCount();
    computed = session.Computed();
  }
  state.counters["hits"] = static_cast<double>(hits);
  state.counters["computed"] = static_cast<double>(computed);
}

void Register() {
  for (int query = 1; query <= 4; ++query) {
    const std::string name = "Q" + std::to_string(query);
    benchmark::RegisterBenchmark((name + "/fast").c_str(), BM_Search, query, SearchStrategy::Fast)
        ->Unit(benchmark::kMillisecond);
    if (query == 4) continue;  // about 4.9e11 combinations the literal way
    auto* literal = benchmark::RegisterBenchmark((name + "/literal").c_str(), BM_Search, query,
                                                 SearchStrategy::Exhaustive);
    literal->Unit(benchmark::kMillisecond);
    if (query == 3) literal->Iterations(1);  // tens of seconds
  }
}

const int registered = (Register(), 0);

}  // namespace
}  // namespace quorva
