// Local wall-clock time to UTC and back, the same on every system: the system file gives only the
// zone's offset at an instant (zone_rules.h); how a wall time becomes an instant, in the repeated
// and the skipped hour too, is decided here once.

#include "platform/local_time.h"

#include <atomic>
#include <climits>
#include <cstdint>

#include "platform/zone_rules.h"

namespace platform {

namespace {

constexpr int64_t kSecondsPerDay = 86400;
constexpr DateTime kEarliestDate{1601, 1, 1, 0, 0, 0};

bool isLeapYear(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysInMonth(int64_t year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

}  // namespace

bool isValidDate(const DateTime& t) {
  // 30827 is the last year the original file-time records can hold.
  if (t.year < 1601 || t.year > 30827 || t.month < 1 || t.month > 12) return false;
  if (t.day < 1 || t.day > daysInMonth(t.year, t.month)) return false;
  return t.hour >= 0 && t.hour <= 23 && t.minute >= 0 && t.minute <= 59 && t.second >= 0 && t.second <= 59;
}

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (eras of 400 years, March-based years).
int64_t daysFromCivil(int64_t y, int m, int d) {
  y -= m <= 2 ? 1 : 0;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yearOfEra = y - era * 400;
  const int64_t dayOfYear = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

int64_t secondsFromCivil(const DateTime& t) {
  return daysFromCivil(t.year, t.month, t.day) * kSecondsPerDay + t.hour * 3600 + t.minute * 60 + t.second;
}

// The inverse of secondsFromCivil.
DateTime civilFromSeconds(int64_t seconds) {
  int64_t days = seconds / kSecondsPerDay;
  int64_t secondOfDay = seconds % kSecondsPerDay;
  if (secondOfDay < 0) {
    secondOfDay += kSecondsPerDay;
    --days;
  }
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t dayOfEra = days - era * 146097;
  const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int64_t mp = (5 * dayOfYear + 2) / 153;
  const int day = static_cast<int>(dayOfYear - (153 * mp + 2) / 5 + 1);
  const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  const int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
  return DateTime{static_cast<int>(year),
                  month,
                  day,
                  static_cast<int>(secondOfDay / 3600),
                  static_cast<int>(secondOfDay / 60 % 60),
                  static_cast<int>(secondOfDay % 60)};
}

int64_t offsetAt(int64_t instant) {
  int64_t offset = 0;
  return detail::zoneOffsetAt(instant, &offset) ? offset : 0;
}

// Archives hold runs of items made within the same hour: the offset found for a local hour that
// lies a day or more from any change of the zone's offset serves every wall time of that hour.
// The generation changes with reloadTimeZone, so a reloaded zone never sees an old answer.
std::atomic<uint32_t> gZoneGeneration{0};

struct OffsetOfHour {
  int64_t hour = INT64_MIN;  // wall-clock seconds / 3600
  int64_t offset = 0;
  uint32_t generation = 0;
};
thread_local OffsetOfHour tLastHour;

}  // namespace

DateTime localToUtc(const DateTime& local) {
  if (!isValidDate(local)) return kEarliestDate;
  // The wall-clock fields read as if they were UTC; the answer is wall - offset for an offset in
  // force at that answer. The offsets a day either side are those before and after any change
  // near this wall time (offsets stay within +-15 hours, changes are months apart).
  const int64_t wall = secondsFromCivil(local);
  const int64_t hour = (wall - local.minute * 60 - local.second) / 3600;
  const uint32_t generation = gZoneGeneration.load(std::memory_order_relaxed);
  if (tLastHour.hour == hour && tLastHour.generation == generation) {
    return civilFromSeconds(wall - tLastHour.offset);
  }
  const int64_t before = offsetAt(wall - kSecondsPerDay);
  const int64_t after = offsetAt(wall + kSecondsPerDay);
  if (before == after) {
    tLastHour = {hour, before, generation};
    return civilFromSeconds(wall - before);
  }
  // The offset before the change wherever it reads the wall time: the first of a repeated hour,
  // and a skipped time moved forward by the change. Else the wall time lies after the change.
  int64_t instant = wall - before;
  if (offsetAt(instant) != before && offsetAt(wall - after) == after) instant = wall - after;
  return civilFromSeconds(instant);
}

DateTime utcToLocal(const DateTime& utc) {
  if (!isValidDate(utc)) return kEarliestDate;
  const int64_t instant = secondsFromCivil(utc);
  return civilFromSeconds(instant + offsetAt(instant));
}

void reloadTimeZone() {
  detail::reloadZoneRules();
  gZoneGeneration.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace platform
