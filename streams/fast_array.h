// CFastArray8: a paged array whose lookups cost two index steps.
#pragma once

#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

#include "base/errors.h"
#include "streams/allocator.h"
#include "streams/dvector.h"

// Paged array: entry i lives on page i / PageEntries at slot i % PageEntries, so a lookup costs two
// index steps however large the array is. Pages are zero-filled when obtained and never released before
// the array is destroyed; they and the page table come from the page allocator (null: heap).
template <class T, int PageEntries>
class CFastArray8 {
  static_assert(std::is_trivially_copyable_v<T> && PageEntries > 0);

 public:
  static constexpr int64_t kPageBytes = PageEntries * static_cast<int64_t>(sizeof(T));
  static constexpr int64_t kInitialPageRoom = 32;

  // Starts with one page and room for 32 in the page table. Throws std::bad_alloc on failure.
  explicit CFastArray8(IAllocator* pageAllocator = nullptr);
  CFastArray8(const CFastArray8&) = delete;
  CFastArray8& operator=(const CFastArray8&) = delete;
  ~CFastArray8();

  // The entry at i, or the default element (null) where no page exists.
  T get(int64_t i) const noexcept {
    if (i < 0) return defaultElement_;
    const int64_t page = i / PageEntries;
    return page < snapshotCount_ ? snapshotPages_[page][i % PageEntries] : defaultElement_;
  }
  // Stores the value at i, adding pages as needed (std::bad_alloc when they cannot be had).
  void set(int64_t i, T value);
  // Adds n zero-filled pages; std::bad_alloc when a page or table room cannot be had.
  void addPages(int64_t n);

  int64_t pageCount() const noexcept { return snapshotCount_; }
  int64_t pageRoom() const noexcept { return pages_.capacity(); }

 private:
  void refreshSnapshot() noexcept {
    snapshotPages_ = pages_.data();
    snapshotCount_ = pages_.count();
  }
  void appendPage();

  DVector<T*> pages_;
  T* const* snapshotPages_ = nullptr;  // what every lookup reads
  int64_t snapshotCount_ = 0;
  T defaultElement_{};
  IAllocator* pageAllocator_;
};

template <class T, int PageEntries>
CFastArray8<T, PageEntries>::CFastArray8(IAllocator* pageAllocator)
    : pages_(pageAllocator), pageAllocator_(pageAllocator) {
  if (!pages_.reserve(kInitialPageRoom)) reportAllocationFailure(kInitialPageRoom);
  addPages(1);
}

template <class T, int PageEntries>
CFastArray8<T, PageEntries>::~CFastArray8() {
  for (int64_t p = 0; p < pages_.count(); ++p) giveBackBytes(pageAllocator_, pages_.at(p));
  snapshotPages_ = nullptr;
  snapshotCount_ = 0;
}

template <class T, int PageEntries>
void CFastArray8<T, PageEntries>::set(int64_t i, T value) {
  if (i < 0) throwRangeException(nullptr, i, snapshotCount_ * PageEntries);
  const int64_t page = i / PageEntries;
  while (page >= snapshotCount_) addPages(page - snapshotCount_ + 1);
  snapshotPages_[page][i % PageEntries] = value;
}

template <class T, int PageEntries>
void CFastArray8<T, PageEntries>::addPages(int64_t n) {
  if (n <= 0) return;
  struct Refresh {
    CFastArray8* array;
    ~Refresh() { array->refreshSnapshot(); }
  } refreshOnExit{this};
  const int64_t room = pages_.count() + 1 + n;
  if (!pages_.reserve(room)) reportAllocationFailure(room);
  for (int64_t k = 0; k < n; ++k) appendPage();
}

template <class T, int PageEntries>
void CFastArray8<T, PageEntries>::appendPage() {
  T* page = static_cast<T*>(obtainBytes(pageAllocator_, kPageBytes));
  if (!page) throw std::bad_alloc();
  std::memset(static_cast<void*>(page), 0, kPageBytes);
  try {
    pages_.append(page);
  } catch (...) {
    giveBackBytes(pageAllocator_, page);
    throw;
  }
}
