// The command-line host's extract and filelist commands, run as a person runs them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/archive_maker.h"
#include "tests/support/environment.h"
#include "tests/support/test_host.h"

namespace {

using namespace testsupport;

struct HostRun {
  int status;
  std::string output;  // standard output and error together
};

// Takes args by value because the program's path is put in front of them; the caller's list stays
// as it was.
HostRun rarhost(const fs::path& workDir, std::vector<std::string> args) {
  args.insert(args.begin(), RARHOST_PATH);
  HostRun run;
  run.status = runProgram(workDir, args, run.output);
  return run;
}

std::string patterned(size_t size) {
  std::string bytes(size, '\0');
  // The same size gives the same bytes each time, so the expected content need not be kept beside
  // the archive. Byte 2, for example, is 262 & 0xFF = 6.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 977) & 0xFF);
  return bytes;
}

class HostExtractTest : public ::testing::Test {
 protected:
  TempDir dir;
  fs::path work = dir / "in";
  fs::path archive;
  // The size reappears as "200,000" in the check of the list page, so the two have to change
  // together.
  std::string data = patterned(200000);

  // a.txt, data.bin, secret.txt (encrypted): items 0, 1, 2; the list page is item 3.
  void SetUp() override {
    writeFile(work, "a.txt", "alpha\n");
    writeFile(work, "data.bin", data);
    writeFile(work, "secret.txt", "secret");
    archive = dir / "host.rar";
    makeRar(work, archive, RarOptions{.members = {"a.txt", "data.bin"}});
    // A second call on the same archive adds to it, so the password covers secret.txt alone and
    // the first two items stay readable. The order of the calls fixes the indices.
    makeRar(work, archive, RarOptions{.members = {"secret.txt"}, .password = "pw"});
  }
};

TEST_F(HostExtractTest, ExtractWritesAnItemToAFileOrToStandardOutput) {
  const HostRun toFile = rarhost(dir.path(), {"extract", archive.string(), "1", "-o", "data.out"});
  EXPECT_EQ(toFile.status, 0) << toFile.output;
  // Both streams are collected together, so an empty text means neither data nor a message was
  // printed.
  EXPECT_EQ(toFile.output, "");
  EXPECT_TRUE(readFile(dir / "data.out") == data);

  const HostRun toStdout = rarhost(dir.path(), {"extract", archive.string(), "1"});
  EXPECT_EQ(toStdout.status, 0);
  // Equality also shows that no message was mixed into the data. A failure prints the size and not
  // 200,000 binary bytes.
  EXPECT_TRUE(toStdout.output == data) << toStdout.output.size() << " bytes";

  // Puts the option before the positional arguments, where the first call has it after them.
  const HostRun first = rarhost(dir.path(), {"extract", "-o", "a.out", archive.string(), "0"});
  EXPECT_EQ(first.status, 0) << first.output;
  EXPECT_EQ(readFile(dir / "a.out"), "alpha\n");
}

TEST_F(HostExtractTest, FileListWritesThePageAndTheListIndexGivesTheSamePage) {
  const HostRun toStdout = rarhost(dir.path(), {"filelist", archive.string()});
  ASSERT_EQ(toStdout.status, 0) << toStdout.output;
  // rfind with position 0 can match only at the very start, so a result of 0 means that the output
  // begins with this text.
  EXPECT_EQ(toStdout.output.rfind("<HTML><HEAD>", 0), 0u) << toStdout.output;
  EXPECT_NE(toStdout.output.find("<td>data.bin</td><td align=\"right\">200,000</td>"), std::string::npos);
  EXPECT_NE(toStdout.output.find("<td>secret.txt</td>"), std::string::npos);
  EXPECT_NE(toStdout.output.find("<td>encrypted</td>"), std::string::npos);

  const HostRun toFile = rarhost(dir.path(), {"filelist", archive.string(), "-o", "page.html"});
  ASSERT_EQ(toFile.status, 0) << toFile.output;
  // Byte for byte the same, so neither way may add something of its own, such as a final newline.
  EXPECT_EQ(readFile(dir / "page.html"), toStdout.output);

  // The page has the index after the last real item: items 0 to 2 are files, 3 is the list.
  const HostRun byIndex = rarhost(dir.path(), {"extract", archive.string(), "3"});
  ASSERT_EQ(byIndex.status, 0) << byIndex.output;
  EXPECT_EQ(byIndex.output, toStdout.output);
}

TEST_F(HostExtractTest, BadRequestsGetAMessageAndANonZeroExit) {
  // Serves twice: as a file that is no archive, and as the "folder" in plain.txt/a.out, which
  // cannot be written because a file stands in its place.
  writeFile(dir.path(), "plain.txt", "this is not an archive, just text");
  const std::string a = archive.string();
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message;
  };
  // Code 2 is for a command line that makes no sense, 1 for an archive or item that cannot be had,
  // 3 for output that cannot be written. Index 4 is well formed but one past the list page, so it
  // gives 1; 99999999999 does not fit in 32 bits and gives 2, like x1. "in" is the fixture's
  // folder of source files.
  const Case cases[] = {
      {{"extract", "missing.rar", "0"}, 1, "missing.rar: no such file"},
      {{"extract", "plain.txt", "0"}, 1, "plain.txt: not a RAR archive"},
      {{"extract", "in", "0"}, 1, "is a directory"},
      {{"extract", a, "4"}, 1, "has no item with index 4"},
      {{"extract", a, "-3"}, 2, "is no item index"},
      {{"extract", a, "x1"}, 2, "is no item index"},
      {{"extract", a, "99999999999"}, 2, "is no item index"},
      {{"extract", a}, 2, "rarhost extract: INDEX is required"},
      {{"extract", a, "0", "-o"}, 2, "Try 'rarhost extract --help' for more."},
      {{"extract", a, "2"}, 1, "rarhost: item 2 (secret.txt) cannot be extracted"},
      {{"extract", a, "2", "-o", "secret.out"}, 1, "rarhost: item 2 (secret.txt) cannot be extracted"},
      {{"extract", a, "0", "-o", "plain.txt/a.out"},
       3,
       "rarhost: cannot write item 0 (a.txt) to plain.txt/a.out: "},  // the system's words differ
      {{"filelist", "missing.rar"}, 1, "no such file"},
      {{"filelist", "plain.txt"}, 1, "not a RAR archive"},
      {{"filelist"}, 2, "rarhost filelist: ARCHIVE is required"},
      {{"filelist", a, "-o", "no/such/dir/page.html"},
       3,
       "cannot write the ArchiveFileList.html to no/such/dir/page.html: No such file or directory"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& arg : c.args) shown += arg + " ";
    SCOPED_TRACE(shown);
    const HostRun run = rarhost(dir.path(), c.args);
    EXPECT_EQ(run.status, c.status) << run.output;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
  }
  // A failed extraction leaves no partial output behind, nor a temporary file.
  EXPECT_FALSE(fs::exists(dir / "secret.out"));
  for (const auto& entry : fs::directory_iterator(dir.path()))
    EXPECT_FALSE(entry.path().filename().string().starts_with(".rarhost-")) << entry.path();
}

