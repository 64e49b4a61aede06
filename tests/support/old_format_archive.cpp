/*
 * Each header is gathered without its checksum and then passed through block, which puts the two
 * checksum bytes in front. Every size field therefore counts two bytes more than the code puts for
 * that header. Numbers go out low byte first.
 */
#include "tests/support/old_format_archive.h"

namespace testsupport {

namespace {

uint32_t crc32(const std::string& bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (const unsigned char byte : bytes) {
    crc ^= byte;
    // The subtraction gives a mask of all ones when the low bit is set, else zero.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void put(std::string& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(value >> (8 * i) & 0xFF));
}

// A block: its CRC (the low half of the CRC-32 of the rest), then the rest.
std::string block(const std::string& afterCrc) {
  std::string out;
  put(out, crc32(afterCrc) & 0xFFFF, 2);
  return out + afterCrc;
}

}  // namespace

uint32_t dosTimeOf(int year, int month, int day, int hour, int minute, int second) {
  return static_cast<uint32_t>((year - 1980) << 25 | month << 21 | day << 16 | hour << 11 | minute << 5 |
                               second / 2);
}

std::string oldFormatArchive(const std::vector<OldFormatItem>& items) {
  // The length is explicit because the signature ends in a zero byte, which a plain C string would
  // lose.
  std::string archive("Rar!\x1a\x07\x00", 7);
  std::string main;
  put(main, 0x73, 1);
  put(main, 0, 2);
  put(main, 13, 2);
  put(main, 0, 6);
  archive += block(main);
  for (const OldFormatItem& item : items) {
    std::string file;
    put(file, 0x74, 1);
    put(file, 0x8000, 2);  // a data area follows
    // 30 fixed bytes and 2 of CRC, then the name: "a.txt" gives 37.
    put(file, 32 + item.name.size(), 2);
    put(file, item.content.size(), 4);
    put(file, item.content.size(), 4);
    put(file, 3, 1);  // made on Unix
    put(file, crc32(item.content), 4);
    put(file, item.dosTime, 4);
    put(file, 29, 1);    // version needed: 2.9
    put(file, 0x30, 1);  // stored
    put(file, item.name.size(), 2);
    put(file, 0100644, 4);
    // The header's CRC covers the name but not the content, which has its own CRC above.
    archive += block(file + item.name) + item.content;
  }
  std::string end;
  put(end, 0x7B, 1);
  put(end, 0x4000, 2);
  put(end, 7, 2);
  return archive + block(end);
}

}  // namespace testsupport
