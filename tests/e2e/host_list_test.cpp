// The command-line host's list command, run as a person runs it: its standard output, standard
// error and exit status, on archives made at test time.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/archive_maker.h"
#include "tests/support/host_run.h"
#include "tests/support/process_environment.h"

namespace {

using namespace testsupport;

// The host child inherits these: a zone with daylight saving, so that a date not converted to
// UTC shows; a UTF-8 locale for the rar tool only (the host never calls setlocale).
[[maybe_unused]] const bool kChildEnvironment = useZoneAndUtf8Children("Europe/Berlin");

struct ListRun {
  int status;
  std::vector<std::string> out;  // standard output, by line
  std::string err;
};

ListRun rarhost(const TempDir& dir, const std::vector<std::string>& args) {
  const HostRun run = runRarhost(dir.path(), args);
  return {run.status, linesOf(run.out), run.err};
}

class HostListTest : public ::testing::Test {
 protected:
  TempDir dir;
  fs::path work = dir / "in";

  // a.txt (5 bytes), s.txt (6 bytes, encrypted), café.txt (4 bytes); stored, so that the packed
  // sizes of the plain items equal their sizes.
  fs::path archive() {
    writeFile(work, "a.txt", "alpha", unixTime(2024, 5, 30, 17, 27, 20));
    writeFile(work, "s.txt", "secret", unixTime(2024, 1, 15, 23, 9, 10));
    writeFile(work, "caf\xC3\xA9.txt", "cafe", unixTime(2023, 10, 29, 2, 30, 0));
    const fs::path path = dir / "list.rar";
    RarOptions options;
    options.store = true;
    options.members = {"a.txt"};
    makeRar(work, path, options);
    options.members = {"s.txt"};
    options.password = "pw";
    makeRar(work, path, options);
    options.members = {"caf\xC3\xA9.txt"};
    options.password.clear();
    makeRar(work, path, options);
    return path;
  }
};

TEST_F(HostListTest, OneLinePerItemWithSizesUtcDateMarkAndPath) {
  const ListRun run = rarhost(dir, {"list", archive().string()});
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_EQ(run.out.size(), 4u) << run.err;
  EXPECT_EQ(run.out[0], " Index           Size         Packed  Date (UTC)           E  Path");
  EXPECT_EQ(run.out[1], "     0              5              5  2024-05-30 17:27:20  -  a.txt");
  // Encrypted data is padded to whole cipher blocks: its packed size is the tool's business.
  EXPECT_EQ(run.out[2].substr(0, 21), "     1              6");
  EXPECT_EQ(run.out[2].substr(36), "  2024-01-15 23:09:10  E  s.txt");
  EXPECT_EQ(run.out[3], "     2              4              4  2023-10-29 02:30:00  -  caf\xC3\xA9.txt");
  EXPECT_EQ(run.err, "");
}

TEST_F(HostListTest, WithListEndsWithTheFileListItem) {
  const ListRun run = rarhost(dir, {"list", archive().string(), "--with-list"});
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_EQ(run.out.size(), 5u);
  EXPECT_TRUE(run.out[3].ends_with("  -  caf\xC3\xA9.txt")) << run.out[3];
  const std::string& last = run.out[4];
  EXPECT_TRUE(last.starts_with("     3")) << last;
  EXPECT_TRUE(last.ends_with("  -  ArchiveFileList.html")) << last;
}

// The walk passes over folder entries after its first item; the list shows them in their place,
// and a name's control characters never reach the terminal raw.
TEST_F(HostListTest, FolderEntriesAreListedInTheirPlaceAndNamesAreEscaped) {
#ifdef _WIN32
  GTEST_SKIP() << "a Windows name holds no control character";
#endif
  writeFile(work, "a.txt", "alpha", unixTime(2024, 5, 30, 17, 27, 20));
  writeFile(work, "d1/d2/f.txt", "f", unixTime(2024, 5, 30, 17, 27, 20));
  writeFile(work, "e\x1b[31m\nx.txt", "e", unixTime(2024, 5, 30, 17, 27, 20));
  const fs::path path = makeRar(work, dir / "folders.rar", RarOptions{.members = {"a.txt", "d1", "e*"}});
  const ListRun run = rarhost(dir, {"list", path.string()});
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<std::string> paths;
  for (size_t i = 1; i < run.out.size(); ++i) {
    EXPECT_EQ(run.out[i].substr(0, 6), (i - 1 < 10 ? "     " : "    ") + std::to_string(i - 1)) << run.out[i];
    paths.push_back(run.out[i].substr(run.out[i].rfind("  ") + 2));
  }
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<std::string>{"a.txt", "d1", "d1/d2", "d1/d2/f.txt", "e\\033[31m\\nx.txt"}));

  const HostRun json = runRarhost(dir.path(), {"list", "--json", path.string()});
  int folders = 0;
  for (const std::string& line : linesOf(json.out)) {
    const nlohmann::json item = nlohmann::json::parse(line);
    if (item["kind"] == "folder") ++folders;
    if (item["path"].get<std::string>().starts_with("e")) {
      EXPECT_EQ(item["path"], "e\x1b[31m\nx.txt") << "JSON holds the name exactly";
    }
  }
  EXPECT_EQ(folders, 2) << json.out;
}

TEST_F(HostListTest, LogShowsTheModulesLinesOnStandardError) {
  const std::string path = archive().string();
  const ListRun quiet = rarhost(dir, {"list", path});
  const ListRun logged = rarhost(dir, {"list", path, "--log"});
  ASSERT_EQ(logged.status, 0);
  EXPECT_EQ(logged.out, quiet.out) << "the log does not mix with the listing";
  for (const char* text : {"RarContainer::makeViewer2CB", "Done - returning container",
                           "Returning item:  a.txt", "   Item is encrypted:  s.txt"}) {
    EXPECT_NE(logged.err.find(text), std::string::npos) << text << " in:\n" << logged.err;
  }
}

TEST_F(HostListTest, ClearMessagesAndExitCodesForWhatCannotBeListed) {
  writeFile(dir.path(), "text.rar", "no archive here\n");
  const UnreadableFile unreadable(dir.path());
  const struct {
    std::vector<std::string> args;
    int status;
    std::string message;
  } cases[] = {
      {{"list", (dir / "missing.rar").string()}, 1, "no such file"},
      {{"list", (dir / "text.rar").string()}, 1, "text.rar: not a RAR archive"},
      {{"list", unreadable.path()}, 1, unreadable.path() + ": cannot be read: " + UnreadableFile::kReason},
      {{"list", dir.path().string()}, 1, "is a directory"},
      {{"list"}, 2, "rarhost list: ARCHIVE is required\nTry 'rarhost list --help' for more."},
      {{"list", "a.rar", "b.rar"}, 2, "rarhost list: The following argument was not expected: b.rar"},
      {{"list", "a.rar", "--bogus"}, 2, "rarhost list: The following argument was not expected: --bogus"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.size() > 1 ? c.args[1] : "(no archive)");
    const ListRun run = rarhost(dir, c.args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_TRUE(run.out.empty());
  }
}

}  // namespace
