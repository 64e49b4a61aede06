// The environment a test process sets up before anything converts a time.
#pragma once

namespace testsupport {

// Sets TZ to `zone` and reads it (tzset), and puts LC_ALL=C.UTF-8 into the environment so that the
// rar tool, run as a child, stores non-ASCII names as they are; this process keeps the "C" locale a
// host usually has (nothing calls setlocale). For a static initializer, before the module is loaded:
//   [[maybe_unused]] const bool kProcessEnvironment = testsupport::useZoneAndUtf8Children("Europe/Berlin");
bool useZoneAndUtf8Children(const char* zone);

}  // namespace testsupport
