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
  // An index of 3,000,000,000 leaves 0 here, yet recordIndex() still returns it from a full-size
  // record, because index64 is not 0.
  record.index32 = fittingIndex32(index);
}

int64_t readerIndex(int64_t index) { return index >= 0 ? index : -1; }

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
  // The flag is tested first, so extTag and ext go unread in a record that does not set it.
  if (!flagged || record.extTag != QVX_ITEMINFO_EXT_TAG || record.ext == nullptr) return nullptr;
  return record.ext;
}

void copyText(char* field, size_t fieldSize, const char* text) {
  if (field == nullptr || fieldSize == 0) return;
  size_t length = 0;
  if (text != nullptr) {
    const void* end = std::memchr(text, '\0', fieldSize - 1);
    if (end != nullptr) {
      length = static_cast<size_t>(static_cast<const char*>(end) - text);
    } else {
      // Cut: back off continuation bytes so that the last character stays whole.
      length = fieldSize - 1;
      auto continuation = [&](size_t i) { return (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80; };
      // text[length] is the first byte dropped. In an 8-byte field, abcdef plus a two-byte
      // character gives length 7 with a continuation byte at text[7], so start stops at 6 and the
      // character is left out whole. A text of exactly 7 bytes also comes here, but the NUL at
      // text[7] keeps it uncut.
      size_t start = length;
      while (start > 0 && continuation(start)) --start;
      // UTF-8 has at most 3 continuation bytes in a row; a longer run is no character to save and
      // keeps the plain cut.
      if (start < length && start + 4 > length) length = start;
    }
    std::memcpy(field, text, length);
  }
  field[length] = '\0';
}

bool acceptsItemRecord(const ItemInfo* record) {
  return record != nullptr && (record->structSize == 0 || record->structSize >= QVX_ITEMINFO_MIN_SIZE);
}

namespace {

// The civil date of a day counted from 1601-01-01 ("civil from days" on 400-year eras).
RecordDate civilDate(int64_t days) {
  // 1601-01-01 is day 0 here; shift to days since 0000-03-01.
  const int64_t z = days + 584694;
  // Years run from March, which puts the leap day last. Day 0 gives z 584694, era 4, dayOfEra 306,
  // yearOfEra 0, mp 10 (January), day 1 and year 1600 + 1 = 1601.
  const int64_t era = z / 146097;
  const int64_t dayOfEra = z - era * 146097;
  const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int64_t mp = (5 * dayOfYear + 2) / 153;
  const int64_t day = dayOfYear - (153 * mp + 2) / 5 + 1;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
  RecordDate date{};
  date.year = static_cast<uint16_t>(year);
  date.month = static_cast<uint8_t>(month);
  date.day = static_cast<uint8_t>(day);
  return date;
}

}  // namespace

RecordDate recordDateFromFileTime(uint64_t fileTime) {
  const uint64_t seconds = fileTime / 10000000;
  const int64_t days = static_cast<int64_t>(seconds / 86400);
  const auto secondOfDay = static_cast<int32_t>(seconds % 86400);
  // Items of one archive tend to share their days: the day's date is worked out once per run.
  thread_local int64_t lastDays = -1;
  thread_local RecordDate lastDate{};
  // Days from an unsigned time are never negative, so the initial -1 forces the first calculation.
  if (days != lastDays) {
    lastDate = civilDate(days);
    lastDays = days;
  }
  // The time of day goes into a copy, so the remembered date keeps its zero time for the next
  // item.
  RecordDate date = lastDate;
  date.hour = static_cast<uint8_t>(secondOfDay / 3600);
  date.minute = static_cast<uint8_t>(secondOfDay / 60 % 60);
  date.second = static_cast<uint8_t>(secondOfDay % 60);
  return date;
}
