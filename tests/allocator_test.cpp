/*
 * Drives the chunked sub-allocator, the paged pointer table, the growing vector, the allocator
 * clients and the block holder against a parent that counts its traffic. The parent's served and
 * returned counters are indexed by request size in bytes, so a test names a chunk, a page or a
 * table by its exact size. Its refuse predicate makes chosen sizes fail, which picks the step that
 * breaks. Where returned counts are checked after teardown, the object under test sits in an inner
 * block, because its destructor must run before those checks.
 */
#include "streams/allocator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <vector>

#include "streams/dvector.h"
#include "streams/fast_array.h"
#include "streams/memory_stream_blocks.h"
#include "streams/object_client.h"
#include "streams/vector_storage.h"
#include "tests/support/counting_allocator.h"

using testsupport::CountingParent;

namespace {

using MemoryStreamSuballocator::BlockHolder;
using MemoryStreamSuballocator::BlocksForMemoryStream;
using MemoryStreamSuballocator::LightSubAllocator;
using Store = BlocksForMemoryStream<512>;
using PointerTable = CFastArray8<char*, 256>;

// The sum, 8056, is what the parent sees for one ordinary chunk. It must match the allocator
// exactly, or the counters looked up with it stay at zero.
constexpr int64_t kChunkBytes = 24 + 8032;  // chunk header + data area
// One page of the pointer table: 256 entries of 8 bytes, so these figures hold for 64-bit
// pointers.
constexpr int64_t kPageBytes = 2048;

TEST(LightSubAllocatorTest, FifteenBlocksAChunkThenANewChunk) {
  CountingParent parent;
  {
    LightSubAllocator blocks(&parent);
    std::vector<char*> pieces;
    // Fifteen blocks take 15 * 512 = 7680 of the 8032 data bytes, which leaves 352.
    for (int i = 0; i < 15; ++i) pieces.push_back(static_cast<char*>(blocks.allocate(512)));
    EXPECT_EQ(blocks.chunkCount(), 1);
    for (int i = 1; i < 15; ++i) EXPECT_EQ(pieces[i], pieces[0] + 512 * i) << "no per-block header";
    for (char* p : pieces) EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);

    char* sixteenth = static_cast<char*>(blocks.allocate(512));  // 352 bytes left over: not enough
    EXPECT_EQ(blocks.chunkCount(), 2);
    EXPECT_NE(sixteenth, pieces[14] + 512);
    EXPECT_EQ(parent.served[kChunkBytes], 2);

    // Either chunk could take this piece: 352 bytes remain in the first and 8032 - 512 = 7520 in
    // the second. The chunk count must therefore stay at 2.
    blocks.allocate(352);  // a smaller piece still fits the head chunk
    EXPECT_EQ(blocks.chunkCount(), 2);
    blocks.allocate(20000);  // larger than a chunk: a chunk of its own size
    EXPECT_EQ(parent.served[24 + 20000], 1);
    EXPECT_EQ(blocks.chunkCount(), 3);
  }
  // The allocator has been destroyed by now. Single pieces are not freed one by one; whole chunks
  // go back to the parent.
  EXPECT_EQ(parent.returned[kChunkBytes], 2);
  EXPECT_EQ(parent.returned[24 + 20000], 1);
}

TEST(LightSubAllocatorTest, ParentRefusingAChunkGivesNull) {
  CountingParent parent;
  parent.refuse = [](int64_t) { return true; };
  LightSubAllocator blocks(&parent);
  EXPECT_EQ(blocks.allocate(512), nullptr);
  // A refused request must leave no trace in the chunk count.
  EXPECT_EQ(blocks.chunkCount(), 0);
  EXPECT_EQ(blocks.allocate(-1), nullptr);
  EXPECT_EQ(blocks.allocate(std::numeric_limits<int64_t>::max()), nullptr);  // header would overflow
}

