// The item record's date: the header's exact UTC time (100 ns units since 1601) in whole seconds,
// whatever the time zone. The record's other rules: item_record_test.cpp.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <string>

#include "container/item_record.h"

namespace {

// One row of the table: the raw tick count, the civil date it must become, and a description that
// also supplies the test's name, so it needs letters or digits that no other row reduces to.
struct DateCase {
  const char* what;
  uint64_t fileTime;
  RecordDate utc;
};

// The file time of a UTC civil date, counted independently of the code under test: seconds from
// the Unix epoch by days of whole years and months.
constexpr uint64_t fileTime(int year, int month, int day, int hour, int minute, int second, int ticks = 0) {
  auto leap = [](int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; };
  constexpr int kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int64_t days = 0;
  // Whole years before the date, from 1601: for 1970 that is 369 years with 89 leap days, so
  // 134774 days or 11644473600 seconds, which agrees with the literal in the Unix epoch case.
  for (int y = 1601; y < year; ++y) days += leap(y) ? 366 : 365;
  // The leap day counts only once February is over: 29 February 2024 has 31 days before its month,
  // 1 March has 31 + 28 + 1 = 60.
  for (int m = 1; m < month; ++m) days += kMonthDays[m - 1] + (m == 2 && leap(year) ? 1 : 0);
  days += day - 1;
  const int64_t seconds = days * 86400 + hour * 3600 + minute * 60 + second;
  // Ticks stay below 10000000, or they would carry into the next second.
  return static_cast<uint64_t>(seconds) * 10000000 + static_cast<uint64_t>(ticks);
}

constexpr RecordDate kEarliest{1601, 1, 1, 0, 0, 0, 0};

// The two October 2019 rows are an hour apart in UTC but both read 02:30 on a Central European
// clock, so a conversion through local time could not keep them apart.
const DateCase kCases[] = {
    {"zero: the empty date", 0, kEarliest},
    {"one tick: still the first second", 1, kEarliest},
    {"the Unix epoch", 116444736000000000ull, {1970, 1, 1, 0, 0, 0, 0}},
    {"odd second kept", fileTime(2024, 1, 15, 8, 9, 59), {2024, 1, 15, 8, 9, 59, 0}},
    {"fraction cut, not rounded", fileTime(2024, 1, 15, 8, 9, 59, 9999999), {2024, 1, 15, 8, 9, 59, 0}},
    {"leap day", fileTime(2024, 2, 29, 23, 30, 0), {2024, 2, 29, 23, 30, 0, 0}},
    {"the day after a leap day", fileTime(2024, 3, 1, 0, 0, 0), {2024, 3, 1, 0, 0, 0, 0}},
    {"no leap day in 1900", fileTime(1900, 3, 1, 12, 0, 0), {1900, 3, 1, 12, 0, 0, 0}},
    {"leap day of 2000", fileTime(2000, 2, 29, 1, 2, 3), {2000, 2, 29, 1, 2, 3, 0}},
    {"the last second of a year", fileTime(1999, 12, 31, 23, 59, 59), {1999, 12, 31, 23, 59, 59, 0}},
    {"00:30 UTC on a night clocks go back", fileTime(2019, 10, 27, 0, 30, 0), {2019, 10, 27, 0, 30, 0, 0}},
    {"01:30 UTC, the same local hour", fileTime(2019, 10, 27, 1, 30, 0), {2019, 10, 27, 1, 30, 0, 0}},
    {"beyond the DOS years", fileTime(2108, 1, 1, 0, 0, 0), {2108, 1, 1, 0, 0, 0, 0}},
    {"far future", fileTime(9999, 12, 31, 23, 59, 59), {9999, 12, 31, 23, 59, 59, 0}},
};

class FileTimeDateTest : public ::testing::TestWithParam<DateCase> {};

TEST_P(FileTimeDateTest, IsTheUtcTimeInWholeSeconds) {
  const DateCase& c = GetParam();
  const RecordDate got = recordDateFromFileTime(c.fileTime);
  // Fields are compared one by one without stopping, so a failure shows which of them differ.
  EXPECT_EQ(got.year, c.utc.year);
  EXPECT_EQ(got.month, c.utc.month);
  EXPECT_EQ(got.day, c.utc.day);
  EXPECT_EQ(got.hour, c.utc.hour);
  EXPECT_EQ(got.minute, c.utc.minute);
  EXPECT_EQ(got.second, c.utc.second);
  EXPECT_EQ(got.padding, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, FileTimeDateTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<DateCase>& info) {
                           std::string name;
                           for (const char* p = info.param.what; *p != '\0'; ++p) {
                             // GoogleTest takes no blanks or punctuation in a parameter name:
                             // "leap day" becomes "leapday". The cast keeps a negative char out of
                             // isalnum, where it would be undefined.
                             if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                           }
                           return name;
                         });

}  // namespace
