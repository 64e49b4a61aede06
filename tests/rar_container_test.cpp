// The container's reading of an item header's MS-DOS date and time: the field split and the
// conversion from local time to UTC, in a zone with daylight saving (Europe/Berlin: +1 in winter,
// +2 in summer). The end-to-end walk tests cover everything else of the container.
#include "container/rar_container.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/platform.h"
#include "tests/support/environment.h"

namespace {

// One row of the table. `what` doubles as the generated test's name, `dosTime` is the packed local
// time in Berlin, and `utc` is the date expected back, compared field by field.
struct DateCase {
  const char* what;
  uint32_t dosTime;
  RecordDate utc;
};

// year-1980 in bits 25..31, month 21..24, day 16..20, hour 11..15, minute 5..10, second/2 0..4.
constexpr uint32_t dos(uint32_t year, uint32_t month, uint32_t day, uint32_t hour, uint32_t minute,
                       uint32_t second) {
  // No parentheses are needed: arithmetic binds tighter than the shifts, and the shifts tighter
  // than `|`. Nothing is masked, but month 13, hour 24, minute 60 and second field 30 still fit
  // their own bits, so a bad value does not spill into its neighbour.
  return (year - 1980) << 25 | month << 21 | day << 16 | hour << 11 | minute << 5 | second / 2;
}

// The expected answer for every input that forms no valid date.
constexpr RecordDate kEarliest{1601, 1, 1, 0, 0, 0, 0};

// The first row is a literal, so it does not depend on `dos`: its fields are 44, 5, 30, 19, 27,
// 10, that is 2024-05-30 19:27:20 local and 17:27:20 UTC.
const DateCase kCases[] = {
    {"summer, +2", 0x58BE9B6A, {2024, 5, 30, 17, 27, 20, 0}},
    {"winter, +1", dos(2024, 1, 15, 9, 9, 10), {2024, 1, 15, 8, 9, 10, 0}},
    {"odd second field: 29 gives 58", dos(2024, 1, 15, 9, 9, 58), {2024, 1, 15, 8, 9, 58, 0}},
    {"back over a year's end", dos(1980, 1, 1, 0, 0, 0), {1979, 12, 31, 23, 0, 0, 0}},
    {"the last DOS year", dos(2107, 12, 31, 23, 59, 58), {2107, 12, 31, 22, 59, 58, 0}},
    {"leap day", dos(2024, 2, 29, 0, 30, 0), {2024, 2, 28, 23, 30, 0, 0}},
    {"just after the switch to summer time", dos(2024, 3, 31, 3, 0, 0), {2024, 3, 31, 1, 0, 0, 0}},
    {"zero: no date", 0, kEarliest},
    {"month 0", dos(2024, 0, 10, 12, 0, 0), kEarliest},
    {"month 13", dos(2024, 13, 10, 12, 0, 0), kEarliest},
    {"day 0", dos(2024, 5, 0, 12, 0, 0), kEarliest},
    {"April 31", dos(2024, 4, 31, 12, 0, 0), kEarliest},
    {"February 29 of a common year", dos(2023, 2, 29, 12, 0, 0), kEarliest},
    {"hour 24", dos(2024, 5, 10, 24, 0, 0), kEarliest},
    {"minute 60", dos(2024, 5, 10, 12, 60, 0), kEarliest},
    {"second 60 (field 30)", dos(2024, 5, 10, 12, 0, 60), kEarliest},
};

class DosTimeTest : public ::testing::TestWithParam<DateCase> {
 protected:
  void SetUp() override {
    // The skip returns from `SetUp` and keeps the test body from running, because in another zone
    // the expected hours would not hold.
    if (!testsupport::useTimeZone("Europe/Berlin")) GTEST_SKIP() << "needs a process started under TZ=Europe/Berlin";
    // The zone has to be reloaded after it is selected and before the first conversion.
    platform::reloadTimeZone();
  }
};

TEST_P(DosTimeTest, IsLocalTimeConvertedToUtc) {
  const DateCase& c = GetParam();
  const RecordDate got = RarContainer::utcDateFromDosTime(c.dosTime);
  EXPECT_EQ(got.year, c.utc.year);
  EXPECT_EQ(got.month, c.utc.month);
  EXPECT_EQ(got.day, c.utc.day);
  EXPECT_EQ(got.hour, c.utc.hour);
  EXPECT_EQ(got.minute, c.utc.minute);
  EXPECT_EQ(got.second, c.utc.second);
  // The padding is checked too, so a leftover value there fails the test.
  EXPECT_EQ(got.padding, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, DosTimeTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<DateCase>& info) {
                           std::string name;
                           // gtest accepts only letters, digits and underscores here, and names
                           // must differ: "summer, +2" becomes "summer2".
                           for (const char* p = info.param.what; *p != '\0'; ++p) {
                             if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                           }
                           return name;
                         });

}  // namespace
