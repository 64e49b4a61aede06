/*
 * Exercises the platform layer on Linux: file handles, the last error, debug output, thread ids,
 * module paths and time conversion. Many expectations come from outside the layer, from /proc,
 * std::filesystem, errno codes and the C library's own time functions. Changes to the environment
 * or the time zone are made by scoped objects, so an assertion that leaves a test early still
 * undoes them. The debug tests share one global pointer to the capturing string; it must be set
 * before the capturing sink is installed and cleared after that sink is replaced.
 */
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/local_time_cases.h"
#include "tests/support/archive_maker.h"

namespace fs = std::filesystem;
using platform::DateTime;
using platform::FileHandle;
using platform::kInvalidFile;

namespace {

// Sets or clears an environment variable for one test and puts the old value back.
class ScopedEnv {
 public:
  // The old value is copied before setenv runs, because the pointer from getenv may stop being
  // valid once the environment changes. A null value means that the variable is missing during the
  // test, which differs from an empty one.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  // An empty old_ records that the variable was not set, so it is removed again and not left
  // behind as an empty string.
  ~ScopedEnv() {
    if (old_) {
      setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// The process's file-creation mask, as the kernel reports it.
unsigned currentUmask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // For a line such as "Umask:\t0022" the six characters of the label are cut, stoul skips the
    // tab, and base 8 reads the rest as 022.
    if (line.rfind("Umask:", 0) == 0) return static_cast<unsigned>(std::stoul(line.substr(6), nullptr, 8));
  }
  ADD_FAILURE() << "no Umask line in /proc/self/status";
  return 022;
}

// ---- Files -------------------------------------------------------------------------------------

class PlatformFileTest : public ::testing::Test {
 protected:
  std::string path(const char* name) const { return (dir_ / name).string(); }

  void writeContent(const std::string& file, const std::string& content) const {
    testsupport::writeFile(dir_, fs::path(file).filename(), content);
  }
  std::string readContent(const std::string& file) const { return testsupport::readFile(file); }

