// The C-callable entry points that the parser descriptor hands to the host. Each entry that takes
// a container handle first checks it (null, or a handleMagic other than QVX_CONTAINER_MAGIC:
// -1, or nothing for the two entries without a result; nothing logged), then forwards the call to
// the container operation of the same role.
#pragma once

#include <cstdint>
#include <utility>

#include "include/qvx_parser.h"

// No exception leaves the module: the host is C-callable, and a host built with another compiler
// (the engine's, on Windows) cannot catch one of ours. An exception that escapes an entry's work
// (memory running out) is logged and turns into the entry's failure value.
void noteExceptionAtEntry(const char* entry) noexcept;

template <class Result, class Work>
Result guardedEntry(const char* entry, Result failure, Work&& work) noexcept {
  try {
    return std::forward<Work>(work)();
  } catch (...) {
    noteExceptionAtEntry(entry);
    return failure;
  }
}

template <class Work>
void guardedEntry(const char* entry, Work&& work) noexcept {
  try {
    std::forward<Work>(work)();
  } catch (...) {
    noteExceptionAtEntry(entry);
  }
}

extern "C" {

void destroyCB(void* handle);
void getContainerInfoCB(void* handle, ItemInfo* record);
int32_t reservedACB(void* handle);
int32_t getFirstCB(void* handle, ItemInfo* record);
int32_t getNextCB(void* handle, ItemInfo* record);
int32_t getInfoByNameCB(void* handle, const char* name, ItemInfo* record);
// A non-zero index is used as given; 0 selects the item that the record names (recordIndex),
// when the container accepts 64-bit indexes.
int32_t getInfoByIndexCB(void* handle, int32_t index, ItemInfo* record);
int32_t reservedBCB(void* handle, intptr_t a, intptr_t b, intptr_t c);
int32_t extractToFileCB(void* handle, ItemInfo* record, const char* path);
// A null stream gives -1; a stream without QVX_STREAM_MAGIC at byte 8 is logged and gives -1.
int32_t extractToStreamCB(void* handle, ItemInfo* record, QvxMemoryStream* stream, intptr_t value,
                          int32_t value32);

// The set-logger entry: block points to a LoggerSetup, whose callback (or null) the log then uses.
// A null block is ignored.
void setLoggerCB(void* block);
// The create entry (entry/create_entry.cpp): a container handle, or null.
void* makeViewer2CB(const ContainerParams* params);

}  // extern "C"
