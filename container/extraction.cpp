// Extraction of one item, named by the host's record, to a file or into the host's memory stream.
// Archive entries are decompressed by the reader; the synthetic list item is the page that the
// container built once, copied out of listStream.
#include <cstdint>
#include <cstring>

#include "container/item_record.h"
#include "container/rar_container.h"
#include "container/writers.h"
#include "foundation/debug_log.h"
#include "streams/stream.h"

namespace {

bool namesListItem(const ItemInfo& record) {
  return std::strcmp(record.itemName, RarContainer::kListItemName) == 0;
}

void logRecord(const ItemInfo& record) {
  if (logActive()) gDebugLog->logFileInfo(record.name, record.itemName);
}

int32_t extractionFailed() {
  if (logActive()) gDebugLog->log("Unable to extract to file");
  return -1;
}

// All bytes to the host; a refused or short-changed write, or an exception, means the host did not
// take them.
bool hostWrite(DStreamBase& stream, const char* data, int64_t count) {
  try {
    return writeWholeThroughTable(stream, data, count);
  } catch (...) {
    return false;
  }
}

}  // namespace

bool RarContainer::isListItem(const ItemInfo& record) {
  // The name decides first: only then is the item count needed (counting walks the archive once).
  return namesListItem(record) && recordIndex(record) == reader.GetCount();
}

int32_t RarContainer::extractToFile(ItemInfo* record, const char* path) {
  DFunctionTrace trace("RarContainer::extractToFile");
  if (!acceptsItemRecord(record)) return -1;
  logRecord(*record);
  if (logActive()) gDebugLog->logPair("File to create: ", path);
  if (path == nullptr) return -1;

  const int64_t index = recordIndex(*record);
  if (logActive()) {
    gDebugLog->logValue("index: ", index);
    gDebugLog->logValue("match: ", namesListItem(*record) ? 1 : 0);
  }
  if (isListItem(*record)) {
    if (logActive()) gDebugLog->logPair("Extract ArchiveFileList to ", path);
    if (!makeFileList(nullptr)) return extractionFailed();
    return writeListToFile(path);
  }
  const int64_t item = readerIndex(index);
  if (item < 0 || !reader.ExtractToFile(item, path)) return extractionFailed();
  return 0;
}

int32_t RarContainer::extractToStream(ItemInfo* record, DStreamBase* stream, intptr_t /*value*/,
                                      int32_t /*value32*/) {
  // The stream form writes the trace text of the file form.
  DFunctionTrace trace("RarContainer::extractToFile");
  if (!acceptsItemRecord(record) || stream == nullptr) return -1;
  logRecord(*record);

  const int64_t index = recordIndex(*record);
  if (logActive()) gDebugLog->logValue("index: ", index);
  if (isListItem(*record)) {
    if (!makeFileList(nullptr)) return extractionFailed();
    // One host write per 512-byte block; a refused block fails the extraction.
    const bool copied = forEachUsedBlock(
        listStream, [&](const char* block, int64_t n) { return hostWrite(*stream, block, n); });
    return copied ? 0 : extractionFailed();
  }
  const int64_t item = readerIndex(index);
  if (item < 0 || !reader.ExtractToStream(item, stream)) return extractionFailed();
  return 0;
}
