// tsan: unrar_time_test
// The module's build of the UnRAR library converts header times per thread: the exact times of
// RAR 2.9-4.x entries with extended times, which the library makes through local time, stay right
// however many threads read headers while others convert times of their own.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#ifdef _WIN32
#include "platform/unrar_system_types.h"
#endif
#include <unrar/dll.hpp>
#include <vector>

#include "tests/local_time_cases.h"
#include "tests/support/archive_maker.h"
#include "tests/support/environment.h"
#include "tests/support/old_format_archive.h"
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

// POSIX: sets TZ for the life of the scope and gives the previous value back. Windows takes the zone
// the process started in: active() tells whether that is the zone asked for.
class ScopedZone {
 public:
  explicit ScopedZone(const char* zone) {
#ifdef _WIN32
    active_ = testsupport::useTimeZone(zone);
#else
    if (const char* old = std::getenv("TZ")) saved_ = old;
    setenv("TZ", zone, 1);
    tzset();
#endif
    platform::reloadTimeZone();
  }
  ~ScopedZone() {
#ifndef _WIN32
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
#endif
    platform::reloadTimeZone();
  }
  ScopedZone(const ScopedZone&) = delete;
  ScopedZone& operator=(const ScopedZone&) = delete;
  bool active() const { return active_; }

 private:
  std::optional<std::string> saved_;
  bool active_ = true;
};

using testsupport::oldFormatArchive;
using testsupport::OldFormatItem;

uint32_t dosTime(const platform::DateTime& t) {
  return testsupport::dosTimeOf(t.year, t.month, t.day, t.hour, t.minute, t.second);
}

