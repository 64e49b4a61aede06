// The container entry points of the parser descriptor: handle check, then the container operation
// of the same role. An exception (memory exhaustion) ends the operation with its failure value.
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
  if (index != 0 || record == nullptr) return index;
  return recordIndex(*record);
}

}  // namespace

extern "C" {

void destroyCB(void* handle) {
  if (CContainerBaseRar* container = liveContainer(handle)) delete container;  // never throws
}

void getContainerInfoCB(void* handle, ItemInfo* record) {
  CContainerBaseRar* container = liveContainer(handle);
  if (container == nullptr) return;
  failureOnException(0, [&] {
    container->getContainerInfo(record);
    return 0;
  });
}

int32_t reservedACB(void* handle) {
  CContainerBaseRar* container = liveContainer(handle);
  return container != nullptr ? failureOnException(-1, [&] { return container->reservedA(); }) : -1;
}

int32_t getFirstCB(void* handle, ItemInfo* record) {
  CContainerBaseRar* container = liveContainer(handle);
  return container != nullptr ? failureOnException(-1, [&] { return container->getFirst(record); }) : -1;
}

int32_t getNextCB(void* handle, ItemInfo* record) {
  CContainerBaseRar* container = liveContainer(handle);
  return container != nullptr ? failureOnException(-1, [&] { return container->getNext(record); }) : -1;
}

int32_t getInfoByNameCB(void* handle, const char* name, ItemInfo* record) {
  CContainerBaseRar* container = liveContainer(handle);
  return container != nullptr ? failureOnException(-1, [&] { return container->getInfoByName(name, record); }) : -1;
}

int32_t getInfoByIndexCB(void* handle, int32_t index, ItemInfo* record) {
  CContainerBaseRar* container = liveContainer(handle);
  if (container == nullptr) return -1;
  return failureOnException(-1, [&] {
    if (!container->supportsLargeIndex()) return container->getInfoByIndex(index, record);
    return container->getInfoByIndex(resolveIndex(index, record), record);
  });
}

int32_t reservedBCB(void* handle, intptr_t a, intptr_t b, intptr_t c) {
  CContainerBaseRar* container = liveContainer(handle);
  return container != nullptr ? failureOnException(-1, [&] { return container->reservedB(a, b, c); }) : -1;
}

int32_t extractToFileCB(void* handle, ItemInfo* record, const char* path) {
  CContainerBaseRar* container = liveContainer(handle);
  return container != nullptr ? failureOnException(-1, [&] { return container->extractToFile(record, path); }) : -1;
}

int32_t extractToStreamCB(void* handle, ItemInfo* record, QvxMemoryStream* stream, intptr_t value,
                          int32_t value32) {
  CContainerBaseRar* container = liveContainer(handle);
  if (container == nullptr || stream == nullptr) return -1;
  return failureOnException(-1, [&] {
    if (magicAt(stream, offsetof(QvxMemoryStream, magic)) != QVX_STREAM_MAGIC) {
      if (logActive()) gDebugLog->log("CContainerBase::extractToStream - invalid MemoryStream handle");
      return -1;
    }
    // The host's object starts with its table in the stream slot order: the module calls it as one.
    return container->extractToStream(record, reinterpret_cast<DStreamBase*>(stream), value, value32);
  });
}

}  // extern "C"
