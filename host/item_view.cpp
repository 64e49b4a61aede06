/*
 * Converts the module's raw item record into an ItemView and renders that for output. viewOf
 * gathers the fields once; itemJson then builds on the view, taking its date text from isoDate and
 * its kind from kindName, and jsonLine serialises the result. escapedForTerminal is the separate
 * route for text shown to a person, and no function here keeps state between calls.
 */
#include "item_view.h"

#include <cstdio>

#include "host_module.h"

namespace {

// The index the module wrote: index64 in a record of the current size, else index32.
int64_t recordIndexOf(const ItemInfo& record) {
  return record.index64 != 0 ? record.index64 : record.index32;
}

// A time of day alone does not count as a date; year, month and day all zero mean there is none.
bool hasDate(const RecordDate& date) { return date.year != 0 || date.month != 0 || date.day != 0; }

ItemKind kindOf(const ItemInfoEx& record) {
  // Kind bytes without a case here become plain files.
  switch (record.byte67729) {
    case QVX_ITEM_KIND_FOLDER:
      return ItemKind::kFolder;
    case QVX_ITEM_KIND_SYMBOLIC_LINK:
      return ItemKind::kSymbolicLink;
    case QVX_ITEM_KIND_JUNCTION:
      return ItemKind::kJunction;
    case QVX_ITEM_KIND_HARD_LINK:
      return ItemKind::kHardLink;
    case QVX_ITEM_KIND_FILE_COPY:
      return ItemKind::kFileCopy;
    default:
      return ItemKind::kFile;
  }
}

// The length of the valid UTF-8 sequence at `at` (2 to 4), or 0.
size_t utf8SequenceAt(const std::string& text, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  const size_t length = lead >= 0xF0 && lead <= 0xF4  ? 4
                        : lead >= 0xE0                ? 3
                        : lead >= 0xC2 && lead < 0xE0 ? 2
                                                      : 0;
  // Rejecting a sequence cut off by the end of the text also keeps the reads below within it.
  if (length == 0 || at + length > text.size()) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
  }
  // The second byte alone settles these cases: ED A0 80 would decode to the surrogate U+D800, and
  // F4 90 80 80 to U+110000.
  const unsigned char second = byte(at + 1);
  if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second >= 0xA0) ||
      (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second >= 0x90))
    return 0;  // overlong, a surrogate, or beyond U+10FFFF
  // U+0080..U+009F are control characters too (C1, the 8-bit CSI among them).
  if (lead == 0xC2 && second < 0xA0) return 0;
  return length;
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
  item.kind = kindOf(record);
  return item;
}

const char* kindName(ItemKind kind) {
  // With no default in the switch, a compiler can warn when a new kind has no case.
  switch (kind) {
    case ItemKind::kFolder:
      return "folder";
    case ItemKind::kSymbolicLink:
      return "symbolic_link";
    case ItemKind::kJunction:
      return "junction";
    case ItemKind::kHardLink:
      return "hard_link";
    case ItemKind::kFileCopy:
      return "file_copy";
    case ItemKind::kFile:
      break;
  }
  return "file";
}

std::string escapedForTerminal(const std::string& text) {
  std::string shown;
  for (size_t at = 0; at < text.size();) {
    const auto c = static_cast<unsigned char>(text[at]);
    if (c >= 0x20 && c < 0x7F) {
      if (c == '\\') shown += '\\';
      shown += static_cast<char>(c);
      ++at;
      continue;
    }
    // A length of 0 sends just this one byte to the escapes below, and the scan resumes at the
    // next: C2 9B, a C1 control, comes out as "\xC2\x9B".
    if (const size_t length = c >= 0x80 ? utf8SequenceAt(text, at) : 0; length > 0) {
      shown.append(text, at, length);
      at += length;
      continue;
    }
    static constexpr struct {
      unsigned char c;
      const char* escape;
    } kNamed[] = {{'\a', "\\a"}, {'\b', "\\b"}, {'\t', "\\t"}, {'\n', "\\n"},
                  {'\v', "\\v"}, {'\f', "\\f"}, {'\r', "\\r"}};
    const char* named = nullptr;
    for (const auto& n : kNamed) {
      if (n.c == c) named = n.escape;
    }
    // The longest escape is four characters plus the terminating null; DEL, for instance, becomes
    // "\177".
    char escape[8];
    if (named == nullptr) {
      // Octal below 0x80, as C writes ESC ("\033"); a byte that is no UTF-8 in hexadecimal.
      std::snprintf(escape, sizeof escape, c < 0x80 ? "\\%03o" : "\\x%02X", c);
      named = escape;
    }
    shown += named;
    ++at;
  }
  return shown;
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
  // No indentation is asked for, and JSON escapes line breaks inside strings, so the appended one
  // is the only line break.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}
