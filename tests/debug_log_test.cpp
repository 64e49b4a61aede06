#include "foundation/debug_log.h"

#include <gtest/gtest.h>

#include "entry/entry_points.h"
#include "tests/support/archive_maker.h"
#include "tests/support/environment.h"
#include "tests/support/refusing_new.h"

#ifdef _WIN32
#include <windows.h>
#endif

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Lines handed to the host callback, and pieces written to the debugger output.
std::mutex captureLock;
std::vector<std::string> capturedLines;
std::vector<std::string> debugPieces;

void captureLine(const char* line) {
  std::lock_guard<std::mutex> hold(captureLock);
  capturedLines.emplace_back(line);
}

void captureDebugPiece(const char* text) { debugPieces.emplace_back(text); }

std::vector<std::string> takeLines() {
  std::lock_guard<std::mutex> hold(captureLock);
  std::vector<std::string> lines;
  lines.swap(capturedLines);
  return lines;
}

using Lines = std::vector<std::string>;

// A fresh log whose file would land in a private temporary directory, with the debugger output
// captured.
class DebugLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::setTemporaryDirectory(directory_.string());
    log_ = std::make_unique<DDebugLog>();
    previousSink_ = platform::setDebugSink(captureDebugPiece);
    takeLines();
    debugPieces.clear();
  }
  void TearDown() override {
    log_.reset();
    platform::setDebugSink(previousSink_);
  }

  DDebugLog& log() { return *log_; }
  void enable() {
    log().setLineCallback(captureLine);
    debugPieces.clear();
  }

  testsupport::TempDir temp_{testsupport::startingTempDirectory()};
  const fs::path& directory_ = temp_.path();
  std::unique_ptr<DDebugLog> log_;
  platform::DebugSink previousSink_ = nullptr;
};

TEST_F(DebugLogTest, SilentUntilACallbackIsInstalled) {
  log().log("before");
  log().logValue("value", 1);
  log().enter("A::b", "");
  EXPECT_FALSE(log().enabled.load());
  EXPECT_TRUE(takeLines().empty());
  EXPECT_TRUE(fs::is_empty(directory_));  // enabling alone never creates the file either

  log().setLineCallback(nullptr);  // null with no file: stays disabled, no banner
  EXPECT_FALSE(log().enabled.load());
  EXPECT_TRUE(debugPieces.empty());

  for (int i = 0; i < 2; ++i) log().setLineCallback(captureLine);  // the banner comes every time
  EXPECT_TRUE(log().enabled.load());
  EXPECT_EQ((Lines{"Quellvox Engine: Logging enabled", "\r\n", "Quellvox Engine: Logging enabled", "\r\n"}),
            debugPieces);
  log().log("after");
  EXPECT_EQ(Lines{"after\r\n"}, takeLines());
  EXPECT_TRUE(fs::is_empty(directory_));

  log().setLineCallback(nullptr);
  EXPECT_FALSE(log().enabled.load());
  log().log("gone");
  EXPECT_TRUE(takeLines().empty());
}

struct LineCase {
  const char* label;
  const char* text;
  Lines lines;
};

TEST_F(DebugLogTest, ALogBuiltWithoutMemoryComesUpAndMakesItsFileNamesLater) {
  std::optional<DDebugLog> starved;
  testsupport::refuseNew(true);
  EXPECT_NO_THROW(starved.emplace());
  testsupport::refuseNew(false);
  ASSERT_TRUE(starved.has_value());
  EXPECT_STREQ(starved->baseLogFileName(), "");

  starved->setLineCallback(captureLine);
  starved->log("after");
  EXPECT_EQ(takeLines(), Lines{"after\r\n"});
  starved->log("$trunc");
  EXPECT_TRUE(starved->logFileOpen());
  EXPECT_EQ(fs::path(starved->logFileName()), directory_ / "debug.log");
  starved.reset();
}

