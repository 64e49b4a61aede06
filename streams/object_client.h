// Object clients: create and destroy one object whose memory comes from a parent allocator.
#pragma once

#include <new>

#include "base/errors.h"
#include "streams/allocator.h"

// Object client: creates and destroys one object of type T whose memory comes from the parent (null: heap).
// This base cannot create: create always throws allocator_bad_alloc with size 0.
template <class T>
class AllocatorClientBase {
 public:
  explicit AllocatorClientBase(IAllocator* parent = nullptr) noexcept : parent_(parent) {}
  virtual ~AllocatorClientBase() = default;
  virtual T* create() { throw allocator_bad_alloc(0); }
  // Destroys the object and everything in it, then returns its memory. Null is ignored.
  virtual void destroy(T* object) noexcept {
    if (!object) return;
    object->~T();
    giveBackBytes(parent_, object);
  }
  IAllocator* parent() const noexcept { return parent_; }

 protected:
  IAllocator* parent_;
};

// Object client whose object, and everything the object allocates, come from the one parent (or all from
// the heap): T is constructed with the parent. create returns null when no memory can be had.
template <class T>
class AllocatorClientRecursive : public AllocatorClientBase<T> {
 public:
  using AllocatorClientBase<T>::AllocatorClientBase;
  T* create() override {
    void* memory = obtainBytes(this->parent_, sizeof(T));
    return memory ? constructIn(memory, this->parent_) : nullptr;
  }
  // Builds T(parent) in memory obtained from `parent`; gives the memory back if the constructor throws.
  static T* constructIn(void* memory, IAllocator* parent) {
    try {
      return new (memory) T(parent);
    } catch (...) {
      giveBackBytes(parent, memory);
      throw;
    }
  }
};
