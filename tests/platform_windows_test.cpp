// The Windows form of the platform tests: the same services, with the Windows codes and behaviour.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/conversion.h"
#include "foundation/filename.h"
#include "platform/platform.h"
#include "tests/local_time_cases.h"
#include "tests/support/archive_maker.h"
#include "tests/support/environment.h"

namespace {

namespace fs = std::filesystem;
using platform::DateTime;
using platform::kInvalidFile;

// The system name of a UTF-8 path, as DFile prepares it.
std::u16string systemName(const std::string& utf8) {
  // The name is copied into a string of its own before wide goes out of scope, so callers need not
  // care where systemFileName keeps it.
  std::optional<DUiString> wide;
  return std::u16string(systemFileName(utf8.c_str(), wide));
}

// Copies unit by unit, which fits because wchar_t has 16 bits on Windows; surrogate pairs stay
// together.
fs::path widePath(const std::u16string& name) { return fs::path(std::wstring(name.begin(), name.end())); }

// Goes through u8string because path::string() would convert to the narrow code page and could
// lose characters.
std::string utf8Of(const fs::path& p) {
  const std::u8string text = p.u8string();
  return std::string(text.begin(), text.end());
}

// With the default share of 0 a second open of the same file fails until this handle is closed.
// The converted name is a temporary that lives until openFile returns.
platform::FileHandle open(const std::string& utf8, uint32_t access, platform::Disposition d,
                          uint32_t share = 0) {
  return platform::openFile(systemName(utf8).c_str(), access, share, d);
}

class WindowsFileTest : public ::testing::Test {
 protected:
  std::string path(const std::string& name) const { return utf8Of(dir_.path()) + "\\" + name; }
  testsupport::TempDir dir_;
};

constexpr uint32_t kReadWrite = platform::kGenericRead | platform::kGenericWrite;

TEST_F(WindowsFileTest, DispositionsAndTheirWindowsErrors) {
  struct Case {
    const char* label;
    platform::Disposition disposition;
    bool existsBefore;
    bool opens;
    // Compared for failed opens alone: on success CreateFileW can leave ERROR_ALREADY_EXISTS when
    // create-always or open-always finds a file.
    uint32_t error;
    int64_t sizeAfter;
  };
  const Case cases[] = {
      {"create always, missing", platform::kCreateAlways, false, true, 0, 0},
      {"create always, present", platform::kCreateAlways, true, true, 0, 0},
      {"open existing, missing", platform::kOpenExisting, false, false, ERROR_FILE_NOT_FOUND, -1},
      {"open existing, present", platform::kOpenExisting, true, true, 0, 4},
      {"open always, missing", platform::kOpenAlways, false, true, 0, 0},
      {"open always, present", platform::kOpenAlways, true, true, 0, 4},
      {"truncate existing, missing", platform::kTruncateExisting, false, false, ERROR_FILE_NOT_FOUND, -1},
      {"truncate existing, present", platform::kTruncateExisting, true, true, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string file = path("d.bin");
    std::error_code ignored;
    fs::remove(widePath(systemName(file)), ignored);
    // The temporary stream is closed at the end of the statement; were it still open, the open
    // below, which shares nothing, would fail.
    if (c.existsBefore) std::ofstream(widePath(systemName(file)), std::ios::binary) << "data";
    const platform::FileHandle h = open(file, kReadWrite, c.disposition);
    if (!c.opens) {
      EXPECT_EQ(h, kInvalidFile);
      EXPECT_EQ(platform::lastError(), c.error);
      continue;
    }
    ASSERT_NE(h, kInvalidFile);
    int64_t size = -1;
    EXPECT_TRUE(platform::fileSize(h, &size));
    EXPECT_EQ(size, c.sizeAfter);
    EXPECT_TRUE(platform::closeFile(h));
  }
}

TEST_F(WindowsFileTest, ReadWriteSeekEndOfFileAndRemove) {
  const std::string file = path("rw.bin");
  const platform::FileHandle h = open(file, kReadWrite, platform::kCreateAlways);
  ASSERT_NE(h, kInvalidFile);
  uint32_t done = 0;
  ASSERT_TRUE(platform::writeFile(h, "0123456789", 10, &done));
  EXPECT_EQ(done, 10u);
  ASSERT_TRUE(platform::seekFile(h, 4));
  char buffer[16] = {};
  ASSERT_TRUE(platform::readFile(h, buffer, sizeof buffer, &done));
  EXPECT_EQ(std::string(buffer, done), "456789");
  ASSERT_TRUE(platform::readFile(h, buffer, sizeof buffer, &done));
  EXPECT_EQ(done, 0u);  // end of file
  ASSERT_TRUE(platform::seekFile(h, 20));
  // The end of file is set where the pointer stands: 20 lengthens the ten bytes, 3 later shortens
  // them.
  ASSERT_TRUE(platform::setEndOfFile(h));  // extends
  int64_t size = 0;
  ASSERT_TRUE(platform::fileSize(h, &size));
  EXPECT_EQ(size, 20);
  ASSERT_TRUE(platform::seekFile(h, 3));
  ASSERT_TRUE(platform::setEndOfFile(h));  // cuts
  ASSERT_TRUE(platform::fileSize(h, &size));
  EXPECT_EQ(size, 3);
  EXPECT_TRUE(platform::keepLastAccessTime(h));
  // The handle shares nothing, so it has to be closed before the file can be removed.
  ASSERT_TRUE(platform::closeFile(h));
  EXPECT_TRUE(platform::removeFile(systemName(file).c_str()));
  EXPECT_FALSE(platform::removeFile(systemName(file).c_str()));
  EXPECT_EQ(platform::lastError(), static_cast<uint32_t>(ERROR_FILE_NOT_FOUND));
}

TEST_F(WindowsFileTest, ShareModesAndHandleFaults) {
  const std::string file = path("shared.bin");
  // Not shared: a second open fails with the sharing violation.
  const platform::FileHandle writer = open(file, platform::kGenericWrite, platform::kCreateAlways);
  ASSERT_NE(writer, kInvalidFile);
  // The second open offers to share reading and writing and still fails, because the first
  // handle's share of 0 counts.
  EXPECT_EQ(open(file, platform::kGenericRead, platform::kOpenExisting,
                 platform::kShareRead | platform::kShareWrite),
            kInvalidFile);
  EXPECT_EQ(platform::lastError(), static_cast<uint32_t>(ERROR_SHARING_VIOLATION));
  ASSERT_TRUE(platform::closeFile(writer));
  // Shared for reading: readers may come in while it is written.
  const platform::FileHandle shared =
      open(file, platform::kGenericWrite, platform::kOpenExisting, platform::kShareRead);
  ASSERT_NE(shared, kInvalidFile);
  // Sharing is checked both ways: the writer admits readers, and the reader must admit writing,
  // since a write handle is already open.
  const platform::FileHandle reader = open(file, platform::kGenericRead, platform::kOpenExisting,
                                           platform::kShareRead | platform::kShareWrite);
  EXPECT_NE(reader, kInvalidFile);
  // A read-only handle refuses writes; a closed one refuses everything.
  uint32_t done = 7;
  EXPECT_FALSE(platform::writeFile(reader, "x", 1, &done));
  EXPECT_EQ(platform::lastError(), static_cast<uint32_t>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(done, 0u);
  ASSERT_TRUE(platform::closeFile(reader));
  ASSERT_TRUE(platform::closeFile(shared));
  // The test opens no file between the closes and these calls, because Windows can give a freed
  // handle value to a new handle, which would then be hit.
  EXPECT_FALSE(platform::writeFile(shared, "x", 1, &done));
  EXPECT_EQ(platform::lastError(), static_cast<uint32_t>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(platform::closeFile(shared));
  // A directory is no file.
  EXPECT_EQ(open(utf8Of(dir_.path()), platform::kGenericRead, platform::kOpenExisting), kInvalidFile);
  EXPECT_EQ(platform::lastError(), static_cast<uint32_t>(ERROR_ACCESS_DENIED));
}

TEST_F(WindowsFileTest, NamesBeyondAsciiAndBeyondTheClassicLimit) {
  // UTF-8 in, the UTF-16 name on disk: a non-ASCII and a non-BMP character.
  const std::string name = "\xC3\xA4 \xF0\x9F\x98\x80.txt";  // "ä 😀.txt"
  const platform::FileHandle h = open(path(name), platform::kGenericWrite, platform::kCreateAlways);
  ASSERT_NE(h, kInvalidFile);
  platform::closeFile(h);
  // The name is checked through std::filesystem from a separate literal, so a conversion error in
  // systemName cannot cancel itself out.
  EXPECT_TRUE(fs::exists(dir_.path() / fs::path(u8"\u00E4 \U0001F600.txt")));

  // A name ending in a dot keeps it (long path form), and so does a path of more than 260 characters.
  const std::string dotted = path("trailing.");
  ASSERT_NE(open(dotted, platform::kGenericWrite, platform::kCreateAlways), kInvalidFile);
  EXPECT_EQ(systemName(dotted).rfind(u"\\\\?\\", 0), 0u);
  std::string deep = utf8Of(dir_.path());
  for (int i = 0; i < 6; ++i) {
    // Each part has 50 characters, below the 255 allowed for one name, while six of them with
    // their separators add 306 to the path.
    deep += "\\" + std::string(50, static_cast<char>('a' + i));
    // Goes through systemName because an ordinary path of this length can be refused. The cast
    // fits because char16_t and wchar_t both have 16 bits here.
    ASSERT_TRUE(CreateDirectoryW(reinterpret_cast<const wchar_t*>(systemName(deep).c_str()), nullptr)) << i;
  }
  const std::string longFile = deep + "\\" + std::string(40, 'z') + ".bin";
  ASSERT_GT(longFile.size(), 300u);
  const platform::FileHandle longHandle = open(longFile, kReadWrite, platform::kCreateAlways);
  ASSERT_NE(longHandle, kInvalidFile) << platform::lastError();
  uint32_t done = 0;
  EXPECT_TRUE(platform::writeFile(longHandle, "deep", 4, &done));
  platform::closeFile(longHandle);
  EXPECT_TRUE(platform::removeFile(systemName(longFile).c_str()));
}

// A target of 300 characters opens whether it is written with '\\', with '/', or relative to the
// current folder, with "." and ".." on the way: the path is made absolute before the long form.
TEST_F(WindowsFileTest, LongTargetsWithEitherSeparatorOrRelative) {
  // Five folders of 51 characters with their separators and a file part of 45 make 300, to which
  // the temporary directory's own length is added.
  std::string deep = utf8Of(dir_.path());
  std::string relative;
  for (int i = 0; i < 5; ++i) {
    const std::string folder(50, static_cast<char>('a' + i));
    deep += "\\" + folder;
    relative += (i == 0 ? "" : "/") + folder;
    ASSERT_TRUE(CreateDirectoryW(reinterpret_cast<const wchar_t*>(systemName(deep).c_str()), nullptr)) << i;
  }
  const std::string file = std::string(40, 'z') + ".bin";
  std::string slashed = deep + "\\" + file;
  for (char& c : slashed) c = c == '\\' ? '/' : c;
  ASSERT_GE(slashed.size(), 300u);
  wchar_t previous[32768];
  ASSERT_GT(GetCurrentDirectoryW(32768, previous), 0u);
  // The current directory belongs to the whole process. From here to the restoring call at the end
  // the test uses EXPECT and continue, since a failing ASSERT would return and leave it changed.
  ASSERT_TRUE(SetCurrentDirectoryW(dir_.path().wstring().c_str()));
  // The last form climbs out of the deepest folder and enters it again: that folder's name is
  // fifty times 'e', the letter for i = 4.
  const struct {
    const char* form;
    std::string path;
  } forms[] = {
      {"backslashes", deep + "\\" + file},
      {"slashes", slashed},
      {"relative", relative + "/" + file},
      {"relative with . and ..", "./" + relative + "/../" + std::string(50, 'e') + "/./" + file},
  };
  for (const auto& f : forms) {
    const platform::FileHandle h = open(f.path, kReadWrite, platform::kCreateAlways);
    EXPECT_NE(h, kInvalidFile) << f.form << ": " << platform::lastError();
    if (h == kInvalidFile) continue;
    platform::closeFile(h);
    // Looking the file up by its absolute name shows that the form led to the same place. The
    // removal uses the form itself and lets the next round start without the file.
    EXPECT_TRUE(platform::fileExists(systemName(deep + "\\" + file).c_str())) << f.form;
    EXPECT_TRUE(platform::removeFile(systemName(f.path).c_str())) << f.form;
  }
  SetCurrentDirectoryW(previous);
}

TEST(WindowsNameTest, UncPathsTakeTheUncPrefix) {
  DUiString path;
  // The last part alone exceeds the classic limit. In the long form the two leading backslashes
  // give way to \\?\UNC\, so \\server\share becomes \\?\UNC\server\share.
  const std::string share = "\\\\server\\share\\" + std::string(260, 'n');
  path.assignUtf8(share.c_str());
  toLongPathForm(path);
  const std::u16string expected = u"\\\\?\\UNC\\server\\share\\" + std::u16string(260, u'n');
  EXPECT_EQ(std::u16string(path.str()), expected);
  // This name is short but ends in a space, which Windows would strip, so it takes the long form
  // too.
  EXPECT_EQ(systemName("\\\\server\\share\\name "), u"\\\\?\\UNC\\server\\share\\name ");
}

// ---- Errors, threads, debugger output ------------------------------------------------------------

TEST(WindowsErrorTest, LastErrorIsTheThreadsWindowsCode) {
  // Starting and joining threads set the last error themselves: both values are read while both
  // threads are running.
  std::atomic<int> step{0};
  uint32_t seenByOther = 0;
  std::thread other([&] {
    // step fixes the order: the other thread stores 77 and sets 1, the main thread stores its own
    // code and sets 2, then the other thread reads. A value shared by both would show
    // ERROR_FILE_EXISTS there.
    platform::setLastError(77);
    step = 1;
    while (step.load() != 2) std::this_thread::yield();
    seenByOther = platform::lastError();
  });
  while (step.load() != 1) std::this_thread::yield();
  platform::setLastError(ERROR_FILE_EXISTS);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
  step = 2;
  const uint32_t mine = platform::lastError();
  other.join();
  EXPECT_EQ(seenByOther, 77u);
  EXPECT_EQ(mine, static_cast<uint32_t>(ERROR_FILE_EXISTS));
}

TEST(WindowsErrorTest, SystemMessagesWithoutTheirLineEnd) {
  char text[512];
  platform::setLastError(ERROR_ACCESS_DENIED);
  ASSERT_TRUE(platform::errorText(ERROR_FILE_NOT_FOUND, text, sizeof text));
  const size_t length = std::strlen(text);
  ASSERT_GT(length, 0u);
  // FormatMessage ends its texts with "\r\n". The wording depends on the system language, so just
  // the length and the end are checked.
  EXPECT_NE(text[length - 1], '\n');
  EXPECT_NE(text[length - 1], '\r');
  EXPECT_EQ(platform::lastError(), static_cast<uint32_t>(ERROR_ACCESS_DENIED));  // asking does not disturb it
  EXPECT_FALSE(platform::errorText(0x2000FFFFu, text, sizeof text));             // no system message for it
  EXPECT_STREQ(text, "");
  char small[5];
  ASSERT_TRUE(platform::errorText(ERROR_FILE_NOT_FOUND, small, sizeof small));
  EXPECT_EQ(std::strlen(small), 4u);
}

TEST(WindowsThreadTest, ThreadIdsAndTheLock) {
  EXPECT_EQ(platform::currentThreadId(), static_cast<uint64_t>(GetCurrentThreadId()));
  uint64_t theirs = 0;
  std::thread other([&] { theirs = platform::currentThreadId(); });
  other.join();
  EXPECT_NE(theirs, platform::currentThreadId());

  static platform::Lock lock;
  // A plain integer guarded by the lock alone: lost updates would leave it below 4 * 20000 =
  // 80000.
  int64_t counter = 0;
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t) {
    workers.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        std::lock_guard<platform::Lock> hold(lock);
        ++counter;
      }
    });
  }
  for (std::thread& w : workers) w.join();
  EXPECT_EQ(counter, 80000);
  // The lock is not recursive: while it is held, even the holding thread gets false from try_lock.
  ASSERT_TRUE(lock.try_lock());
  EXPECT_FALSE(lock.try_lock());
  lock.unlock();
}

