// Forced into every source of the UnRAR library, and only there (the build adds it with -include).
//
// The library converts header times with localtime(), whose result is one buffer for the whole
// process, so a conversion on any other thread can overwrite a header's time, and with mktime(),
// which starts from a zone offset kept in one process-wide variable. While TZ is unset, glibc also
// looks at /etc/localtime again on every localtime() and mktime() call. Here both conversions work
// per thread and read the zone once: localtime_r into a thread-local result, and a mktime made of
// timegm and localtime_r that starts from the calling thread's last offset. No file of the library
// is edited. On Windows the library converts through the system's own calls; localtime() is
// covered there too, should a source use it.
#pragma once

#include <time.h>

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
// The zone's offset from UTC at `when`, in seconds; false when `when` cannot be converted.
inline bool offsetAt(time_t when, long& offset, struct tm& local) {
  if (localtime_r(&when, &local) == nullptr) return false;
  offset = local.tm_gmtoff;
  return true;
}

// mktime() with the zone offset carried per thread. The fields are normalised as by mktime. A local
// time that occurs twice gives the moment with the offset this thread saw last (as mktime does with
// its process-wide offset); one the clock skips is read with the offset before the change.
// tm_isdst is not consulted: the library always passes -1.
inline time_t makeTime(struct tm* fields) {
  static thread_local long lastOffset = 0;
  static thread_local bool known = false;
  struct tm utcFields = *fields;
  utcFields.tm_isdst = 0;
  const time_t asUtc = timegm(&utcFields);  // the fields as if they were UTC, normalised
  struct tm local;
  long offset = lastOffset;
  if (!known && !offsetAt(asUtc, offset, local)) return static_cast<time_t>(-1);
  for (int step = 0; step < 3; ++step) {
    long found;
    if (!offsetAt(asUtc - offset, found, local)) return static_cast<time_t>(-1);
    if (found == offset) break;
    // Still no fit on the third try: a skipped time, between the offsets before and after the change.
    offset = step < 2 ? found : (offset < found ? offset : found);
  }
  const time_t result = asUtc - offset;
  if (!offsetAt(result, lastOffset, local)) return static_cast<time_t>(-1);
  known = true;
  *fields = local;
  return result;
}
#endif

}  // namespace rarparser_unrar_time

#define localtime(when) ::rarparser_unrar_time::localTime(when)
#ifndef _WIN32
#define mktime(fields) ::rarparser_unrar_time::makeTime(fields)
#endif
