// LightSubAllocator: the chunked allocator of the memory stream's blocks.
#pragma once

#include <cstdint>

#include "streams/allocator.h"

namespace MemoryStreamSuballocator {

// Hands out pieces of large chunks, newest chunk first, with no per-piece header and no free list:
// free does nothing, everything is returned when the allocator is destroyed.
class LightSubAllocator : public IAllocator {
 public:
  static constexpr int64_t kStreamChunkSize = 8032;  // 15 blocks of 512, 352 bytes left over

  explicit LightSubAllocator(IAllocator* parent = nullptr, int64_t chunkSize = kStreamChunkSize) noexcept
      : parent_(parent), chunkSize_(chunkSize) {}
  LightSubAllocator(const LightSubAllocator&) = delete;
  LightSubAllocator& operator=(const LightSubAllocator&) = delete;
  ~LightSubAllocator() override;

  // Exactly `size` bytes, neither aligned nor cleared. Null when the parent refuses a chunk (or for a
  // negative size); std::bad_alloc when the heap does.
  void* allocate(int64_t size) override;
  void free(void*) noexcept override {}

  int64_t chunkSize() const noexcept { return chunkSize_; }
  int64_t chunkCount() const noexcept;

 private:
  struct Chunk {  // the data area follows the header directly
    Chunk* next;
    int64_t capacity;
    int64_t used;
  };
  static_assert(sizeof(Chunk) == 24 && alignof(Chunk) == 8, "keeps 512-byte pieces 8-byte aligned");

  Chunk* newChunk(int64_t dataBytes);

  IAllocator* parent_;
  Chunk* head_ = nullptr;
  int64_t chunkSize_;
};

}  // namespace MemoryStreamSuballocator
