/*
 * Turns the module's raw item record into the view that commands print. viewOf copies the fields
 * and then derives the kind from them; itemJson and jsonLine turn a view into one line of output.
 */
#include "item_view.h"

#include <cstdio>

#include "host_module.h"

namespace {

// The index the module wrote: index64 in a record of the current size, else index32.
int64_t recordIndexOf(const ItemInfo& record) {
  // Zero counts as not filled in: index64 0 with index32 7 gives 7, and an item whose index is 0
  // gets 0 from index32.
  return record.index64 != 0 ? record.index64 : record.index32;
}

bool hasDate(const RecordDate& date) { return date.year != 0 || date.month != 0 || date.day != 0; }

// The synthetic list page has no date and no packed bytes of its own, and is a file.
ItemKind kindOf(const ItemView& item) {
  // The path is tested first, so a trailing slash makes a folder whatever the sizes say.
  if (!item.path.empty() && item.path.back() == '/') return ItemKind::kFolder;
  if (!item.encrypted && item.size > 0 && item.packedSize == 0 && hasDate(item.date)) return ItemKind::kLink;
  return ItemKind::kFile;
}

}  // namespace

ItemView viewOf(const ItemInfoEx& record) {
  ItemView item;
  item.index = recordIndexOf(record.info);
  item.path = itemPath(record);
  item.size = record.info.size64;
  item.packedSize = record.info.packedSize;
  item.date = record.info.date1;
  item.encrypted = (record.info.flags & QVX_ITEM_FLAG_ENCRYPTED) != 0;
  // Must come last, since kindOf reads the path, sizes, date and encryption flag set above.
  item.kind = kindOf(item);
  return item;
}

const char* kindName(ItemKind kind) {
  switch (kind) {
    case ItemKind::kFolder:
      return "folder";
    case ItemKind::kLink:
      return "link";
    case ItemKind::kFile:
      break;
  }
  return "file";
}

std::string isoDate(const RecordDate& date) {
  if (!hasDate(date)) return {};
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02uZ", date.year, date.month, date.day,
                date.hour, date.minute, date.second);
  return text;
}

Json itemJson(const ItemView& item) {
  const std::string date = isoDate(item.date);
  return Json{{"index", item.index},
              {"path", item.path},
              {"size", item.size},
              {"packed_size", item.packedSize},
              {"date", date.empty() ? Json(nullptr) : Json(date)},
              {"encrypted", item.encrypted},
              {"kind", kindName(item.kind)}};
}

std::string jsonLine(const Json& value) {
  // Indent -1 keeps the object on a single line, as line-by-line readers need.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}
