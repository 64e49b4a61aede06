// What each system's file gives the common date conversion (local_time.cpp): the zone's offset at
// an instant, by the rules the system has for that instant's year.
#pragma once

#include <cstdint>

namespace platform::detail {

// The zone's offset from UTC, in seconds east, in force at `unixSeconds`; false when the system
// cannot convert that instant.
bool zoneOffsetAt(int64_t unixSeconds, int64_t* offset);
// Forgets what the system file keeps of the zone, so that the next offset reads it afresh.
void reloadZoneRules();

}  // namespace platform::detail
