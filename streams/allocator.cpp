#include "streams/allocator.h"

#include <cstdlib>

#include "platform/fault_injection.h"

namespace heap {

void* tryAllocate(int64_t bytes) noexcept {
  if (bytes < 0 || fault::failNow(fault::Kind::Allocation)) return nullptr;
  // malloc(0) may answer null; a zero-byte request still gets its own address.
  return std::malloc(bytes > 0 ? static_cast<size_t>(bytes) : 1);
}

void* allocate(int64_t bytes) {
  void* memory = tryAllocate(bytes);
  if (!memory) throw std::bad_alloc();
  return memory;
}

void release(void* memory) noexcept { std::free(memory); }

}  // namespace heap

void* obtainBytes(IAllocator* parent, int64_t bytes) {
  if (bytes < 0) return nullptr;
  return parent ? parent->allocate(bytes) : heap::tryAllocate(bytes);
}

void giveBackBytes(IAllocator* parent, void* memory) noexcept {
  if (!memory) return;
  if (parent)
    parent->free(memory);
  else
    heap::release(memory);
}

namespace MemoryStreamSuballocator {

LightSubAllocator::~LightSubAllocator() {
  // Oldest first: the heap then merges the chunks into one free range as they come back, instead of
  // trimming its top (a system call) every few chunks when the newest, topmost one goes first.
  Chunk* oldestFirst = nullptr;
  while (head_) {
    Chunk* next = head_->next;
    head_->next = oldestFirst;
    oldestFirst = head_;
    head_ = next;
  }
  while (oldestFirst) {
    Chunk* next = oldestFirst->next;
    giveBackBytes(parent_, oldestFirst);
    oldestFirst = next;
  }
  parent_ = nullptr;
}

void* LightSubAllocator::allocate(int64_t size) {
  if (size < 0) return nullptr;
  // A request that does not fit the head chunk opens a new one; what was left in the old head is never
  // used again, which keeps the allocator free of any search.
  if (!head_ || head_->capacity - head_->used < size) {
    Chunk* chunk = newChunk(size > chunkSize_ ? size : chunkSize_);
    if (!chunk) return nullptr;
    chunk->next = head_;
    head_ = chunk;
  }
  char* piece = reinterpret_cast<char*>(head_ + 1) + head_->used;
  head_->used += size;
  return piece;
}

LightSubAllocator::Chunk* LightSubAllocator::newChunk(int64_t dataBytes) {
  constexpr int64_t kHeader = sizeof(Chunk);
  const bool overflows = dataBytes > std::numeric_limits<int64_t>::max() - kHeader;
  void* memory = overflows ? nullptr : obtainBytes(parent_, kHeader + dataBytes);
  if (!memory) {
    if (!parent_) throw std::bad_alloc();
    return nullptr;
  }
  return new (memory) Chunk{nullptr, dataBytes, 0};
}

int64_t LightSubAllocator::chunkCount() const noexcept {
  int64_t n = 0;
  for (const Chunk* c = head_; c; c = c->next) ++n;
  return n;
}

}  // namespace MemoryStreamSuballocator
