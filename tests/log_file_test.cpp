/*
 * Exercises the file output of DDebugLog in a real temporary directory: the $trunc command that
 * creates or empties debug.log, the move to a numbered name when that file cannot be used, and the
 * disabling of the log when both names fail. The fixture chooses the directory before it builds a
 * log, because the log's names already follow it when the constructor returns. Two global lists
 * record what reaches the line callback and the debug sink, so a test can compare file, callback
 * and sink after the same calls.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/debug_log.h"
#include "tests/support/archive_maker.h"
#include "tests/support/environment.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// The UTF-8 byte order mark and an empty line, which a restarted file holds before any logged
// text.
const std::string kStart = "\xEF\xBB\xBF\r\n";

// The callbacks receive nothing but the text, so they store into globals; SetUp clears both lists
// to keep one test's lines out of the next.
Lines capturedLines;
Lines debugPieces;
void captureLine(const char* line) { capturedLines.emplace_back(line); }
void captureDebugPiece(const char* text) { debugPieces.emplace_back(text); }

using testsupport::readFile;

void writeFile(const fs::path& path, const std::string& text) {
  testsupport::writeFile(path.parent_path(), path.filename(), text);
}

// Each test gets its own temporary directory as TMPDIR and builds its log after choosing it.
class LogFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previousSink_ = platform::setDebugSink(captureDebugPiece);
    capturedLines.clear();
    debugPieces.clear();
  }
  void TearDown() override {
    // The log goes first, while the capturing sink is still installed, so anything it might report
    // while closing does not reach the restored sink.
    log_.reset();
    platform::setDebugSink(previousSink_);
  }

  // The directory has to be set before the constructor runs. On a repeated call the new log is
  // built first, and only the assignment to log_ destroys the old one.
  DDebugLog& makeLog(const std::string& tmpdir) {
    testsupport::setTemporaryDirectory(tmpdir);
    log_ = std::make_unique<DDebugLog>();
    return *log_;
  }
  DDebugLog& enabledLog() {
    DDebugLog& log = makeLog(directory_.string());
    log.setLineCallback(captureLine);
    // Installing the callback can itself write to the sink; dropping those pieces leaves only what
    // the test's own steps produce.
    debugPieces.clear();
    return log;
  }
  fs::path logPath() const { return directory_ / "debug.log"; }

  testsupport::TempDir temp_{testsupport::startingTempDirectory()};
  // Bound to the path inside temp_, so temp_ must stay declared above it. Members are destroyed in
  // reverse order, which also ends log_ before its directory.
  const fs::path& directory_ = temp_.path();
  std::unique_ptr<DDebugLog> log_;
  platform::DebugSink previousSink_ = nullptr;
};

TEST_F(LogFileTest, TruncCreatesTheFileAndEmptiesItAgain) {
  DDebugLog& log = enabledLog();
  // Without an open file the line goes to the callback alone; logging by itself does not create
  // debug.log.
  log.log("before the file");
  EXPECT_FALSE(fs::exists(logPath()));

  log.log("$trunc");
  ASSERT_TRUE(log.logFileOpen());
  // Equal names show that the log opened its first choice and not a numbered fallback.
  EXPECT_STREQ(log.baseLogFileName(), log.logFileName());
  EXPECT_EQ(kStart, readFile(logPath()));
  // Owner-only: the temporary directory is shared with other users.
#ifndef _WIN32  // Windows files have no mode bits: the user's own temporary folder keeps others out
  EXPECT_EQ(fs::perms::owner_read | fs::perms::owner_write,
            fs::status(logPath()).permissions() & fs::perms::all);
#endif

  // The line feed splits the text into two lines, and each gets its own CR LF.
  log.log("one\ntwo");
  EXPECT_EQ(kStart + "one\r\ntwo\r\n", readFile(logPath()));

  // The command is recognised in upper case too, and it empties a file that is already open.
  log.log("$TRUNC");
  EXPECT_EQ(kStart, readFile(logPath()));
  // Only a text that is exactly the command is one, never a piece of a longer text.
  log.log("x\n$TrUnC");
  EXPECT_EQ(kStart + "x\r\n$TrUnC\r\n", readFile(logPath()));
  log.log("$trunc");
  log.log("after");
  EXPECT_EQ(kStart + "after\r\n", readFile(logPath()));

  // The callback saw every line but none of the commands.
  EXPECT_EQ((Lines{"before the file\r\n", "one\r\n", "two\r\n", "x\r\n", "$TrUnC\r\n", "after\r\n"}),
            capturedLines);
  EXPECT_TRUE(debugPieces.empty());
}

TEST_F(LogFileTest, AnExistingFileIsEmptied) {
  writeFile(logPath(), "old contents\r\n");
  // Owner-only mode matters here: a file that others can reach is refused, and the log would then
  // start a numbered file and leave this one with its old contents.
  fs::permissions(logPath(), fs::perms::owner_read | fs::perms::owner_write);
  DDebugLog& log = enabledLog();
  log.log("$trunc");
  log.log("new");
  EXPECT_EQ(kStart + "new\r\n", readFile(logPath()));
}

TEST_F(LogFileTest, TheFileAloneKeepsTheLogEnabled) {
  DDebugLog& log = enabledLog();
  log.log("$trunc");
  // Removing the callback leaves the open file as the only output. The log stays enabled and says
  // so to the sink in two pieces, the text and its line end.
  log.setLineCallback(nullptr);
  EXPECT_TRUE(log.enabled.load());
  EXPECT_EQ((Lines{"Quellvox Engine: Logging enabled", "\r\n"}), debugPieces);
  log.log("file only");
  EXPECT_EQ(kStart + "file only\r\n", readFile(logPath()));
  EXPECT_TRUE(capturedLines.empty());
}

// "debug" + 1 to 8 digits + ".log": the numbered fallback name.
bool isNumberedName(const std::string& name) {
  const std::string head = "debug", tail = ".log";
  // "debug" and ".log" make 9 characters, so lengths 10 to 17 pass and plain debug.log does not.
  // The lower bound also keeps the subtraction in the next check from wrapping.
  if (name.size() < head.size() + tail.size() + 1 || name.size() > head.size() + tail.size() + 8)
    return false;
  if (name.compare(0, head.size(), head) != 0 ||
      name.compare(name.size() - tail.size(), tail.size(), tail) != 0)
    return false;
  // The first character after the head that is not a digit must be the dot of the tail. In
  // debug12x.log the search stops at index 7, but the tail starts at 8, so the name is refused.
  return name.find_first_not_of("0123456789", head.size()) == name.size() - tail.size();
}

// Finds the one numbered fallback file next to debug.log.
fs::path fallbackFileIn(const fs::path& directory) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(directory)) {
    if (isNumberedName(entry.path().filename().string())) found.push_back(entry.path());
  }
  // A wrong count is recorded as a failure without leaving the function, so the return still has
  // to handle an empty list.
  EXPECT_EQ(1u, found.size());
  return found.empty() ? fs::path() : found.front();
}

// The text ends right after the new name, with no line break, so callers append the next logged
// line directly to it.
std::string fallbackNotice(const std::string& failedName, const std::string& error,
                           const std::string& newName) {
  return kStart + "\r\nLogging error writing to previous log" + failedName + "\r\nError: " + error +
         "\r\nStarting new log in: " + newName;
}

// The system's codes for a directory at the file's name and for a missing folder: EISDIR and ENOENT
// on POSIX; ERROR_ACCESS_DENIED and ERROR_PATH_NOT_FOUND on Windows.
#ifdef _WIN32
constexpr uint32_t kDirectoryError = 5;
constexpr uint32_t kMissingFolderError = 3;
#else
constexpr uint32_t kDirectoryError = 21;
constexpr uint32_t kMissingFolderError = 2;
#endif

// Takes the wording from systemErrorText, so the expected notice follows the platform the test
// runs on.
std::string systemText(uint32_t code) {
  DString text;
  systemErrorText(text, code);
  return text.str();
}

TEST_F(LogFileTest, FallsBackToANumberedNameWhenDebugLogIsADirectory) {
  // A directory at the log's name makes that open fail while the folder around it stays writable,
  // so the numbered name can still succeed.
  fs::create_directory(logPath());
  DDebugLog& log = enabledLog();
  log.log("$trunc");
  ASSERT_TRUE(log.logFileOpen());
  EXPECT_TRUE(log.enabled.load());

  fs::path fallback = fallbackFileIn(directory_);
  EXPECT_EQ(fallback.string(), log.logFileName());
  log.log("next");  // continues the notice's last line
  EXPECT_EQ(fallbackNotice(logPath().string(), systemText(kDirectoryError), fallback.string()) + "next\r\n",
            readFile(fallback));
#ifndef _WIN32
  EXPECT_EQ(fs::perms::owner_read | fs::perms::owner_write,
            fs::status(fallback).permissions() & fs::perms::all);
#endif
  // A successful fallback is announced in the new file only; the sink hears nothing.
  EXPECT_TRUE(debugPieces.empty());
}

TEST_F(LogFileTest, NeverFollowsASymbolicLink) {
#ifdef _WIN32
  GTEST_SKIP() << "Wine cannot make symbolic links (CreateSymbolicLinkW is not implemented)";
#endif
  struct Case {
    const char* label;
    bool targetExists;
  };
  for (const Case& c : {Case{"link to another user's file", true}, Case{"dangling link", false}}) {
    SCOPED_TRACE(c.label);
    fs::path elsewhere = directory_ / "elsewhere";
    fs::create_directories(elsewhere);
    fs::path target = elsewhere / "target";
    if (c.targetExists) writeFile(target, "precious");
    fs::create_symlink(target, logPath());

    DDebugLog& log = enabledLog();
    log.log("$trunc");
    log.log("line");
    ASSERT_TRUE(log.logFileOpen());

    // Opening through the link would empty an existing target or create a missing one, so each
    // case checks for its own kind of damage.
    if (c.targetExists) {
      EXPECT_EQ("precious", readFile(target));
    } else {
      EXPECT_FALSE(fs::exists(target));
    }
    fs::path fallback = fallbackFileIn(directory_);
    EXPECT_EQ(
        fallbackNotice(logPath().string(), "Too many levels of symbolic links (40)", fallback.string()) +
            "line\r\n",
        readFile(fallback));
    // Both cases share one directory. A remaining debug.log would stop the next symbolic link from
    // being made, and a remaining numbered file would make fallbackFileIn count two. The log is
    // destroyed before its file is removed.
    log_.reset();
    fs::remove(logPath());
    fs::remove(fallback);
    fs::remove_all(elsewhere);
  }
}

#ifndef _WIN32  // POSIX owners and modes: the Windows temporary folder is the user's own
// In the shared temporary folder a file at the name may be another user's: it is used only when it
// is a regular file of ours that no one else can reach, and otherwise left exactly as it was.
TEST_F(LogFileTest, AFileOthersCanReachIsLeftAloneForANewFallback) {
  struct Case {
    const char* label;
    fs::perms mode;
    bool otherOwner;
    bool fifo;
    const char* error = "Permission denied (13)";
  };
  const fs::perms rw = fs::perms::owner_read | fs::perms::owner_write;
  const Case cases[] = {
      {"ours, writable by all",
       fs::perms::all & ~(fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec), false,
       false},
      {"ours, readable by all", rw | fs::perms::group_read | fs::perms::others_read, false, false},
      {"another user's, owner-only", rw, true, false},
      {"a FIFO of ours: refused at once, not waited on", rw, false, true, "No such device or address (6)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.fifo) {
      // Nobody reads from this FIFO, so a plain blocking open for writing would hang the test
      // here.
      ASSERT_EQ(0, ::mkfifo(logPath().c_str(), 0600));
    } else {
      writeFile(logPath(), "foreign\n");
      fs::permissions(logPath(), c.mode);
    }
    // Giving a file to another user needs privileges. Without them the case is skipped, and its
    // file is removed so that the next case finds the name free.
    if (c.otherOwner && ::chown(logPath().c_str(), 65534, 65534) != 0) {
      fs::remove(logPath());
      std::printf("skipped: %s (not root, cannot chown to nobody)\n", c.label);
      continue;
    }
    struct stat before {};
    // lstat looks at the entry itself, before and after logging, to show that the log changed
    // neither mode nor owner of a file it refused.
    ASSERT_EQ(0, ::lstat(logPath().c_str(), &before));

    DDebugLog& log = enabledLog();
    log.log("$trunc");
    log.log("line");
    ASSERT_TRUE(log.logFileOpen());

    struct stat after {};
    ASSERT_EQ(0, ::lstat(logPath().c_str(), &after));
    EXPECT_EQ(before.st_mode, after.st_mode);
    EXPECT_EQ(before.st_uid, after.st_uid);
    // The FIFO is not read back, because opening it for reading with no writer would block.
    if (!c.fifo) {
      EXPECT_EQ("foreign\n", readFile(logPath()));
    }
    fs::path fallback = fallbackFileIn(directory_);
    EXPECT_EQ(fallback.string(), log.logFileName());
    EXPECT_EQ(fallbackNotice(logPath().string(), c.error, fallback.string()) + "line\r\n",
              readFile(fallback));
    // The new file is owner-only whatever mode the refused one had.
    EXPECT_EQ(rw, fs::status(fallback).permissions() & fs::perms::all);
    log_.reset();
    fs::remove(logPath());
    fs::remove(fallback);
  }
}
#endif

TEST_F(LogFileTest, BothNamesFailingDisablesTheLog) {
  fs::path missing = directory_ / "missing";
  // The folder does not exist, so debug.log and the numbered name beside it fail for the same
  // reason.
  DDebugLog& log = makeLog(missing.string());
  log.setLineCallback(captureLine);
  debugPieces.clear();

  // The failing opens would overwrite this value, so reading it back shows that log restores the
  // caller's last error.
  platform::setLastError(77);
  log.log("$trunc");
  EXPECT_EQ(77u, platform::lastError());
  EXPECT_FALSE(log.enabled.load());
  EXPECT_FALSE(log.logFileOpen());

  // The name remains that of the last attempt, although no file is open.
  std::string fallbackName = log.logFileName();
  EXPECT_EQ(missing, fs::path(fallbackName).parent_path());
  EXPECT_TRUE(isNumberedName(fs::path(fallbackName).filename().string())) << fallbackName;
  EXPECT_EQ((Lines{"Unable to open log file  " + fallbackName, "\r\n",
                   " error=  " + std::to_string(kMissingFolderError), "\r\n"}),
            debugPieces);

  // A disabled log skips the callback too, even though it is still installed.
  log.log("dropped");
  EXPECT_TRUE(capturedLines.empty());
  log.setLineCallback(captureLine);  // only the host's next call enables it again
  log.log("back");
  EXPECT_EQ(Lines{"back\r\n"}, capturedLines);
  // Neither attempt may create the missing folder.
  EXPECT_FALSE(fs::exists(missing));
}

TEST_F(LogFileTest, NamesComeFromTheTemporaryDirectory) {
  struct Case {
    const char* label;
    std::string tmpdir;
    std::string expected;
  };
#ifdef _WIN32
  const Case cases[] = {
      {"plain directory", "C:\\some\\dir", "C:\\some\\dir\\debug.log"},
      {"trailing backslash", "C:\\some\\dir\\", "C:\\some\\dir\\debug.log"},
      {"too long to report: the fallback directory", "C:\\" + std::string(5000, 'd'), "c:\\debug.log"},
  };
#else
  const Case cases[] = {
      {"plain directory", "/some/dir", "/some/dir/debug.log"},
      {"trailing slash", "/some/dir/", "/some/dir/debug.log"},
      {"blank: the system default", "  ", "/tmp/debug.log"},
      {"too long to report: the fallback directory", "/" + std::string(5000, 'd'), "/tmp/debug.log"},
  };
#endif
  for (const Case& c : cases) {
    DDebugLog& log = makeLog(c.tmpdir);
    // The names are ready before any file is opened, so the table can use folders that do not
    // exist.
    EXPECT_EQ(c.expected, log.logFileName()) << c.label;
    EXPECT_EQ(c.expected, log.baseLogFileName()) << c.label;
    EXPECT_FALSE(log.logFileOpen());
  }
}

// The number is (seconds mod 10000) * 10000 + (clockMs mod 10000): 1717000123 and 98765 give 123 *
// 10000 + 8765 = 1238765. For a clock of -1 the remainder counts as 9999, so 3 seconds give 39999.
// It goes before the extension, and a dot in a folder name does not start one.
TEST(LogFileName, FallbackNameTable) {
  struct Case {
    const char* base;
    int64_t seconds;
    int64_t clockMs;
    const char* expected;
  };
  const Case cases[] = {
      {"C:\\T\\debug.log", 1717000123, 98765, "C:\\T\\debug1238765.log"},
      {"/tmp/debug.log", 5, 7, "/tmp/debug50007.log"},  // no leading zeros
      {"/tmp/debug.log", 0, 0, "/tmp/debug0.log"},
      {"/tmp/debug", 1717000123, 98765, "/tmp/debug1238765"},  // no extension
      {"/tmp/my.dir/debug", 9999, 9999, "/tmp/my.dir/debug99999999"},
      {"/tmp/debug..log", 1, 2, "/tmp/debug10002.log"},  // dots left at the end go too
      {"/tmp/debug.log", 3, -1, "/tmp/debug39999.log"},  // a failed clock stays non-negative
  };
  for (const Case& c : cases) {
    DFilename base;
    base.assign(c.base);
    DFilename out;
    DDebugLog::makeFallbackName(out, base, c.seconds, c.clockMs);
    EXPECT_STREQ(c.expected, out.str()) << c.base;
  }
}

}  // namespace