  testsupport::TempDir temp_;
  // Must follow temp_: members are initialised in declaration order, and this reference is bound
  // through temp_.
  const fs::path& dir_ = temp_.path();
};

constexpr uint32_t kReadWrite = platform::kGenericRead | platform::kGenericWrite;
constexpr uint32_t kShareBoth = platform::kShareRead | platform::kShareWrite;

TEST_F(PlatformFileTest, DispositionsCreateKeepOrTruncateAsDeclared) {
  struct Case {
    const char* label;
    platform::Disposition disposition;
    bool existsBefore;
    bool opens;
    uint32_t error;            // lastError when it does not open
    const char* contentAfter;  // file content after open + close; null: no file
  };
  const Case cases[] = {
      {"create always, new", platform::kCreateAlways, false, true, 0, ""},
      {"create always, existing", platform::kCreateAlways, true, true, 0, ""},
      {"open existing, new", platform::kOpenExisting, false, false, ENOENT, nullptr},
      {"open existing, existing", platform::kOpenExisting, true, true, 0, "old data"},
      {"open always, new", platform::kOpenAlways, false, true, 0, ""},
      {"open always, existing", platform::kOpenAlways, true, true, 0, "old data"},
      {"truncate existing, new", platform::kTruncateExisting, false, false, ENOENT, nullptr},
      {"truncate existing, existing", platform::kTruncateExisting, true, true, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string file = path("f.bin");
    fs::remove(file);
    if (c.existsBefore) writeContent(file, "old data");
    // Cleared so that a code left by an earlier case cannot satisfy the comparison below.
    platform::setLastError(0);
    const FileHandle h = platform::openFile(file.c_str(), kReadWrite, kShareBoth, c.disposition);
    EXPECT_EQ(h != kInvalidFile, c.opens);
    if (h != kInvalidFile) {
      EXPECT_TRUE(platform::closeFile(h));
    } else {
      EXPECT_EQ(platform::lastError(), c.error);
    }
    // Checked for failed opens too: a refused open-existing or truncate-existing must not leave a
    // new file behind.
    EXPECT_EQ(fs::exists(file), c.contentAfter != nullptr);
    if (c.contentAfter != nullptr) {
      EXPECT_EQ(readContent(file), c.contentAfter);
    }
  }
}

TEST_F(PlatformFileTest, ReadWriteSeekSizeAndEndOfFile) {
  const std::string file = path("data.bin");
  const FileHandle h = platform::openFile(file.c_str(), kReadWrite, 0, platform::kCreateAlways);
  ASSERT_NE(h, kInvalidFile);

  // Starts at a value that no call here should give, so the check shows that writeFile stored the
  // count.
  uint32_t done = 99;
  ASSERT_TRUE(platform::writeFile(h, "hello world", 11, &done));
  EXPECT_EQ(done, 11u);
  int64_t size = -1;
  ASSERT_TRUE(platform::fileSize(h, &size));
  EXPECT_EQ(size, 11);

  // Reads continue at the file pointer; at the end a read succeeds with nothing.
  char buffer[32] = {};
  ASSERT_TRUE(platform::seekFile(h, 6));
  // From offset 6 three bytes give "wor"; the next read asks for 32 and gets the remaining two,
  // "ld". A short count is no error.
  ASSERT_TRUE(platform::readFile(h, buffer, 3, &done));
  EXPECT_EQ(std::string(buffer, done), "wor");
  ASSERT_TRUE(platform::readFile(h, buffer, sizeof buffer, &done));
  EXPECT_EQ(std::string(buffer, done), "ld");
  ASSERT_TRUE(platform::readFile(h, buffer, sizeof buffer, &done));
  EXPECT_EQ(done, 0u);

  // Writing past the end after a seek leaves a hole of zeros.
  ASSERT_TRUE(platform::seekFile(h, 13));
  // The file holds 11 bytes, so writing at 13 leaves bytes 11 and 12 as zeros and makes the length
  // 14. The expected string states its length because a plain literal would end at the first zero.
  ASSERT_TRUE(platform::writeFile(h, "!", 1, &done));
  EXPECT_EQ(readContent(file), std::string("hello world\0\0!", 14));

  // Cut at the file pointer, and extend the same way.
  ASSERT_TRUE(platform::seekFile(h, 5));
  // The new length is taken from the file pointer, so the seek must come first. 5 cuts the 14
  // bytes to "hello"; 8 then adds three zeros and does not bring back the old " wo".
  ASSERT_TRUE(platform::setEndOfFile(h));
  ASSERT_TRUE(platform::fileSize(h, &size));
  EXPECT_EQ(size, 5);
  ASSERT_TRUE(platform::seekFile(h, 8));
  ASSERT_TRUE(platform::setEndOfFile(h));
  ASSERT_TRUE(platform::fileSize(h, &size));
  EXPECT_EQ(size, 8);
  EXPECT_EQ(readContent(file), std::string("hello\0\0\0", 8));

  platform::setLastError(0);
  EXPECT_FALSE(platform::seekFile(h, -1));
  EXPECT_EQ(platform::lastError(), static_cast<uint32_t>(EINVAL));
  EXPECT_TRUE(platform::closeFile(h));
}

TEST_F(PlatformFileTest, AccessDecidesWhatTheHandleMayDo) {
  const std::string file = path("access.bin");
  writeContent(file, "abc");
  char buffer[4];
  uint32_t done = 0;
  // Access 0 and write-attributes open for reading only: data writes fail, reads work.
  for (const uint32_t access : {0u, platform::kGenericRead, platform::kFileWriteAttributes}) {
    SCOPED_TRACE(access);
    const FileHandle h = platform::openFile(file.c_str(), access, kShareBoth, platform::kOpenExisting);
    ASSERT_NE(h, kInvalidFile);
    EXPECT_TRUE(platform::readFile(h, buffer, 3, &done));
    EXPECT_EQ(done, 3u);
    // done still holds 3 from the read, so the zero checked below proves that a failed write
    // resets the count.
    platform::setLastError(0);
    EXPECT_FALSE(platform::writeFile(h, "x", 1, &done));
    EXPECT_EQ(platform::lastError(), static_cast<uint32_t>(EBADF));
    EXPECT_EQ(done, 0u);
    platform::closeFile(h);
  }
  // Opened for writing without truncation: the byte written at offset 0 replaces 'a', and "bc"
  // stays.
  const FileHandle w = platform::openFile(file.c_str(), platform::kGenericWrite, 0, platform::kOpenExisting);
  ASSERT_NE(w, kInvalidFile);
  EXPECT_FALSE(platform::readFile(w, buffer, 3, &done));
  EXPECT_TRUE(platform::writeFile(w, "X", 1, &done));
  platform::closeFile(w);
  EXPECT_EQ(readContent(file), "Xbc");
}

TEST_F(PlatformFileTest, HandlesAreNotInheritedAcrossExec) {
  const std::string file = path("cloexec.bin");
  const FileHandle h = platform::openFile(file.c_str(), kReadWrite, 0, platform::kCreateAlways);
  ASSERT_NE(h, kInvalidFile);
  // The handle is the number of a file descriptor, which names its entry under /proc/self/fdinfo.
  // Reading the flags there checks close-on-exec without starting another program.
  std::ifstream info("/proc/self/fdinfo/" + std::to_string(h));
  std::string key;
  unsigned long flags = 0;
  // The entry is a series of labels and values separated by white space, with the flags in octal.
  // Were the label missing, flags would stay 0 and the check below would fail.
  while (info >> key) {
    if (key == "flags:") {
      info >> std::oct >> flags;
      break;
    }
  }
  constexpr unsigned long kCloseOnExec = 02000000;  // O_CLOEXEC as fdinfo shows it
  EXPECT_NE(flags & kCloseOnExec, 0u) << std::oct << flags;
  platform::closeFile(h);
}

TEST_F(PlatformFileTest, NoFollowRefusesASymbolicLink) {
  const std::string target = path("target.log");
  const std::string link = path("debug.log");
  writeContent(target, "keep");
  fs::create_symlink(target, link);

  platform::OpenOptions privateLog;
  privateLog.mode = 0600;
  privateLog.noFollow = true;
  platform::setLastError(0);
  // Create-always would empty the target if the link were followed. ELOOP is what open(2) reports
  // for O_NOFOLLOW on a link, and the remaining "keep" shows that the target was not touched.
  EXPECT_EQ(platform::openFile(link.c_str(), platform::kGenericWrite, platform::kShareRead,
                               platform::kCreateAlways, privateLog),
            kInvalidFile);
  EXPECT_EQ(platform::lastError(), static_cast<uint32_t>(ELOOP));
  EXPECT_EQ(readContent(target), "keep");

  // Without the option the link is followed, as open(2) does.
  const FileHandle h = platform::openFile(link.c_str(), platform::kGenericRead, 0, platform::kOpenExisting);
  EXPECT_NE(h, kInvalidFile);
  platform::closeFile(h);
}

TEST_F(PlatformFileTest, NewFilesGetTheRequestedMode) {
  // Read from /proc because umask(2) can report the mask only by changing it for the whole
  // process.
  const unsigned mask = currentUmask();
  platform::OpenOptions privateFile;
  privateFile.mode = 0600;
  const std::string secret = path("secret");
  const std::string normal = path("normal");
  const FileHandle a =
      platform::openFile(secret.c_str(), platform::kGenericWrite, 0, platform::kCreateAlways, privateFile);
  const FileHandle b =
      platform::openFile(normal.c_str(), platform::kGenericWrite, 0, platform::kCreateAlways);
  ASSERT_NE(a, kInvalidFile);
  ASSERT_NE(b, kInvalidFile);
  platform::closeFile(a);
  platform::closeFile(b);
  const auto perms = [](const std::string& p) {
    return static_cast<unsigned>(fs::status(p).permissions() & fs::perms::mask);
  };
  // The kernel clears the mask's bits from the requested mode: under 022 both 0600 and 0644 stay
  // as they are, under 077 the second becomes 0600. Without options the requested mode is 0644.
  EXPECT_EQ(perms(secret), 0600u & ~mask);
  EXPECT_EQ(perms(secret) & 077u, 0u);  // never readable by others, whatever the mask
  EXPECT_EQ(perms(normal), 0644u & ~mask);
}

TEST_F(PlatformFileTest, DirectoriesAndBadHandlesFail) {
  platform::setLastError(0);
  // open(2) itself accepts a directory for reading, so the layer has to tell directories apart to
  // report EISDIR.
  EXPECT_EQ(platform::openFile(dir_.c_str(), platform::kGenericRead, 0, platform::kOpenExisting),
            kInvalidFile);
  EXPECT_EQ(platform::lastError(), static_cast<uint32_t>(EISDIR));
  EXPECT_EQ(platform::openFile(nullptr, platform::kGenericRead, 0, platform::kOpenExisting), kInvalidFile);
  // 0 is not accepted as a disposition: the call reports EINVAL and must not create the file.
  EXPECT_EQ(
      platform::openFile(path("x").c_str(), platform::kGenericRead, 0, static_cast<platform::Disposition>(0)),
      kInvalidFile);
  EXPECT_EQ(platform::lastError(), static_cast<uint32_t>(EINVAL));
  EXPECT_FALSE(fs::exists(path("x")));

  int64_t size = 0;
  uint32_t done = 7;
  char byte;
  EXPECT_FALSE(platform::readFile(kInvalidFile, &byte, 1, &done));
  EXPECT_EQ(done, 0u);
  EXPECT_FALSE(platform::fileSize(kInvalidFile, &size));
  EXPECT_FALSE(platform::setEndOfFile(kInvalidFile));
  EXPECT_FALSE(platform::keepLastAccessTime(kInvalidFile));
  platform::setLastError(0);
  EXPECT_FALSE(platform::closeFile(kInvalidFile));
  EXPECT_EQ(platform::lastError(), static_cast<uint32_t>(EBADF));
}

TEST_F(PlatformFileTest, KeepLastAccessTimeLeavesTheHandleUsable) {
  const std::string file = path("atime.bin");
  writeContent(file, "data");
  const FileHandle h = platform::openFile(file.c_str(), platform::kGenericRead, 0, platform::kOpenExisting);
  ASSERT_NE(h, kInvalidFile);
  // A marker: keepLastAccessTime must leave the caller's last error as it was.
  platform::setLastError(EEXIST);
  EXPECT_TRUE(platform::keepLastAccessTime(h));
  EXPECT_EQ(platform::lastError(), static_cast<uint32_t>(EEXIST));
  char buffer[8];
  uint32_t done = 0;
  EXPECT_TRUE(platform::readFile(h, buffer, sizeof buffer, &done));
  EXPECT_EQ(std::string(buffer, done), "data");
  platform::closeFile(h);
}

// ---- Errors ------------------------------------------------------------------------------------

TEST(PlatformErrorTest, LastErrorIsPerThread) {
  platform::setLastError(1234);
  uint32_t seenByOther = 0;
  std::thread other([&] {
    platform::setLastError(77);
    seenByOther = platform::lastError();
  });
  other.join();
  EXPECT_EQ(seenByOther, 77u);
  EXPECT_EQ(platform::lastError(), 1234u);
  // The last error and errno are the same value here, so a C library call between setting and
  // reading it can change it.
  EXPECT_EQ(errno, 1234);
}

TEST(PlatformErrorTest, ErrorTextForKnownAndUnknownCodes) {
  char text[128];
  platform::setLastError(EPERM);
  ASSERT_TRUE(platform::errorText(ENOENT, text, sizeof text));
  EXPECT_STREQ(text, "No such file or directory");
  EXPECT_EQ(platform::lastError(), static_cast<uint32_t>(EPERM));  // asking does not disturb it

  // For an unknown code the buffer must be emptied, so that a caller who ignores the result does
  // not print old text.
  std::strcpy(text, "stale");
  EXPECT_FALSE(platform::errorText(987654, text, sizeof text));
  EXPECT_STREQ(text, "");
  EXPECT_FALSE(platform::errorText(0xFFFFFFFFu, text, sizeof text));

  // Too small: cut to fit, always terminated.
  char small[5];
  // Five bytes hold four characters and the terminator. A shortened text still counts as success,
  // while a size of 0 or a null buffer is a failure.
  ASSERT_TRUE(platform::errorText(ENOENT, small, sizeof small));
  EXPECT_STREQ(small, "No s");
  EXPECT_FALSE(platform::errorText(ENOENT, small, 0));
  EXPECT_FALSE(platform::errorText(ENOENT, nullptr, 10));
}

// ---- Debugger output ---------------------------------------------------------------------------

std::string* gCaptured = nullptr;
// A sink is a plain function without context, so it reaches its string through the global pointer,
// which must not be null during a call. The "|" marks where a piece ends.
void captureSink(const char* text) { gCaptured->append(text).append("|"); }
void otherSink(const char*) {}

TEST(PlatformDebugTest, SinkReceivesEachPieceAndNullRestoresStandardError) {
  std::string captured;
  gCaptured = &captured;
  const platform::DebugSink previous = platform::setDebugSink(captureSink);
  platform::debuggerOutput("one");
  platform::debuggerOutput("two\n");
  // Null is ignored: the sink is not called, so no extra "|" appears.
  platform::debuggerOutput(nullptr);
  EXPECT_EQ(captured, "one|two\n|");
  EXPECT_EQ(platform::setDebugSink(otherSink), captureSink);
  EXPECT_EQ(platform::setDebugSink(nullptr), otherSink);

  ::testing::internal::CaptureStderr();
  // With no sink installed the text goes to standard error unchanged, and captured gets nothing
  // more.
  platform::debuggerOutput("to standard error\n");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "to standard error\n");
  EXPECT_EQ(captured, "one|two\n|");
  platform::setDebugSink(previous);
  gCaptured = nullptr;
}

TEST(PlatformDebugTest, PiecesFromManyThreadsArriveWhole) {
  // The sink itself is not thread-safe; the platform serialises calls into it.
  std::string captured;
  gCaptured = &captured;
  platform::setDebugSink(captureSink);
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([] {
      for (int i = 0; i < 500; ++i) platform::debuggerOutput("abcdefgh");
    });
  }
  for (std::thread& w : writers) w.join();
  // The writers have been joined, so none of them can call the sink while it is removed and the
  // local string goes away.
  platform::setDebugSink(nullptr);
  gCaptured = nullptr;
  std::string expected;
  // Four threads with 500 pieces give 2000 copies. The pieces are equal, so their order does not
  // matter, but a lost or interleaved piece breaks the comparison.
  for (int i = 0; i < 2000; ++i) expected += "abcdefgh|";
  EXPECT_EQ(captured, expected);
}

// ---- Threads -----------------------------------------------------------------------------------

// The kernel's id of the calling thread, from /proc/thread-self -> "<pid>/task/<tid>".
uint64_t kernelThreadId() {
  // For "812/task/815" the text after the last slash is 815. The link resolves to the thread that
  // reads it, so this must run on the thread in question.
  const std::string link = fs::read_symlink("/proc/thread-self").string();
  return std::stoull(link.substr(link.rfind('/') + 1));
}

TEST(PlatformThreadTest, ThreadIdIsTheKernelIdAndDiffersAcrossThreads) {
  const uint64_t mine = platform::currentThreadId();
  EXPECT_EQ(mine, kernelThreadId());
  EXPECT_EQ(platform::currentThreadId(), mine);
  uint64_t theirs = 0;
  // Starts different from theirs, so the comparison cannot pass if the thread stored neither
  // value.
  uint64_t theirsKernel = 1;
  std::thread other([&] {
    theirs = platform::currentThreadId();
    theirsKernel = kernelThreadId();
  });
  other.join();
  EXPECT_NE(theirs, mine);
  EXPECT_EQ(theirs, theirsKernel);
}

// ---- Paths -------------------------------------------------------------------------------------

TEST(PlatformPathTest, TemporaryDirectoryEndsInASlash) {
  struct Case {
    const char* tmpdir;  // null: unset
    const char* expected;
  };
  // An empty or blank TMPDIR counts as unset and gives /tmp/. A missing slash is added, and an
  // existing one is not doubled.
  const Case cases[] = {
      {nullptr, "/tmp/"},         {"", "/tmp/"}, {" \t\n", "/tmp/"}, {"/var/tmp", "/var/tmp/"},
      {"/var/tmp/", "/var/tmp/"}, {"/", "/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tmpdir ? c.tmpdir : "(unset)");
    ScopedEnv env("TMPDIR", c.tmpdir);
    char out[64];
    // Filling the buffer makes a missing terminator visible to the string comparison.
    std::memset(out, 'x', sizeof out);
    EXPECT_EQ(platform::temporaryDirectory(out, sizeof out), std::strlen(c.expected));
    EXPECT_STREQ(out, c.expected);
  }
  ScopedEnv env("TMPDIR", "/var/tmp");
  char exact[10];  // "/var/tmp/" and its terminator
  // The result counts nine characters without the terminator. A size of 9 has no room for it, and
  // 0 is returned instead of a cut path.
  EXPECT_EQ(platform::temporaryDirectory(exact, sizeof exact), 9u);
  EXPECT_EQ(platform::temporaryDirectory(exact, 9), 0u);
  EXPECT_EQ(platform::temporaryDirectory(nullptr, 0), 0u);
}

int functionInThisExecutable() { return 42; }
int dataInThisExecutable = 7;

TEST(PlatformPathTest, ModulePathNamesTheObjectHoldingTheAddress) {
  char out[4096];
  const std::string exe = fs::read_symlink("/proc/self/exe").string();
  ASSERT_EQ(platform::modulePath(reinterpret_cast<const void*>(&functionInThisExecutable), out, sizeof out),
            exe.size());
  EXPECT_EQ(out, exe);

  // Code in a shared library names that library. (Data would not do: the executable may hold
  // a copy of a library's variable.)
  ASSERT_GT(platform::modulePath(reinterpret_cast<const void*>(&std::terminate), out, sizeof out), 0u);
  // Holds when libstdc++ is used as a shared library; linked statically, std::terminate would lie
  // in the executable.
  EXPECT_NE(std::string(out).find("libstdc++"), std::string::npos) << out;

  // The size equals the path's length, which leaves no byte for the terminator.
  EXPECT_EQ(platform::modulePath(reinterpret_cast<const void*>(&functionInThisExecutable), out, exe.size()),
            0u);
  EXPECT_EQ(platform::modulePath(nullptr, out, sizeof out), 0u);
}

TEST(PlatformPathTest, ExecutableAddressesAreCodeOnly) {
  EXPECT_TRUE(platform::isExecutableAddress(reinterpret_cast<const void*>(&functionInThisExecutable)));
  EXPECT_TRUE(platform::isExecutableAddress(reinterpret_cast<const void*>(&platform::openFile)));
  // Heap, stack and data are mapped without execute permission; null and address 16 are not
  // mapped. The function has to look an address up and not read from it, since reading at 16 would
  // crash.
  const auto heap = std::make_unique<int>(5);
  int onStack = 3;
  EXPECT_FALSE(platform::isExecutableAddress(heap.get()));
  EXPECT_FALSE(platform::isExecutableAddress(&onStack));
  EXPECT_FALSE(platform::isExecutableAddress(&dataInThisExecutable));
  EXPECT_FALSE(platform::isExecutableAddress(nullptr));
  EXPECT_FALSE(platform::isExecutableAddress(reinterpret_cast<const void*>(uintptr_t{16})));
}

// ---- Time --------------------------------------------------------------------------------------

// Runs a test under one time zone and restores the previous one.
class ScopedTimeZone {
 public:
  // The zone must be in TZ before the reload, which makes the platform take it up.
  explicit ScopedTimeZone(const char* zone) {
    env_.emplace("TZ", zone);
    platform::reloadTimeZone();
  }
  // env_ is emptied by hand because members are destroyed after the destructor's body: otherwise
  // the reload would still see the test's zone.
  ~ScopedTimeZone() {
    env_.reset();
    platform::reloadTimeZone();
  }

 private:
  std::optional<ScopedEnv> env_;
};

TEST(PlatformTimeTest, LocalToUtcFollowsTheZonesRulesForThatDate) {
  for (const testcases::ZoneConversions& zone : testcases::localTimeConversions()) {
    ScopedTimeZone tz(zone.zone);
    for (const testcases::Conversion& c : zone.cases) {
      EXPECT_EQ(platform::localToUtc(c.local), c.utc) << zone.zone << " local " << c.local;
      // The round trip starts at an instant. If its local time occurs twice, the table must hold
      // the instant that localToUtc picks, since the local fields do not tell the two apart.
      EXPECT_EQ(platform::localToUtc(platform::utcToLocal(c.utc)), c.utc) << zone.zone << " utc " << c.utc;
    }
  }
  for (const testcases::YearWithoutWindowsData& c : testcases::yearsWithoutWindowsData()) {
    ScopedTimeZone tz(c.zone);
    EXPECT_EQ(platform::localToUtc(c.local), c.posixUtc) << c.zone << " local " << c.local;
  }
  ScopedTimeZone utc("UTC");
  EXPECT_EQ(platform::localToUtc({2024, 5, 30, 19, 27, 20}), (DateTime{2024, 5, 30, 19, 27, 20}));
}

// The answer in the repeated and the skipped hour does not depend on what was converted before.
TEST(PlatformTimeTest, ChangesOfTheClockDoNotDependOnEarlierCalls) {
  ScopedTimeZone tz("Europe/Berlin");
  // On this date 02:30 occurs twice in Berlin, at 00:30 UTC in summer time and at 01:30 UTC in
  // standard time. The first is expected.
  const DateTime repeated{2024, 10, 27, 2, 30, 0};
  // Here the clock jumps from 02:00 to 03:00, so 02:30 does not exist. The expected answer applies
  // the standard offset of one hour, giving 01:30 UTC.
  const DateTime skipped{2024, 3, 31, 2, 30, 0};
  for (const DateTime& before : {DateTime{2024, 7, 1, 12, 0, 0}, DateTime{2024, 1, 1, 12, 0, 0}}) {
    platform::localToUtc(before);
    EXPECT_EQ(platform::localToUtc(repeated), (DateTime{2024, 10, 27, 0, 30, 0})) << "after " << before;
    platform::localToUtc(before);
    EXPECT_EQ(platform::localToUtc(skipped), (DateTime{2024, 3, 31, 1, 30, 0})) << "after " << before;
  }
}

TEST(PlatformTimeTest, InvalidFieldsGiveTheEarliestDate) {
  ScopedTimeZone tz("Europe/Berlin");
  const DateTime earliest{1601, 1, 1, 0, 0, 0};
  // Holds fields that are too small or too large and days that the calendar lacks: 1900 is no leap
  // year, being divisible by 100 but not by 400.
  const DateTime invalid[] = {
      {2024, 0, 10, 12, 0, 0},  {2024, 13, 10, 12, 0, 0}, {2024, 4, 0, 12, 0, 0},  {2024, 4, 31, 12, 0, 0},
      {2023, 2, 29, 12, 0, 0},  {1900, 2, 29, 12, 0, 0},  {2024, 1, 32, 12, 0, 0}, {2024, 5, 30, 24, 0, 0},
      {2024, 5, 30, 12, 60, 0}, {2024, 5, 30, 12, 0, 60}, {2024, 5, 30, -1, 0, 0}, {1600, 12, 31, 12, 0, 0},
      {40000, 1, 1, 0, 0, 0},   {2024, -3, 1, 0, 0, 0},
  };
  for (const DateTime& t : invalid) EXPECT_EQ(platform::localToUtc(t), earliest) << t;
  // A real leap day is accepted. Berlin is one hour ahead in winter, so 12:00 becomes 11:00 UTC.
  EXPECT_EQ(platform::localToUtc({2024, 2, 29, 12, 0, 0}), (DateTime{2024, 2, 29, 11, 0, 0}));
}

// The C library's own conversion, for wall times that exist exactly once.
std::optional<DateTime> oracle(const DateTime& local) {
  std::tm fields{};
  // std::tm counts years from 1900 and months from 0, so May 2024 is stored as 124 and 4.
  fields.tm_year = local.year - 1900;
  fields.tm_mon = local.month - 1;
  fields.tm_mday = local.day;
  fields.tm_hour = local.hour;
  fields.tm_min = local.minute;
  fields.tm_sec = local.second;
  // -1 leaves it to mktime to find out whether summer time applied.
  fields.tm_isdst = -1;
  const std::time_t instant = std::mktime(&fields);
  // Repeated wall times have two answers and mktime's pick depends on earlier calls: skip them.
  for (const std::time_t other : {instant - 3600, instant + 3600, instant - 1800, instant + 1800}) {
    // The probes lie one hour away, and half an hour for Lord Howe, whose clock moves by 30
    // minutes. If Berlin's 2024-10-27 02:30 was taken as 00:30 UTC, the probe an hour later reads
    // 02:30 as well, so no answer is given.
    const std::tm* back = std::localtime(&other);
    if (back->tm_hour == local.hour && back->tm_min == local.minute && back->tm_mday == local.day) {
      return std::nullopt;
    }
  }
  const std::tm* utc = std::gmtime(&instant);
  return DateTime{utc->tm_year + 1900, utc->tm_mon + 1, utc->tm_mday, utc->tm_hour, utc->tm_min, utc->tm_sec};
}

TEST(PlatformTimeTest, AgreesWithTheCLibraryOverManyDates) {
  for (const char* zone : {"Europe/Berlin", "America/New_York", "Australia/Lord_Howe", "Asia/Kolkata"}) {
    ScopedTimeZone tz(zone);
    std::vector<DateTime> samples;
    // A stride that walks through every month, day and hour over the decades.
    for (int64_t step = 0; step < 20000; ++step) {
      const int64_t minutes = step * 3677;  // about 2.5 days, not a multiple of an hour
      const int year = 1902 + static_cast<int>(step / 100);
      // Step 1 gives 3677 minutes, that is 61 h 17 min, and so 13:17:01 on 8 February 1902. The
      // year rises every 100 steps up to 2101, and the day is at most 22, which exists in February
      // too.
      samples.push_back({year, 1 + static_cast<int>(step % 12), 1 + static_cast<int>(step * 7 % 28),
                         static_cast<int>(minutes / 60 % 24), static_cast<int>(minutes % 60),
                         static_cast<int>(step % 60)});
    }
    // Every quarter hour around the changes of two years.
    for (const int year : {1996, 2024}) {
      for (const int month : {3, 4, 9, 10, 11}) {
        for (int day = 1; day <= 30; ++day) {
          // 96 quarters make a day: quarter 9 is 9 / 4 = 2 hours and 9 % 4 * 15 = 15 minutes.
          for (int quarter = 0; quarter < 96; ++quarter) {
            samples.push_back({year, month, day, quarter / 4, quarter % 4 * 15, 0});
          }
        }
      }
    }
    int compared = 0;
    for (const DateTime& local : samples) {
      const std::optional<DateTime> expected = oracle(local);
      if (!expected) continue;
      ++compared;
      // ASSERT stops at the first difference; with 48800 samples for a zone, one wrong rule would
      // otherwise flood the output.
      ASSERT_EQ(platform::localToUtc(local), *expected) << zone << " local " << local;
    }
    // Fails if oracle skipped so many samples that the comparison proves little.
    EXPECT_GT(compared, 20000) << zone;
  }
}

TEST(PlatformTimeTest, ClocksRun) {
  const int64_t now = platform::calendarSeconds();
  // One second of slack, because the clocks are read one after the other and the second may change
  // in between.
  EXPECT_LE(std::abs(now - static_cast<int64_t>(std::time(nullptr))), 1);
  EXPECT_GT(now, 1700000000);  // after 2023

  // Processor time: burn some and watch it advance.
  const int64_t start = platform::clockMilliseconds();
  EXPECT_GE(start, 0);
  // A limit in elapsed time ends the loop even if the processor clock stands still; the check
  // after it then fails.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // volatile keeps the compiler from dropping the loop that burns the time.
  volatile uint64_t sink = 0;
  while (platform::clockMilliseconds() < start + 20 && std::chrono::steady_clock::now() < deadline) {
    for (int i = 0; i < 100000; ++i) sink = sink + static_cast<uint64_t>(i);
  }
  EXPECT_GE(platform::clockMilliseconds(), start + 20);
}

}  // namespace