TEST(LightSubAllocatorTest, RandomSizesKeepTheirBytes) {
  // The fixed seed repeats the same sizes on each run with a given library, so a failing piece can
  // be found again.
  std::mt19937 random(20240611);
  // The same load runs once without a parent and once with a counting one.
  for (IAllocator* parent : std::initializer_list<IAllocator*>{nullptr, new CountingParent}) {
    {
      // The inner block ends the arena before the parent is deleted, since its chunks have to go
      // back to a living parent.
      LightSubAllocator arena(parent);
      struct Piece {
        unsigned char* memory;
        int64_t size;
      };
      std::vector<Piece> pieces;
      int64_t total = 0;
      for (int i = 0; i < 20000; ++i) {
        // Each 97th size lies between 8000 and 12000 and so falls on both sides of the 8032-byte
        // data area. The other sizes include 0, which must still yield a non-null pointer.
        const int64_t size = (i % 97 == 0) ? std::uniform_int_distribution<int64_t>(8000, 12000)(random)
                                           : std::uniform_int_distribution<int64_t>(0, 700)(random);
        auto* memory = static_cast<unsigned char*>(arena.allocate(size));
        ASSERT_NE(memory, nullptr);
        std::memset(memory, i & 0xFF, size);
        pieces.push_back({memory, size});
        total += size;
      }
      for (size_t i = 0; i < pieces.size(); ++i) {
        unsigned char* end = pieces[i].memory + pieces[i].size;
        // Each piece was filled with the low byte of its index, so neighbours differ. A piece that
        // overlapped an earlier one would have overwritten its pattern, which shows here after all
        // the allocations are done.
        const auto wrong =
            std::find_if(pieces[i].memory, end, [&](unsigned char b) { return b != (i & 0xFF); });
        ASSERT_EQ(wrong, end) << "piece " << i << " byte " << (wrong - pieces[i].memory);
      }
      // Waste is bounded by what a chunk can leave over (at most 700 bytes of each 8032).
      EXPECT_LT(arena.chunkCount() * 8032, total + total / 8 + 20 * 12000);
    }
    // In the first round the pointer is null, and deleting null does nothing.
    delete parent;
  }
}

TEST(CFastArray8Test, PagesAppearOnDemandZeroFilled) {
  CountingParent parent;
  {
    PointerTable table(&parent);
    EXPECT_EQ(table.pageCount(), 1);
    EXPECT_EQ(table.pageRoom(), 32);
    EXPECT_EQ(parent.served[32 * 8], 1);
    EXPECT_EQ(table.get(0), nullptr);  // zero-filled, although the parent handed out garbage
    // Entry 255 is the last of page 0, while entry 256 would open page 1. Reading past the pages
    // must not create one, which the page count of 1 after the next set confirms.
    EXPECT_EQ(table.get(255), nullptr);
    EXPECT_EQ(table.get(256), nullptr);  // no such page: the default element
    EXPECT_EQ(table.get(-1), nullptr);

    char marker[3];
    table.set(255, marker);
    EXPECT_EQ(table.pageCount(), 1);
    table.set(256, marker + 1);  // the 257th entry needs the second page
    EXPECT_EQ(table.pageCount(), 2);
    EXPECT_EQ(table.get(255), marker);
    EXPECT_EQ(table.get(256), marker + 1);
    EXPECT_EQ(table.get(257), nullptr);

    table.set(32 * 256, marker + 2);  // page 33: the table needs room for 33 and grows to 64
    EXPECT_EQ(table.pageCount(), 33);
    EXPECT_EQ(table.pageRoom(), 64);
    EXPECT_EQ(table.get(32 * 256), marker + 2);
    // Page 20 exists just because pages 2 to 32 were created to reach entry 8192. Its entries must
    // read as null too.
    EXPECT_EQ(table.get(20 * 256 + 7), nullptr);
    EXPECT_EQ(parent.served[kPageBytes], 33);
    // A negative index is treated differently by the two directions: reading gives the default
    // element, writing throws.
    EXPECT_THROW(table.set(-1, marker), RangeException);
  }
  EXPECT_EQ(parent.returned[kPageBytes], 33);
  // The first table of 32 entries was replaced when it grew to 64, and each of the two must be
  // returned exactly once.
  EXPECT_EQ(parent.returned[32 * 8], 1);
  EXPECT_EQ(parent.returned[64 * 8], 1);
}

TEST(CFastArray8Test, FailuresRaiseBadAllocAndKeepTheSnapshotTrue) {
  CountingParent parent;
  {
    PointerTable table(&parent);
    char marker;
    table.set(3, &marker);
    // Pages are refused while table requests pass, so the failure happens at the page step.
    parent.refuse = [](int64_t size) { return size == kPageBytes; };
    // Entry 1280 lies on page 5. The failed attempt must leave the page count, the stored entry
    // and the reads beyond the first page as they were.
    EXPECT_THROW(table.set(5 * 256, &marker), std::bad_alloc);
    EXPECT_EQ(table.pageCount(), 1);
    EXPECT_EQ(table.get(3), &marker);
    EXPECT_EQ(table.get(5 * 256), nullptr);

    parent.refuse = [](int64_t size) { return size > 32 * 8 && size != kPageBytes; };  // table cannot grow
    try {
      table.set(40 * 256, &marker);  // 40 more pages: room asked for 1 + 1 + 40 entries
      FAIL() << "no exception";
    } catch (const AllocationFailureReport& e) {
      EXPECT_STREQ(e.report(), "Allocation failure: Insufficient memory to allocate 42 items of size 8");
    }
    EXPECT_EQ(table.pageCount(), 1);
    EXPECT_EQ(table.get(3), &marker);
  }
  parent.refuse = [](int64_t) { return true; };
  EXPECT_THROW(PointerTable{&parent}, std::bad_alloc);  // construction cannot get its table
  parent.refuse = [](int64_t size) { return size == kPageBytes; };
  EXPECT_THROW(PointerTable{&parent}, std::bad_alloc);  // nor its first page
}

