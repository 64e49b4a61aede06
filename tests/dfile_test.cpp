#include "foundation/dfile.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>  // the error codes
#endif

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/debug_log.h"
#include "tests/support/archive_maker.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

[[maybe_unused]] std::string utf8FromPath(const fs::path& p) {
  const std::u8string text = p.u8string();
  return std::string(text.begin(), text.end());
}

Lines reports;
void captureReport(const char* line) { reports.emplace_back(line); }

using testsupport::readFile;

// The system's codes and words for a handle that is no longer valid.
#ifdef _WIN32
constexpr uint32_t kBadHandle = ERROR_INVALID_HANDLE;
#else
constexpr uint32_t kBadHandle = 9;  // EBADF
#endif

std::string systemText(uint32_t code) {
  DString text;
  systemErrorText(text, code);
  return text.str();
}

// A file that accepts the open and refuses every write: /dev/full (ENOSPC). Windows has the fault
// (a full disk: ERROR_DISK_FULL) but Wine can neither fill a disk nor refuse a write on a locked range.
#ifdef _WIN32
#define SKIP_WITHOUT_REFUSING_FILE() GTEST_SKIP() << "Wine cannot make a file that refuses writes"
#else
#define SKIP_WITHOUT_REFUSING_FILE()
#endif
struct RefusingFile {
  static constexpr uint32_t kCode = 28;
  static constexpr uint32_t kFlags = DFile::Write;
  explicit RefusingFile(const fs::path&) {}
  const char* name() const { return "/dev/full"; }
};

// Each test has a private directory, and the process log is on with its lines captured, so that
// every report a DFile writes is seen.
class DFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previousSink_ = platform::setDebugSink([](const char*) {});  // no banner on standard error
    gDebugLog->setLineCallback(captureReport);
    reports.clear();
  }
  void TearDown() override {
    gDebugLog->setLineCallback(nullptr);
    platform::setDebugSink(previousSink_);
  }

  std::string pathOf(const char* name) const { return (directory_ / name).string(); }
  std::string fileWith(const char* name, const std::string& bytes) const {
    return testsupport::writeFile(directory_, name, bytes).string();
  }
  static std::string hundredBytes() {
    std::string bytes(100, 0);
    for (int i = 0; i < 100; ++i) bytes[i] = static_cast<char>('A' + i % 26);
    return bytes;
  }

  testsupport::TempDir temp_;
  const fs::path& directory_ = temp_.path();
  platform::DebugSink previousSink_ = nullptr;
};

TEST_F(DFileTest, CreateTruncateMakesOrEmptiesTheFile) {
  const uint32_t flags = DFile::Write | DFile::Create | DFile::Truncate;
  std::string fresh = pathOf("fresh.bin");
  std::string existing = fileWith("existing.bin", "old contents");
  for (const std::string& path : {fresh, existing}) {
    DFile file;
    ASSERT_EQ(0, file.open(path.c_str(), flags)) << path;
    EXPECT_TRUE(file.isOpen());
    EXPECT_EQ(0, file.getLength());
    EXPECT_TRUE(file.canWrite());
    EXPECT_FALSE(file.canRead());
    EXPECT_EQ(5, file.writeBytes("hello", 5));
    file.close();
    EXPECT_FALSE(file.isOpen());
    EXPECT_TRUE(file.canWrite());  // the settings of the last open outlive the handle
    EXPECT_EQ("hello", readFile(path));
  }
  EXPECT_TRUE(reports.empty());
}

TEST_F(DFileTest, AFailedOpenRecordsTheCodeButWritesNoReport) {
  DFile file;
  platform::setLastError(0);
  EXPECT_EQ(-1, file.open(pathOf("missing.bin").c_str(), DFile::Read));
  EXPECT_FALSE(file.isOpen());
  EXPECT_EQ(2u, file.errorCode());  // ENOENT
  EXPECT_STREQ(pathOf("missing.bin").c_str(), file.name());
  EXPECT_TRUE(reports.empty());
  // Without Create a missing file is not made, with write access either.
  EXPECT_EQ(-1, file.open(pathOf("missing.bin").c_str(), DFile::Write | DFile::Truncate));
  EXPECT_FALSE(fs::exists(pathOf("missing.bin")));
}

