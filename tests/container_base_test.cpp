/*
 * Checks how a container keeps the host's data and how the entry points reach its virtual slots.
 * At construction the host's descriptor is copied in part and an own record is built from it;
 * getContainerInfo later copies that record into the caller's, up to the smaller of the two sizes.
 * Entry points take an untyped handle, which must point at the CContainerBaseRar part of the
 * object, and test it before forwarding. One subclass records each forwarded call, the other
 * leaves the base's own behaviour visible.
 */
#include "container/container_base.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "entry/entry_points.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_host.h"

using FileParsers::CContainerBaseRar;
using FileParsers::ContainerInfoRecord;
using FileParsers::copyCommonPrefix;
using FileParsers::kInputDescriptorLayout;
using FileParsers::kItemInfoLayout;

namespace {

// A container that answers every slot with its own value and records what reached it.
class RecordingContainer : public CContainerBaseRar {
 public:
  // The input goes straight to the base constructor, which does the copying under test. largeIndex
  // decides which width of getInfoByIndex an entry point should pick.
  explicit RecordingContainer(const InputDescriptor* input, bool largeIndex = true, bool* destroyed = nullptr)
      : CContainerBaseRar(input), largeIndex_(largeIndex), destroyed_(destroyed) {}
  // The flag lives outside the object, so a test can still read it once the container has been
  // deleted.
  ~RecordingContainer() override {
    if (destroyed_ != nullptr) *destroyed_ = true;
  }

  // Each slot answers with its own number, so a call that lands in the wrong slot shows in the
  // result as well as in the call list.
  int32_t getFirst(ItemInfo* record) override { return note("getFirst", record, 11); }
  int32_t getNext(ItemInfo* record) override { return note("getNext", record, 12); }
  int32_t getInfoByName(const char* name, ItemInfo* record) override {
    lastName = name;
    return note("getInfoByName", record, 13);
  }
  // The two widths write to separate fields and separate names, which tells a 32-bit call from a
  // 64-bit one carrying the same value.
  int32_t getInfoByIndex(int32_t index, ItemInfo* record) override {
    index32 = index;
    return note("getInfoByIndex32", record, 32);
  }
  int32_t getInfoByIndex(int64_t index, ItemInfo* record) override {
    index64 = index;
    return note("getInfoByIndex64", record, 64);
  }
  int32_t extractToFile(ItemInfo* record, const char* path) override {
    lastPath = path;
    return note("extractToFile", record, 14);
  }
  // This slot has no record, so it bypasses note and leaves calls and lastRecord untouched.
  int32_t reservedB(intptr_t a, intptr_t b, intptr_t c) override {
    reservedArgs = {a, b, c};
    return 15;
  }
  int32_t extractToStream(ItemInfo* record, DStreamBase* stream, intptr_t value, int32_t value32) override {
    lastStream = stream;
    lastValue = value;
    lastValue32 = value32;
    return note("extractToStream", record, 16);
  }
  bool supportsLargeIndex() override { return largeIndex_; }
  void applyParams(const ContainerParams* params) override { appliedParams = params; }

  std::vector<std::string> calls;
  ItemInfo* lastRecord = nullptr;
  // The start value -100 is used as an index by no test, so a field that still holds it was never
  // written.
  int64_t index32 = -100, index64 = -100;
  // The name and path are kept as pointers, not copies, and stay valid as long as the caller's
  // text does.
  const char* lastName = nullptr;
  const char* lastPath = nullptr;
  std::vector<intptr_t> reservedArgs;
  DStreamBase* lastStream = nullptr;
  intptr_t lastValue = 0;
  int32_t lastValue32 = 0;
  const ContainerParams* appliedParams = nullptr;