std::string* gCaptured = nullptr;
// gCaptured must point to a string while this sink is in use; the "|" closes a piece.
void captureSink(const char* text) { gCaptured->append(text).append("|"); }

TEST(WindowsDebugTest, SinkReceivesPiecesAndTheDebuggerTheRest) {
  std::string captured;
  gCaptured = &captured;
  const platform::DebugSink previous = platform::setDebugSink(captureSink);
  platform::debuggerOutput("one");
  platform::debuggerOutput("\xC3\xA4");
  EXPECT_EQ(captured, "one|\xC3\xA4|");
  platform::setDebugSink(nullptr);
  // Set so that the check below shows that output to the debugger leaves the last error alone.
  // With no sink the text must not reach captured either.
  platform::setLastError(ERROR_BAD_FORMAT);
  platform::debuggerOutput("to the debugger \xF0\x9F\x98\x80\r\n");  // OutputDebugStringW
  EXPECT_EQ(platform::lastError(), static_cast<uint32_t>(ERROR_BAD_FORMAT));
  EXPECT_EQ(captured, "one|\xC3\xA4|");
  platform::setDebugSink(previous);
  gCaptured = nullptr;
}

// ---- Paths ---------------------------------------------------------------------------------------

int functionInThisExecutable() { return 42; }
int dataInThisExecutable = 7;

