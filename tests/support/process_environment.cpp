#include "tests/support/process_environment.h"

#include <cstdlib>
#include <ctime>

#include "tests/support/environment.h"

namespace testsupport {

bool useZoneAndUtf8Children(const char* zone) {
  useTimeZone(zone);  // under Wine the zone is the one the process started under
  setEnvironment("LC_ALL", "C.UTF-8");
  return true;
}

}  // namespace testsupport
