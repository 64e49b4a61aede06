// The host builds its stream objects in plain C layout and the module calls slot 4 on them; these
// tests hold the C++ stream classes to that table.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "streams/memory_stream.h"
#include "streams/stream.h"

namespace {

using AnyFunction = void (*)();
using WriteFunction = int32_t (*)(void* self, const void* data, int64_t count);
using ReleaseFunction = void (*)(void* self);
using LengthFunction = int64_t (*)(void* self);

// A host stream as a C program lays it out.
struct CLayoutStream {
  // Must stay the first member: a call through DStreamBase takes the table pointer from offset 0
  // of the object.
  const AnyFunction* ops;  // table of 10 function pointers
  uint32_t magic;
  uint32_t padding;
  const void* lastSelf;
  const void* lastData;
  int64_t lastCount;
  // One counter per slot, so a call that lands in the wrong entry shows which one it hit.
  int calls[DStreamBase::kSlotCount];
};
// Holds only with 8-byte pointers; the second test reads the magic of CMemoryStream from this same
// offset.
static_assert(offsetof(CLayoutStream, magic) == 8);
static_assert(sizeof(DStreamBase) == sizeof(void*), "the interface adds nothing but its table pointer");

int32_t cWrite(void* self, const void* data, int64_t count) {
  auto* stream = static_cast<CLayoutStream*>(self);
  ++stream->calls[DStreamBase::kWriteSlot];
  stream->lastSelf = self;
  stream->lastData = data;
  stream->lastCount = count;
  return static_cast<int32_t>(count) + 1000;  // a result no other slot could produce
}

// Each slot gets its own instantiation, which bumps only its own counter. The single self
// parameter is enough because the test expects none of these to be called.
template <int Slot>
void cOther(void* self) {
  ++static_cast<CLayoutStream*>(self)->calls[Slot];
}

// The position in this list is the slot number, so cWrite has to stay at index 4, between
// cOther<3> and cOther<5>.
const AnyFunction kCTable[DStreamBase::kSlotCount] = {
    reinterpret_cast<AnyFunction>(&cOther<0>), reinterpret_cast<AnyFunction>(&cOther<1>),
    reinterpret_cast<AnyFunction>(&cOther<2>), reinterpret_cast<AnyFunction>(&cOther<3>),
    reinterpret_cast<AnyFunction>(&cWrite),    reinterpret_cast<AnyFunction>(&cOther<5>),
    reinterpret_cast<AnyFunction>(&cOther<6>), reinterpret_cast<AnyFunction>(&cOther<7>),
    reinterpret_cast<AnyFunction>(&cOther<8>), reinterpret_cast<AnyFunction>(&cOther<9>),
};

TEST(StreamLayoutTest, WriteThroughTheBaseReachesSlotFourOfACStream) {
  CLayoutStream host{};
  host.ops = kCTable;
  host.magic = CMemoryStream::kHandleMagic;
  const char data[] = "payload";

  // No C++ constructor has run on host; the call works only because its first word points to a
  // table in the order the interface expects.
  DStreamBase* stream = reinterpret_cast<DStreamBase*>(&host);
  // 7 bytes plus the 1000 added by cWrite gives 1007, which shows that the result comes back as
  // well as the arguments.
  EXPECT_EQ(writeThroughTable(*stream, data, 7), 1007);

  EXPECT_EQ(host.calls[DStreamBase::kWriteSlot], 1);
  EXPECT_EQ(host.lastSelf, &host);
  EXPECT_EQ(host.lastData, data);
  EXPECT_EQ(host.lastCount, 7);
  for (int slot = 0; slot < DStreamBase::kSlotCount; ++slot) {
    if (slot != DStreamBase::kWriteSlot) {
      EXPECT_EQ(host.calls[slot], 0) << "slot " << slot;
    }
  }
}

// A C++ stream whose every operation leaves a trace, to read its table from the other side.
class ProbeStream final : public DStreamBase {
 public:
  int released = 0;
  const void* lastData = nullptr;
  int64_t lastCount = -1;

  // Only counts, since the probe lives on the test's stack and must survive the call to be
  // inspected.
  void release() noexcept override { ++released; }
  int64_t getLength() override { return 11; }
  int64_t getPosition() override { return 22; }
  int32_t read(void*, int64_t) override { return 33; }
  int32_t write(const void* data, int64_t count) override {
    lastData = data;
    lastCount = count;
    return 44;
  }
  int32_t seek(int64_t) override { return 55; }
  int32_t setLength(int64_t) override { return 66; }
  bool canWrite() override { return true; }
  bool canRead() override { return true; }
  bool canSeek() override { return true; }
};

// Copies the first pointer-sized bytes of the object, which hold its table pointer, without
// reading it through an unrelated type.
const AnyFunction* tableOf(const void* object) {
  const AnyFunction* table;
  std::memcpy(&table, object, sizeof table);
  return table;
}

TEST(StreamLayoutTest, CppStreamsPutReleaseAtSlotZeroAndWriteAtSlotFour) {
  ProbeStream probe;
  const AnyFunction* table = tableOf(&probe);
  const char data[] = "abc";
  // The table entry is called as a plain function with the object as explicit first argument, as a
  // C host would do it.
  EXPECT_EQ(reinterpret_cast<WriteFunction>(table[4])(&probe, data, 3), 44);
  EXPECT_EQ(probe.lastData, data);
  EXPECT_EQ(probe.lastCount, 3);
  reinterpret_cast<ReleaseFunction>(table[0])(&probe);  // one entry, not a destructor pair
  EXPECT_EQ(probe.released, 1);
  // Slots 1 and 2 share a signature, so only the distinct results 11 and 22 reveal a swap.
  EXPECT_EQ(reinterpret_cast<LengthFunction>(table[1])(&probe), 11);
  EXPECT_EQ(reinterpret_cast<LengthFunction>(table[2])(&probe), 22);

  CMemoryStream memory;
  uint32_t magic;
  std::memcpy(&magic, reinterpret_cast<const char*>(&memory) + 8, sizeof magic);
  EXPECT_EQ(magic, 0x115056u);
  const AnyFunction* memoryTable = tableOf(&memory);
  const std::string text(600, 'm');
  EXPECT_EQ(reinterpret_cast<WriteFunction>(memoryTable[4])(&memory, text.data(), 600), 600);
  EXPECT_EQ(reinterpret_cast<LengthFunction>(memoryTable[1])(&memory), 600);
  // The ordinary C++ call must see the 600 bytes written through the raw table.
  EXPECT_EQ(memory.getLength(), 600);
}

}  // namespace
