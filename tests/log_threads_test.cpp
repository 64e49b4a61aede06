/*
 * Runs sixteen threads against one log and checks that lines arrive whole, in each thread's order
 * and under a stable thread number. The first test sends function traces through gDebugLog and
 * parses every captured line; the second gives a log of its own a file that one thread keeps
 * restarting. Both log once from the main thread before the workers start, which gives it number 1
 * and makes the workers' lines carry a prefix. Both install a silent debug sink and restore the
 * earlier one at the end.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/debug_log.h"
#include "tests/support/archive_maker.h"
#include "tests/support/environment.h"

namespace {

namespace fs = std::filesystem;

constexpr int kThreads = 16;
constexpr int kRounds = 1500;  // three lines each

// The list has its own lock, so it stays intact even if the callback runs on several threads at
// once.
std::mutex captureLock;
std::vector<std::string> capturedLines;
void captureLine(const char* line) {
  std::lock_guard<std::mutex> hold(captureLock);
  capturedLines.emplace_back(line);
}

// Relaxed order is enough because only the total matters, and it is read after the joins, which
// already put every addition before the read.
std::atomic<int64_t> countedLines{0};
void countLine(const char*) { countedLines.fetch_add(1, std::memory_order_relaxed); }

void quietSink(const char*) {}

struct ParsedLine {
  int number;
  size_t tabs;
  std::string text;
};

// "[n]  " + tabs + text + CR LF, with no other line break inside.
bool parse(const std::string& line, ParsedLine& parsed) {
  size_t close = line.find("]  ");
  // The shortest line has 7 characters: two brackets, one digit, two spaces and CR LF. A bracket
  // closing at index 1 would leave no number for stoi.
  if (line.size() < 7 || line[0] != '[' || close == std::string::npos || close == 1) return false;
  if (line.find_first_not_of("0123456789", 1) != close) return false;
  // The first CR or LF must be the final pair, so two lines run together are refused.
  if (line.find_first_of("\r\n") != line.size() - 2 || line.compare(line.size() - 2, 2, "\r\n") != 0)
    return false;
  // Tabs are counted because they show the nesting depth. The search cannot come back empty, since
  // it stops at the CR at the latest.
  size_t textStart = line.find_first_not_of('\t', close + 3);
  parsed = {std::stoi(line.substr(1, close - 1)), textStart - (close + 3),
            line.substr(textStart, line.size() - 2 - textStart)};
  return true;
}

// The thread tag "T<n>" that a worker puts into its texts.
std::string tagOf(const std::string& text) {
  size_t start = text.find('T');
  // When no T is found, start + 1 wraps to 0 and this search is harmless; the return then ignores
  // its result.
  size_t end = text.find_first_not_of("0123456789", start + 1);
  return start == std::string::npos ? std::string() : text.substr(start, end - start);
}

// The worker of thread t: a trace around one line, kRounds times.
void traceAndLog(int t) {
  const std::string tag = std::string("T").append(std::to_string(t));
  for (int i = 0; i < kRounds; ++i) {
    // The trace lives until the end of the loop body, so each round logs an opening line, the
    // inside line and a closing line. tag and i outlive it, as the captured references require.
    DFunctionTrace trace("Worker::step", [&](DString& details) {
      details.append(tag.c_str());
      details.append(" #");
      details.appendInt(i);
    });
    if (logActive()) gDebugLog->logValue((tag + " inside").c_str(), i);
  }
}

void runThreads(const std::function<void(int)>& work) {
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back(work, t);
  for (std::thread& thread : threads) thread.join();
}

TEST(LogThreads, EveryLineArrivesWholeWithAStableNumber) {
  platform::DebugSink previous = platform::setDebugSink(quietSink);
  gDebugLog->setLineCallback(captureLine);
  gDebugLog->log("main");  // thread 1: from now on every other thread makes the prefix appear
  runThreads(traceAndLog);
  gDebugLog->setLineCallback(nullptr);
  platform::setDebugSink(previous);

  std::vector<std::string> lines;
  lines.swap(capturedLines);
  // 16 threads * 1500 rounds * 3 lines, plus the main thread's one, makes 72001.
  ASSERT_EQ(static_cast<size_t>(kThreads) * kRounds * 3 + 1, lines.size());
  EXPECT_EQ("main\r\n", lines[0]);

  std::map<std::string, int> numberOfTag;  // every tag keeps one number
  std::map<std::string, std::vector<std::string>> textsOfTag;
  for (size_t i = 1; i < lines.size(); ++i) {
    ParsedLine line;
    ASSERT_TRUE(parse(lines[i], line)) << "broken line: " << lines[i];
    std::string tag = tagOf(line.text);
    ASSERT_FALSE(tag.empty()) << line.text;
    // emplace keeps an existing entry and returns it, so the first line of a tag stores its number
    // and later ones are compared with it.
    auto known = numberOfTag.emplace(tag, line.number);
    ASSERT_EQ(known.first->second, line.number) << lines[i];
    // Trace lines stand at depth 0; the line logged between them is one level deeper and has one
    // tab.
    bool isTraceLine = line.text[0] == '<';
    ASSERT_EQ(isTraceLine ? 0u : 1u, line.tabs) << lines[i];
    textsOfTag[tag].push_back(line.text);
  }
  ASSERT_EQ(static_cast<size_t>(kThreads), numberOfTag.size());
  std::set<int> numbers;
  for (const auto& [tag, number] : numberOfTag) {
    numbers.insert(number);
    EXPECT_EQ(0, gDebugLog->depthOf(number)) << tag;
  }
  EXPECT_EQ(static_cast<size_t>(kThreads), numbers.size());
  EXPECT_EQ(0, numbers.count(1));

  // Each thread's lines arrive in its own order.
  for (const auto& [tag, texts] : textsOfTag) {
    ASSERT_EQ(static_cast<size_t>(kRounds) * 3, texts.size());
    // Samples rounds 0, 499, 998 and 1497. Round i occupies entries 3i to 3i + 2 only if the
    // thread's lines kept their order.
    for (int i = 0; i < kRounds; i += 499) {
      std::string details = tag + " #" + std::to_string(i);
      EXPECT_EQ("<Worker::step " + details + ">", texts[3 * i]);
      EXPECT_EQ(0u, texts[3 * i + 1].rfind(tag + " inside ", 0));
      EXPECT_EQ("</Worker::step " + details + ">", texts[3 * i + 2]);
    }
  }
}

// A fresh log writing its file while threads log and restart it.
TEST(LogThreads, TheFileTakesWholeLinesWhileThreadsLogAndRestart) {
  testsupport::TempDir temp;
  const fs::path& directory = temp.path();
  testsupport::setTemporaryDirectory(directory.string());
  platform::DebugSink previous = platform::setDebugSink(quietSink);
  {
    // The inner block ends this log before the earlier sink is restored and the temporary
    // directory is removed.
    DDebugLog log;
    log.setLineCallback(countLine);
    log.log("main");  // thread 1, so every worker's line carries its number
    log.log("$trunc");
    ASSERT_TRUE(log.logFileOpen());

    auto writer = [&](int t) {
      std::string text = "thread " + std::to_string(t) + " line";
      for (int i = 0; i < 1000; ++i) {
        // Thread 0 restarts the file at i = 100, 300, 500, 700 and 900, while the other threads
        // keep writing.
        if (t == 0 && i % 200 == 100) log.log("$trunc");
        log.log(text.c_str());
      }
    };
    runThreads(writer);
    std::string restarted = testsupport::readFile(directory / "debug.log");
    ASSERT_EQ(0u, restarted.rfind("\xEF\xBB\xBF\r\n", 0));
    // Skips the five opening bytes, the mark and CR LF. getline then removes each LF, so it is
    // added back before parsing.
    std::istringstream lines(restarted.substr(5));
    std::string line;
    while (std::getline(lines, line, '\n')) {
      ParsedLine parsed;
      ASSERT_TRUE(parse(line + "\n", parsed)) << line;
      ASSERT_EQ(0, parsed.text.rfind("thread ", 0)) << line;
    }

    // Without restarts every line reaches both the callback and the file.
    log.log("$trunc");
    // Earlier lines were counted as well, so the counter starts again together with the emptied
    // file; both must then reach 16 * 1000 = 16000.
    countedLines = 0;
    runThreads([&](int t) {
      std::string text = "thread " + std::to_string(t) + " line";
      for (int i = 0; i < 1000; ++i) log.log(text.c_str());
    });
    EXPECT_EQ(kThreads * 1000, countedLines.load());
    std::string contents = testsupport::readFile(directory / "debug.log");
    std::istringstream all(contents.substr(5));
    int64_t whole = 0;
    while (std::getline(all, line, '\n')) {
      ParsedLine parsed;
      ASSERT_TRUE(parse(line + "\n", parsed)) << line;
      ++whole;
    }
    EXPECT_EQ(kThreads * 1000, whole);
  }
  platform::setDebugSink(previous);
}

}  // namespace
