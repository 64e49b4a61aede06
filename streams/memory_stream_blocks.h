// The block store of a memory stream and its holder.
#pragma once

#include <cstdint>
#include <limits>

#include "base/errors.h"
#include "streams/allocator.h"
#include "streams/fast_array.h"
#include "streams/light_sub_allocator.h"
#include "streams/object_client.h"

namespace MemoryStreamSuballocator {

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
