// tsan: soak_host_test
// The bounded soak (tests/support/soak.h) in a host process of its own that loads the built module
// with dlopen and drives it through the public header only, as the search engine does. Under
// ThreadSanitizer nothing is suppressed here: suppressions a module carried would be read at the
// start of the process, before the host loads it. For RARPARSER_SOAK_SECONDS (5 by default, 20 under
// AddressSanitizer, 30 under ThreadSanitizer).
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/support/soak.h"
#include "tests/support/test_host.h"

namespace {

TEST(HostedSoak, SixteenThreadsOfWholeJobsInALoadedModuleMatchTheSingleThreadedReference) {
  const ViewerInfo& api = testhost::descriptor();
  ASSERT_NE(nullptr, api.makeViewer2) << "the module did not load";
  const int seconds = testsoak::soakSeconds(5, 30);
  const testsoak::SoakReport report = testsoak::runSoak(api, seconds);
  std::printf("%s\n", testsoak::summary(report, seconds).c_str());
  testsoak::expectSound(report);
}

}  // namespace