 private:
  int32_t note(const char* call, ItemInfo* record, int32_t result) {
    calls.emplace_back(call);
    lastRecord = record;
    return result;
  }
  bool largeIndex_;
  bool* destroyed_;
};

// Lets a test call the base's own slot 15 and slot 12.
class BaseOnlyContainer : public CContainerBaseRar {
 public:
  using CContainerBaseRar::CContainerBaseRar;
  using CContainerBaseRar::getInfoByIndex;
  int32_t getFirst(ItemInfo*) override { return 0; }
  int32_t getNext(ItemInfo*) override { return 0; }
  int32_t getInfoByName(const char*, ItemInfo*) override { return 0; }
  // Declaring this overload alone would hide the base's 64-bit one by name. The using-declaration
  // for getInfoByIndex keeps that one callable.
  int32_t getInfoByIndex(int32_t index, ItemInfo*) override {
    received = index;
    return 9;
  }
  int32_t extractToFile(ItemInfo*, const char*) override { return 0; }
  int32_t reservedB(intptr_t, intptr_t, intptr_t) override { return 0; }
  int32_t received = -100;
};

// Two real functions supply addresses inside code, in contrast to the heap and stack addresses
// tried further down.
void codeAddressA() {}
void codeAddressB() {}

// A host descriptor with valid code addresses and recognisable bytes everywhere else.
struct HostDescriptor {
  HostDescriptor() {
    // The fill must come first. The assignments after it replace the pointers, which would
    // otherwise hold 0x5A bytes and lead nowhere.
    std::memset(&d, 0x5A, sizeof d);
    // The pointer leads into this object's own string, so d can be copied freely while the
    // HostDescriptor lives but must not be used after it.
    d.name = name.c_str();
    d.tempName = nullptr;
    d.secondName = nullptr;
    d.hostCallbackA = reinterpret_cast<const void*>(&codeAddressA);
    d.hostCallbackB = reinterpret_cast<const void*>(&codeAddressB);
    d.structSize = sizeof d;
    d.size32 = 1000;
    d.size64 = 0;
    // The last value lands in the date's padding byte. It is set to something other than zero so
    // that a bytewise copy of the date into the own record would be noticed.
    d.date1 = RecordDate{2024, 5, 30, 19, 2, 54, 0xEE};
    d.date2 = RecordDate{1999, 12, 31, 23, 59, 58, 0xEE};
  }
  std::string name = "archive.r";  // 10 bytes with the NUL: 9 characters
  InputDescriptor d;
};

bool allZero(const void* data, size_t count) {
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < count; ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

// ---- The common-prefix copy --------------------------------------------------------------------

TEST(CopyCommonPrefix, CopiesTheSmallerSizeAndKeepsTheTargetsSizeField) {
  // Sizes are what the two records claim in their size fields; copied is the number of bytes the
  // call should report and transfer.
  struct Case {
    const char* what;
    uint32_t sourceSize;
    uint32_t targetSize;
    size_t copied;
  };
  const Case cases[] = {
      {"equal", 2176, 2176, 2176},
      {"smaller target", 2176, 1632, 1632},
      {"smaller source", 1700, 2176, 1700},
      {"source 0 counts as 1622", 0, 2176, 1622},
      {"target 0 counts as 1622", 2176, 0, 1622},
      {"both 0", 0, 0, 1622},
  };
  for (const Case& c : cases) {
    // Both buffers are longer than the largest size in the table, so a copy that runs too far
    // changes a visible byte instead of leaving the buffer. The two fill values tell copied bytes
    // from kept ones.
    std::vector<unsigned char> source(4096, 0x11), target(4096, 0x22);
    // The size field sits at offset 1604 in this layout. It is written with memcpy because the
    // buffer is plain bytes.
    std::memcpy(source.data() + 1604, &c.sourceSize, 4);
    std::memcpy(target.data() + 1604, &c.targetSize, 4);
    EXPECT_EQ(copyCommonPrefix(target.data(), source.data(), kItemInfoLayout), c.copied) << c.what;
    uint32_t kept = 0;
    std::memcpy(&kept, target.data() + 1604, 4);
    EXPECT_EQ(kept, c.targetSize) << c.what;
    for (size_t i = 0; i < target.size(); ++i) {
      // These four bytes hold sizes rather than the fill pattern and were compared just before.
      if (i >= 1604 && i < 1608) continue;
      // With a source of 2176 and a target of 1632, for example, bytes up to 1631 must come from
      // the source and byte 1632 onwards must still be 0x22.
      ASSERT_EQ(target[i], i < c.copied ? 0x11 : 0x22) << c.what << " byte " << i;
    }
  }
}

TEST(CopyCommonPrefix, InputDescriptorsCountZeroAs74) {
  HostDescriptor host;
  host.d.structSize = 0;
  InputDescriptor target{};
  // The target's size is the larger one here, so the source's zero, read as 74, sets the length.
  target.structSize = QVX_INPUT_KEPT_SIZE;
  EXPECT_EQ(copyCommonPrefix(&target, &host.d, kInputDescriptorLayout), 74u);
  EXPECT_EQ(target.structSize, QVX_INPUT_KEPT_SIZE);
  EXPECT_EQ(std::memcmp(&target, &host.d, 74), 0);
  // The 18 bytes from 74 to 91 lie past the copied prefix and must keep the zeros the target
  // started with.
  EXPECT_TRUE(allZero(reinterpret_cast<const char*>(&target) + 74, 92 - 74));
}

// ---- Construction: inputCopy and ownInfo -------------------------------------------------------

TEST(ContainerBase, KeepsAtMost216BytesOfTheDescriptor) {
  struct LargeHostBlock {
    InputDescriptor d;
    unsigned char beyond[100];
  } block;
  HostDescriptor host;
  block.d = host.d;
  // The block truthfully claims more than the container keeps, so the kept size and not the host's
  // size must limit the copy.
  block.d.structSize = sizeof block;
  std::memset(block.beyond, 0x77, sizeof block.beyond);
  RecordingContainer container(&block.d);
  // The comparison is split around structSize, because the copy stores its own kept size there and
  // not the host's.
  EXPECT_EQ(std::memcmp(&container.inputDescriptor(), &block.d, offsetof(InputDescriptor, structSize)), 0);
  EXPECT_EQ(container.inputDescriptor().structSize, QVX_INPUT_KEPT_SIZE);
  EXPECT_EQ(std::memcmp(&container.inputDescriptor().size64, &block.d.size64, 216 - 152), 0);
}

TEST(ContainerBase, StructSizeZeroCopies74Bytes) {
  HostDescriptor host;
  host.d.structSize = 0;
  RecordingContainer container(&host.d);
  const InputDescriptor& copy = container.inputDescriptor();
  EXPECT_EQ(copy.structSize, QVX_INPUT_KEPT_SIZE);
  EXPECT_EQ(std::memcmp(&copy, &host.d, 74), 0);
  EXPECT_TRUE(allZero(reinterpret_cast<const char*>(&copy) + 74, 92 - 74));
  // size64 lies beyond the 74 bytes, so it reads as zero even though the copy's own size field
  // says the full kept size.
  EXPECT_EQ(copy.size64, 0);
  // The own record was built from the same 74 bytes: the name is there, the second name is not.
  EXPECT_STREQ(container.ownRecord().name, "archive.r");
}

TEST(ContainerBase, OwnRecordFromAPlainDescriptor) {
  HostDescriptor host;
  RecordingContainer container(&host.d);
  const ContainerInfoRecord& own = container.ownRecord();
  EXPECT_EQ(own.structSize, uint32_t{QVX_CONTAINER_INFO_SIZE});
  EXPECT_STREQ(own.name, "archive.r");
  EXPECT_STREQ(own.secondName, "");
  // The host left size64 at 0, so the 32-bit size of 1000 is widened into both fields.
  EXPECT_EQ(own.size64, 1000);
  EXPECT_EQ(own.size32, 1000);
  EXPECT_EQ(own.flags, 0u);
  EXPECT_EQ(own.byte1044, 0);
  // Dates field by field: the host's padding byte stays behind.
  EXPECT_EQ(own.date1.year, 2024);
  EXPECT_EQ(own.date1.month, 5);
  EXPECT_EQ(own.date1.day, 30);
  EXPECT_EQ(own.date1.hour, 19);
  EXPECT_EQ(own.date1.minute, 2);
  EXPECT_EQ(own.date1.second, 54);
  EXPECT_EQ(own.date1.padding, 0);
  EXPECT_EQ(own.date2.year, 1999);
  EXPECT_EQ(own.date2.second, 58);
  EXPECT_EQ(own.date2.padding, 0);
}

TEST(ContainerBase, OwnRecordNamesAndSizes) {
  struct Case {
    const char* what;
    size_t nameLength;
    const char* secondName;
    int32_t size32;
    int64_t size64;
    int64_t expected64;
    int32_t expected32;
  };
  // A size64 above zero wins, and size32 repeats it if it fits: 3000000000 exceeds 2147483647, so
  // size32 becomes 0. A size64 of zero or below falls back to size32 with its sign, as in -1 and
  // -5 giving -5 twice.
  const Case cases[] = {
      {"600-byte name is cut to 511", 600, nullptr, 0, 12, 12, 12},
      {"second name copied", 3, "other.rar", 0, 12, 12, 12},
      {"size64 of three thousand million", 5, nullptr, 77, 3000000000LL, 3000000000LL, 0},
      {"size64 at INT32_MAX still fits", 5, nullptr, 77, INT32_MAX, INT32_MAX, INT32_MAX},
      {"size64 negative: size32 widened", 5, nullptr, -5, -1, -5, -5},
      {"size64 0: size32", 5, nullptr, 1000, 0, 1000, 1000},
  };
  for (const Case& c : cases) {
    HostDescriptor host;
    // The string must outlive the construction below, since the descriptor holds just a pointer
    // into it.
    const std::string name(c.nameLength, 'a');
    host.d.name = name.c_str();
    host.d.secondName = c.secondName;
    host.d.size32 = c.size32;
    host.d.size64 = c.size64;
    RecordingContainer container(&host.d);
    const ContainerInfoRecord& own = container.ownRecord();
    // The name is cut to 511 characters. Comparing it as a string also proves that a terminator
    // follows the last one.
    EXPECT_EQ(std::string(own.name), name.substr(0, 511)) << c.what;
    EXPECT_STREQ(own.secondName, c.secondName ? c.secondName : "") << c.what;
    EXPECT_EQ(own.size64, c.expected64) << c.what;
    EXPECT_EQ(own.size32, c.expected32) << c.what;
  }
}

TEST(ContainerBase, UntrustedCodeAddressesGiveAnEmptyOwnRecordButKeepTheCopy) {
  // Addresses of a local variable and of a heap object are valid pointers, but they do not lie in
  // code.
  int onTheStack = 0;
  auto heapAddress = std::make_unique<int>(1);
  struct Case {
    const char* what;
    const void* a;
    const void* b;
  };
  const Case cases[] = {
      {"A null", nullptr, reinterpret_cast<const void*>(&codeAddressB)},
      {"B null", reinterpret_cast<const void*>(&codeAddressA), nullptr},
      {"B on the heap", reinterpret_cast<const void*>(&codeAddressA), heapAddress.get()},
      {"A on the stack", &onTheStack, reinterpret_cast<const void*>(&codeAddressB)},
  };
  for (const Case& c : cases) {
    HostDescriptor host;
    // A second name is supplied so that an own record filled by mistake would differ from the
    // empty one in more than the name.
    host.d.secondName = "second";
    host.d.hostCallbackA = c.a;
    host.d.hostCallbackB = c.b;
    RecordingContainer container(&host.d);
    // The whole record is expected to be zero apart from its size, which is set even when the rest
    // stays empty.
    ContainerInfoRecord expected{};
    expected.structSize = QVX_CONTAINER_INFO_SIZE;
    EXPECT_EQ(std::memcmp(&container.ownRecord(), &expected, sizeof expected), 0) << c.what;
    // The descriptor copy does not depend on the code addresses. It matches the host's bytes,
    // rejected addresses included, with just the size field replaced.
    InputDescriptor hostBytes = host.d;
    hostBytes.structSize = QVX_INPUT_KEPT_SIZE;
    EXPECT_EQ(std::memcmp(&container.inputDescriptor(), &hostBytes, sizeof hostBytes), 0) << c.what;
  }
}

// ---- getContainerInfo --------------------------------------------------------------------------

TEST(ContainerBase, ContainerInfoIntoACurrentRecordLeavesTheItemFields) {
  HostDescriptor host;
  RecordingContainer container(&host.d);
  auto record = std::make_unique<ItemInfo>();
  std::memset(record.get(), 0xCD, sizeof(ItemInfo));
  // The size has to be set before the call, as the copy reads it to learn how much room the caller
  // has.
  record->structSize = QVX_ITEMINFO_SIZE;
  container.getContainerInfo(record.get());
  EXPECT_EQ(record->structSize, uint32_t{QVX_ITEMINFO_SIZE});
  EXPECT_EQ(std::memcmp(record.get(), &container.ownRecord(), offsetof(ItemInfo, structSize)), 0);
  EXPECT_STREQ(record->name, "archive.r");
  EXPECT_EQ(record->size64, 1000);
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(record.get());
  // The own record is shorter than an ItemInfo, so the bytes behind it belong to the caller and
  // must keep the 0xCD fill.
  for (size_t i = QVX_CONTAINER_INFO_SIZE; i < sizeof(ItemInfo); ++i) ASSERT_EQ(bytes[i], 0xCD) << i;
}

TEST(ContainerBase, ContainerInfoIntoASizeZeroRecordCopies1622Bytes) {
  HostDescriptor host;
  RecordingContainer container(&host.d);
  auto record = std::make_unique<ItemInfo>();
  std::memset(record.get(), 0xCD, sizeof(ItemInfo));
  record->structSize = 0;
  // This time the call goes through the entry point, so the cast to the base class is needed
  // before the pointer becomes an untyped handle.
  getContainerInfoCB(static_cast<CContainerBaseRar*>(&container), record.get());
  EXPECT_EQ(record->structSize, 0u);
  EXPECT_EQ(std::memcmp(record.get(), &container.ownRecord(), 1600), 0);
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(record.get());
  for (size_t i = 1622; i < sizeof(ItemInfo); ++i) {
    if (i >= 1604 && i < 1608) continue;
    ASSERT_EQ(bytes[i], 0xCD) << i;
  }
  // 1608..1621 (size64, extTag and half the padding) belong to the 1622 bytes.
  EXPECT_EQ(
      std::memcmp(bytes + 1608, reinterpret_cast<const unsigned char*>(&container.ownRecord()) + 1608, 14),
      0);
}

// ---- Base behaviours and the handle ------------------------------------------------------------

TEST(ContainerBase, BaseSlots) {
  HostDescriptor host;
  BaseOnlyContainer container(&host.d);
  EXPECT_EQ(container.handleMagic, QVX_CONTAINER_MAGIC);
  EXPECT_TRUE(container.initialize());
  EXPECT_TRUE(container.isValid());
  // With false as the default, a container has to opt in before entry points send it 64-bit
  // indexes.
  EXPECT_FALSE(container.supportsLargeIndex());
  EXPECT_EQ(container.reservedA(), -1);
  EXPECT_EQ(container.extractToStream(nullptr, nullptr, 0, 0), -1);
  // Slot 15 forwards the low 32 bits to slot 9.
  EXPECT_EQ(container.getInfoByIndex(int64_t{0x100000005}, nullptr), 9);
  EXPECT_EQ(container.received, 5);
}

TEST(ContainerBase, SetParamsAppliesThem) {
  HostDescriptor host;
  RecordingContainer container(&host.d);
  ContainerParams params{};
  container.setParams(&params);
  // setParams hands on the same pointer through the virtual applyParams, so a subclass needs to
  // override that one alone.
  EXPECT_EQ(container.appliedParams, &params);
}

TEST(ContainerBase, HandleMagicSitsAfterTheTablePointerAndDiesWithTheObject) {
  HostDescriptor host;
  // The object is built in a local byte array so that its memory can still be looked at after the
  // destructor has run. The array needs the class's alignment.
  alignas(RecordingContainer) unsigned char storage[sizeof(RecordingContainer)];
  auto* container = new (storage) RecordingContainer(&host.d);
  CContainerBaseRar* base = container;
  // The base part must start at the object's first byte, and the magic must lie at the fixed
  // offset from there.
  EXPECT_EQ(static_cast<void*>(base), static_cast<void*>(storage));
  EXPECT_EQ(reinterpret_cast<unsigned char*>(&base->handleMagic) - storage,
            static_cast<ptrdiff_t>(CContainerBaseRar::kHandleMagicOffset));
  // The destructor is called by hand because the storage was not obtained from new.
  container->~RecordingContainer();
  uint32_t magic = 1;
  // The bytes are copied out of the storage, since the object's lifetime is over and its member
  // may no longer be read. The variable starts at 1, so a zero must come from the storage.
  std::memcpy(&magic, storage + CContainerBaseRar::kHandleMagicOffset, sizeof magic);
  EXPECT_EQ(magic, 0u);
}

// ---- Entry points against the recording container ----------------------------------------------

TEST(EntryPoints, GetInfoByIndexResolvesTheIndex) {
  struct Case {
    const char* what;
    bool largeIndex;
    int32_t argument;
    uint32_t structSize;
    int64_t index64;
    int32_t index32;
    const char* slot;
    int64_t expected;
  };
  // An argument of 0 means that the record decides: index64 if the record has the current size and
  // the value is not 0, otherwise index32. A record of 2160 bytes is too short for its index64 to
  // count, so 4 is taken and not 5. Containers without large indexes get the argument as it is,
  // even 0.
  const Case cases[] = {
      {"0 takes index64 of a current record", true, 0, 2176, 5, 2, "getInfoByIndex64", 5},
      {"0 with index64 0 takes index32", true, 0, 2176, 0, 3, "getInfoByIndex64", 3},
      {"0 with a short record takes index32", true, 0, 2160, 5, 4, "getInfoByIndex64", 4},
      {"a given index wins", true, 7, 2176, 5, 2, "getInfoByIndex64", 7},
      {"a given index is widened with sign", true, -2, 2176, 5, 2, "getInfoByIndex64", -2},
      {"index32 widened with sign", true, 0, 2176, 0, -3, "getInfoByIndex64", -3},
      {"32-bit container gets the argument unchanged", false, 0, 2176, 5, 2, "getInfoByIndex32", 0},
      {"32-bit container, given index", false, 7, 2176, 5, 2, "getInfoByIndex32", 7},
  };
  for (const Case& c : cases) {
    HostDescriptor host;
    RecordingContainer container(&host.d, c.largeIndex);
    auto record = testhost::makeRecord(c.structSize);
    record->index64 = c.index64;
    record->index32 = c.index32;
    const int32_t result =
        getInfoByIndexCB(static_cast<CContainerBaseRar*>(&container), c.argument, record.get());
    // One entry, neither none nor two, shows that the entry point chose a single slot.
    ASSERT_EQ(container.calls.size(), 1u) << c.what;
    EXPECT_EQ(container.calls[0], c.slot) << c.what;
    EXPECT_EQ(result, c.largeIndex ? 64 : 32) << c.what;
    EXPECT_EQ(c.largeIndex ? container.index64 : container.index32, c.expected) << c.what;
    EXPECT_EQ(container.lastRecord, record.get()) << c.what;
  }
}

TEST(EntryPoints, ForwardToTheSlotOfTheSameRole) {
  HostDescriptor host;
  RecordingContainer container(&host.d);
  // The handle must carry the base pointer, because a void pointer cannot be adjusted to the base
  // class later.
  void* handle = static_cast<CContainerBaseRar*>(&container);
  auto record = testhost::makeRecord();
  EXPECT_EQ(getFirstCB(handle, record.get()), 11);
  EXPECT_EQ(getNextCB(handle, record.get()), 12);
  EXPECT_EQ(getInfoByNameCB(handle, "a.txt", record.get()), 13);
  EXPECT_STREQ(container.lastName, "a.txt");
  EXPECT_EQ(extractToFileCB(handle, record.get(), "/tmp/out"), 14);
  EXPECT_STREQ(container.lastPath, "/tmp/out");
  EXPECT_EQ(reservedBCB(handle, 1, 2, 3), 15);
  EXPECT_EQ(container.reservedArgs, (std::vector<intptr_t>{1, 2, 3}));
  // The recording class does not override this slot, so the base's -1 comes through.
  EXPECT_EQ(reservedACB(handle), -1);
  EXPECT_EQ(container.lastRecord, record.get());

  testhost::HostStream stream;
  EXPECT_EQ(extractToStreamCB(handle, record.get(), stream.handle(), 0x1234, -9), 16);
  // Both sides are compared as plain addresses, which proves that the stream arrives as the same
  // object.
  EXPECT_EQ(static_cast<void*>(container.lastStream), static_cast<void*>(stream.handle()));
  EXPECT_EQ(container.lastValue, 0x1234);
  // A negative value shows that the 32-bit argument keeps its sign on the way.
  EXPECT_EQ(container.lastValue32, -9);
}

TEST(EntryPoints, DestroyDeletesALiveContainer) {
  HostDescriptor host;
  bool destroyed = false;
  // The container must come from new, since destroyCB deletes it, and the test does not delete it
  // again.
  auto* container = new RecordingContainer(&host.d, true, &destroyed);
  destroyCB(static_cast<CContainerBaseRar*>(container));
  EXPECT_TRUE(destroyed);
}

TEST(EntryPoints, ExtractToStreamChecksTheStream) {
  HostDescriptor host;
  RecordingContainer container(&host.d);
  void* handle = static_cast<CContainerBaseRar*>(&container);
  auto record = testhost::makeRecord();
  testsupport::ModuleLogCapture log(&setLoggerCB);

  EXPECT_EQ(extractToStreamCB(handle, record.get(), nullptr, 0, 0), -1);
  // A null stream is refused without a log line, whereas a stream with a wrong magic is refused
  // and logged.
  EXPECT_EQ(log.lines().size(), 0u);

  testhost::HostStream stream;
  stream.setMagic(0);
  EXPECT_EQ(extractToStreamCB(handle, record.get(), stream.handle(), 0, 0), -1);
  EXPECT_TRUE(log.contains("CContainerBase::extractToStream - invalid MemoryStream handle"));
  // Neither refused call may reach the container, so its list is still empty.
  EXPECT_TRUE(container.calls.empty());
}

TEST(EntryPoints, RefuseNullAndForeignHandlesSilently) {
  // A live object that is not a container: junk where a container has its table and magic.
  alignas(8) unsigned char foreign[64];
  for (size_t i = 0; i < sizeof foreign; ++i) foreign[i] = static_cast<unsigned char>(0x90 + i);
  // With an 8-byte table pointer the magic lies at offset 8. Zero is what a destroyed container
  // leaves there, while the junk before it is no usable table pointer, so a virtual call through
  // it would fail badly.
  std::memset(foreign + 8, 0, 4);
  unsigned char before[sizeof foreign];
  std::memcpy(before, foreign, sizeof foreign);

  auto record = testhost::makeRecord();
  std::memset(record.get(), 0xCD, sizeof(ItemInfo));
  testhost::HostStream stream;
  testsupport::ModuleLogCapture log(&setLoggerCB);
  for (void* handle : {static_cast<void*>(nullptr), static_cast<void*>(foreign)}) {
    destroyCB(handle);
    getContainerInfoCB(handle, record.get());
    EXPECT_EQ(reservedACB(handle), -1);
    EXPECT_EQ(getFirstCB(handle, record.get()), -1);
    EXPECT_EQ(getNextCB(handle, record.get()), -1);
    EXPECT_EQ(getInfoByNameCB(handle, "x", record.get()), -1);
    EXPECT_EQ(getInfoByIndexCB(handle, 0, record.get()), -1);
    EXPECT_EQ(reservedBCB(handle, 1, 2, 3), -1);
    EXPECT_EQ(extractToFileCB(handle, record.get(), "/nonexistent/out"), -1);
    EXPECT_EQ(extractToStreamCB(handle, record.get(), stream.handle(), 0, 0), -1);
  }
  // Refusal must also be free of side effects: the foreign object, the caller's record, the stream
  // and the log all stay as they were.
  EXPECT_EQ(std::memcmp(foreign, before, sizeof foreign), 0);
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(record.get());
  for (size_t i = 0; i < sizeof(ItemInfo); ++i) ASSERT_EQ(bytes[i], 0xCD) << i;
  EXPECT_TRUE(stream.writeSizes().empty());
  EXPECT_EQ(log.lines().size(), 0u);
}

}  // namespace
