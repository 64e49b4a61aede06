/*
 * Moves records of differing lengths between the host and a container by copying only the bytes
 * that both sides have. On construction the host's descriptor passes through a temporary reader
 * into the container's own record, and a second copy is kept beside it; the own record later goes
 * out to the host through the same prefix copy. Size fields bound these copies, so they must be
 * set before the first one. The remaining operations are defaults for derived containers.
 */
#include "container/container_base.h"

#include <algorithm>
#include <cstring>

#include "container/item_record.h"
#include "platform/platform.h"

namespace FileParsers {

// The own record is copied bytewise into an ItemInfo, so a field at another offset would land in
// the wrong place; this stops the build and names the field.
#define QVX_SAME_OFFSET(field) \
  static_assert(offsetof(ContainerInfoRecord, field) == offsetof(ItemInfo, field), #field)
QVX_SAME_OFFSET(name);
QVX_SAME_OFFSET(secondName);
QVX_SAME_OFFSET(size32);
QVX_SAME_OFFSET(date1);
QVX_SAME_OFFSET(date2);
QVX_SAME_OFFSET(byte1044);
QVX_SAME_OFFSET(flags);
QVX_SAME_OFFSET(structSize);
QVX_SAME_OFFSET(size64);
QVX_SAME_OFFSET(extTag);
QVX_SAME_OFFSET(ext);
#undef QVX_SAME_OFFSET

namespace {

uint32_t readSizeField(const void* record, const RecordPrefixLayout& layout) {
  uint32_t size = 0;
  std::memcpy(&size, static_cast<const char*>(record) + layout.sizeFieldOffset, sizeof size);
  return size != 0 ? size : layout.oldestSize;
}

bool hostCodeAddressesValid(const InputDescriptor& descriptor) {
  return platform::isExecutableAddress(descriptor.hostCallbackA) &&
         platform::isExecutableAddress(descriptor.hostCallbackB);
}

}  // namespace

size_t copyCommonPrefix(void* target, const void* source, const RecordPrefixLayout& layout) {
  uint32_t ownSize = 0;
  char* sizeField = static_cast<char*>(target) + layout.sizeFieldOffset;
  std::memcpy(&ownSize, sizeField, sizeof ownSize);
  // Sizes 3000 in the source and 1632 in the target copy 1632 bytes, and the target's field still
  // says 1632 afterwards.
  const size_t count = std::min(readSizeField(source, layout), readSizeField(target, layout));
  std::memmove(target, source, count);
  // The raw saved value goes back, so a target that said 0 still says 0.
  std::memcpy(sizeField, &ownSize, sizeof ownSize);
  return count;
}

// ---- qvxInputStreamReader ----------------------------------------------------------------------

qvxInputStreamReader::qvxInputStreamReader() : copy_{} { copy_.structSize = QVX_INPUT_KEPT_SIZE; }

void qvxInputStreamReader::attach(const InputDescriptor* descriptor) {
  if (descriptor != nullptr && hostCodeAddressesValid(*descriptor)) {
    copyCommonPrefix(&copy_, descriptor, kInputDescriptorLayout);
    return;
  }
  // A descriptor from a host that cannot show its code is not trusted: keep nothing of it.
  const uint32_t size = readSizeField(&copy_, kInputDescriptorLayout);
  // This wipes structSize too, which is why the size is read before and stored again after.
  std::memset(&copy_, 0, std::min<size_t>(size, sizeof copy_));
  copy_.structSize = static_cast<int32_t>(size);
}

void qvxInputStreamReader::fillInfo(ContainerInfoRecord& record) const {
  copyText(record.name, copy_.name);
  // The copy holds only a pointer to this text, so the host's string must still be alive here.
  if (copy_.secondName != nullptr) copyText(record.secondName, copy_.secondName);
  copyDateFields(record.date1, copy_.date1);
  copyDateFields(record.date2, copy_.date2);
  const int64_t size = inputSize(copy_);
  record.size64 = size;
  record.size32 = fittingSize32(size);
  record.byte1044 = 0;
}

// ---- CContainerBaseRar -------------------------------------------------------------------------

CContainerBaseRar::CContainerBaseRar(const InputDescriptor* descriptor)
    : handleMagic(QVX_CONTAINER_MAGIC), ownInfo{}, inputCopy{} {
  ownInfo.structSize = QVX_CONTAINER_INFO_SIZE;
  // Left at 0, this would limit the copy below to the oldest descriptor size.
  inputCopy.structSize = QVX_INPUT_KEPT_SIZE;

  qvxInputStreamReader reader;
  reader.attach(descriptor);
  reader.fillInfo(ownInfo);
  if (descriptor != nullptr) copyCommonPrefix(&inputCopy, descriptor, kInputDescriptorLayout);
}

CContainerBaseRar::~CContainerBaseRar() {
  // A store into a dying object is dead to the optimiser; this one must reach memory so that a
  // stale handle fails the entry check for as long as the memory is not reused.
  *static_cast<volatile uint32_t*>(&handleMagic) = 0;
}

bool CContainerBaseRar::initialize() { return true; }

// Goes through the virtual call, so a derived class that overrides only applyParams is reached
// from here too.
void CContainerBaseRar::setParams(const ContainerParams* params) { applyParams(params); }

void CContainerBaseRar::applyParams(const ContainerParams*) {}

void CContainerBaseRar::getContainerInfo(ItemInfo* record) {
  copyCommonPrefix(record, &ownInfo, kItemInfoLayout);
}

int32_t CContainerBaseRar::reservedA() { return -1; }

int32_t CContainerBaseRar::extractToStream(ItemInfo*, DStreamBase*, intptr_t, int32_t) { return -1; }

bool CContainerBaseRar::supportsLargeIndex() { return false; }

bool CContainerBaseRar::isValid() { return true; }

int32_t CContainerBaseRar::getInfoByIndex(int64_t index, ItemInfo* record) {
  // The cast selects the 32-bit overload; without it the method would call itself endlessly. Index
  // 4294967301 arrives there as 5.
  return getInfoByIndex(static_cast<int32_t>(index), record);
}

}  // namespace FileParsers