TEST(WindowsPathTest, TemporaryDirectoryIsTheSystemsWithItsBackslash) {
  testsupport::TempDir dir;
  const std::string chosen = utf8Of(dir.path());
  // Windows looks at TMP first when it picks the temporary directory. tmp is declared after dir
  // and so is destroyed before it.
  testsupport::ScopedEnvironment tmp("TMP", chosen.c_str());
  char out[4096];
  const size_t length = platform::temporaryDirectory(out, sizeof out);
  ASSERT_GT(length, 0u);
  EXPECT_EQ(std::string(out), chosen + "\\");
  // length does not count the terminator, so a buffer of that size is one byte short and 0 is
  // returned.
  EXPECT_EQ(platform::temporaryDirectory(out, length), 0u);  // no room for the terminator
  EXPECT_STREQ(platform::kFallbackTemporaryDirectory, "c:\\");
}

TEST(WindowsPathTest, ModulePathAndExecutableAddresses) {
  wchar_t exe[MAX_PATH];
  const DWORD units = GetModuleFileNameW(nullptr, exe, MAX_PATH);
  char out[4096];
  ASSERT_GT(platform::modulePath(reinterpret_cast<const void*>(&functionInThisExecutable), out, sizeof out),
            0u);
  // The expected path comes from GetModuleFileNameW, whose result units says how much of exe to
  // take, and is compared as UTF-8.
  EXPECT_EQ(out, utf8Of(fs::path(std::wstring(exe, units))));
  // Code of a system DLL names that DLL.
  ASSERT_GT(platform::modulePath(reinterpret_cast<const void*>(&GetCurrentThreadId), out, sizeof out), 0u);
  EXPECT_NE(std::string(out).find(".dll"), std::string::npos) << out;
  EXPECT_EQ(platform::modulePath(nullptr, out, sizeof out), 0u);

  EXPECT_TRUE(platform::isExecutableAddress(reinterpret_cast<const void*>(&functionInThisExecutable)));
  const auto heap = std::make_unique<int>(5);
  int onStack = 3;
  // Heap, stack and data cannot be executed, and null and 16 are not mapped, so the answer must
  // come from a lookup and not from reading the address.
  EXPECT_FALSE(platform::isExecutableAddress(heap.get()));
  EXPECT_FALSE(platform::isExecutableAddress(&onStack));
  EXPECT_FALSE(platform::isExecutableAddress(&dataInThisExecutable));
  EXPECT_FALSE(platform::isExecutableAddress(nullptr));
  EXPECT_FALSE(platform::isExecutableAddress(reinterpret_cast<const void*>(uintptr_t{16})));
}

