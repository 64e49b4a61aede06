// AllocatorClientForVector: the storage holder of a growable buffer.
#pragma once

#include <cstdint>

#include "base/errors.h"
#include "base/growth.h"
#include "streams/allocator.h"

// Storage holder for a buffer of `T`: the parent allocator, the buffer, its capacity in elements and
// whether the holder owns it. Unowned storage (an inline array) is never given back.
// A new holder is empty; DString asks it for its first 128 bytes.
template <class T>
class AllocatorClientForVector {
 public:
  explicit AllocatorClientForVector(IAllocator* parent = nullptr) noexcept : parent_(parent) {}
  // Starts with a fresh buffer of `initialCount` elements (throws like allocate).
  AllocatorClientForVector(IAllocator* parent, int64_t initialCount) : parent_(parent) {
    allocate(initialCount, false);
  }
  AllocatorClientForVector(const AllocatorClientForVector&) = delete;
  AllocatorClientForVector& operator=(const AllocatorClientForVector&) = delete;
  virtual ~AllocatorClientForVector() { release(); }

  // Gives one buffer back: to the parent when one is set, else to the heap.
  void free(T* storage) noexcept { giveBackBytes(parent_, storage); }

  // A fresh buffer of `count` elements, not adopted; null on failure. A throwing parent's exception
  // propagates.
  T* obtain(int64_t count) const { return static_cast<T*>(obtainBytes(parent_, bytesForElements<T>(count))); }

  // Replaces the buffer by a fresh one of at least n elements unless n is below the capacity; the old
  // contents are lost. With `grow` and a capacity of at least 1, n goes through the growth rule.
  // Failure: the holder is left empty and allocator_bad_alloc carrying n is thrown.
  void allocate(int64_t n, bool grow) {
    if (n < capacity_) return;
    if (grow && capacity_ >= 1) n = growCapacity(n, capacity_);
    release();
    T* fresh = obtain(n);
    if (!fresh) throw allocator_bad_alloc(static_cast<uint64_t>(n));
    adopt(fresh, n);
  }

  // Takes `storage` (owned from now on), giving the old buffer back when owned.
  void adopt(T* storage, int64_t capacity) noexcept { replace(storage, capacity, true); }
  // Uses storage the holder must never give back (an inline array).
  void useUnowned(T* storage, int64_t capacity) noexcept { replace(storage, capacity, false); }
  // Gives the buffer back when owned and leaves the holder empty.
  void release() noexcept { replace(nullptr, 0, false); }

  IAllocator* parent() const noexcept { return parent_; }
  int64_t capacity() const noexcept { return capacity_; }
  T* buffer() const noexcept { return buffer_; }
  bool owned() const noexcept { return owned_; }

 private:
  void replace(T* storage, int64_t capacity, bool owned) noexcept {
    if (owned_ && buffer_ != storage) free(buffer_);
    buffer_ = storage;
    capacity_ = capacity;
    owned_ = owned;
  }

  IAllocator* parent_;
  int64_t capacity_ = 0;
  T* buffer_ = nullptr;
  bool owned_ = false;
};
