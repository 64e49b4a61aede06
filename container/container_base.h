// The abstract container that the entry points drive, and the data every container keeps.
#pragma once

#include <cstddef>
#include <cstdint>

#include "include/qvx_parser.h"

class DStreamBase;

namespace FileParsers {

// ---- The common-prefix copy ------------------------------------------------------------------

// Where a record keeps its 32-bit size field, and what a size field of 0 stands for.
struct RecordPrefixLayout {
  size_t sizeFieldOffset;
  uint32_t oldestSize;
};
inline constexpr RecordPrefixLayout kInputDescriptorLayout{offsetof(InputDescriptor, structSize),
                                                           QVX_INPUT_OLDEST_SIZE};
inline constexpr RecordPrefixLayout kItemInfoLayout{offsetof(ItemInfo, structSize), QVX_ITEMINFO_OLDEST_SIZE};

// Copies the smaller of the two records' sizes (each 0 counting as the layout's oldest size) from
// source to target; the target keeps its own size field. Both records must really be as long as
// their size fields say. Returns the number of bytes copied.
size_t copyCommonPrefix(void* target, const void* source, const RecordPrefixLayout& layout);

// ---- The container's own record ----------------------------------------------------------------

// The first QVX_CONTAINER_INFO_SIZE bytes of an ItemInfo: the container describing the archive
// itself as a document. Offsets equal those of ItemInfo (proven in container_base.cpp).
struct ContainerInfoRecord {
  char name[QVX_ITEMINFO_NAME_SIZE];
  char secondName[QVX_ITEMINFO_NAME_SIZE];
  int32_t size32;
  RecordDate date1;
  RecordDate date2;
  uint8_t byte1044;
  uint8_t unused1045[555];
  uint32_t flags;
  uint32_t structSize;
  int64_t size64;
  uint32_t extTag;
  uint32_t padding1620;
  ItemInfoEx* ext;
};
static_assert(sizeof(ContainerInfoRecord) == QVX_CONTAINER_INFO_SIZE);

// Reads the host's input descriptor into a container's own record.
class qvxInputStreamReader {
 public:
  qvxInputStreamReader();  // the copy: zeros, structSize QVX_INPUT_KEPT_SIZE
  virtual ~qvxInputStreamReader() = default;

  // Takes a common-prefix copy of the descriptor when both host code addresses are executable;
  // otherwise zero-fills the copy's own size (0 counting as QVX_INPUT_OLDEST_SIZE) and keeps it.
  virtual void attach(const InputDescriptor* descriptor);
  // Names (cut to 511 bytes), dates, size; byte 1044 set to 0. Other fields stay as they were;
  // secondName only when the descriptor has one.
  virtual void fillInfo(ContainerInfoRecord& record) const;

 private:
  InputDescriptor copy_;
};

// ---- The container base ----------------------------------------------------------------------

// The handle that the host receives is the container's address. A live container carries
// QVX_CONTAINER_MAGIC in handleMagic, the first data member (8 bytes into the object, after the
// table pointer); the destructor sets it to 0 so that a stale handle fails the entry check.
// Results of the 32-bit operations: 0 for success, -1 for failure. Records are the host's.
class CContainerBaseRar {
 public:
  static constexpr size_t kHandleMagicOffset = 8;

  // descriptor: the host's input descriptor (null gives an empty own record and copy).
  explicit CContainerBaseRar(const InputDescriptor* descriptor);
  CContainerBaseRar(const CContainerBaseRar&) = delete;
  CContainerBaseRar& operator=(const CContainerBaseRar&) = delete;

  // Operations in slot order.
  virtual ~CContainerBaseRar();                                           // 0
  virtual bool initialize();                                              // 1: base does nothing
  virtual void setParams(const ContainerParams* params);                  // 2: base calls applyParams
  virtual void applyParams(const ContainerParams* params);                // 3: base does nothing
  virtual void getContainerInfo(ItemInfo* record);                        // 4: common prefix of ownInfo
  virtual int32_t reservedA();                                            // 5: -1
  virtual int32_t getFirst(ItemInfo* record) = 0;                         // 6
  virtual int32_t getNext(ItemInfo* record) = 0;                          // 7
  virtual int32_t getInfoByName(const char* name, ItemInfo* record) = 0;  // 8
  virtual int32_t getInfoByIndex(int32_t index, ItemInfo* record) = 0;    // 9
  virtual int32_t extractToFile(ItemInfo* record, const char* path) = 0;  // 10
  virtual int32_t reservedB(intptr_t a, intptr_t b, intptr_t c) = 0;      // 11
  // 12: stream is the host's memory stream, already checked by the entry point; base: -1.
  virtual int32_t extractToStream(ItemInfo* record, DStreamBase* stream, intptr_t value, int32_t value32);
  virtual bool supportsLargeIndex();  // 13: base false
  virtual bool isValid();             // 14: base true
  // 15: base calls slot 9 with the low 32 bits of the index.
  virtual int32_t getInfoByIndex(int64_t index, ItemInfo* record);

  uint32_t handleMagic;

  const ContainerInfoRecord& ownRecord() const { return ownInfo; }
  const InputDescriptor& inputDescriptor() const { return inputCopy; }

 protected:
  ContainerInfoRecord ownInfo;  // structSize QVX_CONTAINER_INFO_SIZE
  InputDescriptor inputCopy;    // structSize QVX_INPUT_KEPT_SIZE, taken whatever the code test says
};

}  // namespace FileParsers
