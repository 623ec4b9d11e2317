#pragma once
// The hits of a search kept as compact records (counts, mass, RDB, ion
// type): what a search session keeps of its results, whatever their texts.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/slots.h"

namespace quorva {

// One hit as a session keeps it: 72 bytes whatever its texts.
struct HitRecord {
  std::array<int32_t, kSlotCount> counts{};
  double mass = 0.0;  // the calculated mass of the ion, u; its m/z with ion types
  float rdb = 0.0f;
  int32_t ion = -1;  // the index of its ion type, -1 for the plain search
};

// The hits a session keeps, in the order found. Growing never copies the
// hits kept so far: past the first few thousand they go into blocks of 2 MiB,
// laid out so that the system can back each with one large page (a list of
// millions of hits costs a few dozen page faults, not tens of thousands).
class HitRecords {
 public:
  HitRecords() = default;
  HitRecords(HitRecords&&) noexcept = default;
  HitRecords& operator=(HitRecords&&) noexcept = default;

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const HitRecord& operator[](size_t i) const {
    if (i < kFirstBlock) return first_[i];
    i -= kFirstBlock;
    return blocks_[i / kPerBlock].get()[i % kPerBlock];
  }
  void push_back(const HitRecord& hit);

 private:
  static constexpr size_t kFirstBlock = 4096;
  static constexpr size_t kBlockBytes = size_t{2} << 20;
  static constexpr size_t kPerBlock = kBlockBytes / sizeof(HitRecord);
  struct FreeBlock {
    void operator()(HitRecord* block) const;
  };

  std::vector<HitRecord> first_;
  std::vector<std::unique_ptr<HitRecord, FreeBlock>> blocks_;
  size_t size_ = 0;
};

}  // namespace quorva