std::string writeArchive(const testsupport::TempDir& dir, const std::string& name, const std::string& bytes) {
  const std::string path = dir.path().string() + "/" + name;
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

platform::DateTime utcOfFileTime(unsigned low, unsigned high) {
  const int64_t seconds = static_cast<int64_t>((uint64_t{high} << 32 | low) / 10000000) - 11644473600;
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm utc{};
#ifdef _WIN32
  gmtime_s(&utc, &t);
#else
  gmtime_r(&t, &utc);
#endif
  return {utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec};
}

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

// A DOS local time of an old-format item becomes the UTC instant of the zone's rules for that year,
// the repeated and the skipped hour by the offset before the change: on Linux through the forced
// mktime, on Windows through the patched zone calls of the library.
TEST(UnrarTime, OldFormatLocalTimesFollowTheRulesOfTheirYear) {
  testsupport::TempDir dir;
  int zonesChecked = 0;
  for (const testcases::ZoneConversions& zone : testcases::localTimeConversions()) {
    ScopedZone tz(zone.zone);
    if (!tz.active()) continue;
    ++zonesChecked;
    std::vector<OldFormatItem> items;
    std::vector<testcases::Conversion> expected;
    for (const testcases::Conversion& c : zone.cases) {
      if (c.local.second % 2 != 0 || c.local.year > 2107) continue;  // no DOS time
      items.push_back({"item" + std::to_string(items.size()), dosTime(c.local)});
      expected.push_back(c);
    }
    const std::vector<HeaderTimes> times =
        readHeaderTimes(writeArchive(dir, "dates.rar", oldFormatArchive(items)));
    ASSERT_EQ(times.size(), expected.size()) << zone.zone;
    for (size_t i = 0; i < times.size(); ++i) {
      EXPECT_EQ(utcOfFileTime(times[i].mtimeLow, times[i].mtimeHigh), expected[i].utc)
          << zone.zone << " local " << expected[i].local;
    }
  }
  for (const testcases::YearWithoutWindowsData& c : testcases::yearsWithoutWindowsData()) {
    ScopedZone tz(c.zone);
    if (!tz.active()) continue;
    const std::vector<HeaderTimes> times =
        readHeaderTimes(writeArchive(dir, "old-year.rar", oldFormatArchive({{"old", dosTime(c.local)}})));
    ASSERT_EQ(times.size(), 1u) << c.zone;
#ifdef _WIN32
    const platform::DateTime expected = c.windowsUtc;  // today's rules: Windows has none of that year
#else
    const platform::DateTime expected = c.posixUtc;
#endif
    EXPECT_EQ(utcOfFileTime(times[0].mtimeLow, times[0].mtimeHigh), expected) << c.zone;
  }
  if (zonesChecked == 0) GTEST_SKIP() << "run under one of the table's zones (TZ)";
}

// Stored fields that are no date (month 0, day 31 of April, hour 24) give the empty time on both builds.
TEST(UnrarTime, OldFormatFieldsThatAreNoDateGiveTheEarliestDate) {
  testsupport::TempDir dir;
  const uint32_t noDates[] = {
      0,                                                     // nothing stored
      (44u << 25) | (4u << 21) | (31u << 16),                // 2024-04-31
      (44u << 25) | (5u << 21) | (30u << 16) | (24u << 11),  // hour 24
      (44u << 25) | (13u << 21) | (1u << 16),                // month 13
      (44u << 25) | (5u << 21) | (30u << 16) | 30u,          // second 60
  };
  std::vector<OldFormatItem> items;
  for (const uint32_t time : noDates) items.push_back({"item" + std::to_string(items.size()), time});
  const std::vector<HeaderTimes> times =
      readHeaderTimes(writeArchive(dir, "nodate.rar", oldFormatArchive(items)));
  ASSERT_EQ(times.size(), items.size());
  for (size_t i = 0; i < times.size(); ++i) {
    // 1601-01-01 00:00:00, in whole seconds.
    EXPECT_EQ((uint64_t{times[i].mtimeHigh} << 32 | times[i].mtimeLow) / 10000000, 0u) << "item " << i;
  }
}

#ifndef _WIN32
// The forced mktime gives glibc's answer wherever a wall time exists once, and in the repeated and
// the skipped hour the documented one whatever was converted before (glibc's depends on that).
TEST(UnrarTime, PerThreadMktimeAgreesWithTheCLibraryOutsideTheChanges) {
  for (const char* name : {"Europe/Berlin", "America/New_York", "Australia/Sydney", "Asia/Kolkata"}) {
    ScopedZone zone(name);
    int differ = 0, compared = 0;
    for (int year = 1980; year < 2040; ++year) {
      for (int day = 0; day < 366; ++day) {
        for (int halfHour = 0; halfHour < 8; ++halfHour) {  // 00:00 to 03:30, where clocks change
          std::tm fields{};
          fields.tm_year = year - 1900;
          fields.tm_mday = day + 1;  // normalised into the months by mktime
          fields.tm_hour = halfHour / 2;
          fields.tm_min = halfHour % 2 * 30;
          fields.tm_isdst = -1;
          std::tm normalised = fields;
          const std::time_t expected = std::mktime(&normalised);
          std::tm ours = normalised;  // in range: the module takes no month-overflowing fields
          ours.tm_isdst = -1;
          const std::time_t got = rarparser_unrar_time::makeTime(&ours);
          // Only where the wall time exists once: the same wall time an hour either side is another.
          const std::time_t early = expected - 3600, late = expected + 3600;
          const std::tm* e = std::localtime(&early);
          const bool earlySame = e->tm_hour == normalised.tm_hour && e->tm_min == normalised.tm_min;
          const std::tm* l = std::localtime(&late);
          const bool lateSame = l->tm_hour == normalised.tm_hour && l->tm_min == normalised.tm_min;
          if (earlySame || lateSame || normalised.tm_hour != fields.tm_hour) continue;
          ++compared;
          if (got != expected || ours.tm_hour != normalised.tm_hour || ours.tm_mday != normalised.tm_mday)
            ++differ;
        }
      }
    }
    EXPECT_EQ(differ, 0) << name;
    EXPECT_GT(compared, 100000) << name;
  }
}

TEST(UnrarTime, PerThreadMktimeInTheChangesDoesNotDependOnEarlierCalls) {
  ScopedZone zone("Europe/Berlin");
  auto convert = [](int month, int day, int hour, int minute) {
    std::tm fields{};
    fields.tm_year = 2024 - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_isdst = -1;
    return rarparser_unrar_time::makeTime(&fields);
  };
  for (const int summerOrWinter : {7, 1}) {
    convert(summerOrWinter, 1, 12, 0);
    EXPECT_EQ(convert(10, 27, 2, 30), 1729989000) << "repeated, after month " << summerOrWinter;  // 00:30Z
    convert(summerOrWinter, 1, 12, 0);
    EXPECT_EQ(convert(3, 31, 2, 30), 1711848600) << "skipped, after month " << summerOrWinter;  // 01:30Z
  }
}
#endif

}  // namespace