#ifdef _WIN32
TEST_F(DFileTest, NamesKeepTheirTrailingDotOrBlankAndTheirCharacters) {
  // The long path form keeps what the classic form would cut; UTF-8 names become their UTF-16 form.
  const std::u8string names[] = {u8"name.", u8"name ", u8"caf\u00E9 \U0001F600.bin"};
  for (const std::u8string& name : names) {
    const std::string utf8(name.begin(), name.end());
    DFile file;
    const std::string full = utf8FromPath(directory_) + "\\" + utf8;
    ASSERT_EQ(0, file.open(full.c_str(), DFile::Write | DFile::Create)) << utf8;
    file.close();
    const fs::path onDisk = fs::path(L"\\\\?\\" + (directory_ / fs::path(name)).wstring());
    EXPECT_TRUE(fs::exists(onDisk)) << utf8;
  }
  EXPECT_EQ(3, std::distance(fs::directory_iterator(directory_), fs::directory_iterator()));
}
#else
TEST_F(DFileTest, OpensTheNameBytesAsGiven) {
  // POSIX names are bytes: a trailing dot or blank, and bytes that are no UTF-8, stay exactly so.
  for (const char* name : {"name.", "name ", "bad\xFF\xFEname.bin"}) {
    DFile file;
    ASSERT_EQ(0, file.open(pathOf(name).c_str(), DFile::Write | DFile::Create)) << name;
    file.close();
    EXPECT_TRUE(fs::exists(directory_ / name)) << name;
  }
  EXPECT_EQ(3, std::distance(fs::directory_iterator(directory_), fs::directory_iterator()));
}
#endif

TEST_F(DFileTest, ReadsStopAtTheKnownSizeAndZeroFill) {
  std::string bytes = hundredBytes();
  DFile file;
  ASSERT_EQ(0, file.open(fileWith("data.bin", bytes).c_str(), DFile::Read));
  EXPECT_EQ(100, file.getLength());

  char buffer[10];
  std::memset(buffer, 0x55, sizeof buffer);
  ASSERT_EQ(0, file.seek(95));
  EXPECT_EQ(5, file.readBytes(buffer, 10));
  EXPECT_EQ(bytes.substr(95) + std::string(5, '\0'), std::string(buffer, 10));
  EXPECT_EQ(100, file.getPosition());

  std::memset(buffer, 0x55, sizeof buffer);
  EXPECT_EQ(-1, file.readBytes(buffer, 10));  // at the end: no system call, all zeros
  EXPECT_EQ(std::string(10, '\0'), std::string(buffer, 10));

  ASSERT_EQ(0, file.seek(0));
  DStreamBase& stream = file;  // the stream slots forward to the file's own
  EXPECT_EQ(10, stream.read(buffer, 10));
  EXPECT_EQ(bytes.substr(0, 10), std::string(buffer, 10));
  EXPECT_EQ(10, stream.getPosition());
  EXPECT_TRUE(reports.empty());
}

TEST_F(DFileTest, WritesExtendTheFileFromAnyPosition) {
  std::string path = fileWith("data.bin", hundredBytes());
  DFile file;
  ASSERT_EQ(0, file.open(path.c_str(), DFile::Read | DFile::Write));
  ASSERT_EQ(0, file.seek(95));
  EXPECT_EQ(10, file.writeBytes("0123456789", 10));
  EXPECT_EQ(105, file.getLength());
  EXPECT_EQ(105, file.getPosition());

  // A seek beyond the end is allowed; reading there finds nothing, writing there extends.
  EXPECT_EQ(0, file.seek(1000));
  char byte = 'x';
  EXPECT_EQ(-1, file.readBytes(&byte, 1));
  DStreamBase& stream = file;
  EXPECT_EQ(1, stream.write("z", 1));
  EXPECT_EQ(1001, file.getLength());
  file.close();

  std::string contents = readFile(path);
  ASSERT_EQ(1001u, contents.size());
  EXPECT_EQ("0123456789", contents.substr(95, 10));
  EXPECT_EQ(std::string(895, '\0'), contents.substr(105, 895));
  EXPECT_EQ('z', contents[1000]);
}

TEST_F(DFileTest, SetLengthNeedsWriteAccess) {
  std::string path = fileWith("data.bin", hundredBytes());
  DFile reader;
  ASSERT_EQ(0, reader.open(path.c_str(), DFile::Read));
  EXPECT_EQ(-1, reader.setLength(10));
  EXPECT_EQ(-1, reader.writeBytes("x", 1));
  EXPECT_EQ(100, reader.getLength());
  EXPECT_EQ(0, reader.getPosition());
#ifdef _WIN32
  reader.close();  // the reader shares the file for reading only
#endif

  DFile writer;
  ASSERT_EQ(0, writer.open(path.c_str(), DFile::Write));
  EXPECT_EQ(0, writer.setLength(10));
  EXPECT_EQ(10, writer.getLength());
  EXPECT_EQ(10, writer.getPosition());
  EXPECT_EQ(10u, fs::file_size(path));
  EXPECT_TRUE(reports.empty());
}

