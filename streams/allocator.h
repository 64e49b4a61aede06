// The allocator framework behind every growable buffer: the IAllocator interface, the allocator clients,
// DVector, the paged CFastArray8, and the chunked block store of the memory stream.
//
// Every client may be given a parent IAllocator. A null parent means the process heap; the module itself
// always passes null, tests pass parents that count or refuse.
#pragma once

#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>

#include "foundation/errors.h"

// THE capacity growth rule shared by every growable buffer (defined with DString).
// With a current capacity of 0 the wanted size is used as it is; otherwise the wanted size is raised to
// at least twice the current capacity and then to the coarse steps 1024, 2048 and 4096:
// (512, 1024) -> 1024, [1024, 2048) -> 2048, [2048, 4096) -> 4096; sizes up to 512 and from 4096 stay.
int64_t growCapacity(int64_t wanted, int64_t current);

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
  virtual void free(T* storage) noexcept { giveBackBytes(parent_, storage); }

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

// The block store of one memory stream: blocks from a LightSubAllocator, found through a paged table.
// Block k of the store is entry k of the table.
template <int BlockSize>
class BlocksForMemoryStream {
 public:
  using BlockTable = CFastArray8<char*, 256>;

  // Chunks, pages and the page table all come from `parent` (null: heap). Throws std::bad_alloc.
  explicit BlocksForMemoryStream(IAllocator* parent = nullptr)
      : blocks_(parent, LightSubAllocator::kStreamChunkSize), table_(parent) {}

  // A new block, or null when the sub-allocator yields none.
  char* addBlock() {
    if (count_ == std::numeric_limits<int32_t>::max()) return nullptr;
    char* block = static_cast<char*>(blocks_.allocate(BlockSize));
    if (!block) return nullptr;
    table_.set(count_, block);
    ++count_;
    return block;
  }
  char* block(int32_t k) const noexcept { return k < count_ ? table_.get(k) : nullptr; }
  int32_t blockCount() const noexcept { return count_; }
  const LightSubAllocator& subAllocator() const noexcept { return blocks_; }
  const BlockTable& table() const noexcept { return table_; }

 private:
  LightSubAllocator blocks_;  // first member: the store can be used as that allocator
  BlockTable table_;
  int32_t count_ = 0;
};

// The memory stream's block holder: the object client, the store (null until the first block beyond the
// stream's inline one) and whether the holder owns it. The store goes back in one piece on destruction.
template <int BlockSize>
class BlockHolder {
 public:
  using Store = BlocksForMemoryStream<BlockSize>;

  explicit BlockHolder(IAllocator* parent = nullptr) noexcept : client_(parent) {}
  BlockHolder(const BlockHolder&) = delete;
  BlockHolder& operator=(const BlockHolder&) = delete;
  ~BlockHolder() { releaseStore(); }

  // Adds one block, creating the store first. False when the block cannot be had; throws std::bad_alloc
  // when the heap cannot build the store, allocator_bad_alloc when the parent cannot supply it.
  bool addBlock() {
    if (!store_) {
      store_ = createStore();
      ownsStore_ = true;
    }
    return store_->addBlock() != nullptr;
  }
  const Store* store() const noexcept { return store_; }
  // Returns the store with every block, chunk, page and the page table.
  void releaseStore() noexcept {
    if (ownsStore_) client_.destroy(store_);
    store_ = nullptr;
    ownsStore_ = false;
  }

 private:
  Store* createStore() {
    if (!client_.parent())
      return AllocatorClientRecursive<Store>::constructIn(heap::allocate(sizeof(Store)), nullptr);
    Store* store = client_.create();
    if (!store) throw allocator_bad_alloc(sizeof(Store));
    return store;
  }

  AllocatorClientRecursive<Store> client_;
  Store* store_ = nullptr;
  bool ownsStore_ = false;
};

}  // namespace MemoryStreamSuballocator
