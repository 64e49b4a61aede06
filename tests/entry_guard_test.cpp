// No exception leaves an entry point: a host built with another compiler, or in C, cannot catch one.
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/errors.h"
#include "entry/entry_points.h"
#include "hostkit/host_input.h"
#include "tests/support/archive_maker.h"
#include "tests/support/log_capture.h"
#include "tests/support/refusing_new.h"

namespace {

// Throws from inside guardedEntry in its three forms (int32_t result, pointer result, no result)
// and checks the value returned and the log. The second test goes through real entries instead:
// makeViewer2CB and getNextCB run while refuseNew is on, and the same input must work once it is
// off.
TEST(GuardedEntry, EveryExceptionBecomesTheFailureValueAndALogLine) {
  testsupport::ModuleLogCapture log(&setLoggerCB);
  struct Case {
    const char* label;
    void (*raise)();
  };
  const Case cases[] = {
      {"std::bad_alloc", [] { throw std::bad_alloc(); }},
      {"allocator_bad_alloc (no std::bad_alloc)", [] { throw allocator_bad_alloc(64); }},
      {"RangeException", [] { throw RangeException(nullptr, 5, 4); }},
      {"anything else", [] { throw 42; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The comparison at the end of the loop is exact, so lines of the previous case must be gone.
    log.clear();
    // Starts at 0, not -1, so a guard that never returned its failure value would show; handle
    // starts non-null for the same reason.
    int32_t result = 0;
    EXPECT_NO_THROW(result = guardedEntry("getFirstCB", -1, [&] {
                      c.raise();
                      return 0;
                    }));
    EXPECT_EQ(result, -1);
    void* handle = &result;
    EXPECT_NO_THROW(handle = guardedEntry("makeViewer2CB", static_cast<void*>(nullptr), [&]() -> void* {
                      c.raise();
                      return &result;
                    }));
    EXPECT_EQ(handle, nullptr);
    EXPECT_NO_THROW(guardedEntry("destroyCB", [&] { c.raise(); }));
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"getFirstCB - exception caught, failure returned\r\n",
                                                     "makeViewer2CB - exception caught, failure returned\r\n",
                                                     "destroyCB - exception caught, failure returned\r\n"}));
  }
  // Without an exception the work's own result passes.
  EXPECT_EQ(guardedEntry("getNextCB", -1, [] { return 7; }), 7);
}

TEST(GuardedEntry, TheCreateEntryWithoutMemoryGivesNullAndLeavesNothingBehind) {
  hostkit::HostInput input(testsupport::testDataFile("rar3-solid.rar").string());
  ContainerParams& params = input.params(0);
  void* handle = &params;
  // Refusal covers just the call. It is lifted before the result is checked, because a failing
  // check builds its message on the heap.
  testsupport::refuseNew(true);
  EXPECT_NO_THROW(handle = makeViewer2CB(&params));
  testsupport::refuseNew(false);
  EXPECT_EQ(handle, nullptr);
  // With memory again the same input makes a container, which walks.
  handle = makeViewer2CB(&params);
  ASSERT_NE(handle, nullptr);
  ItemInfo record{};
  record.structSize = sizeof record;
  EXPECT_EQ(getFirstCB(handle, &record), 0);
  // A walk step without memory fails instead of throwing.
  int32_t result = 0;
  testsupport::refuseNew(true);
  EXPECT_NO_THROW(result = getNextCB(handle, &record));
  testsupport::refuseNew(false);
  // -1 means the step needed memory, 0 that it got through without; any other answer fails the
  // test.
  EXPECT_TRUE(result == -1 || result == 0) << result;
  destroyCB(handle);
}

}  // namespace
