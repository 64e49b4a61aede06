// tsan: soak_test
// The bounded soak (tests/support/soak.h) with the module linked into this program: for
// RARPARSER_SOAK_SECONDS (5 by default, 20 under AddressSanitizer, 60 under ThreadSanitizer). Its
// twin with the module loaded as a host loads it is soak_host_test.
#include "tests/support/soak.h"

#ifndef _WIN32
#include <dlfcn.h>
#endif
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "qvx_parser.h"
#include "tests/support/linked_module.h"

namespace {

// The system's shared UnRAR library converts header times with localtime(), one buffer for the
// whole process: under load another thread's conversion can overwrite an item's date. The library
// built from source for the module has thread-safe conversions (and is linked in statically).
bool sharedLibraryWithProcessWideTime() {
#ifdef _WIN32
  return false;  // the library is built in on Windows from the start
#else
  void* symbol = ::dlsym(RTLD_DEFAULT, "RAROpenArchiveEx");
  Dl_info info{};
  if (symbol == nullptr || ::dladdr(symbol, &info) == 0 || info.dli_fname == nullptr) return false;
  return std::strstr(info.dli_fname, "libunrar.so") != nullptr;
#endif
}

TEST(Soak, SixteenThreadsOfWholeJobsMatchTheSingleThreadedReference) {
  if (sharedLibraryWithProcessWideTime()) {
    GTEST_SKIP() << "pending the UnRAR library built from source: the shared libunrar converts header "
                    "times with localtime(), which races between threads";
  }
  const int seconds = testsoak::soakSeconds(5, 60);
  const testsoak::SoakReport report = testsoak::runSoak(testsupport::linkedModule(), seconds);
  std::printf("%s\n", testsoak::summary(report, seconds).c_str());
  testsoak::expectSound(report);
}

}  // namespace