// ---- Time: the zone Wine was started under (TZ) ----------------------------------------------------

// Each zone of the table in the process started under it (the script runs this program per zone).
TEST(WindowsTimeTest, LocalToUtcFollowsTheRulesOfTheDatesYear) {
  int zones = 0;
  for (const testcases::ZoneConversions& zone : testcases::localTimeConversions()) {
    // A false result means that this process does not run under that zone, so its cases are passed
    // over.
    if (!testsupport::useTimeZone(zone.zone)) continue;
    ++zones;
    platform::reloadTimeZone();
    for (const testcases::Conversion& c : zone.cases) {
      EXPECT_EQ(platform::localToUtc(c.local), c.utc) << zone.zone << " local " << c.local;
      EXPECT_EQ(platform::localToUtc(platform::utcToLocal(c.utc)), c.utc) << zone.zone << " utc " << c.utc;
    }
  }
  // Years Windows has no rules of take today's: what the README says the DLL gives there.
  for (const testcases::YearWithoutWindowsData& c : testcases::yearsWithoutWindowsData()) {
    if (testsupport::useTimeZone(c.zone)) {
      // For these dates windowsUtc is expected where the POSIX tests expect posixUtc. A match here
      // does not raise zones, so it does not prevent the skip below.
      EXPECT_EQ(platform::localToUtc(c.local), c.windowsUtc) << c.zone;
    }
  }
  if (zones == 0) GTEST_SKIP() << "run under one of the table's zones (TZ)";
}

