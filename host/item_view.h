// One item as the host's commands show it, derived from the module's record through the public
// header only, and its JSON form.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "qvx_parser.h"

// Keys in the order they are set, for output a person can read too.
using Json = nlohmann::ordered_json;

// The record has no kind field: a path ending in '/' is a folder; an unencrypted item with data
// but no packed bytes is stored as a reference (a symbolic or hard link, or a file copy).
enum class ItemKind { kFile, kFolder, kLink };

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
const char* kindName(ItemKind kind);
// "YYYY-MM-DDThh:mm:ssZ", or empty for a record without a date.
std::string isoDate(const RecordDate& date);
// {"index","path","size","packed_size","date","encrypted","kind"}; date is null when absent.
Json itemJson(const ItemView& item);
// One JSON object on a line of its own; invalid UTF-8 in a path is replaced, never an error.
std::string jsonLine(const Json& value);
