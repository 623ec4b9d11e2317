#pragma once
// The four queries of the search benchmarks, of growing size:
//
//   Q1  138.0552, 10 mmu, C 0-30 H 0-50 N 0-5 O 0-10
//   Q2  447.1501,  5 mmu, C 0-60 H 0-100 N 0-10 O 0-20 S 0-3 P 0-2
//   Q3  800.3602,  2 mmu, C 0-80 H 0-150 N 0-15 O 0-30 S 0-4 P 0-3 Cl 0-4 Br 0-2
//   Q4  1200.52,   1 mmu, C 0-100 H 0-200 N 0-20 O 0-40 F 0-5 Na 0-1 Si 0-2
//                         P 0-4 S 0-5 Cl 0-5 Br 0-3, iodine 0-2 in slot 1
// All neutral, minimums 0, no RDB filter (minimum -1000), other slots 0-0.

#include <string>
#include <utility>
#include <vector>

#include "engine/slots.h"
#include "engine/stored_settings.h"

namespace quorva {

// A query as the window's fields give it.
struct BenchQuery {
  StoredSearchSettings texts = StoredSearchSettings::Defaults();
  ElementSlotTable table = BuiltInSlotTable();
};

inline BenchQuery MakeBenchQuery(const char* mass, const char* toleranceMmu,
                                 std::vector<std::pair<const char*, int>> maxima) {
  BenchQuery q;
  for (int slot = 0; slot < kSlotCount; ++slot) q.texts[CompKeyIndexOfSlot(slot, true)] = "0";
  for (auto [key, max] : maxima) q.texts[FindCompKey(key)] = std::to_string(max);
  q.texts[FindCompKey("Mass")] = mass;
  q.texts[FindCompKey("Tolerance")] = toleranceMmu;
  q.texts[FindCompKey("Charge")] = "0";
  q.texts[FindCompKey("RDB")] = "-1000";
  return q;
}

inline BenchQuery MakeBenchQuery(int number) {
  switch (number) {
    case 1: {
      BenchQuery q = MakeBenchQuery("138.0552", "10",
                                    {{"C_max", 30}, {"H_max", 50}, {"N_max", 5}, {"O_max", 10}});
      return q;
    }
    case 2:
      return MakeBenchQuery("447.1501", "5",
                            {{"C_max", 60},
                             {"H_max", 100},
                             {"N_max", 10},
                             {"O_max", 20},
                             {"S_max", 3},
                             {"P_max", 2}});
    case 3:
      return MakeBenchQuery("800.3602", "2",
                            {{"C_max", 80},
                             {"H_max", 150},
                             {"N_max", 15},
                             {"O_max", 30},
                             {"S_max", 4},
                             {"P_max", 3},
                             {"Cl_max", 4},
                             {"Br_max", 2}});
    default: {
      BenchQuery q = MakeBenchQuery("1200.52", "1",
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

}  // namespace quorva