TEST(WindowsTimeTest, InvalidFieldsGiveTheEarliestDate) {
  const DateTime earliest{1601, 1, 1, 0, 0, 0};
  // The zone of the process does not matter, since a rejected date gives 1601-01-01 unshifted.
  const DateTime invalid[] = {
      {2024, 0, 10, 12, 0, 0},  {2024, 13, 10, 12, 0, 0}, {2024, 4, 0, 12, 0, 0},  {2024, 4, 31, 12, 0, 0},
      {2023, 2, 29, 12, 0, 0},  {1900, 2, 29, 12, 0, 0},  {2024, 1, 32, 12, 0, 0}, {2024, 5, 30, 24, 0, 0},
      {2024, 5, 30, 12, 60, 0}, {2024, 5, 30, 12, 0, 60}, {2024, 5, 30, -1, 0, 0}, {1600, 12, 31, 12, 0, 0},
      {40000, 1, 1, 0, 0, 0},   {2024, -3, 1, 0, 0, 0},
  };
  for (const DateTime& t : invalid) EXPECT_EQ(platform::localToUtc(t), earliest) << t;
}

TEST(WindowsTimeTest, ClocksRun) {
  // Counted in seconds from 1970, the bound falls in November 2023.
  EXPECT_GT(platform::calendarSeconds(), 1700000000);
  EXPECT_GE(platform::clockMilliseconds(), 0);
}

}  // namespace
