// Forced into every source of the UnRAR library, and only there (the build adds it with -include).
//
// The library converts header times with localtime(), whose result is one buffer for the whole
// process, so a conversion on any other thread can overwrite a header's time, and with mktime(),
// which starts from a zone offset kept in one process-wide variable, so that a repeated hour's
// answer depended on earlier calls. While TZ is unset, glibc also looks at /etc/localtime again on
// every localtime() and mktime() call. Here localtime() has a thread-local result, and the local
// time the library makes an instant of (mktime() on POSIX; on Windows the zone calls that the
// windows-local-time patch replaces) goes through the module's own conversion, which reads the
// zone's rules for that year and one rule for the repeated and the skipped hour
// (platform::localToUtc). No file of the library is edited in place.
#pragma once

#include <time.h>

#include "platform/local_time.h"

namespace rarparser_unrar_time {

// localtime() with a result of the calling thread's own.
inline struct tm* localTime(const time_t* when) {
  static thread_local struct tm result;
#ifdef _WIN32
  return localtime_s(&result, when) == 0 ? &result : nullptr;  // (result, time): the other order
#else
  return localtime_r(when, &result);
#endif
}

#ifndef _WIN32
// mktime() by the module's conversion. Fields that are no date give the instant of 1601-01-01, which
// the library's SetUnix turns into its empty time, as the Windows build's failing SystemTimeToFileTime
// does. A valid date leaves the fields as localtime() shows the result. tm_isdst is not consulted:
// the library always passes -1.
inline time_t makeTime(struct tm* fields) {
  const platform::DateTime local{fields->tm_year + 1900, fields->tm_mon + 1, fields->tm_mday,
                                 fields->tm_hour,        fields->tm_min,     fields->tm_sec};
  const platform::DateTime utc = platform::localToUtc(local);
  struct tm utcFields = {};
  utcFields.tm_year = utc.year - 1900;
  utcFields.tm_mon = utc.month - 1;
  utcFields.tm_mday = utc.day;
  utcFields.tm_hour = utc.hour;
  utcFields.tm_min = utc.minute;
  utcFields.tm_sec = utc.second;
  const time_t result = timegm(&utcFields);
  if (platform::isValidDate(local)) localtime_r(&result, fields);
  return result;
}
#else
// The library's Windows conversions take SYSTEMTIME, which is declared only after this header.
template <class SystemTime>
platform::DateTime dateOf(const SystemTime& s) {
  return {s.wYear, s.wMonth, s.wDay, s.wHour, s.wMinute, s.wSecond};
}

template <class SystemTime>
void setDate(const SystemTime& from, const platform::DateTime& date, SystemTime* to) {
  to->wYear = static_cast<decltype(to->wYear)>(date.year);
  to->wMonth = static_cast<decltype(to->wMonth)>(date.month);
  to->wDay = static_cast<decltype(to->wDay)>(date.day);
  to->wHour = static_cast<decltype(to->wHour)>(date.hour);
  to->wMinute = static_cast<decltype(to->wMinute)>(date.minute);
  to->wSecond = static_cast<decltype(to->wSecond)>(date.second);
  to->wMilliseconds = from.wMilliseconds;  // the library restores the precision from both
  to->wDayOfWeek = 0;
}

// TzSpecificLocalTimeToSystemTime(NULL, local, utc) with the rules of the date's year.
template <class SystemTime>
bool localToUtc(const SystemTime* local, SystemTime* utc) {
  const platform::DateTime date = dateOf(*local);
  if (!platform::isValidDate(date)) return false;
  setDate(*local, platform::localToUtc(date), utc);
  return true;
}

// SystemTimeToTzSpecificLocalTime(NULL, utc, local) with the rules of the date's year.
template <class SystemTime>
bool utcToLocal(const SystemTime* utc, SystemTime* local) {
  const platform::DateTime date = dateOf(*utc);
  const platform::DateTime shown = platform::utcToLocal(date);
  // Before 1601 there is no file time: the earliest moment stays as it is.
  setDate(*utc, platform::isValidDate(date) && shown.year >= 1601 ? shown : date, local);
  return platform::isValidDate(date);
}

// Day 31 of April and the like: SystemTimeToFileTime of some systems takes them as the next month.
template <class SystemTime>
bool isDate(const SystemTime* local) {
  return platform::isValidDate(dateOf(*local));
}
#endif

}  // namespace rarparser_unrar_time

#define localtime(when) ::rarparser_unrar_time::localTime(when)
#ifndef _WIN32
#define mktime(fields) ::rarparser_unrar_time::makeTime(fields)
#endif
