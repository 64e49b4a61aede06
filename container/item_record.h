// Rules for the item information records that the host hands to the module.
#pragma once

#include <cstddef>
#include <cstdint>

#include "include/qvx_parser.h"

// The item a record names: index64 when structSize is at least QVX_ITEMINFO_SIZE and index64 is
// not 0, otherwise index32 widened with sign. index64 is not read from a shorter record.
int64_t recordIndex(const ItemInfo& record);

// The record's extension, or null unless the extension flag is set, extTag is
// QVX_ITEMINFO_EXT_TAG and ext is not null (all three).
ItemInfoEx* recordExtension(ItemInfo& record);

// Bounded copy into a fixed text field: at most fieldSize - 1 bytes of text, then a NUL.
// A null text leaves the field empty; a fieldSize of 0 writes nothing.
void copyText(char* field, size_t fieldSize, const char* text);

template <size_t N>
inline void copyText(char (&field)[N], const char* text) {
  copyText(field, N, text);
}