TEST(DVectorTest, ReserveGrowsByTheRuleAndKeepsElements) {
  struct Case {
    // The growth cases show the rule: 300 to 301 yields 1024, the power of two above the doubled
    // 600, whereas 3000 to 3001 yields the plain double. Wanting no more than the present capacity
    // changes nothing.
    int64_t first, then, expected;
  } const cases[] = {{300, 301, 1024}, {3000, 3001, 6000}, {32, 34, 64}, {300, 300, 300}, {300, 5, 300}};
  for (const Case& c : cases) {
    CountingParent parent;
    DVector<const char*> vector(&parent);
    ASSERT_TRUE(vector.reserve(c.first));
    // The first reserve on an empty vector takes the wanted size as it is; rounding begins with
    // later growth.
    EXPECT_EQ(vector.capacity(), c.first);
    vector.append("first");
    vector.append("second");
    const int requests = parent.requests;
    ASSERT_TRUE(vector.reserve(c.then));
    EXPECT_EQ(vector.capacity(), c.expected) << c.first << " -> " << c.then;
    if (c.then <= c.first) {
      EXPECT_EQ(parent.requests, requests);  // nothing asked for
    }
    EXPECT_STREQ(vector.at(0), "first");
    EXPECT_STREQ(vector.at(1), "second");
    EXPECT_EQ(vector.count(), 2);
  }
}

TEST(DVectorTest, SetAtFillsGapsAndChecksRange) {
  DVector<const char*> vector(nullptr, "names");
  vector.setAt(2, "c");  // entries 0 and 1 are created null
  EXPECT_EQ(vector.count(), 3);
  EXPECT_EQ(vector.at(0), nullptr);
  EXPECT_EQ(vector.at(1), nullptr);
  // The fill value applies to entries created from now on, here 3 and 4. Entries 0 and 1 were made
  // earlier as null.
  vector.setFillValue("fill");
  vector.setAt(5, "f");
  EXPECT_STREQ(vector.at(3), "fill");
  EXPECT_STREQ(vector.at(4), "fill");
  EXPECT_STREQ(vector.at(5), "f");
  vector.setAt(0, "a");  // inside the count: just stored
  EXPECT_STREQ(vector.at(0), "a");
  EXPECT_EQ(vector.count(), 6);
  try {
    vector.setAt(-1, "x");
    FAIL() << "no exception";
  } catch (const RangeException& e) {
    EXPECT_STREQ(e.what(), "Range error names 0 6");
  }
  EXPECT_EQ(vector.count(), 6);
}

TEST(DVectorTest, ReserveReportsFailureWithoutThrowing) {
  for (const bool throwing : {false, true}) {
    SCOPED_TRACE(throwing ? "parent throws" : "parent returns null");
    CountingParent parent;
    // A parent may refuse by returning null or by throwing, and reserve must turn both into false.
    parent.throwInstead = throwing;
    DVector<char*> vector(&parent);
    ASSERT_TRUE(vector.reserve(10));
    char x;
    vector.append(&x);
    parent.refuse = [](int64_t) { return true; };
    EXPECT_FALSE(vector.reserve(11));
    EXPECT_EQ(vector.capacity(), 10);
    EXPECT_EQ(vector.at(0), &x);
    EXPECT_THROW(vector.setAt(10, &x), AllocationFailureReport);  // the caller's report for 11 elements
    // The gap entries 1 to 9 would have fitted the old capacity of 10, yet the count must not move
    // when the growth for entry 10 fails.
    EXPECT_EQ(vector.count(), 1);
  }
  DVector<char*> heapVector;
  // About 2^61 elements of 8 bytes need 2^64 bytes, more than int64_t can hold.
  EXPECT_FALSE(heapVector.reserve(std::numeric_limits<int64_t>::max() / 4));  // byte count overflows
  EXPECT_EQ(heapVector.capacity(), 0);
}

