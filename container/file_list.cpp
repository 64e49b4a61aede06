// The archive file list "ArchiveFileList.html": one HTML table row per archive entry (path, size,
// UTC date, encryption mark) and the archive comment, built once per container into listStream.
//
// The page is indexed by the host as a document of its own, so its bytes are a format: no closing
// tags follow the comment, and every piece of text goes through the maker's body-text escaping.
#include <cstring>
#include <memory>
#include <new>

#include "container/item_record.h"
#include "container/output_file.h"
#include "container/rar_container.h"
#include "container/writers.h"
#include "foundation/debug_log.h"

namespace {

constexpr uint32_t kListFileBuffer = 65536;  // the output file sees one write per 64 KiB

// Hands what the maker gathered to the page and starts the next piece empty. False when the page
// did not take all of it (no memory for a block).
bool moveHtml(CHtmlMaker& maker, CMemoryStream& page) {
  DString& html = maker.html();
  const bool taken = html.length() == 0 || page.write(html.str(), html.length()) == html.length();
  html.clear();
  return taken;
}

// A record of the current size that is its own extension, as the fill of an archive item expects.
// Only the record and the heads of the long texts are cleared: zeroing all 66 KiB per row would
// cost more than the row itself.
void prepareRowRecord(ItemInfoEx& row) {
  std::memset(&row.info, 0, sizeof row.info);
  row.longName[0] = 0;
  row.longNameLength = 0;
  row.longText2[0] = 0;
  row.longText2Length = 0;
  row.nameSet = 0;
  row.byte67729 = 0;
  row.info.structSize = QVX_ITEMINFO_SIZE;
  row.info.flags = QVX_ITEM_FLAG_HAS_EXT;
  row.info.extTag = QVX_ITEMINFO_EXT_TAG;
  row.info.ext = &row;
}

// The path a filled record names: the extension's long name when the module set it, else the
// extension's (or, without one, the record's own) itemName.
const char* rowPath(ItemInfo& record) {
  if (ItemInfoEx* ext = recordExtension(record)) {
    if (ext->nameSet == 1 && !isBlank(ext->longName)) return ext->longName;
    return ext->info.itemName;
  }
  return record.itemName;
}

void appendTextCell(CHtmlMaker& maker, const char* openTag, const char* text) {
  maker.html().append(openTag);
  maker.writeText(text);
  maker.html().append("</td>");
}

// Hands the page to the output file in pieces of the buffer size.
class CWriterToOutputFile final : public CWriter {
 public:
  CWriterToOutputFile(OutputFile& output, uint32_t bufferSize) : CWriter(bufferSize), output_(output) {}
  int64_t writeRaw(const void* data, int64_t count) override {
    return output_.writeAll(data, count) ? count : -1;
  }
  bool isOpen() override { return output_.canWrite(); }

 private:
  OutputFile& output_;
};

}  // namespace

bool RarContainer::makeFileList(ItemInfo* record) {
  if (listStream.getLength() == 0 && !buildFileList()) return false;
  if (record == nullptr) return true;

  const int32_t count = reader.GetCount();
  copyText(record->itemName, kListItemName);
  copyText(record->name, kListItemName);
  storeItemIndex(*record, count);
  storeItemSize(*record, listStream.getLength());
  // The page is no archive entry: nothing of the item filled before may stick to it (an
  // encrypted entry's mark, its dates or packed size). Flag bits other than "encrypted" are the
  // host's statement about the record (the extension bit among them) and are kept.
  std::memset(&record->date1, 0, sizeof record->date1);
  std::memset(&record->date2, 0, sizeof record->date2);
  record->flags &= ~QVX_ITEM_FLAG_ENCRYPTED;
  record->packedSize = 0;
  // A host that reads paths from the extension must see the page's name there too, not the long
  // name of the entry filled before.
  if (ItemInfoEx* ext = recordExtension(*record)) {
    copyText(ext->longName, kListItemName);
    ext->longNameLength = static_cast<int64_t>(std::strlen(ext->longName));
    copyText(ext->info.itemName, kListItemName);
    ext->nameSet = 1;
    ext->byte67729 = QVX_ITEM_KIND_FILE;
  }
  return true;
}

