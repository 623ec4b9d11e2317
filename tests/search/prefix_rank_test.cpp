// The rank structure behind the fast search's "searched" counts, against
// plain counting.

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

#include "engine/fast_search_rank.h"

namespace quorva::detail {
namespace {

TEST(PrefixRankCounter, CountsLikePlainCounting) {
  std::mt19937_64 engine(7);
  // Sizes around the boundaries of words, of cache-line blocks and of the
  // stored upper parts.
  for (size_t n : {0, 1, 2, 63, 64, 65, 383, 384, 385, 1000, 4096, 5003, 20000}) {
    std::vector<uint32_t> p(n);
    std::iota(p.begin(), p.end(), 0u);
    std::shuffle(p.begin(), p.end(), engine);
    const PrefixRankCounter counter(p);

    std::vector<size_t> xs, rs, expected;
    for (int q = 0; q < 300; ++q) {
      const size_t x = engine() % (n + 1), r = engine() % (n + 1);
      xs.push_back(q < 2 ? n : x);  // a few queries over everything
      rs.push_back(q == 0 ? n : r);
      expected.push_back(static_cast<size_t>(std::count_if(
          p.begin(), p.begin() + static_cast<std::ptrdiff_t>(xs.back()),
          [&](uint32_t v) { return v < rs.back(); })));
    }
    std::vector<size_t> batch(xs.size());
    counter.CountLess(xs.data(), rs.data(), xs.size(), batch.data());
    for (size_t q = 0; q < xs.size(); ++q) {
      ASSERT_EQ(batch[q], expected[q]) << "n " << n << " x " << xs[q] << " r " << rs[q];
      ASSERT_EQ(counter.CountLess(xs[q], rs[q]), expected[q]) << "n " << n;
    }
  }
}

}  // namespace
}  // namespace quorva::detail
