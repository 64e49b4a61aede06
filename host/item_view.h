// One item as the host's commands show it, derived from the module's record through the public
// header only, and its JSON form.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "qvx_parser.h"

// The name of the synthetic list page, the last item of a walk with the list switched on.
constexpr char kListItemName[] = "ArchiveFileList.html";

// Keys in the order they are set, for output a person can read too.
using Json = nlohmann::ordered_json;

// The module's kind of an item, from the extension's kind byte.
enum class ItemKind { kFile, kFolder, kSymbolicLink, kJunction, kHardLink, kFileCopy };

struct ItemView {
  int64_t index = 0;
  std::string path;
  int64_t size = 0;
  int64_t packedSize = 0;
  RecordDate date{};
  bool encrypted = false;
  ItemKind kind = ItemKind::kFile;
};

ItemView viewOf(const ItemInfoEx& record);
// "file", "folder", "symbolic_link", "junction", "hard_link", "file_copy".
const char* kindName(ItemKind kind);
// The path for a person's terminal: control characters as C escapes ("\n", "\t", "\033"), a
// backslash doubled, invalid UTF-8 bytes as "\xHH" escapes; valid UTF-8 stays.
std::string escapedForTerminal(const std::string& text);
// "YYYY-MM-DDThh:mm:ssZ", or empty for a record without a date.
std::string isoDate(const RecordDate& date);
// {"index","path","size","packed_size","date","encrypted","kind"}; date is null when absent.
Json itemJson(const ItemView& item);
// One JSON object on a line of its own; invalid UTF-8 in a path is replaced, never an error.
std::string jsonLine(const Json& value);
