/*
 * Appends hits first to a vector reserved once, then to aligned raw blocks that are freed without
 * running record destructors.
 */
#include "engine/hit_records.h"

#include <cstdlib>
#include <new>
#include <type_traits>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace quorva {

static_assert(std::is_trivially_copyable_v<HitRecord> &&
              std::is_trivially_destructible_v<HitRecord> && sizeof(HitRecord) == 72);

void HitRecords::FreeBlock::operator()(HitRecord* block) const {
  std::free(block);
}

void HitRecords::push_back(const HitRecord& hit) {
  if (size_ < kFirstBlock) {
    if (first_.empty()) first_.reserve(kFirstBlock);
    first_.push_back(hit);
    ++size_;
    return;
  }
  // Zero means a new block is due: at 29127 records a block, that happens at sizes 4096 and 33223.
  const size_t at = (size_ - kFirstBlock) % kPerBlock;
  if (at == 0) {
    void* block = std::aligned_alloc(kBlockBytes, kBlockBytes);
    if (!block) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    madvise(block, kBlockBytes, MADV_HUGEPAGE);  // a hint; nothing depends on it
#endif
    blocks_.emplace_back(static_cast<HitRecord*>(block));
  }
  // Constructed in place, since the block is raw memory.
  new (blocks_.back().get() + at) HitRecord(hit);
  ++size_;
}

}  // namespace quorva
