#pragma once
// The benchmark process's peak memory so far (its largest resident set), in MiB.

#include <sys/resource.h>

namespace quorva {

inline double PeakRssMb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

}  // namespace quorva
