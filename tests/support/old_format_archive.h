// Archives in the RAR 2.9 format written byte by byte (the installed rar tool writes RAR5 only): stored
// items made on Unix without extended times, so that the only date of an item is its DOS local time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct OldFormatItem {
  std::string name;  // '\' between folders, as RAR 2.9 stores it
  uint32_t dosTime;  // seconds / 2 | minute << 5 | hour << 11 | day << 16 | month << 21 | (year - 1980) << 25
  std::string content = "x";
};

// The DOS fields of a local wall time (odd seconds are cut to even).
uint32_t dosTimeOf(int year, int month, int day, int hour, int minute, int second);

// The archive's bytes: signature, main header, one stored item per entry, end of archive.
std::string oldFormatArchive(const std::vector<OldFormatItem>& items);

}  // namespace testsupport