// A page that could not be built whole is no page: it is dropped, and the next request builds it
// again.
bool RarContainer::buildFileList() {
  const int32_t count = reader.GetCount();
  DFunctionTrace trace("RarContainer::makeFileList", [&](DString& d) { d.appendInt(count); });
  listPageWhole = true;
  try {
    listMaker.html().clear();
    listMaker.beginDocument(" ");
    listMaker.html().append("<table border=\"0\">");
    listPageWhole = moveHtml(listMaker, listStream);

    if (reader.indexComplete()) {
      writeRowsFromIndex();
    } else {
      writeRowsByReading();
    }

    listMaker.html().append("</table>");
    const char* comment = reader.comment();
    if (!isBlank(comment)) {
      listMaker.html().append("<p>");
      listMaker.writeText(comment);
      listMaker.html().append("</p>");
    }
    listPageWhole = moveHtml(listMaker, listStream) && listPageWhole;
  } catch (const std::bad_alloc&) {
    listPageWhole = false;
  }
  if (!listPageWhole) {
    listMaker.html().clear();
    listStream.release();
    if (logActive()) gDebugLog->log("Unable to make the file list");
  }
  return listPageWhole;
}

// Every entry is in the reader's index: the rows need no pass over the archive.
void RarContainer::writeRowsFromIndex() {
  const ItemIndex& index = reader.index();
  for (int32_t i = 0; i < index.size(); ++i) {
    const ItemFacts facts = index.facts(i);
    const std::string_view path = index.path(i);
    char name[QVX_ITEMINFO_NAME_SIZE];
    copyText(name, path.data());
    // The fill's rule: the long name when the path fits it, else the record's cut name.
    const char* shown = fitsLongText(path) && !isBlank(path.data()) ? path.data() : name;
    writeRow(shown, static_cast<int64_t>(facts.unpackedSize), recordDateFromFileTime(facts.modified),
             facts.encrypted());
    if (logActive()) gDebugLog->logPair("Adding", name);
  }
}

// An index that stopped growing: each entry is filled as for the host.
void RarContainer::writeRowsByReading() {
  // About 66 KiB: on the heap, not the stack; zeroed once here.
  auto row = std::make_unique<ItemInfoEx>();
  for (int32_t i = 0; i < reader.GetCount(); ++i) {
    prepareRowRecord(*row);
    // An entry the reader cannot reach gets no row rather than an empty one.
    if (fillItemInfo(&row->info, i) != 0) continue;
    writeListRow(&row->info);
    if (logActive()) gDebugLog->logPair("Adding", row->info.itemName);
  }
}

void RarContainer::writeListRow(ItemInfo* record) {
  writeRow(rowPath(*record), record->size64, record->date1, (record->flags & QVX_ITEM_FLAG_ENCRYPTED) != 0);
}

void RarContainer::writeRow(const char* path, int64_t size, const RecordDate& date, bool encrypted) {
  DString& html = listMaker.html();
  html.append("\r\n<tr>");
  appendTextCell(listMaker, "<td>", path);

  DStringFixedBuffer<80> text;
  text.appendGroupedInt64(size);
  appendTextCell(listMaker, "<td align=\"right\">", text.str());

  text.clear();
  formatItemDate(date, text);
  appendTextCell(listMaker, "<td align=\"right\">", text.str());

  appendTextCell(listMaker, "<td>", encrypted ? "encrypted" : " ");
  html.append("</tr>\r\n");
  listPageWhole = moveHtml(listMaker, listStream) && listPageWhole;
}

void RarContainer::formatItemDate(const RecordDate& date, DString& out) {
  // Each field at its width with leading zeros; a wider number keeps its leading digits.
  char digits[8];
  auto field = [&](int32_t value, int64_t width, const char* separator) {
    formatPadded(value, digits, width, '0');
    out.append(digits);
    out.append(separator);
  };
  field(date.year, 4, "-");
  field(date.month, 2, "-");
  field(date.day, 2, " ");
  field(date.hour, 2, ":");
  field(date.minute, 2, ":");
  field(date.second, 2, "Z");
}

int32_t RarContainer::writeListToFile(const char* path) {
  // The page appears whole at `path` or not at all, as an extracted item does.
  OutputFile output;
  if (path == nullptr || !output.create(path)) {
    if (logActive()) gDebugLog->logPair("Unable to create output file", path);
    return -1;
  }
  CWriterToOutputFile writer(output, kListFileBuffer);
  forEachUsedBlock(listStream, [&](const char* block, int64_t n) {
    writer.write(block, n);
    return true;
  });
  writer.flush();
  return !writer.writeFailed() && output.commit(0) ? 0 : -1;
}