// The program the test below runs under strace: the module writes the list page of PAGE_ARCHIVE to
// PAGE_FILE with its own file writer, as the engine has it do.
TEST(HostExtractPageWriter, DISABLED_WritesThePageToAFile) {
  const char* archive = std::getenv("PAGE_ARCHIVE");
  const char* page = std::getenv("PAGE_FILE");
  // Both variables are set by the test that starts this one; run by hand without them, it stops
  // here before a null pointer becomes a string.
  ASSERT_TRUE(archive != nullptr && page != nullptr);
  testhost::HostContainer container(archive, QVX_WANT_FILE_LIST);
  ASSERT_TRUE(container);
  std::unique_ptr<ItemInfoEx> record = hostkit::makeItemRecord();
  // Overwritten on each pass, so it ends up true only if the page is the last item. The record is
  // used after the final, unsuccessful next call, which therefore has to leave the page's data in
  // it.
  bool found = false;
  while (container.next(record->info) == 0)
    found = std::string(record->info.itemName) == "ArchiveFileList.html";
  ASSERT_TRUE(found);
  EXPECT_EQ(container.extractToFile(record->info, page), 0);
}

// The file sees one write per 64 KiB and the rest, whatever the 512-byte blocks of the page.
TEST_F(HostExtractTest, ALargePageReachesItsFileIn64KiBWrites) {
  if (std::system("command -v strace > /dev/null 2>&1") != 0) GTEST_SKIP() << "strace is not installed";
  std::vector<std::string> members;
  // The page must exceed 131,072 bytes, which takes about 120 bytes of HTML for each of the 1,100
  // entries. The long names help to reach that.
  for (int i = 0; i < 1100; ++i) {
    const std::string name = "entry-with-a-longer-name-" + std::to_string(i) + ".txt";
    writeFile(work, name, "x");
    members.push_back(name);
  }
  const fs::path large = makeRar(work, dir / "large.rar", RarOptions{.members = members});
  const fs::path page = dir / "page.html";
  const fs::path trace = dir / "writes.log";
  // A sanitizer build's leak checker refuses to run under ptrace; the writes are what is measured.
  const char* asanOptions = std::getenv("ASAN_OPTIONS");
  // Copied at once, because the pointer from getenv may become invalid when the environment is
  // changed below.
  const std::string savedOptions = asanOptions != nullptr ? asanOptions : "";
  // Options are separated by colons, so an existing "a=1" becomes "a=1:detect_leaks=0" and keeps
  // its effect.
  testsupport::setEnvironment(
      "ASAN_OPTIONS", (savedOptions.empty() ? "detect_leaks=0" : savedOptions + ":detect_leaks=0").c_str());
  testsupport::setEnvironment("PAGE_ARCHIVE", large.string().c_str());
  testsupport::setEnvironment("PAGE_FILE", page.string().c_str());
  std::string output;
  // Starts this same test program under strace. The link is read here because under strace
  // /proc/self/exe would name strace itself. The -y option prints the path behind each descriptor,
  // which the expression below needs, and -f follows child processes and threads.
  const int status =
      runProgram(dir.path(),
                 {"strace", "-f", "-y", "-e", "trace=write", "-o", trace.string(),
                  fs::read_symlink("/proc/self/exe").string(), "--gtest_also_run_disabled_tests",
                  "--gtest_filter=HostExtractPageWriter.DISABLED_WritesThePageToAFile"},
                 output);
  // Put back before the checks that can leave the test early, so that later tests in this process
  // see the old value.
  if (asanOptions != nullptr) {
    testsupport::setEnvironment("ASAN_OPTIONS", savedOptions.c_str());
  } else {
    testsupport::setEnvironment("ASAN_OPTIONS", nullptr);
  }
  // Skips only if the output speaks of ptrace, as where tracing is forbidden; other failures reach
  // the assertion below.
  if (status != 0 && output.find("ptrace") != std::string::npos)
    GTEST_SKIP() << "cannot trace here: " << output;
  ASSERT_EQ(status, 0) << output;

  const int64_t size = static_cast<int64_t>(fs::file_size(page));
  // Above 131,072 the last expected write is larger than 0; at or below it the list of three would
  // make no sense.
  ASSERT_GT(size, 2 * 65536) << "the page should need three writes";
  std::vector<int64_t> writes;
  std::istringstream lines(readFile(trace));
  // The page is written into a new file beside its path (a short temporary name), which then takes
  // the path's name.
  const std::regex result(R"(write\(\d+<[^>]*(page\.html|/\.~qvx[0-9a-f]{16})>.*\)\s+=\s+(\d+))");
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    // match[2] is the number behind the equals sign, the bytes the system really wrote and not the
    // length asked for. Writes to other files do not match the expression and are left out.
    if (std::regex_search(line, match, result)) writes.push_back(std::stoll(match[2]));
  }
  // A page of 140,000 bytes, for example, should show 65,536, 65,536 and 8,928.
  const std::vector<int64_t> expected = {65536, 65536, size - 2 * 65536};
  EXPECT_EQ(writes, expected) << readFile(trace);
}

}  // namespace