TEST_F(DebugLogTest, SplitsTextIntoLines) {
  const LineCase cases[] = {
      {"plain text", "hello", {"hello\r\n"}},
      {"CR LF and an empty piece", "a\r\n\r\nb", {"a\r\n", "b\r\n"}},
      {"only blanks", " \n", {}},
      {"CR without LF stays inside the line", "x\r", {"x\r\r\n"}},
      {"CR inside a split text ends a piece", "a\rb\nc", {"a\r\n", "b\r\n", "c\r\n"}},
      {"blank pieces dropped, others kept whole", "\t\n  x  \n\v\f\n", {"  x  \r\n"}},
      {"empty text is an empty line", "", {"\r\n"}},
      {"leading blank: no command", " $trunc", {" $trunc\r\n"}},
      {"longer word: no command", "$truncate", {"$truncate\r\n"}},
      {"inside a line: no command", "x $trunc", {"x $trunc\r\n"}},
  };
  enable();
  for (const LineCase& c : cases) {
    log().log(c.text);
    EXPECT_EQ(c.lines, takeLines()) << c.label;
  }
  log().log(nullptr);
  EXPECT_TRUE(takeLines().empty());
  EXPECT_TRUE(fs::is_empty(directory_));  // none of them ran the file restart
}

TEST_F(DebugLogTest, LongLinesArriveWhole) {
  enable();
  std::string text(1000, 'z');
  log().log(text.c_str());
  EXPECT_EQ(Lines{text + "\r\n"}, takeLines());
}

struct FormatCase {
  const char* label;
  std::function<void(DDebugLog&)> call;
  Lines lines;
};

TEST_F(DebugLogTest, FormatsEachOperation) {
  const FormatCase cases[] = {
      {"value after a text with its own blank",
       [](DDebugLog& l) { l.logValue("Archive flags: ", 129); },
       {"Archive flags:  129 (0x81)\r\n"}},
      {"grouped value", [](DDebugLog& l) { l.logValue("n", 1234567); }, {"n 1,234,567 (0x12 d687)\r\n"}},
      {"negative value", [](DDebugLog& l) { l.logValue("n", -1); }, {"n -1 (0x-1)\r\n"}},
      {"32-bit value widened with sign",
       [](DDebugLog& l) { l.logValue("n", int32_t{-200}); },
       {"n -200 (0x-c8)\r\n"}},
      {"value with a null text", [](DDebugLog& l) { l.logValue(nullptr, 5); }, {}},
      {"pair", [](DDebugLog& l) { l.logPair("Open", "a.rar"); }, {"Open a.rar\r\n"}},
      {"pair of nulls", [](DDebugLog& l) { l.logPair(nullptr, nullptr); }, {" \r\n"}},
      {"file info", [](DDebugLog& l) { l.logFileInfo("a.bin", "created"); }, {"File:  a.bin created\r\n"}},
      {"file info of nulls", [](DDebugLog& l) { l.logFileInfo(nullptr, nullptr); }, {"File:   \r\n"}},
      {"entry and exit with empty details",
       [](DDebugLog& l) {
         l.enter("RarReader::Close", "");
         l.leave("RarReader::Close", nullptr);
       },
       {"<RarReader::Close >\r\n", "</RarReader::Close >\r\n"}},
      {"entry and exit frame and indent what is inside",
       [](DDebugLog& l) {
         l.enter("A::b", "#3");
         l.log("inside");
         l.leave("A::b", "#3");
       },
       {"<A::b #3>\r\n", "\tinside\r\n", "</A::b #3>\r\n"}},
      {"a value text with a line feed is split",
       [](DDebugLog& l) { l.logPair("one\ntwo", "x"); },
       {"one\r\n", "two x\r\n"}},
  };
  enable();
  for (const FormatCase& c : cases) {
    c.call(log());
    EXPECT_EQ(c.lines, takeLines()) << c.label;
  }
}

// Values may come from an archive: they never make a line of their own and never act as the
// command, wherever they stand in the entry.
TEST_F(DebugLogTest, EscapesArchiveTextInValues) {
  const FormatCase cases[] = {
      {"line feed and command in a pair's detail",
       [](DDebugLog& l) { l.logPair("Returning item: ", "evil\n$TRUNC"); },
       {"Returning item:  evil\\n$TRUNC\r\n"}},
      {"a detail that is the command alone",
       [](DDebugLog& l) { l.logPair(nullptr, "$trunc"); },
       {" $trunc\r\n"}},
      {"CR, tab, escape, DEL and a C1 control in file info",
       [](DDebugLog& l) { l.logFileInfo("a\rb\tc", "\x1b[2J\x7f\xc2\x9b|\xc2\xa0"); },
       {"File:  a\\rb\\tc \\x1b[2J\\x7f\\u009b|\xc2\xa0\r\n"}},
      {"backslashes and UTF-8 stay as they are",
       [](DDebugLog& l) { l.logPair("Name:", "C:\\d\\\xc3\xa9.rar"); },
       {"Name: C:\\d\\\xc3\xa9.rar\r\n"}},
      {"trace details",
       [](DDebugLog& l) {
         l.enter("T::f", "x\ny");
         l.leave("T::f", "x\ny");
       },
       {"<T::f x\\ny>\r\n", "</T::f x\\ny>\r\n"}},
      {"archive text alone", [](DDebugLog& l) { l.logArchiveText("$TRUNC"); }, {"$TRUNC\r\n"}},
      {"archive text with a line break",
       [](DDebugLog& l) { l.logArchiveText("a\r\n$trunc"); },
       {"a\\r\\n$trunc\r\n"}},
  };
  enable();
  for (const FormatCase& c : cases) {
    c.call(log());
    EXPECT_EQ(c.lines, takeLines()) << c.label;
  }
  EXPECT_TRUE(fs::is_empty(directory_));  // none of them ran the file restart
}

