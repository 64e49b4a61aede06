/*
 * Every change goes through one setter that hides the platform split, and the scoped class builds
 * on it to put back a variable's old value or its absence.
 */
#include "tests/support/environment.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

namespace testsupport {

void setEnvironment(const char* name, const char* value) {
#ifdef _WIN32
  _putenv_s(name, value != nullptr ? value : "");  // an empty value removes the variable
#else
  if (value != nullptr) {
    setenv(name, value, 1);
  } else {
    unsetenv(name);
  }
#endif
}

void setTemporaryDirectory(const std::string& directory) {
#ifdef _WIN32
  setEnvironment("TMP", directory.c_str());
  setEnvironment("TEMP", directory.c_str());
#else
  setEnvironment("TMPDIR", directory.c_str());
#endif
}

bool useTimeZone(const char* zone) {
#ifdef _WIN32
  const char* started = std::getenv("TZ");
  return started != nullptr && std::strcmp(started, zone) == 0;
#else
  setEnvironment("TZ", zone);
  // The C library keeps its own copy of the zone, so it must read TZ again after the change.
  tzset();
  return true;
#endif
}

ScopedEnvironment::ScopedEnvironment(const char* name, const char* value) : name_(name) {
  // Copied before the change, since the text getenv points to may not survive it; a variable that
  // was not set leaves old_ empty, and the destructor then removes it.
  if (const char* old = std::getenv(name)) old_ = old;
  setEnvironment(name, value);
}

ScopedEnvironment::~ScopedEnvironment() { setEnvironment(name_.c_str(), old_ ? old_->c_str() : nullptr); }

}  // namespace testsupport
