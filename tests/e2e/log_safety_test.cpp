// Archive text in the log, through the public entry points: an item name cannot make a line of its
// own or act as the log's file command, though the host only installed a line callback.
//
// The module fixes its log file name from TMPDIR when it is loaded, so a static initializer points
// TMPDIR at a fresh folder of this process before anything loads the module.
#include <gtest/gtest.h>

#include <cstdlib>
#ifdef _WIN32
#include <process.h>
#endif
#include <filesystem>
#include <string>

#include "qvx_parser.h"
#include "tests/support/archive_maker.h"
#include "tests/support/test_host.h"

namespace {

namespace fs = std::filesystem;
using namespace testhost;
using namespace testsupport;

// A temporary folder of the process's own, where the log file would go: TMPDIR on POSIX, TMP and
// TEMP (GetTempPathW) on Windows.
const fs::path& processTemporaryFolder() {
  static const fs::path folder = [] {
#ifdef _WIN32
    const fs::path made = fs::temp_directory_path() / ("log_safety_" + std::to_string(::_getpid()));
    fs::create_directories(made);
    if (::_putenv_s("TMP", made.string().c_str()) != 0 || ::_putenv_s("TEMP", made.string().c_str()) != 0) {
      std::abort();
    }
    return made;
#else
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != 0 ? base : "/tmp") + "/log_safety_XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    ::setenv("TMPDIR", pattern.c_str(), 1);
    return fs::path(pattern);
#endif
  }();
  return folder;
}

[[maybe_unused]] const bool kFolderChosen = !processTemporaryFolder().empty();

class LogSafety : public ::testing::Test {
 protected:
  static void TearDownTestSuite() {
    std::error_code ignored;
    fs::remove_all(processTemporaryFolder(), ignored);
  }
};

TEST_F(LogSafety, AnItemNameWithALineBreakAndTheCommandIsLoggedEscapedOnOneLine) {
  TempDir dir;
  writeFile(dir.path(), "evil\n$TRUNC", "payload");
  writeFile(dir.path(), "plain.txt", "plain");
  RarOptions options;
  options.members = {"evil\n$TRUNC", "plain.txt"};
  const fs::path archive = makeRar(dir.path(), "evil.rar", options);

  const ViewerInfo& api = descriptor();
  LogCapture log;
  {
    HostContainer container(archive.string());
    ASSERT_TRUE(container);
    auto record = makeRecordEx();
    int items = 0;
    for (int32_t rc = api.getFirst(container.handle(), &record->info); rc == 0;
         rc = api.getNext(container.handle(), &record->info)) {
      ++items;
      HostStream stream;
      EXPECT_EQ(api.extractToStream(container.handle(), &record->info, stream.handle(), 0, 0), 0);
    }
    EXPECT_EQ(items, 2);
  }

  const auto lines = log.lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(log.contains("Returning item:  evil\\n$TRUNC\r\n"));
  for (const std::string& line : lines) {
    // Every delivered text is one line: its only line break is the one that ends it.
    EXPECT_EQ(line.find_first_of("\r\n"), line.size() - 2) << line;
    EXPECT_EQ(line.find("$TRUNC\r\n") == 0, false) << "the name made a line of its own";
  }
  EXPECT_TRUE(log.contains("Returning item:  plain.txt\r\n"));  // ordinary names as they were
  EXPECT_FALSE(fs::exists(processTemporaryFolder() / "debug.log"));
  for (const auto& entry : fs::directory_iterator(processTemporaryFolder())) {
    EXPECT_EQ(entry.path().filename().string().find("debug"), std::string::npos) << entry.path();
  }
}

}  // namespace