struct DepthCase {
  int depth;
  int tabs;
};

TEST_F(DebugLogTest, IndentsByTraceDepth) {
  const DepthCase cases[] = {{0, 0}, {1, 1}, {10, 10}, {11, 10}, {12, 10}, {20, 10}, {21, 0}, {-1, 0}};
  enable();
  int32_t me = log().threadNumber();
  for (const DepthCase& c : cases) {
    for (int i = 0; i < c.depth; ++i) log().enter("T::t", "");
    for (int i = 0; i > c.depth; --i) log().leave("T::t", "");
    ASSERT_EQ(c.depth, log().depthOf(me));
    takeLines();
    log().log("x");
    EXPECT_EQ(Lines{std::string(c.tabs, '\t') + "x\r\n"}, takeLines()) << "depth " << c.depth;
    for (int i = 0; i < c.depth; ++i) log().leave("T::t", "");
    for (int i = 0; i > c.depth; --i) log().enter("T::t", "");
    EXPECT_EQ(0, log().depthOf(me));
  }
}

TEST_F(DebugLogTest, NumbersThreadsOnceASecondOneHasLogged) {
  enable();
  log().log("one");
  EXPECT_EQ(Lines{"one\r\n"}, takeLines());
  std::thread([&] { log().log("two"); }).join();
  EXPECT_EQ(Lines{"[2]  two\r\n"}, takeLines());
  log().log("three");  // thread 1 carries the prefix from now on too
  EXPECT_EQ(Lines{"[1]  three\r\n"}, takeLines());
  std::thread([&] {
    log().enter("W::run", "");
    log().log("inner");
    log().leave("W::run", "");
  }).join();
  EXPECT_EQ((Lines{"[3]  <W::run >\r\n", "[3]  \tinner\r\n", "[3]  </W::run >\r\n"}), takeLines());
  EXPECT_EQ(1, log().threadNumber());
}

TEST_F(DebugLogTest, ThreadTableGrowsPastItsFirstCapacity) {
  enable();
  log().log("main");
  const int threads = DDebugLog::kInitialThreadSlots + 60;
  for (int i = 0; i < threads; ++i) std::thread([&] { log().log("t"); }).join();
  Lines lines = takeLines();
  ASSERT_EQ(static_cast<size_t>(threads + 1), lines.size());
  EXPECT_EQ("[311]  t\r\n", lines.back());
  // Numbers past the depth table still log, just without indentation.
  std::thread([&] {
    log().enter("Late::thread", "");
    log().log("flat");
    log().leave("Late::thread", "");
  }).join();
  EXPECT_EQ("[312]  flat\r\n", takeLines()[1]);
}

int callbackErrors = 0;
void lineCallbackThatChangesErrno(const char* line) {
  captureLine(line);
  platform::setLastError(static_cast<uint32_t>(++callbackErrors));
}

TEST_F(DebugLogTest, NeverChangesTheCallersLastError) {
  log().setLineCallback(lineCallbackThatChangesErrno);
  const std::function<void()> calls[] = {
      [&] { log().log("a"); },
      [&] { log().log("a\nb"); },
      [&] { log().logPair("a", "b"); },
      [&] { log().logValue("a", 1); },
      [&] { log().logFileInfo("a", "b"); },
      [&] { log().enter("A::b", ""); },
      [&] { log().leave("A::b", ""); },
      [&] { log().setLineCallback(lineCallbackThatChangesErrno); },
  };
  for (const auto& call : calls) {
    platform::setLastError(77);
    call();
    EXPECT_EQ(77u, platform::lastError());
  }
  EXPECT_GT(callbackErrors, 6);  // the callback really did change it
  EXPECT_EQ(8u, takeLines().size());
}

