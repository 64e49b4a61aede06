// Local wall-clock time and UTC, converted the same way on every system. Part of the platform
// interface (platform.h includes it); a header of its own because the UnRAR library, built in its
// own dialect, converts its header times through it too.
#pragma once

namespace platform {

struct DateTime {
  int year, month, day, hour, minute, second;
  friend bool operator==(const DateTime& a, const DateTime& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
           a.minute == b.minute && a.second == b.second;
  }
};
// True for fields that name a second of the years 1601 to 30827 (day 31 of April, hour 24 or
// second 60 do not).
bool isValidDate(const DateTime& t);
// Local wall-clock time to UTC by the zone's rules for that date's year, daylight saving included:
// the C library's (TZ) on POSIX; on Windows those of the dynamic time zone for that year
// (GetTimeZoneInformationForYear), or, for a year it has no data for, the nearest year it has.
// Where the clock changes, a wall time is read with the offset in force just before the change, on
// every system and in every zone:
// - a wall time repeated when clocks go back gives the earlier instant (Berlin 2024-10-27 02:30 is
//   00:30 UTC, New York 2024-11-03 01:30 is 05:30 UTC);
// - a wall time skipped when clocks go forward is moved forward by the change (Berlin 2024-03-31
//   02:30 is 01:30 UTC, the instant the clock shows as 03:30; New York 2024-03-10 02:30 is 07:30 UTC).
// Fields that are no valid date give {1601,1,1,0,0,0}.
DateTime localToUtc(const DateTime& local);
// UTC to local wall-clock time by the same rules; fields that are no valid date give
// {1601,1,1,0,0,0}.
DateTime utcToLocal(const DateTime& utc);
// Takes up a changed zone: POSIX re-reads TZ (tests call it after setenv); Windows fetches the
// dynamic time zone again.
void reloadTimeZone();

}  // namespace platform
