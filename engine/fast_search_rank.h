#pragma once
// A static sequence of integers that answers "how many of the first x values
// are below r" with one bit-vector step per bit of the values (a wavelet
// matrix). The fast composition search uses it to count, for a combination
// found inside the window, how many earlier combinations of the same outer
// prefix the literal enumeration computes.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace quorva::detail {

// The baseline x86-64 target has no population-count instruction, and the
// query loop is mostly bit counts: it is compiled twice, and the processor's
// own instruction is used where it exists.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define QUORVA_WITH_POPCNT __attribute__((target_clones("popcnt", "default")))
#else
#define QUORVA_WITH_POPCNT
#endif

inline uint32_t CountBits(uint64_t x) { return static_cast<uint32_t>(std::popcount(x)); }

// Bits in cache-line blocks of six words, with the count of set bits before
// the block and, in 9-bit fields, the counts within the block before each
// word: a rank costs one memory access and one bit count.
class RankedBits {
 public:
  explicit RankedBits(size_t n = 0) : blocks_(n / kBitsPerBlock + 1) {}

  void Put(size_t i, uint64_t bit) {
    blocks_[i / kBitsPerBlock].bits[i % kBitsPerBlock / 64] |= bit << (i % 64);
  }

  // Call once after the last Put.
  void Finish() {
    uint64_t sum = 0;
    for (Block& b : blocks_) {
      b.before = sum;
      uint64_t within = 0;
      for (size_t w = 0; w < kWords; ++w) {
        if (w > 0) b.within |= within << (9 * (w - 1));
        within += CountBits(b.bits[w]);
      }
      sum += within;
    }
  }

  // Number of set bits among the first i.
  size_t Rank1(size_t i) const {
    const Block& b = blocks_[i / kBitsPerBlock];
    const size_t word = i % kBitsPerBlock / 64;
    // Shifted up by one field, the first word's count reads as 0.
    const uint64_t within = ((b.within << 9) >> (9 * word)) & 0x1ff;
    return static_cast<size_t>(b.before + within +
                               CountBits(b.bits[word] & ((uint64_t{1} << (i % 64)) - 1)));
  }

 private:
  static constexpr size_t kWords = 6;
  static constexpr size_t kBitsPerBlock = 64 * kWords;
  struct alignas(64) Block {
    uint64_t before = 0;
    uint64_t within = 0;
    uint64_t bits[kWords] = {};
  };
  std::vector<Block> blocks_;
};

// For a permutation p of 0..n-1: how many i < x have p[i] < r. The wavelet
// matrix holds p[i] >> kFineBits only, which saves that many levels; the
// values that share r's upper bits are checked one by one through the
// inverse permutation, a short run of adjacent entries.
class PrefixRankCounter {
 public:
  static constexpr int kFineBits = 6;

  PrefixRankCounter() = default;

  explicit PrefixRankCounter(std::vector<uint32_t> values) : size_(values.size()) {
    positionOf_.resize(size_);
    uint32_t maxValue = 0;
    for (size_t i = 0; i < size_; ++i) {
      positionOf_[values[i]] = static_cast<uint32_t>(i);
      values[i] >>= kFineBits;
      maxValue = std::max(maxValue, values[i]);
    }
    levels_ = std::max(1, static_cast<int>(std::bit_width(maxValue)));
    bits_.reserve(static_cast<size_t>(levels_));
    zeros_.reserve(static_cast<size_t>(levels_));
    std::vector<uint32_t> ones(values.size());
    for (int level = 0; level < levels_; ++level) {
      const int shift = levels_ - 1 - level;
      RankedBits bits(size_);
      // Stable partition, values with a 0 at this bit first, in one pass and
      // without branches (the bits are as good as random).
      size_t zeroCount = 0, oneCount = 0;
      for (size_t i = 0; i < size_; ++i) {
        const uint32_t v = values[i];
        const uint32_t bit = (v >> shift) & 1u;
        bits.Put(i, bit);
        ones[oneCount] = v;
        values[zeroCount] = v;  // zeroCount <= i: never ahead of the reading
        oneCount += bit;
        zeroCount += 1 - bit;
      }
      std::copy(ones.begin(), ones.begin() + static_cast<ptrdiff_t>(oneCount),
                values.begin() + static_cast<ptrdiff_t>(zeroCount));
      bits.Finish();
      bits_.push_back(std::move(bits));
      zeros_.push_back(zeroCount);
    }
  }

  // Number of i < x with p[i] < r, for x <= n and r <= n.
  size_t CountLess(size_t x, size_t r) const {
    size_t result;
    CountLess(&x, &r, 1, &result);
    return result;
  }

  // The same for m independent queries at once. Walking many of them level
  // by level lets their memory accesses overlap, and keeps one level's bits
  // in cache while all the queries pass through it.
  QUORVA_WITH_POPCNT
  void CountLess(const size_t* x, const size_t* r, size_t m, size_t* out) const {
    constexpr size_t kBatch = 1024;
    for (size_t start = 0; start < m; start += kBatch) {
      const size_t end = std::min(m, start + kBatch);
      size_t lo[kBatch], hi[kBatch];
      for (size_t q = start; q < end; ++q) {
        lo[q - start] = 0;
        hi[q - start] = x[q];
        out[q] = 0;
        if (r[q] >> (kFineBits + levels_)) {  // above every upper part
          out[q] = x[q];
          hi[q - start] = 0;
        }
      }
      for (int level = 0; level < levels_; ++level) {
        const RankedBits& bits = bits_[static_cast<size_t>(level)];
        const size_t zeros = zeros_[static_cast<size_t>(level)];
        const int shift = levels_ - 1 + kFineBits - level;
        for (size_t q = start; q < end; ++q) {
          // Without branches: the bits of r are as good as random.
          const size_t l = lo[q - start], h = hi[q - start];
          const size_t l1 = bits.Rank1(l), h1 = bits.Rank1(h);
          const size_t one = (r[q] >> shift) & 1u;
          const size_t mask = 0 - one;
          out[q] += ((h - h1) - (l - l1)) & mask;  // a 0 here where r has a 1: below r
          lo[q - start] = ((zeros + l1) & mask) | ((l - l1) & ~mask);
          hi[q - start] = ((zeros + h1) & mask) | ((h - h1) & ~mask);
        }
      }
      // The values sharing r's upper bits.
      for (size_t q = start; q < end; ++q) {
        const size_t fine = r[q] & ((size_t{1} << kFineBits) - 1);
        const uint32_t* p = positionOf_.data() + (r[q] - fine);
        for (size_t i = 0; i < fine; ++i) out[q] += p[i] < x[q] ? 1 : 0;
      }
    }
  }

 private:
  size_t size_ = 0;
  int levels_ = 1;
  std::vector<RankedBits> bits_;
  std::vector<size_t> zeros_;
  std::vector<uint32_t> positionOf_;  // the inverse permutation
};

}  // namespace quorva::detail
