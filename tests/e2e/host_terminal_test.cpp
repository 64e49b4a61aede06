// rarhost as a person meets it on a terminal: the progress line on a narrow terminal (a tmux pane of
// 50 columns), and Ctrl-C or a termination in the middle of an extraction, which must leave nothing.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#endif

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/archive_maker.h"
#include "tests/support/host_run.h"

namespace {

using namespace testsupport;

#ifndef _WIN32
extern "C" char** environ;

// 256 MiB stored: long enough to be interrupted, or to be watched for a second in three copies.
fs::path bigArchive(const fs::path& dir) {
  const fs::path work = dir / "in";
  writeZeroFile(work, "big.bin", 256u << 20);
  return makeRar(work, dir / "big.rar", RarOptions{.members = {"big.bin"}, .store = true});
}

bool waitFor(const std::function<bool()>& condition, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

std::vector<std::string> entriesUnder(const fs::path& root) {
  std::vector<std::string> entries;
  std::error_code error;
  for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error))
    entries.push_back(fs::relative(it->path(), root).generic_string());
  return entries;
}

std::string tmux(const std::vector<std::string>& args) {
  std::string command = "tmux";
  for (const std::string& arg : args) command += " '" + arg + "'";
  std::string output;
  runProgram(fs::current_path(), {"/bin/sh", "-c", command + " 2>&1"}, output);
  return output;
}
#endif

TEST(HostTerminalTest, AnInterruptedExtractionLeavesNothingAndExitsWithTheSignalsStatus) {
#ifdef _WIN32
  GTEST_SKIP() << "no signals to send to a Windows process";
#else
  TempDir dir;
  const fs::path archive = bigArchive(dir.path());
  const struct {
    int signal;
    int status;
  } cases[] = {{SIGINT, 130}, {SIGTERM, 143}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.signal == SIGINT ? "SIGINT" : "SIGTERM");
    const fs::path out = dir / ("out-" + std::to_string(c.signal));
    const std::string rarhost = RARHOST_PATH, outText = out.string(), archiveText = archive.string();
    std::vector<char*> argv = {const_cast<char*>(rarhost.c_str()),     const_cast<char*>("scan"),
                               const_cast<char*>("--extract"),         const_cast<char*>(outText.c_str()),
                               const_cast<char*>(archiveText.c_str()), nullptr};
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, rarhost.c_str(), nullptr, nullptr, argv.data(), environ), 0);
    // Once the item's unfinished file exists, the extraction is under way.
    const bool started = waitFor(
        [&] {
          for (const std::string& entry : entriesUnder(out))
            if (entry.find("/.rarhost-") != std::string::npos && fs::is_regular_file(out / entry))
              return true;
          return false;
        },
        std::chrono::seconds(20));
    EXPECT_TRUE(started) << "no unfinished file seen";
    ::kill(child, c.signal);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), c.status);
    EXPECT_EQ(entriesUnder(out), (std::vector<std::string>{"big.rar"}))
        << "only the archive's folder is left";
  }
#endif
}

TEST(HostTerminalTest, TheProgressLineFitsANarrowTerminalAndLeavesNoStaleLines) {
#ifdef _WIN32
  GTEST_SKIP() << "tmux is POSIX";
#else
  if (std::system("command -v tmux > /dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  const fs::path archive = bigArchive(dir.path());
  const fs::path tree = dir / "tree";
  fs::create_directories(tree);
  for (const char* copy : {"1.rar", "2.rar", "3.rar"}) fs::create_hard_link(archive, tree / copy);
  const std::string socket = "rarhost-test-" + std::to_string(::getpid());
  const fs::path done = dir / "done";
  // The pane stays after rarhost ends, so that what it left can be read.
  tmux({"-L", socket, "new-session", "-d", "-x", "50", "-y", "20",
        std::string(RARHOST_PATH) + " scan " + tree.string() + "; touch " + done.string() + "; sleep 60"});
  std::vector<std::string> seen;  // progress lines while the scan runs
  waitFor(
      [&] {
        for (const std::string& line : linesOf(tmux({"-L", socket, "capture-pane", "-p"})))
          if (line.starts_with("scan: ")) seen.push_back(line);
        return fs::exists(done);
      },
      std::chrono::seconds(60));
  const std::vector<std::string> pane = linesOf(tmux({"-L", socket, "capture-pane", "-p"}));
  tmux({"-L", socket, "kill-server"});
  ASSERT_TRUE(fs::exists(done)) << "the scan did not end";
  ASSERT_FALSE(seen.empty()) << "no progress line was seen";
  for (const std::string& line : seen) EXPECT_LE(line.size(), 49u) << line;
  // What stays is the summary and nothing of the progress.
  ASSERT_FALSE(pane.empty());
  EXPECT_TRUE(pane[0].starts_with("Archives: 3 (0 failed)")) << pane[0];
  for (const std::string& line : pane) EXPECT_EQ(line.find("archives,"), std::string::npos) << line;
#endif
}

}  // namespace
