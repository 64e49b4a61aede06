/*
 * Compares CMemoryStream with plain strings through writes, reads, seeks and shortening, and
 * checks its state when memory runs out. The first 512 bytes live in a block inside the object,
 * and later blocks come from a store that draws on a parent allocator. CountingParent plays that
 * parent and can count, refuse or throw. Failed calls may still have moved the length or the
 * position, so the tests check both after errors too.
 */
#include "streams/memory_stream.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <new>
#include <random>
#include <string>

#include "tests/support/counting_allocator.h"

using testsupport::CountingParent;

namespace {

// Sizes of two kinds of request that reach the parent, 8056 and 2048 bytes; the tests use them to
// count or refuse one kind alone.
constexpr int64_t kChunkBytes = 24 + 8032;
constexpr int64_t kPageBytes = 2048;

// The bytes repeat every 251 positions. 512 is not a multiple of that, so data placed one block
// off does not match by chance.
std::string pattern(int64_t n, int seed = 0) {
  std::string bytes(n, '\0');
  for (int64_t i = 0; i < n; ++i) bytes[i] = static_cast<char>((i * 7 + seed) % 251);
  return bytes;
}

// Everything below the length, gathered through the block view as the list copier does.
std::string viaBlocks(CMemoryStream& s) {
  std::string out;
  for (int32_t i = 0; i < s.getUsedBlockCount(); ++i) {
    // The last block is usually only partly used: 1300 bytes give pieces of 512, 512 and 276.
    const int64_t bytes = std::min(s.getBlockSize(), s.getLength() - i * s.getBlockSize());
    if (bytes > 0) out.append(s.getBlock(i), bytes);
  }
  return out;
}

std::string readAll(CMemoryStream& s) {
  std::string out(s.getLength(), '\0');
  EXPECT_EQ(s.seek(0), 0);
  EXPECT_EQ(s.read(out.data(), s.getLength()), s.getLength());
  return out;
}

TEST(MemoryStreamTest, NewStream) {
  CMemoryStream s;
  EXPECT_EQ(s.handleMagic(), 0x115056u);
  EXPECT_EQ(s.getLength(), 0);
  EXPECT_EQ(s.getPosition(), 0);
  // The inline block exists before any write, while the used count follows the length and starts
  // at 0.
  EXPECT_EQ(s.getBlockCount(), 1);
  EXPECT_EQ(s.getUsedBlockCount(), 0);
  EXPECT_EQ(s.getBlockSize(), 512);
  ASSERT_NE(s.getBlock(0), nullptr);
  for (int i = 0; i < 512; ++i) ASSERT_EQ(s.getBlock(0)[i], 0) << "inline block zero-filled";
  EXPECT_EQ(s.getBlock(1), nullptr);
  EXPECT_EQ(s.getBlock(-1), nullptr);
  char buffer[16];
  EXPECT_EQ(s.read(buffer, 16), 0);
  EXPECT_TRUE(s.canRead() && s.canWrite() && s.canSeek());
}

TEST(MemoryStreamTest, WriteArgumentsRefusedWithNothingChanged) {
  CMemoryStream s;
  const char data[] = "abc";
  // Writing zero bytes succeeds with a real pointer, but a null pointer is refused even for zero
  // bytes.
  EXPECT_EQ(s.write(data, 0), 0);
  EXPECT_EQ(s.write(nullptr, 0), -1);
  EXPECT_EQ(s.write(nullptr, 3), -1);
  EXPECT_EQ(s.write(data, -1), -1);
  EXPECT_EQ(s.write(data, int64_t{1} << 31), -1);  // the 32-bit result cannot carry it
  EXPECT_EQ(s.getLength(), 0);
  EXPECT_EQ(s.getPosition(), 0);
  EXPECT_FALSE(s.hasBlockStore());
}

TEST(MemoryStreamTest, InlineBlockThenStoreBlocks) {
  CMemoryStream s;
  const std::string first = pattern(512);
  ASSERT_EQ(s.write(first.data(), 512), 512);
  EXPECT_FALSE(s.hasBlockStore());
  EXPECT_EQ(s.getBlockCount(), 1);
  EXPECT_EQ(s.getUsedBlockCount(), 1);
  // Byte 513 is the first that does not fit inline, so this write creates the store.
  ASSERT_EQ(s.write("x", 1), 1);
  EXPECT_TRUE(s.hasBlockStore());
  EXPECT_EQ(s.getBlockCount(), 2);
  EXPECT_EQ(s.getUsedBlockCount(), 2);
  EXPECT_EQ(readAll(s), first + "x");
}

TEST(MemoryStreamTest, OneWriteOf1300BytesFillsThreeBlocks) {
  CMemoryStream s;
  const std::string data = pattern(1300);
  ASSERT_EQ(s.write(data.data(), 1300), 1300);
  EXPECT_EQ(s.getPosition(), 1300);
  EXPECT_EQ(s.getBlockCount(), 3);
  EXPECT_EQ(s.getUsedBlockCount(), 3);
  EXPECT_EQ(std::string(s.getBlock(0), 512), data.substr(0, 512));
  EXPECT_EQ(std::string(s.getBlock(1), 512), data.substr(512, 512));
  EXPECT_EQ(std::string(s.getBlock(2), 276), data.substr(1024, 276));
  EXPECT_EQ(s.getBlock(3), nullptr);
  EXPECT_EQ(viaBlocks(s), data);
  EXPECT_EQ(readAll(s), data);
}

TEST(MemoryStreamTest, SeekAndReadBounds) {
  CMemoryStream s;
  const std::string data = pattern(700);
  s.write(data.data(), 700);
  char buffer[800];
  // The length itself is a valid position, where a read returns 0. Positions beyond it or below 0
  // are refused and leave the current one alone.
  EXPECT_EQ(s.seek(700), 0);
  EXPECT_EQ(s.read(buffer, 10), 0);
  EXPECT_EQ(s.seek(701), -1);
  EXPECT_EQ(s.seek(-1), -1);
  EXPECT_EQ(s.getPosition(), 700);

  EXPECT_EQ(s.seek(600), 0);
  EXPECT_EQ(s.read(buffer, -1), -1);
  EXPECT_EQ(s.getPosition(), 600);
  EXPECT_EQ(s.read(nullptr, 10), -1);
  EXPECT_EQ(s.read(buffer, 800), 100);  // cut at the length
  EXPECT_EQ(std::string(buffer, 100), data.substr(600));
  EXPECT_EQ(s.getPosition(), 700);

  // Bytes 500 to 511 come from the inline block and 512 to 519 from the first store block.
  EXPECT_EQ(s.seek(500), 0);  // a read across a block edge
  EXPECT_EQ(s.read(buffer, 20), 20);
  EXPECT_EQ(std::string(buffer, 20), data.substr(500, 20));
}

TEST(MemoryStreamTest, OverwriteKeepsLengthAndWritingAcrossTheEndExtends) {
  CMemoryStream s;
  std::string model = pattern(1000);
  s.write(model.data(), 1000);
  ASSERT_EQ(s.seek(400), 0);
  const std::string patch = pattern(300, 99);
  ASSERT_EQ(s.write(patch.data(), 300), 300);
  model.replace(400, 300, patch);
  EXPECT_EQ(s.getLength(), 1000);
  EXPECT_EQ(s.getPosition(), 700);

  ASSERT_EQ(s.seek(900), 0);
  ASSERT_EQ(s.write(patch.data(), 300), 300);
  // Only 100 bytes remain from 900 to the old end, so replacing them with 300 makes the model 1200
  // long, just as the stream grows.
  model.replace(900, 100, patch);
  EXPECT_EQ(s.getLength(), 1200);
  EXPECT_EQ(readAll(s), model);
  EXPECT_EQ(viaBlocks(s), model);
}

TEST(MemoryStreamTest, SetLengthShortensOnlyAndBlocksAreReused) {
  // The parent is declared before the stream so that it outlives it; the stream's destructor still
  // returns memory to it.
  CountingParent parent;
  CMemoryStream s(&parent);
  const std::string data = pattern(2000);
  s.write(data.data(), 2000);
  s.seek(700);
  // setLength cannot grow the stream, not even by one byte.
  EXPECT_EQ(s.setLength(2001), -1);
  EXPECT_EQ(s.setLength(-1), -1);
  EXPECT_EQ(s.getLength(), 2000);
  EXPECT_EQ(s.setLength(1000), 0);
  EXPECT_EQ(s.getPosition(), 700);  // still inside
  EXPECT_EQ(s.setLength(0), 0);
  EXPECT_EQ(s.getLength(), 0);
  EXPECT_EQ(s.getPosition(), 0);
  // Shortening to 0 keeps all four blocks and only resets the used count.
  EXPECT_EQ(s.getBlockCount(), 4);
  EXPECT_EQ(s.getUsedBlockCount(), 0);

  const int requestsBefore = parent.requests;
  const std::string again = pattern(600, 5);
  ASSERT_EQ(s.write(again.data(), 600), 600);
  // The 600 bytes fit into blocks kept from before, so the parent sees no new request.
  EXPECT_EQ(parent.requests, requestsBefore);
  EXPECT_EQ(s.getBlockCount(), 4);
  EXPECT_EQ(readAll(s), again);
}

TEST(MemoryStreamTest, MatchesAStringUnderRandomOperations) {
  // The fixed seed repeats the same operations on every run, so a reported step can be reproduced.
  std::mt19937 random(7);
  CMemoryStream s;
  std::string model;
  int64_t position = 0;
  for (int step = 0; step < 3000; ++step) {
    const int op = random() % 4;
    if (op <= 1) {  // write at the position
      const std::string piece = pattern(random() % 1500, step);
      ASSERT_EQ(s.write(piece.data(), piece.size()), static_cast<int32_t>(piece.size()));
      if (position + piece.size() > model.size()) model.resize(position + piece.size());
      model.replace(position, piece.size(), piece);
      position += piece.size();
    } else if (op == 2) {  // seek somewhere, then read a little
      // The + 1 allows a seek to the end and keeps the modulo from dividing by zero while the
      // model is empty.
      position = random() % (model.size() + 1);
      ASSERT_EQ(s.seek(position), 0);
      std::string buffer(random() % 1500, '\0');
      const int64_t expected = std::min<int64_t>(buffer.size(), model.size() - position);
      ASSERT_EQ(s.read(buffer.data(), buffer.size()), expected);
      ASSERT_EQ(buffer.substr(0, expected), model.substr(position, expected)) << "step " << step;
      position += expected;
    } else if (random() % 8 == 0) {  // now and then shorten
      const int64_t length = random() % (model.size() + 1);
      ASSERT_EQ(s.setLength(length), 0);
      model.resize(length);
      // A position beyond the new end is pulled back to it; one inside stays.
      position = std::min(position, length);
    }
    ASSERT_EQ(s.getLength(), static_cast<int64_t>(model.size()));
    ASSERT_EQ(s.getPosition(), position);
  }
  EXPECT_EQ(viaBlocks(s), model);
}

TEST(MemoryStreamTest, FailedBlockLeavesTheStateDescribed) {
  CountingParent parent;
  parent.refuse = [](int64_t size) { return size == kChunkBytes; };  // store yes, blocks no
  CMemoryStream s(&parent);
  const std::string data = pattern(600);
  EXPECT_THROW(s.write(data.data(), 600), std::bad_alloc);
  EXPECT_EQ(s.getLength(), 600);  // raised before any block was asked for
  EXPECT_EQ(s.getPosition(), 0);
  EXPECT_EQ(std::string(s.getBlock(0), 512), data.substr(0, 512));  // copied before the failure
  EXPECT_EQ(s.getBlockCount(), 1);

  std::string buffer(600, '\0');
  // The read copies the 512 bytes it can reach and moves the position past them, yet returns -1
  // instead of a partial count. The position is what tells how far it got.
  EXPECT_EQ(s.read(buffer.data(), 600), -1);  // the range without a block
  EXPECT_EQ(s.getPosition(), 512);
  EXPECT_EQ(buffer.substr(0, 512), data.substr(0, 512));

  parent.throwInstead = true;  // a parent that throws: its std::bad_alloc reaches the writer
  // Position 512 is the start of the missing block, so the write needs memory at once.
  s.seek(512);
  EXPECT_THROW(s.write(data.data(), 10), std::bad_alloc);
}

TEST(MemoryStreamTest, ParentThatCannotSupplyTheStore) {
  CountingParent parent;
  parent.refuse = [](int64_t) { return true; };
  CMemoryStream s(&parent);
  const std::string data = pattern(513);
  // 513 bytes need one block outside the object, and the refusal already strikes the store itself.
  // The length has been raised by then.
  EXPECT_THROW(s.write(data.data(), 513), allocator_bad_alloc);
  EXPECT_EQ(s.getLength(), 513);
  EXPECT_FALSE(s.hasBlockStore());
}

TEST(MemoryStreamTest, DestructionReturnsEverythingOnceAndClearsTheMagic) {
  CountingParent parent;
  // The stream is built in a local buffer so that its bytes can still be read once the destructor
  // has run.
  alignas(CMemoryStream) unsigned char storage[sizeof(CMemoryStream)];
  auto* s = new (storage) CMemoryStream(&parent);

  uint32_t magic = 0;
  std::memcpy(&magic, storage + CMemoryStream::kMagicOffset, 4);
  EXPECT_EQ(magic, 0x115056u);

  // 307200 bytes fill 600 blocks, one of them inline. Fifteen blocks of 512 fit into 8032 bytes,
  // and 599 / 15 rounds up to 40 chunks.
  const std::string data = pattern(300 * 1024);  // 599 store blocks: 40 chunks, 3 pages
  ASSERT_EQ(s->write(data.data(), data.size()), static_cast<int32_t>(data.size()));
  EXPECT_EQ(s->getBlockCount(), 600);
  EXPECT_EQ(parent.served[kChunkBytes], 40);
  EXPECT_EQ(parent.served[kPageBytes], 3);
  EXPECT_EQ(readAll(*s), data);

  s->~CMemoryStream();
  std::memcpy(&magic, storage + CMemoryStream::kMagicOffset, 4);
  EXPECT_EQ(magic, 0u);
  EXPECT_EQ(parent.returned[kChunkBytes], 40);
  EXPECT_EQ(parent.returned[kPageBytes], 3);
  EXPECT_EQ(parent.liveCount(), 0u);
}

TEST(MemoryStreamTest, ReleaseGivesBackTheBlocksAtOnce) {
  CountingParent parent;
  CMemoryStream s(&parent);
  const std::string data = pattern(5000);
  s.write(data.data(), data.size());
  EXPECT_GT(parent.liveCount(), 0u);
  // After release the object can still be asked for its state, and its destructor still runs at
  // the end of the test.
  s.release();
  EXPECT_EQ(parent.liveCount(), 0u);
  EXPECT_EQ(s.handleMagic(), 0u);
  EXPECT_EQ(s.getLength(), 0);
  EXPECT_EQ(s.getBlockCount(), 1);
}

}  // namespace