TEST_F(DFileTest, DetachHandsOverAnOpenHandle) {
  std::string path = fileWith("data.bin", hundredBytes());
  DFile file;
  ASSERT_EQ(0, file.open(path.c_str(), DFile::Read | DFile::Write));
  file.quiet = true;
  platform::FileHandle handle = file.detach();
  ASSERT_NE(platform::kInvalidFile, handle);
  EXPECT_FALSE(file.isOpen());
  EXPECT_STREQ("", file.name());
  EXPECT_FALSE(file.canRead());
  EXPECT_EQ(0, file.getLength());
  EXPECT_TRUE(file.quiet);

  uint32_t done = 0;  // still open: the caller owns it now
  EXPECT_TRUE(platform::writeFile(handle, "xy", 2, &done));
  EXPECT_EQ(2u, done);
  EXPECT_TRUE(platform::closeFile(handle));
  EXPECT_EQ("xy", readFile(path).substr(0, 2));
}

TEST_F(DFileTest, KeepAccessTimeStillOpens) {
  std::string path = fileWith("data.bin", hundredBytes());
  DFile file;
  ASSERT_EQ(0, file.open(path.c_str(), DFile::Read | DFile::KeepAccessTime));
  char buffer[4];
  EXPECT_EQ(4, file.readBytes(buffer, 4));
  EXPECT_EQ("ABCD", std::string(buffer, 4));
}

// A write that the system refuses, for three real reasons.
struct FailingWrite {
  const char* label;
  std::function<void(DFile&, const std::string& path)> prepare;
  uint32_t code;
  bool closeFails;
};

TEST_F(DFileTest, AFailedWriteIsReportedOnce) {
  std::optional<RefusingFile> refusing;
  const FailingWrite cases[] = {
#ifndef _WIN32  // Wine has no file that refuses writes (above); Windows hands out no chosen handle value
      {"a file that refuses writes",
       [&](DFile& file, const std::string&) {
         refusing.emplace(directory_);
         ASSERT_EQ(0, file.open(refusing->name(), RefusingFile::kFlags));
       },
       RefusingFile::kCode, false},
      {"read-only descriptor",
       [](DFile& file, const std::string& path) {
         ASSERT_EQ(0, file.open(path.c_str(), DFile::Write | DFile::Create | DFile::Truncate));
         // Put a read-only descriptor under the file's handle number (the lowest free one).
         platform::FileHandle handle = file.handle();
         ASSERT_TRUE(platform::closeFile(handle));
         ASSERT_EQ(handle, platform::openFile(path.c_str(), platform::kGenericRead, platform::kShareRead,
                                              platform::kOpenExisting));
       },
       9, false},
#endif
      {"closed handle",
       [](DFile& file, const std::string& path) {
         ASSERT_EQ(0, file.open(path.c_str(), DFile::Write | DFile::Create | DFile::Truncate));
         ASSERT_TRUE(platform::closeFile(file.handle()));
       },
       kBadHandle, true},
  };
  for (const FailingWrite& c : cases) {
    SCOPED_TRACE(c.label);
    reports.clear();
    std::string path = pathOf("out.bin");
    std::string name;
    {
      DFile file;
      c.prepare(file, path);
      name = file.name();
      platform::setLastError(0);
      EXPECT_EQ(0, file.writeBytes("data", 4));
      EXPECT_EQ(0, file.getPosition());
      EXPECT_EQ(0, file.getLength());
      EXPECT_EQ(c.code, file.errorCode());
      DString error;
      systemErrorText(error, c.code);
      ASSERT_EQ(1u, reports.size());
      EXPECT_EQ("File I/O error os_write 4 error: " + std::to_string(c.code) + " \"" + error.str() +
                    "\"(file size = 0 pos = 0 file = \"" + name + "\" )\r\n",
                reports[0]);
    }
    // A failing close (here in the destructor) reports too, and never throws.
    ASSERT_EQ(c.closeFails ? 2u : 1u, reports.size());
    if (c.closeFails) {
      EXPECT_EQ("File I/O error closeHandle  error: " + std::to_string(kBadHandle) + " \"" +
                    systemText(kBadHandle) + "\"(file size = 0 pos = 0 file = \"" + name + "\" )\r\n",
                reports[1]);
    }
    refusing.reset();
    fs::remove(path);
  }
}

