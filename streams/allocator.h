// The allocator interface behind every growable buffer, the process heap, and the two calls through which
// every client obtains and returns memory.
//
// Every client may be given a parent IAllocator. A null parent means the process heap; the module itself
// always passes null, tests pass parents that count or refuse.
#pragma once

#include <cstdint>
#include <limits>

// Source of memory for a client. allocate returns at least `size` bytes or null (a parent may also throw).
class IAllocator {
 public:
  virtual ~IAllocator() = default;
  virtual void* allocate(int64_t size) = 0;
  virtual void free(void* memory) = 0;
  // Housekeeping hooks; the default bodies do nothing and the module never calls them.
  virtual void trim() {}
  virtual void reportUsage() const {}
};

// The process heap. tryAllocate returns null on failure or a negative size; allocate throws std::bad_alloc.
namespace heap {
void* tryAllocate(int64_t bytes) noexcept;
void* allocate(int64_t bytes);
void release(void* memory) noexcept;
}  // namespace heap

// Bytes from the parent, or from the heap without throwing when there is no parent. Null on failure;
// an exception thrown by the parent propagates.
void* obtainBytes(IAllocator* parent, int64_t bytes);
// Returns memory obtained by obtainBytes with the same parent. Null is ignored.
void giveBackBytes(IAllocator* parent, void* memory) noexcept;

// Bytes for `count` elements of `T`, or -1 when the count is negative or the product overflows.
template <class T>
constexpr int64_t bytesForElements(int64_t count) {
  constexpr int64_t kSize = static_cast<int64_t>(sizeof(T));
  return (count < 0 || count > std::numeric_limits<int64_t>::max() / kSize) ? -1 : count * kSize;
}
