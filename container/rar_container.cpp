// RarContainer: lifecycle, parameters, the walk over the archive's items and the item fill.
#include "container/rar_container.h"

#include <cstring>

#include "container/item_record.h"
#include "foundation/conversion.h"
#include "foundation/debug_log.h"
#include "platform/platform.h"

RarContainer::RarContainer(const InputDescriptor* descriptor) : CContainerBaseRar(descriptor) {
  listMaker.useClasses = false;
  DFunctionTrace trace("RarContainer::RarContainer");
  if (descriptor == nullptr) return;
  if (!isBlank(descriptor->name)) archivePath.assign(descriptor->name);
  if (logActive()) gDebugLog->logPair("Name: ", archivePath.str());
  // The host may have copied the input to a temporary file; that copy is what gets opened.
  if (!isBlank(descriptor->tempName)) {
    if (logActive()) gDebugLog->logPair("Temp name: ", descriptor->tempName);
    archivePath.assign(descriptor->tempName);
  }
}

RarContainer::~RarContainer() {
  DFunctionTrace trace("RarContainer::~RarContainer");
  if (logActive()) gDebugLog->log("Calling Close()...");
  reader.Close();
  if (logActive()) gDebugLog->log("Done");
}

void RarContainer::setParams(const ContainerParams* params) {
  applyParams(params);
  if (params == nullptr) return;
  fieldFlags = params->fieldFlags;
  if (logActive()) gDebugLog->logValue("RarContainer fieldFlags = ", fieldFlags);
}

bool RarContainer::initialize() {
  valid = reader.Open(archivePath.str(), inputCopy);
  return valid;
}

bool RarContainer::isValid() { return valid; }

bool RarContainer::supportsLargeIndex() { return true; }

void RarContainer::getContainerInfo(ItemInfo* record) {
  if (record == nullptr) return;
  CContainerBaseRar::getContainerInfo(record);
  if (reader.headersEncrypted()) record->flags |= QVX_ITEM_FLAG_ENCRYPTED;
  if (reader.incomplete()) record->flags |= QVX_CONTAINER_FLAG_INCOMPLETE;
}

bool RarContainer::wantFileList() const { return (fieldFlags & QVX_WANT_FILE_LIST) != 0; }

bool RarContainer::logWantFileList() const {
  const bool wanted = wantFileList();
  if (logActive()) gDebugLog->logValue("RarContainer - wantFileList = ", wanted ? 1 : 0);
  return wanted;
}

int32_t RarContainer::getFirst(ItemInfo* record) {
  DFunctionTrace trace("RarContainer::getFirst");
  if (!acceptsItemRecord(record)) return -1;
  // Every walk ends with the list item once, however many walks came before.
  fileListDone = false;
  walkPosition = -1;
  reader.Rewind();
  // A first volume walks the whole set of volumes beside it.
  if (!reader.ReadFileHeader()) return -1;
  walkPosition = reader.currentIndex();
  return fillItemInfo(record, walkPosition);
}

int32_t RarContainer::getNext(ItemInfo* record) {
  DFunctionTrace trace("RarContainer::getNext", [&](DString& d) { d.appendInt(reader.currentIndex()); });
  if (!acceptsItemRecord(record)) return -1;
  const bool wanted = logWantFileList();
  if (wanted && fileListDone) return -1;

  // The walk goes on after the item it returned last, whatever other operations reached since.
  if (walkPosition < 0) {
    reader.Rewind();
  } else if (reader.currentIndex() != walkPosition || reader.headersRead() != walkPosition + 1) {
    reader.GoToItem(walkPosition);
  }
  // Directory entries without data are counted in the indexes but not offered to the host.
  while (reader.ReadFileHeader()) {
    if (reader.currentIndex() < 0) return -1;
    if (!reader.skipItem()) {
      walkPosition = reader.currentIndex();
      return fillItemInfo(record, walkPosition);
    }
  }

  // A read error ends the walk like the end of the archive.
  logWantFileList();
  if (wanted && !fileListDone) {
    if (logActive()) gDebugLog->log("Making file list");
    if (!makeFileList(record)) return -1;
    fileListDone = true;
    return 0;
  }
  return -1;
}

int32_t RarContainer::getInfoByIndex(int32_t index, ItemInfo* record) {
  return getInfoByIndex(static_cast<int64_t>(index), record);
}

int32_t RarContainer::getInfoByIndex(int64_t index, ItemInfo* record) {
  DFunctionTrace trace("RarContainer::getInfoByIndex");
  if (!acceptsItemRecord(record)) return -1;
  if (fillItemInfo(record, index) == 0) return 0;
  if (index == reader.GetCount() && logWantFileList()) return makeFileList(record) ? 0 : -1;
  return -1;
}

int32_t RarContainer::getInfoByName(const char*, ItemInfo*) {
  DFunctionTrace trace("RarContainer::getInfoByName");
  return -1;
}

int32_t RarContainer::reservedB(intptr_t, intptr_t, intptr_t) { return -1; }

int32_t RarContainer::fillItemInfo(ItemInfo* record, int64_t index) {
  // The reader sends any negative index to item 0: refuse those here so that no index names an item
  // other than its own.
  const int64_t position = readerIndex(index);
  if (record == nullptr || position < 0 || !reader.GoToItem(position)) return -1;

  const ItemFacts& item = reader.item();
  copyDateFields(record->date1, recordDateFromFileTime(item.modified));
  copyDateFields(record->date2, RecordDate{});

  storeItemSize(*record, static_cast<int64_t>(item.unpackedSize));
  record->packedSize = static_cast<int64_t>(reader.packedTotal());
  storeItemIndex(*record, index);

  const std::string_view itemPath = reader.itemPath();
  storePath(*record, itemPath);
  if (ItemInfoEx* ext = recordExtension(*record)) ext->byte67729 = item.kind;
  if (logActive()) {
    gDebugLog->logPair("Returning item: ", itemPath.data());
    gDebugLog->logValue("    Position: ", index);
  }

  if (item.encrypted()) {
    record->flags |= QVX_ITEM_FLAG_ENCRYPTED;
    if (logActive()) gDebugLog->logPair("   Item is encrypted: ", itemPath.data());
  } else {
    record->flags &= ~QVX_ITEM_FLAG_ENCRYPTED;
  }
  return 0;
}

void RarContainer::storePath(ItemInfo& record, std::string_view itemPath) {
  if (ItemInfoEx* ext = recordExtension(record)) {
    ext->longName[0] = '\0';
    ext->longNameLength = 0;
    // A path that does not fit whole is not cut: the long name stays empty.
    if (fitsLongText(itemPath)) {
      std::memcpy(ext->longName, itemPath.data(), itemPath.size());
      ext->longName[itemPath.size()] = '\0';
      ext->longNameLength = static_cast<int64_t>(itemPath.size());
    }
    copyText(ext->info.itemName, itemPath.data());
    ext->nameSet = 1;
  } else {
    // Without an extension the record's own name field is the only place for the path.
    copyText(record.itemName, itemPath.data());
  }
}
