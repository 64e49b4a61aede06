#include "streams/memory_stream.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>
#include <new>

// Block arithmetic uses the constant kBlockSize (shifts and masks); blockSize_ holds the same value for
// the block view and never changes.
namespace {

constexpr int64_t kLargestTransfer = std::numeric_limits<int32_t>::max();  // what the 32-bit result carries

// Knowing a piece is at most one block, GCC expands memcpy inline as `rep movsq`, which measured well
// below the C library's vector copy; kept out of line so the library routine does the work.
__attribute__((noinline)) void copyPiece(void* to, const void* from, int64_t bytes) {
  std::memcpy(to, from, static_cast<size_t>(bytes));
}

}  // namespace

CMemoryStream::CMemoryStream(IAllocator* blockParent) noexcept
    : handleMagic_(kHandleMagic), blocks_(blockParent), inlineBlock_{} {
  // The host finds the magic at byte 8 of the object. The class is not standard-layout (it has a table
  // pointer), for which offsetof is only conditionally supported; GCC and Clang give the real offset.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
  static_assert(offsetof(CMemoryStream, handleMagic_) == kMagicOffset);
#pragma GCC diagnostic pop
  static_assert(sizeof(handleMagic_) == 4);
}

CMemoryStream::~CMemoryStream() { release(); }

void CMemoryStream::release() noexcept {
  blocks_.releaseStore();
  position_ = 0;
  length_ = 0;
  // Volatile: the store must survive the end of the object's lifetime (GCC drops plain stores there),
  // since clearing it is what makes a stale handle fail the host-facing check.
  static_cast<volatile uint32_t&>(handleMagic_) = 0;
}

int32_t CMemoryStream::getBlockCount() const noexcept {
  return 1 + (blocks_.store() ? blocks_.store()->blockCount() : 0);
}

int32_t CMemoryStream::getUsedBlockCount() const noexcept {
  return static_cast<int32_t>(std::min<int64_t>(getBlockCount(), (length_ - 1 + kBlockSize) / kBlockSize));
}

char* CMemoryStream::getBlock(int32_t i) noexcept {
  if (i == 0) return inlineBlock_;
  return i > 0 && i < getBlockCount() ? blocks_.store()->block(i - 1) : nullptr;
}

int32_t CMemoryStream::read(void* buffer, int64_t count) {
  count = std::min(count, kLargestTransfer);
  if (count > length_ - position_) count = length_ - position_;
  if (count < 0 || (count > 0 && !buffer)) return -1;
  char* out = static_cast<char*>(buffer);
  for (int64_t remaining = count; remaining > 0;) {
    const int64_t index = position_ / kBlockSize;
    const int64_t offset = position_ % kBlockSize;
    const int64_t piece = std::min(remaining, kBlockSize - offset);
    if (index >= getBlockCount()) return -1;  // only after a failed write: bytes read so far stay read
    copyPiece(out, getBlock(static_cast<int32_t>(index)) + offset, piece);
    position_ += piece;
    out += piece;
    remaining -= piece;
  }
  return static_cast<int32_t>(count);
}

int32_t CMemoryStream::write(const void* data, int64_t count) {
  if (!data || count < 0 || count > kLargestTransfer) return -1;
  // The length is raised before any block is obtained: a failed write leaves the range claimed, and
  // reads of its missing blocks answer -1.
  length_ = std::max(length_, position_ + count);
  const char* in = static_cast<const char*>(data);
  int64_t p = position_;
  for (int64_t remaining = count; remaining > 0;) {
    const int64_t index = p / kBlockSize;
    while (index >= getBlockCount()) {
      if (!blocks_.addBlock()) throw std::bad_alloc();
    }
    const int64_t offset = p % kBlockSize;
    const int64_t piece = std::min(remaining, kBlockSize - offset);
    char* block = getBlock(static_cast<int32_t>(index));
    if (!block) throw std::bad_alloc();
    copyPiece(block + offset, in, piece);
    p += piece;
    in += piece;
    remaining -= piece;
  }
  position_ = p;
  return static_cast<int32_t>(count);
}

int32_t CMemoryStream::seek(int64_t position) {
  if (position < 0 || position > length_) return -1;
  position_ = position;
  return 0;
}

int32_t CMemoryStream::setLength(int64_t length) {
  if (length < 0 || length > length_) return -1;
  length_ = length;
  position_ = std::min(position_, length_);
  return 0;
}
