/*
 * Heap requests, throwing or not, all end in tryAllocate, so its size check and injected failures
 * cover both; requests with a parent go to that parent instead.
 */
#include "streams/allocator.h"

#include <cstdlib>
#include <new>

#include "platform/fault_injection.h"

namespace heap {

void* tryAllocate(int64_t bytes) noexcept {
  // The sign is tested before the cast to size_t, which would turn -1 into an enormous request.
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
  // Stops the -1 that bytesForElements gives on overflow from reaching a parent.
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
