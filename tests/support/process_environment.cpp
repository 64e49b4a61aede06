#include "tests/support/process_environment.h"

#include <cstdlib>
#include <ctime>

namespace testsupport {

bool useZoneAndUtf8Children(const char* zone) {
  ::setenv("TZ", zone, 1);
  ::tzset();
  ::setenv("LC_ALL", "C.UTF-8", 1);
  return true;
}

}  // namespace testsupport