TEST(AllocatorClientTest, BaseCannotCreateRecursiveUsesItsParent) {
  AllocatorClientBase<Store> base;
  try {
    base.create();
    FAIL() << "no exception";
  } catch (const allocator_bad_alloc& e) {
    EXPECT_EQ(e.size(), 0u);
  }
  base.destroy(nullptr);

  CountingParent parent;
  AllocatorClientRecursive<Store> client(&parent);
  Store* store = client.create();
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(parent.served[sizeof(Store)], 1);
  EXPECT_EQ(parent.served[32 * 8], 1);      // its page table
  EXPECT_EQ(parent.served[kPageBytes], 1);  // its first page
  ASSERT_NE(store->addBlock(), nullptr);
  EXPECT_EQ(parent.served[kChunkBytes], 1);  // chunks from the same parent
  client.destroy(store);
  EXPECT_EQ(parent.liveCount(), 0u);

  // Refusing the store's own memory makes create return null, while a failure inside the store's
  // constructor comes out as an exception. In that second case the memory already obtained must be
  // returned.
  parent.refuse = [](int64_t size) { return size == static_cast<int64_t>(sizeof(Store)); };
  EXPECT_EQ(client.create(), nullptr);
  parent.refuse = [](int64_t size) { return size == kPageBytes; };  // the store itself cannot be built
  EXPECT_THROW(client.create(), std::bad_alloc);
  EXPECT_EQ(parent.liveCount(), 0u);

  AllocatorClientRecursive<Store> heapClient;
  Store* heapStore = heapClient.create();
  ASSERT_NE(heapStore, nullptr);
  heapClient.destroy(heapStore);
}

TEST(BlockHolderTest, ChunksPagesAndEverythingReturnedOnce) {
  CountingParent parent;
  {
    BlockHolder<512> holder(&parent);
    EXPECT_EQ(holder.store(), nullptr);
    for (int i = 0; i < 15; ++i) ASSERT_TRUE(holder.addBlock());
    EXPECT_EQ(parent.served[kChunkBytes], 1);
    ASSERT_TRUE(holder.addBlock());  // the 16th opens a second chunk
    EXPECT_EQ(parent.served[kChunkBytes], 2);
    for (int i = 16; i < 256; ++i) ASSERT_TRUE(holder.addBlock());
    EXPECT_EQ(holder.store()->table().pageCount(), 1);
    ASSERT_TRUE(holder.addBlock());  // the 257th needs the second page
    EXPECT_EQ(holder.store()->table().pageCount(), 2);
    for (int i = 257; i < 1000; ++i) ASSERT_TRUE(holder.addBlock());
    EXPECT_EQ(holder.store()->blockCount(), 1000);
    // Sixty-six chunks hold 990 blocks, and the 67th takes the last 10.
    EXPECT_EQ(parent.served[kChunkBytes], 67);  // ceil(1000 / 15)
    EXPECT_EQ(holder.store()->block(1000), nullptr);
    EXPECT_NE(holder.store()->block(999), nullptr);
  }
  EXPECT_EQ(parent.returned[kChunkBytes], 67);
  EXPECT_EQ(parent.returned[kPageBytes], 4);
  EXPECT_EQ(parent.returned[sizeof(Store)], 1);
  EXPECT_EQ(parent.returned[32 * 8], 1);
  EXPECT_EQ(parent.liveCount(), 0u);
}

TEST(BlockHolderTest, ParentFailures) {
  CountingParent parent;
  BlockHolder<512> holder(&parent);
  parent.refuse = [](int64_t size) { return size == static_cast<int64_t>(sizeof(Store)); };
  try {
    holder.addBlock();
    FAIL() << "no exception";
  } catch (const allocator_bad_alloc& e) {
    // The client reports a refused store as null; the holder turns that into an exception carrying
    // the size that was wanted.
    EXPECT_EQ(e.size(), sizeof(Store));
  }
  EXPECT_EQ(holder.store(), nullptr);

  parent.refuse = [](int64_t size) { return size == kChunkBytes; };
  EXPECT_FALSE(holder.addBlock());  // the store exists, its block does not
  ASSERT_NE(holder.store(), nullptr);
  EXPECT_EQ(holder.store()->blockCount(), 0);
  // The holder is still in scope, so the store is released by hand before the live count is read.
  holder.releaseStore();
  EXPECT_EQ(parent.liveCount(), 0u);
}

}  // namespace
