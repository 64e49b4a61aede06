// The container entry points of the parser descriptor: handle check, then the container operation
// of the same role. An exception (memory exhaustion) gives the entry's failure value (guardedEntry).
#include "entry/entry_points.h"

#include <cstring>

#include "container/container_base.h"
#include "container/item_record.h"
#include "foundation/debug_log.h"

using FileParsers::CContainerBaseRar;

namespace {

// Reads the magic of an object that may be anything the host passed, without claiming a type.
uint32_t magicAt(const void* object, size_t offset) {
  uint32_t magic = 0;
  std::memcpy(&magic, static_cast<const char*>(object) + offset, sizeof magic);
  return magic;
}

CContainerBaseRar* liveContainer(void* handle) {
  if (handle == nullptr) return nullptr;
  if (magicAt(handle, CContainerBaseRar::kHandleMagicOffset) != QVX_CONTAINER_MAGIC) return nullptr;
  return static_cast<CContainerBaseRar*>(handle);
}

// A non-zero index is taken as given; 0 lets the record name its item.
int64_t resolveIndex(int32_t index, const ItemInfo* record) {
  // A record too short to hold the index fields is not read: the operation refuses it.
  if (index != 0 || !acceptsItemRecord(record)) return index;
  return recordIndex(*record);
}

}  // namespace

void noteExceptionAtEntry(const char* entry) noexcept {
  try {
    if (logActive()) gDebugLog->logPair(entry, "- exception caught, failure returned");
  } catch (...) {
  }
}

extern "C" {

void destroyCB(void* handle) {
  guardedEntry("destroyCB", [&] {
    if (CContainerBaseRar* container = liveContainer(handle)) delete container;
  });
}

void getContainerInfoCB(void* handle, ItemInfo* record) {
  guardedEntry("getContainerInfoCB", [&] {
    if (CContainerBaseRar* container = liveContainer(handle)) container->getContainerInfo(record);
  });
}

int32_t reservedACB(void* handle) {
  return guardedEntry("reservedACB", -1, [&] {
    CContainerBaseRar* container = liveContainer(handle);
    return container != nullptr ? container->reservedA() : -1;
  });
}

int32_t getFirstCB(void* handle, ItemInfo* record) {
  return guardedEntry("getFirstCB", -1, [&] {
    CContainerBaseRar* container = liveContainer(handle);
    return container != nullptr ? container->getFirst(record) : -1;
  });
}

int32_t getNextCB(void* handle, ItemInfo* record) {
  return guardedEntry("getNextCB", -1, [&] {
    CContainerBaseRar* container = liveContainer(handle);
    return container != nullptr ? container->getNext(record) : -1;
  });
}

int32_t getInfoByNameCB(void* handle, const char* name, ItemInfo* record) {
  return guardedEntry("getInfoByNameCB", -1, [&] {
    CContainerBaseRar* container = liveContainer(handle);
    return container != nullptr ? container->getInfoByName(name, record) : -1;
  });
}

int32_t getInfoByIndexCB(void* handle, int32_t index, ItemInfo* record) {
  return guardedEntry("getInfoByIndexCB", -1, [&] {
    CContainerBaseRar* container = liveContainer(handle);
    if (container == nullptr) return -1;
    if (!container->supportsLargeIndex()) return container->getInfoByIndex(index, record);
    return container->getInfoByIndex(resolveIndex(index, record), record);
  });
}

int32_t reservedBCB(void* handle, intptr_t a, intptr_t b, intptr_t c) {
  return guardedEntry("reservedBCB", -1, [&] {
    CContainerBaseRar* container = liveContainer(handle);
    return container != nullptr ? container->reservedB(a, b, c) : -1;
  });
}

int32_t extractToFileCB(void* handle, ItemInfo* record, const char* path) {
  return guardedEntry("extractToFileCB", -1, [&] {
    CContainerBaseRar* container = liveContainer(handle);
    return container != nullptr ? container->extractToFile(record, path) : -1;
  });
}

int32_t extractToStreamCB(void* handle, ItemInfo* record, QvxMemoryStream* stream, intptr_t value,
                          int32_t value32) {
  return guardedEntry("extractToStreamCB", -1, [&] {
    CContainerBaseRar* container = liveContainer(handle);
    if (container == nullptr || stream == nullptr) return -1;
    if (magicAt(stream, offsetof(QvxMemoryStream, magic)) != QVX_STREAM_MAGIC) {
      if (logActive()) gDebugLog->log("CContainerBase::extractToStream - invalid MemoryStream handle");
      return -1;
    }
    // The host's object starts with its table in the stream slot order: the module calls it as one.
    return container->extractToStream(record, reinterpret_cast<DStreamBase*>(stream), value, value32);
  });
}

static_assert(sizeof(LoggerSetup) == 8 && offsetof(LoggerSetup, lineCallback) == 0,
              "the set-up block's first field is one 8-byte code pointer");

void setLoggerCB(void* block) {
  if (block == nullptr || gDebugLog == nullptr) return;
  LoggerSetup setup;
  std::memcpy(&setup, block, sizeof setup);
  gDebugLog->setLineCallback(setup.lineCallback);
}

}  // extern "C"
