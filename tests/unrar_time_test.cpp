// tsan: unrar_time_test
// The module's build of the UnRAR library converts header times per thread: the exact times of
// RAR 2.9-4.x entries with extended times, which the library makes through local time, stay right
// however many threads read headers while others convert times of their own.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <thread>
#include <unrar/dll.hpp>
#include <vector>

#include "third_party/unrar/thread_safe_time.h"
// This file calls the C library's own conversions beside the library's per-thread ones.
#undef localtime
#undef mktime

namespace {

// RAR 2.9-4.x archives whose entries carry extended times (tests/data, origins in PROVENANCE.md).
const char* const kArchives[] = {"test_read_format_rar.rar", "rar3-solid.rar", "rar3-comment-plain.rar",
                                 "test_read_format_rar4_encrypted.rar"};

struct HeaderTimes {
  std::string name;
  unsigned mtimeLow;
  unsigned mtimeHigh;
  unsigned dosTime;  // the library's local-time form of the same moment

  bool operator==(const HeaderTimes&) const = default;
};

// The times of every entry of the archive, in order; empty when the archive cannot be listed.
std::vector<HeaderTimes> readHeaderTimes(const std::string& path) {
  RAROpenArchiveDataEx open{};
  std::string name = path;
  open.ArcName = name.data();
  open.OpenMode = RAR_OM_LIST;
  HANDLE archive = RAROpenArchiveEx(&open);
  if (archive == nullptr) return {};
  std::vector<HeaderTimes> times;
  RARHeaderDataEx header{};
  int result;
  while ((result = RARReadHeaderEx(archive, &header)) == ERAR_SUCCESS) {
    times.push_back({header.FileName, header.MtimeLow, header.MtimeHigh, header.FileTime});
    if (RARProcessFile(archive, RAR_SKIP, nullptr, nullptr) != ERAR_SUCCESS) break;
  }
  RARCloseArchive(archive);
  if (open.OpenResult != ERAR_SUCCESS || result != ERAR_END_ARCHIVE) return {};
  return times;
}

// Sets TZ for the life of the scope and gives the previous value back.
class ScopedZone {
 public:
  explicit ScopedZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) saved_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ScopedZone() {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  ScopedZone(const ScopedZone&) = delete;
  ScopedZone& operator=(const ScopedZone&) = delete;

 private:
  std::optional<std::string> saved_;
};

TEST(UnrarTime, HeaderTimesStayRightWithSixteenReadersAndAnotherConverter) {
  ScopedZone zone("Europe/Berlin");
  std::vector<std::string> paths;
  std::vector<std::vector<HeaderTimes>> reference;
  for (const char* archive : kArchives) {
    paths.push_back(std::string(TEST_DATA_DIR) + "/" + archive);
    reference.push_back(readHeaderTimes(paths.back()));
    ASSERT_FALSE(reference.back().empty()) << archive;
  }

  constexpr int kReaders = 16;
  constexpr int kWalks = 150;
  std::atomic<bool> reading{true};
  std::atomic<int> walks{0}, wrong{0};
  // Another part of the process converts a very different moment (summer 2100) all the while.
  std::thread converter([&] {
    const std::time_t summer2100 = 4118054400;
    while (reading.load()) {
      const std::tm* local = std::localtime(&summer2100);
      if (local == nullptr || local->tm_year != 200) ++wrong;
    }
  });
  std::vector<std::thread> readers;
  for (int r = 0; r < kReaders; ++r) {
    readers.emplace_back([&] {
      for (int walk = 0; walk < kWalks; ++walk) {
        const size_t a = static_cast<size_t>(walk) % paths.size();
        if (readHeaderTimes(paths[a]) != reference[a]) ++wrong;
        ++walks;
      }
    });
  }
  for (std::thread& reader : readers) reader.join();
  reading = false;
  converter.join();

  EXPECT_EQ(walks.load(), kReaders * kWalks);
  EXPECT_EQ(wrong.load(), 0);
}

// The per-thread mktime gives glibc's answer for every half hour near the changes of the clock,
// the skipped and the repeated hours included, for the zones the library meets most.
TEST(UnrarTime, PerThreadMktimeAgreesWithTheCLibrary) {
  for (const char* name : {"Europe/Berlin", "America/New_York", "Australia/Sydney", "Asia/Kolkata"}) {
    ScopedZone zone(name);
    int differ = 0;
    for (int year = 1980; year < 2040; ++year) {
      for (int day = 0; day < 366; ++day) {
        for (int halfHour = 0; halfHour < 8; ++halfHour) {  // 00:00 to 03:30, where clocks change
          std::tm fields{};
          fields.tm_year = year - 1900;
          fields.tm_mday = day + 1;  // normalised into the months by both
          fields.tm_hour = halfHour / 2;
          fields.tm_min = halfHour % 2 * 30;
          fields.tm_isdst = -1;
          std::tm ours = fields;
          const std::time_t expected = std::mktime(&fields);
          if (rarparser_unrar_time::makeTime(&ours) != expected || ours.tm_hour != fields.tm_hour ||
              ours.tm_mday != fields.tm_mday || ours.tm_isdst != fields.tm_isdst) {
            ++differ;
          }
        }
      }
    }
    EXPECT_EQ(differ, 0) << name;
  }
}

}  // namespace