// The trace works on the process log (gDebugLog); it is left disabled afterwards.
class FunctionTraceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(nullptr, gDebugLog);
    takeLines();
  }
  void TearDown() override {
    gDebugLog->setLineCallback(nullptr);
    takeLines();
  }
};

TEST_F(FunctionTraceTest, BuildsNothingWhileTheLogIsOff) {
  ASSERT_FALSE(logActive());
  int built = 0;
  {
    DFunctionTrace trace("Trace::off", [&](DString& details) {
      ++built;
      details.append("x");
    });
  }
  EXPECT_EQ(0, built);
  EXPECT_TRUE(takeLines().empty());
}

TEST_F(FunctionTraceTest, FramesTheScopeAlsoDuringUnwinding) {
  setLoggerCB(nullptr);  // ignored
  struct {
    LogLineCallback callback;
    void* more;
  } block = {captureLine, nullptr};
  platform::DebugSink previous = platform::setDebugSink(captureDebugPiece);
  setLoggerCB(&block);
  platform::setDebugSink(previous);
  ASSERT_TRUE(logActive());

  int built = 0;
  try {
    DFunctionTrace outer("Trace::outer", [&](DString& details) {
      ++built;
      details.appendInt(7);
    });
    {
      DFunctionTrace inner("Trace::inner");
      gDebugLog->log("work");
    }
    throw std::runtime_error("unwind");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(1, built);
  EXPECT_EQ((Lines{"<Trace::outer 7>\r\n", "\t<Trace::inner >\r\n", "\t\twork\r\n", "\t</Trace::inner >\r\n",
                   "</Trace::outer 7>\r\n"}),
            takeLines());
  EXPECT_EQ(0, gDebugLog->depthOf(gDebugLog->threadNumber()));

  block.callback = nullptr;
  setLoggerCB(&block);
  EXPECT_FALSE(logActive());
}

#ifdef _WIN32
std::string windowsMessage(DWORD code) {
  char text[512] = {};
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                                MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), text, sizeof text, nullptr);
  while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r' || text[length - 1] == ' '))
    --length;
  return std::string(text, length);
}
#endif

TEST(SystemErrorText, Table) {
  struct Case {
    const char* label;
    uint32_t code;
    uint32_t lastError;
    const char* expected;
  };
#ifdef _WIN32
  // The system's own words differ between Windows versions (and Wine): FormatMessageA's text for each
  // code, its line end removed, is the expectation.
  static const std::string kMessages[] = {windowsMessage(2) + " (2)", windowsMessage(5) + " (5)",
                                          windowsMessage(112) + " (112)"};
  const Case cases[] = {
    {"a system message", 2, 0, kMessages[0].c_str()},
    {"all bits: the last error", 0xFFFFFFFFu, 5, kMessages[1].c_str()},
    {"all bits but one: the last error", 0xFFFFFFFEu, 112, kMessages[2].c_str()},
#else
  const Case cases[] = {
      {"a system message", 2, 0, "No such file or directory (2)"},
      {"all bits: the last error", 0xFFFFFFFFu, 13, "Permission denied (13)"},
      {"all bits but one: the last error", 0xFFFFFFFEu, 28, "No space left on device (28)"},
#endif
    {"no message: the code alone", 0x7FFFFFF0u, 0, " (2147483632)"},
    {"shown as signed", 0xFFFFFFF0u, 0, " (-16)"},
    {"zero leaves the text", 0, 5, "kept"},
    {"last error 0 leaves the text", 0xFFFFFFFFu, 0, "kept"},
  };
  for (const Case& c : cases) {
    DString out;
    out.assign("kept");
    platform::setLastError(c.lastError);
    systemErrorText(out, c.code);
    EXPECT_STREQ(c.expected, out.str()) << c.label;
  }
}

TEST(DebugOutput, WritesTheTextThenALineEnd) {
  debugPieces.clear();
  platform::DebugSink previous = platform::setDebugSink(captureDebugPiece);
  debugOutput("abc");
  debugOutput(nullptr);
  debugOutputValue(" error= ", 1234567);
  platform::setDebugSink(previous);
  EXPECT_EQ((Lines{"abc", "\r\n", "", "\r\n", " error=  1,234,567", "\r\n"}), debugPieces);
}

}  // namespace