TEST_F(DFileTest, TheFirstErrorWins) {
  SKIP_WITHOUT_REFUSING_FILE();
  RefusingFile refusing(directory_);
  DFile file;
  ASSERT_EQ(0, file.open(refusing.name(), RefusingFile::kFlags));
  EXPECT_EQ(0, file.writeBytes("x", 1));  // refused
  EXPECT_EQ(-1, file.setLength(3));       // EINVAL on a device, reported with the first code
  EXPECT_EQ(RefusingFile::kCode, file.errorCode());
  ASSERT_EQ(2u, reports.size());
  EXPECT_EQ("File I/O error setLength 3 error: " + std::to_string(RefusingFile::kCode) + " \"" +
                systemText(RefusingFile::kCode) + "\"(file size = 0 pos = 3 file = \"" + refusing.name() +
                "\" )\r\n",
            reports[1]);
  EXPECT_EQ(0, file.getLength());  // size unchanged, position moved
  EXPECT_EQ(3, file.getPosition());
}

TEST_F(DFileTest, AFailedReadZeroFillsAndReports) {
  std::string path = fileWith("data.bin", hundredBytes());
  DFile file;
  ASSERT_EQ(0, file.open(path.c_str(), DFile::Read));
  ASSERT_TRUE(platform::closeFile(file.handle()));
  char buffer[8];
  std::memset(buffer, 0x55, sizeof buffer);
  EXPECT_EQ(0, file.readBytes(buffer, 8));
  EXPECT_EQ(std::string(8, '\0'), std::string(buffer, 8));
  EXPECT_EQ(0, file.getPosition());
  ASSERT_EQ(1u, reports.size());
  EXPECT_EQ("File I/O error os_read 8 error: " + std::to_string(kBadHandle) + " \"" + systemText(kBadHandle) +
                "\"(file size = 100 pos = 0 file = \"" + path + "\" )\r\n",
            reports[0]);
  file.quiet = true;  // the close fails too, but quietly
}

TEST_F(DFileTest, AQuietFileReportsNothing) {
  DFile file;
  file.quiet = true;
  ASSERT_EQ(0, file.open(pathOf("quiet.bin").c_str(), DFile::Write | DFile::Create));
  ASSERT_TRUE(platform::closeFile(file.handle()));
  EXPECT_EQ(0, file.writeBytes("x", 1));  // the handle is gone: every call fails
  EXPECT_EQ(-1, file.setLength(3));
  file.close();
  EXPECT_EQ(kBadHandle, file.errorCode());
  EXPECT_TRUE(reports.empty());
}

TEST_F(DFileTest, ASeekThatFailsStillMovesThePosition) {
  DFile file;
  EXPECT_EQ(-1, file.seek(42));
  EXPECT_EQ(42, file.getPosition());
  EXPECT_EQ(-1, file.writeBytes("x", 1));  // no handle
  EXPECT_TRUE(reports.empty());
}

TEST_F(DFileTest, DescribeErrorTable) {
  struct Case {
    const char* label;
    bool open;
    const char* operation;
    int64_t count;
    uint32_t code;
    std::string expected;
  };
  std::string path = fileWith("a.bin", "");
#ifdef _WIN32
  const std::string text28 = systemText(28);  // the system's words for code 28 there
#else
  const std::string text28 = "No space left on device (28)";
#endif
  const Case cases[] = {
      {"the write example", true, "os_write", 4096, 28,
       "File I/O error os_write 4096 error: 28 \"" + text28 + "\"(file size = 0 pos = 0 file = \"" + path +
           "\" )"},
      {"no handle: no size and position", false, "os_write", 4096, 28,
       "File I/O error os_write 4096 error: 28 \"" + text28 + "\"(file = \"" + path + "\" )"},
      {"nothing known", false, "", 0, 0, "File I/O error (file = \"" + path + "\" )"},
      {"blank operation", false, " \t", -5, 0, "File I/O error -5(file = \"" + path + "\" )"},
      {"null operation", false, nullptr, 0, 0, "File I/O error (file = \"" + path + "\" )"},
      {"code without a system message", false, "x", 0, 0x7FFFFFF0u,
       "File I/O error x  error: 2147483632 \" (2147483632)\"(file = \"" + path + "\" )"},
  };
  for (const Case& c : cases) {
    DFile file;
    ASSERT_EQ(0, file.open(path.c_str(), DFile::Read | DFile::Write));
    if (!c.open) file.close();
    DStringFixedBuffer<256> out;
    file.describeError(out, c.operation, c.count, c.code);
    EXPECT_EQ(c.expected, out.str()) << c.label;
  }
  EXPECT_TRUE(reports.empty());  // describing logs nothing by itself
}

}  // namespace
