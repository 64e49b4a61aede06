// The process environment as the tests change it, in one form for POSIX and Windows.
#pragma once

#include <optional>
#include <string>

namespace testsupport {

// Sets (or with null removes) an environment variable of the process.
void setEnvironment(const char* name, const char* value);

// Makes `directory` the one the system reports as temporary: TMPDIR on POSIX, TMP and TEMP on
// Windows (what GetTempPathW reads).
void setTemporaryDirectory(const std::string& directory);

// Puts the process under the time zone `zone` (a tz database name); a module's platform layer
// learns of it from platform::reloadTimeZone. POSIX: sets TZ (and tzset). Windows (Wine) takes the zone from
// TZ once, at start: false when the process did not start under `zone`, so that a test can skip with that
// reason (the Wine run starts the tests under each zone they need).
bool useTimeZone(const char* zone);

// Sets or removes a variable for one scope and puts the old value back.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const char* value);
  ~ScopedEnvironment();
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace testsupport
