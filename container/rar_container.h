// The container for one RAR archive: walking its items, filling the host's item records, and the
// synthetic item "ArchiveFileList.html" that lists the archive's entries as an HTML page.
#pragma once

#include <cstdint>
#include <string_view>

#include "container/container_base.h"
#include "container/rar_reader.h"
#include "foundation/dstring.h"
#include "foundation/html_maker.h"
#include "include/qvx_parser.h"
#include "streams/memory_stream.h"

class DStreamBase;

// Items are numbered in archive order from 0, counting every file header, directories included.
// The synthetic list item, when the host asks for it (QVX_WANT_FILE_LIST in fieldFlags), has the
// index that equals the number of real items. A container is driven by one thread at a time; the
// reader has one position that every operation moves (a getNext continues after whatever item the
// previous operation reached). Results of the 32-bit operations: 0 for success, -1 for failure.
class RarContainer final : public FileParsers::CContainerBaseRar {
 public:
  static constexpr const char* kListItemName = QVX_LIST_ITEM_NAME;

  // descriptor: the host's input descriptor, not null. The archive opened is the descriptor's
  // tempName when that is not blank, else its name. Nothing is opened before initialize.
  explicit RarContainer(const InputDescriptor* descriptor);
  ~RarContainer() override;  // closes the archive

  // ---- Lifecycle and parameters ----
  bool initialize() override;  // opens the archive; the result is kept and isValid answers it
  void setParams(const ContainerParams* params) override;  // keeps fieldFlags
  bool isValid() override;
  // The container's own record, plus QVX_ITEM_FLAG_ENCRYPTED when the archive's headers are, and
  // QVX_CONTAINER_FLAG_INCOMPLETE once a walk or a read found the archive incomplete or damaged.
  void getContainerInfo(ItemInfo* record) override;

  // ---- Walking ----
  // Starts a new walk: rewinds and fills the record with the first header, directory or not.
  // -1 for an empty archive. A first volume walks its whole set.
  int32_t getFirst(ItemInfo* record) override;
  // The next item after the one the walk returned last that is not an empty directory entry;
  // after the last one the list item once per walk (when wanted); then -1.
  int32_t getNext(ItemInfo* record) override;
  int32_t getInfoByName(const char* name, ItemInfo* record) override;  // always -1
  // The item with that index, or the list item for index == item count when wanted.
  int32_t getInfoByIndex(int32_t index, ItemInfo* record) override;
  int32_t getInfoByIndex(int64_t index, ItemInfo* record) override;
  int32_t reservedB(intptr_t a, intptr_t b, intptr_t c) override;  // always -1
  bool supportsLargeIndex() override;                              // true

  // ---- Extraction (extraction.cpp) ----
  // path: full UTF-8 path of the file to create. The item is the one the record names.
  int32_t extractToFile(ItemInfo* record, const char* path) override;
  // stream: the host's memory stream, already checked by the entry point.
  int32_t extractToStream(ItemInfo* record, DStreamBase* stream, intptr_t value, int32_t value32) override;

  // Test seam: the reader's index holds at most this many bytes (0: nothing is indexed).
  void setIndexLimitForTesting(size_t bytes) { reader.setIndexLimitForTesting(bytes); }

 private:
  // The unit tests of the page's pieces.
  friend struct RarContainerTestAccess;

  // ---- Item fill ----
  // Moves the reader to the item and fills the record: date1 (the header's UTC time), date2 zeroed, sizes,
  // index fields (index64 only in a record of QVX_ITEMINFO_SIZE or more), the path (into the extension when
  // the record carries one, and into itemName always) and the encrypted bit of flags (the other bits are
  // kept). -1, with the record untouched, when the item cannot be reached.
  int32_t fillItemInfo(ItemInfo* record, int64_t index);

  // ---- Archive file list (file_list.cpp) ----
  // Builds the page once per container; fills the record (when not null) with the list item. False,
  // with the record untouched, when the page cannot be built whole (no memory).
  bool makeFileList(ItemInfo* record);
  // Appends one table row for a filled record and moves it into listStream.
  void writeListRow(ItemInfo* record);
  void writeRow(const char* path, int64_t size, const RecordDate& date, bool encrypted);
  void writeRowsFromIndex();
  bool buildFileList();
  void writeRowsByReading();
  // Appends a record date in the page's form "YYYY-MM-DD hh:mm:ssZ".
  static void formatItemDate(const RecordDate& date, DString& out);
  // Copies the built page into a new file (created or emptied). 0, or -1 on failure.
  int32_t writeListToFile(const char* path);
  // Whether the record names the list item: itemName is exactly kListItemName and its index
  // equals the item count.
  bool isListItem(const ItemInfo& record);

  bool valid = false;
  bool fileListDone = false;  // the list item was returned in the current walk
  int64_t walkPosition = -1;  // the item the current walk returned last; -1 before its first
  DString archivePath;
  RarReader reader;
  uint32_t fieldFlags = 0;
  CHtmlMaker listMaker;       // useClasses off
  CMemoryStream listStream;   // the finished page; empty until built
  bool listPageWhole = true;  // every piece of the page being built reached listStream

  bool wantFileList() const;     // QVX_WANT_FILE_LIST of fieldFlags
  bool logWantFileList() const;  // logs the flag and returns it
  // The item path into the extension (long name and itemName) or, without one, into itemName.
  static void storePath(ItemInfo& record, std::string_view itemPath);
};
