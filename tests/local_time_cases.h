// Local wall times and the UTC instants both builds give for them, per zone: the rules of the
// date's year, and the offset in force before a change for the repeated and the skipped hour.
#pragma once

#include <cstdio>
#include <ostream>
#include <vector>

#include "platform/platform.h"

namespace platform {
// A date as test messages show it.
inline std::ostream& operator<<(std::ostream& out, const DateTime& t) {
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                t.second);
  return out << text;
}
}  // namespace platform

namespace testcases {

struct Conversion {
  platform::DateTime local;
  platform::DateTime utc;
};

struct ZoneConversions {
  const char* zone;
  std::vector<Conversion> cases;
};

inline const std::vector<ZoneConversions>& localTimeConversions() {
  static const std::vector<ZoneConversions> table = {
      {"Europe/Berlin",
       {
           {{2024, 5, 30, 19, 27, 20}, {2024, 5, 30, 17, 27, 20}},   // summer: UTC+2
           {{2024, 1, 15, 12, 0, 0}, {2024, 1, 15, 11, 0, 0}},       // winter: UTC+1
           {{2024, 1, 1, 0, 30, 0}, {2023, 12, 31, 23, 30, 0}},      // year boundary
           {{2024, 3, 1, 0, 15, 0}, {2024, 2, 29, 23, 15, 0}},       // back into a leap day
           {{2000, 2, 29, 12, 0, 0}, {2000, 2, 29, 11, 0, 0}},       // leap year by the 400 rule
           {{2024, 3, 31, 1, 59, 59}, {2024, 3, 31, 0, 59, 59}},     // last second of winter time
           {{2024, 3, 31, 2, 30, 0}, {2024, 3, 31, 1, 30, 0}},       // skipped: winter offset (03:30)
           {{2024, 3, 31, 3, 0, 0}, {2024, 3, 31, 1, 0, 0}},         // first of summer time
           {{2024, 10, 27, 1, 59, 59}, {2024, 10, 26, 23, 59, 59}},  // summer time, before the repeat
           {{2024, 10, 27, 2, 0, 0}, {2024, 10, 27, 0, 0, 0}},       // repeated: the first, summer one
           {{2024, 10, 27, 2, 59, 58}, {2024, 10, 27, 0, 59, 58}},   // repeated, last DOS second
           {{2024, 10, 27, 3, 0, 0}, {2024, 10, 27, 2, 0, 0}},       // after the repeat
           {{2010, 10, 31, 2, 30, 0}, {2010, 10, 31, 0, 30, 0}},     // repeated, another year
           {{2006, 10, 31, 12, 0, 0}, {2006, 10, 31, 11, 0, 0}},
           {{1980, 1, 1, 0, 0, 0}, {1979, 12, 31, 23, 0, 0}},         // earliest archive time
           {{2107, 12, 31, 23, 59, 59}, {2107, 12, 31, 22, 59, 59}},  // latest archive time
       }},
      {"America/New_York",
       {
           {{2024, 7, 4, 12, 0, 0}, {2024, 7, 4, 16, 0, 0}},
           {{2024, 12, 31, 20, 0, 0}, {2025, 1, 1, 1, 0, 0}},     // forward over the year boundary
           {{2024, 3, 10, 2, 30, 0}, {2024, 3, 10, 7, 30, 0}},    // skipped: standard offset (03:30)
           {{2024, 11, 3, 1, 30, 0}, {2024, 11, 3, 5, 30, 0}},    // repeated: the first, daylight one
           {{2024, 11, 3, 2, 0, 0}, {2024, 11, 3, 7, 0, 0}},      // after the repeat
           {{2006, 10, 31, 12, 0, 0}, {2006, 10, 31, 17, 0, 0}},  // 2006 rules: daylight time ended Oct 29
           {{2006, 4, 1, 12, 0, 0}, {2006, 4, 1, 17, 0, 0}},      // 2006 rules: it began Apr 2
           {{2007, 3, 12, 12, 0, 0}, {2007, 3, 12, 16, 0, 0}},    // 2007 rules: it began Mar 11
       }},
      {"Europe/Moscow",
       {
           {{2010, 7, 1, 12, 0, 0}, {2010, 7, 1, 8, 0, 0}},        // summer time, UTC+4
           {{2010, 1, 15, 12, 0, 0}, {2010, 1, 15, 9, 0, 0}},      // winter time, UTC+3
           {{2010, 3, 28, 2, 30, 0}, {2010, 3, 27, 23, 30, 0}},    // skipped: winter offset
           {{2010, 10, 31, 2, 30, 0}, {2010, 10, 30, 22, 30, 0}},  // repeated: the first, summer one
           {{2006, 10, 31, 12, 0, 0}, {2006, 10, 31, 9, 0, 0}},
           {{2012, 1, 15, 12, 0, 0}, {2012, 1, 15, 8, 0, 0}},  // all year UTC+4 (2011-2014)
           {{2024, 1, 15, 12, 0, 0}, {2024, 1, 15, 9, 0, 0}},  // UTC+3 since 2014
       }},
      {"America/Sao_Paulo",
       {
           {{2018, 1, 15, 12, 0, 0}, {2018, 1, 15, 14, 0, 0}},  // summer time, UTC-2
           {{2016, 1, 15, 12, 0, 0}, {2016, 1, 15, 14, 0, 0}},
           {{2017, 10, 15, 0, 30, 0}, {2017, 10, 15, 3, 30, 0}},  // skipped midnight hour: UTC-3
           {{2018, 2, 17, 23, 30, 0}, {2018, 2, 18, 1, 30, 0}},   // repeated: the first, summer one
           {{2018, 2, 18, 0, 30, 0}, {2018, 2, 18, 3, 30, 0}},    // after the repeat
           {{2024, 1, 15, 12, 0, 0}, {2024, 1, 15, 15, 0, 0}},    // no summer time since 2019
       }},
  };
  return table;
}

// Where Windows has no rules of the year and uses those of a later one: what each build gives.
struct YearWithoutWindowsData {
  const char* zone;
  platform::DateTime local;
  platform::DateTime posixUtc;    // the C library's history of the zone
  platform::DateTime windowsUtc;  // the zone's rules of today
};

inline const std::vector<YearWithoutWindowsData>& yearsWithoutWindowsData() {
  static const std::vector<YearWithoutWindowsData> table = {
      // Until 1995 summer time in Berlin ended on the last Sunday of September.
      {"Europe/Berlin", {1995, 10, 15, 12, 0, 0}, {1995, 10, 15, 11, 0, 0}, {1995, 10, 15, 10, 0, 0}},
      {"Europe/Berlin", {1990, 9, 30, 12, 0, 0}, {1990, 9, 30, 11, 0, 0}, {1990, 9, 30, 10, 0, 0}},
  };
  return table;
}

}  // namespace testcases
