// DVector: a growable array of trivially copyable elements.
#pragma once

#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

#include "base/errors.h"
#include "base/growth.h"
#include "streams/vector_storage.h"

// Growable array of pointers (or other trivially copyable elements). Storage is always owned.
template <class T>
class DVector {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  // `label` names the vector in range errors (null in the module) and must outlive it.
  explicit DVector(IAllocator* parent = nullptr, const char* label = nullptr) noexcept
      : storage_(parent), label_(label) {}
  DVector(const DVector&) = delete;
  DVector& operator=(const DVector&) = delete;

  // Room for n elements, grown by the growth rule. Never throws for lack of memory: false instead
  // (a std::bad_alloc thrown by the parent is caught).
  bool reserve(int64_t n);
  // Makes index i exist and stores the value there. Entries created on the way get the fill value
  // (null unless setFillValue was called). Throws the allocation failure report when room cannot be
  // had and RangeException for a negative index.
  void setAt(int64_t i, T value);
  void append(T value) { setAt(count_, value); }
  void setFillValue(T value) noexcept {
    fillValue_ = value;
    fill_ = true;
  }

  T at(int64_t i) const noexcept { return storage_.buffer()[i]; }  // 0 <= i < count
  const T* data() const noexcept { return storage_.buffer(); }
  int64_t count() const noexcept { return count_; }
  int64_t capacity() const noexcept { return storage_.capacity(); }

 private:
  AllocatorClientForVector<T> storage_;
  int64_t count_ = 0;
  T fillValue_{};
  bool fill_ = false;
  const char* label_;
};

template <class T>
bool DVector<T>::reserve(int64_t n) {
  if (n <= capacity()) return true;
  const int64_t wanted = growCapacity(n, capacity());
  T* fresh = nullptr;
  try {
    fresh = storage_.obtain(wanted);
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (!fresh) return false;
  if (count_ > 0) std::memcpy(static_cast<void*>(fresh), storage_.buffer(), count_ * sizeof(T));
  storage_.adopt(fresh, wanted);
  return true;
}

template <class T>
void DVector<T>::setAt(int64_t i, T value) {
  if (i < 0) throwRangeException(label_, i + 1, count_);
  if (i >= capacity() && !reserve(i + 1)) reportAllocationFailure(i + 1, sizeof(T));
  if (i >= count_) {
    if (i + 1 > capacity()) throwRangeException(label_, i + 1, count_);
    const T filler = fill_ ? fillValue_ : T{};
    for (int64_t k = count_; k < i; ++k) storage_.buffer()[k] = filler;
    count_ = i + 1;
  }
  storage_.buffer()[i] = value;
}
