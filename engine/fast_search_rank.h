#pragma once
// A static sequence of small integers that answers "how many of the first x
// values are below r" in time logarithmic in the value range (a wavelet
// matrix over rank-indexed bit vectors). The fast composition search uses it
// to count, for a combination found inside the window, how many earlier
// combinations of the same outer prefix the literal enumeration computes.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <vector>

namespace quorva::detail {

class RankedBits {
 public:
  explicit RankedBits(size_t n = 0) : words_(n / 64 + 1, 0), cumulative_(n / 64 + 1, 0) {}

  void Set(size_t i) { words_[i / 64] |= uint64_t{1} << (i % 64); }

  // Call once after the last Set.
  void Finish() {
    uint32_t sum = 0;
    for (size_t w = 0; w < words_.size(); ++w) {
      cumulative_[w] = sum;
      sum += static_cast<uint32_t>(std::popcount(words_[w]));
    }
  }

  // Number of set bits among the first i.
  uint32_t Rank1(size_t i) const {
    const size_t w = i / 64;
    const uint64_t below = words_[w] & ((uint64_t{1} << (i % 64)) - 1);
    return cumulative_[w] + static_cast<uint32_t>(std::popcount(below));
  }

 private:
  std::vector<uint64_t> words_;
  std::vector<uint32_t> cumulative_;
};

class PrefixRankCounter {
 public:
  PrefixRankCounter() = default;

  // values[i] < 2^32; the sequence is copied and may be discarded afterwards.
  explicit PrefixRankCounter(std::vector<uint32_t> values) : size_(values.size()) {
    uint32_t maxValue = 0;
    for (uint32_t v : values) maxValue = v > maxValue ? v : maxValue;
    levels_ = std::max(1, static_cast<int>(std::bit_width(maxValue)));
    bits_.reserve(static_cast<size_t>(levels_));
    zeros_.reserve(static_cast<size_t>(levels_));
    std::vector<uint32_t> next(values.size());
    for (int level = 0; level < levels_; ++level) {
      const int shift = levels_ - 1 - level;
      RankedBits bits(size_);
      size_t zeroCount = 0;
      for (size_t i = 0; i < size_; ++i) {
        if ((values[i] >> shift) & 1u) {
          bits.Set(i);
        } else {
          ++zeroCount;
        }
      }
      bits.Finish();
      // Stable partition: values with a 0 at this bit first.
      size_t z = 0, o = zeroCount;
      for (size_t i = 0; i < size_; ++i) {
        if ((values[i] >> shift) & 1u) {
          next[o++] = values[i];
        } else {
          next[z++] = values[i];
        }
      }
      values.swap(next);
      bits_.push_back(std::move(bits));
      zeros_.push_back(zeroCount);
    }
  }

  // Number of i < x with values[i] < r.
  size_t CountLess(size_t x, uint64_t r) const {
    if (x == 0 || r == 0) return 0;
    if (r >> levels_) return x;  // every value is below r
    size_t count = 0, lo = 0, hi = x;
    for (int level = 0; level < levels_; ++level) {
      const RankedBits& bits = bits_[static_cast<size_t>(level)];
      const size_t lo1 = bits.Rank1(lo), hi1 = bits.Rank1(hi);
      if ((r >> (levels_ - 1 - level)) & 1u) {
        count += (hi - hi1) - (lo - lo1);  // values with a 0 here are all below r
        lo = zeros_[static_cast<size_t>(level)] + lo1;
        hi = zeros_[static_cast<size_t>(level)] + hi1;
      } else {
        lo -= lo1;
        hi -= hi1;
      }
      if (lo == hi) break;
    }
    return count;
  }

  size_t size() const { return size_; }

 private:
  size_t size_ = 0;
  int levels_ = 1;
  std::vector<RankedBits> bits_;
  std::vector<size_t> zeros_;
};

}  // namespace quorva::detail
