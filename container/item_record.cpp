#include "container/item_record.h"

#include <cstring>

int64_t recordIndex(const ItemInfo& record) {
  // A record shorter than the current size ends before index64: whatever lies there is not ours.
  if (record.structSize >= QVX_ITEMINFO_SIZE && record.index64 != 0) return record.index64;
  return static_cast<int64_t>(record.index32);
}

int32_t fittingSize32(int64_t size) { return size <= INT32_MAX ? static_cast<int32_t>(size) : 0; }

int32_t fittingIndex32(int64_t index) { return index < INT32_MAX ? static_cast<int32_t>(index) : 0; }

void storeItemSize(ItemInfo& record, int64_t size) {
  record.size64 = size;
  record.size32 = fittingSize32(size);
}

void storeItemIndex(ItemInfo& record, int64_t index) {
  if (record.structSize >= QVX_ITEMINFO_SIZE) record.index64 = index;
  record.index32 = fittingIndex32(index);
}

int32_t readerIndex(int64_t index) {
  return index >= 0 && index <= INT32_MAX ? static_cast<int32_t>(index) : -1;
}

int64_t inputSize(const InputDescriptor& input) {
  return input.size64 > 0 ? input.size64 : static_cast<int64_t>(input.size32);
}

void copyDateFields(RecordDate& target, const RecordDate& source) {
  target.year = source.year;
  target.month = source.month;
  target.day = source.day;
  target.hour = source.hour;
  target.minute = source.minute;
  target.second = source.second;
}

ItemInfoEx* recordExtension(ItemInfo& record) {
  const bool flagged = (record.flags & QVX_ITEM_FLAG_HAS_EXT) != 0;
  if (!flagged || record.extTag != QVX_ITEMINFO_EXT_TAG || record.ext == nullptr) return nullptr;
  return record.ext;
}

void copyText(char* field, size_t fieldSize, const char* text) {
  if (field == nullptr || fieldSize == 0) return;
  size_t length = 0;
  if (text != nullptr) {
    const void* end = std::memchr(text, '\0', fieldSize - 1);
    length = end != nullptr ? static_cast<size_t>(static_cast<const char*>(end) - text) : fieldSize - 1;
    std::memcpy(field, text, length);
  }
  field[length] = '\0';
}
