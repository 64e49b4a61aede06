// CMemoryStream: a growable in-memory stream of 512-byte blocks. Block 0 lies inside the object, later
// blocks come from a chunked block store; blocks never move, so growth never copies stored data.
#pragma once

#include <cstddef>
#include <cstdint>

#include "include/qvx_parser.h"
#include "streams/memory_stream_blocks.h"
#include "streams/stream.h"

class CMemoryStream final : public DStreamBase {
 public:
  // The host's stream head: the magic that marks a live stream and where the host reads it.
  static constexpr uint32_t kHandleMagic = QVX_STREAM_MAGIC;
  static constexpr int kMagicOffset = offsetof(QvxMemoryStream, magic);
  static constexpr int64_t kBlockSize = 512;

  // Takes no memory beyond the object and cannot fail. `blockParent` supplies the block store (null:
  // heap); the module always passes null, tests pass allocators that count or refuse.
  explicit CMemoryStream(IAllocator* blockParent = nullptr) noexcept;
  CMemoryStream(const CMemoryStream&) = delete;
  CMemoryStream& operator=(const CMemoryStream&) = delete;
  ~CMemoryStream();

  // Returns every block at once and clears position, length and the handle magic.
  void release() noexcept override;
  int64_t getLength() override { return length_; }
  int64_t getPosition() override { return position_; }
  // Up to `count` bytes from the position (a read past the end is cut at the length, at most 2^31 - 1
  // bytes a call). -1 for a negative count, a position beyond the length or a range without a block.
  int32_t read(void* buffer, int64_t count) override;
  // Copies `count` bytes in at the position, adding blocks as needed; returns count. -1 for a null
  // pointer, a negative count or a count of 2^31 or more, with nothing changed. When no block can be
  // had it throws (std::bad_alloc, or allocator_bad_alloc when the parent cannot supply the store),
  // leaving the length already raised, the position unchanged and the bytes copied so far in place.
  int32_t write(const void* data, int64_t count) override;
  int32_t seek(int64_t position) override;     // 0 <= position <= length, else -1
  int32_t setLength(int64_t length) override;  // shortens only (keeping blocks), else -1
  bool canWrite() override { return true; }
  bool canRead() override { return true; }
  bool canSeek() override { return true; }

  // 0x115056 while alive, 0 after release or destruction.
  uint32_t handleMagic() const noexcept { return handleMagic_; }

  // Block view, for copying a finished stream without an intermediate buffer: block i holds
  // min(getBlockSize(), length - i * getBlockSize()) bytes for i < getUsedBlockCount().
  int32_t getBlockCount() const noexcept;      // 1 + blocks in the store
  int32_t getUsedBlockCount() const noexcept;  // blocks holding data; 0 when empty
  char* getBlock(int32_t i) noexcept;          // null outside 0 .. getBlockCount() - 1
  int64_t getBlockSize() const noexcept { return blockSize_; }

  bool hasBlockStore() const noexcept { return blocks_.store() != nullptr; }

 private:
  using Holder = MemoryStreamSuballocator::BlockHolder<kBlockSize>;

  uint32_t handleMagic_;  // first data member: byte 8, right after the table pointer
  Holder blocks_;
  char inlineBlock_[kBlockSize];
  int64_t position_ = 0;
  int64_t blockSize_ = kBlockSize;
  int64_t length_ = 0;
};
