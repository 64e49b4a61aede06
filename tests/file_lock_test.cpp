// The lock that guards a test archive shared by every run of the machine.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

#include "tests/support/archive_maker.h"

namespace {

namespace fs = std::filesystem;
using testsupport::FileLock;
using testsupport::TempDir;

// Probes FileLock with a second taker in kTry mode, whose held() tells whether it got the lock.
// The first holder is a forked child that is killed, the second an object in the same process that
// goes out of scope.
TEST(FileLock, ReleasedWhenItsHolderIsKilled) {
  TempDir dir;
  const fs::path path = dir / "archive.flock";
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    close(ready[0]);
    FileLock lock(path);
    const char byte = 1;
    // The byte tells the parent that the lock is taken; without it the parent's try could come
    // first and succeed.
    if (write(ready[1], &byte, 1) != 1) _exit(2);
    for (;;) pause();  // killed while holding the lock
  }
  // With the parent's write end closed, a child that dies early makes the read return 0 instead of
  // blocking.
  close(ready[1]);
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  close(ready[0]);

  EXPECT_FALSE(FileLock(path, FileLock::Mode::kTry).held()) << "a live holder keeps the lock";
  ASSERT_EQ(kill(holder, SIGKILL), 0);
  int status = 0;
  // Waits until the child is really gone; kill alone returns before that is certain.
  ASSERT_EQ(waitpid(holder, &status, 0), holder);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_TRUE(FileLock(path, FileLock::Mode::kTry).held()) << "the killed holder left the lock behind";
}

TEST(FileLock, ExcludesAnotherTakerUntilReleased) {
  TempDir dir;
  const fs::path path = dir / "archive.flock";
  {
    FileLock first(path);
    ASSERT_TRUE(first.held());
    EXPECT_FALSE(FileLock(path, FileLock::Mode::kTry).held());
  }
  EXPECT_TRUE(FileLock(path, FileLock::Mode::kTry).held());
  EXPECT_THROW(FileLock(dir / "missing" / "archive.flock"), std::runtime_error);
}

}  // namespace
