// Rules for the item information records that the host hands to the module.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "include/qvx_parser.h"

// The item a record names: index64 when structSize is at least QVX_ITEMINFO_SIZE and index64 is
// not 0, otherwise index32 widened with sign. index64 is not read from a shorter record.
int64_t recordIndex(const ItemInfo& record);

// The record's extension, or null unless the extension flag is set, extTag is
// QVX_ITEMINFO_EXT_TAG and ext is not null (all three).
ItemInfoEx* recordExtension(ItemInfo& record);

// The 32-bit fields carry a value only where it fits, else 0: a size up to 2,147,483,647, an index
// below it.
int32_t fittingSize32(int64_t size);
int32_t fittingIndex32(int64_t index);

// Both size fields of a record.
void storeItemSize(ItemInfo& record, int64_t size);
// Both index fields of a record; index64 only into a record of QVX_ITEMINFO_SIZE or more.
void storeItemIndex(ItemInfo& record, int64_t index);

// The index as the reader takes it (from 0), or -1 for a negative one, which the reader would take
// for item 0.
int64_t readerIndex(int64_t index);

// The size of the input a descriptor describes: size64 when positive, else size32 widened.
int64_t inputSize(const InputDescriptor& input);

// Dates travel field by field: the padding byte is the target's.
void copyDateFields(RecordDate& target, const RecordDate& source);

// Bounded copy of UTF-8 text into a fixed field: at most fieldSize - 1 bytes of text, then a NUL; a
// cut falls before a character, never inside one. A null text leaves the field empty; a fieldSize of
// 0 writes nothing.
void copyText(char* field, size_t fieldSize, const char* text);

// Whether an item operation may use the host's record: structSize 0 (the record as the host has
// always passed it) or at least QVX_ITEMINFO_MIN_SIZE, the bytes the operation writes. Null is refused.
bool acceptsItemRecord(const ItemInfo* record);

// Whether a path fits the extension's long name with its NUL.
inline bool fitsLongText(std::string_view text) { return text.size() + 1 < QVX_ITEMINFO_LONG_TEXT_SIZE; }

// A header's exact time (100 ns units since 1601-01-01 UTC, as the library reports it) as a record date
// in whole seconds; 0, the empty date, gives 1601-01-01 00:00:00. The padding byte is 0.
RecordDate recordDateFromFileTime(uint64_t fileTime);

template <size_t N>
inline void copyText(char (&field)[N], const char* text) {
  copyText(field, N, text);
}
