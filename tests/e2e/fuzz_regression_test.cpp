// Inputs that made the library or the module fail under fuzzing (tests/data/fuzz, each noted in
// tests/data/PROVENANCE.md), through the public entry points as the search engine drives them. The
// whole set runs every time: each input gets a whole job under a deadline, and whatever it holds,
// the answers are results (0 or -1), never a signal, an exception or a hang.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "qvx_parser.h"
#include "tests/support/archive_maker.h"
#include "tests/support/deadline.h"
#include "tests/support/host_run.h"
#include "tests/support/module_job.h"
#include "tests/support/test_host.h"

namespace {

namespace fs = std::filesystem;
using namespace testhost;
using namespace testsupport;

constexpr int64_t kStreamBound = int64_t{64} << 20;

// The minimised inputs: every file of the folder but its generator and notes.
std::vector<fs::path> regressionInputs() {
  std::vector<fs::path> inputs;
  for (const auto& entry : fs::directory_iterator(testDataFile("fuzz"))) {
    const std::string extension = entry.path().extension().string();
    if (entry.is_regular_file() && extension != ".py" && extension != ".md") inputs.push_back(entry.path());
  }
  std::sort(inputs.begin(), inputs.end());
  return inputs;
}

bool isResult(int32_t rc) { return rc == 0 || rc == -1; }

TEST(FuzzRegression, EveryInputRunsAWholeJobWithResultsOnly) {
  const std::vector<fs::path> inputs = regressionInputs();
  ASSERT_FALSE(inputs.empty()) << "no regression inputs under " << testDataFile("fuzz");
  for (const fs::path& input : inputs) {
    SCOPED_TRACE(input.filename().string());
    TempDir dir;
    testjob::JobResult result;
    testjob::JobOptions options;
    options.streamBound = kStreamBound;
    withinDeadline(input.filename().string(),
                   [&] { result = testjob::runJob(descriptor(), input.string(), dir.path(), options); });
    const std::string text = testjob::describe(result);
    EXPECT_TRUE(result.exceptions.empty()) << text;
    for (const testjob::ItemResult& item : result.items) {
      EXPECT_TRUE(isResult(item.info) && isResult(item.toStream) && isResult(item.toFile)) << text;
      if (item.toFile != 0) {
        EXPECT_FALSE(item.fileExists) << text;
      }
    }
    for (int32_t rc : result.outOfRange) EXPECT_EQ(-1, rc) << text;
  }
}

// Fields of size 0 that the library read through (the first byte of an empty buffer): a RAR5
// metadata record's name crashed the open; an archive comment that states 0 bytes unpacked and a
// cached quick-open header of size 0 were undefined behaviour. Each archive opens, and what follows
// is read as usual.
TEST(FuzzRegression, FieldsOfSizeZeroOpenTheArchive) {
  struct Case {
    const char* fixture;
    std::vector<std::string> walk;  // "path size" of each entry (the list page follows them)
    std::string firstItem;          // the bytes item 0 delivers
  };
  const Case cases[] = {
      {"fuzz/rar5-metadata-name-size-0.rar", {}, ""},
      {"fuzz/rar5-metadata-name-size-0-then-item.rar", {"after.txt 6"}, "after\n"},
      {"fuzz/rar5-comment-unpacked-size-0.rar", {}, ""},
      {"fuzz/rar5-quick-open-header-size-0.rar", {"after.txt 6"}, "after\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    TempDir dir;
    testjob::JobResult result;
    withinDeadline(c.fixture, [&] {
      result = testjob::runJob(descriptor(), testDataFile(c.fixture).string(), dir.path());
    });
    ASSERT_TRUE(result.created) << testjob::describe(result);
    if (c.walk.empty()) {  // no entries: not even the list page
      EXPECT_TRUE(result.walk.empty()) << testjob::describe(result);
      continue;
    }
    ASSERT_EQ(c.walk.size() + 1, result.walk.size()) << testjob::describe(result);
    EXPECT_TRUE(std::equal(c.walk.begin(), c.walk.end(), result.walk.begin())) << testjob::describe(result);
    EXPECT_EQ(0u, result.walk.back().rfind(QVX_LIST_ITEM_NAME, 0)) << testjob::describe(result);
    ASSERT_FALSE(result.items.empty());
    EXPECT_EQ(0, result.items[0].toStream);
    EXPECT_EQ(c.firstItem, result.items[0].streamHead);
    EXPECT_EQ(0, result.items[0].toFile);
  }
}

// The command-line host died with the signal (exit 139) on the same file; it lists the item now.
TEST(FuzzRegression, TheHostListsAnArchiveWithAnEmptyMetadataName) {
  TempDir dir;
  const HostRun run =
      runRarhost(dir.path(), {"list", testDataFile("fuzz/rar5-metadata-name-size-0-then-item.rar").string()});
  EXPECT_EQ(0, run.status) << run.err;
  EXPECT_NE(std::string::npos, run.out.find("after.txt")) << run.out;
  const HostRun bare =
      runRarhost(dir.path(), {"list", testDataFile("fuzz/rar5-metadata-name-size-0.rar").string()});
  EXPECT_TRUE(bare.status == 0 || bare.status == 1) << bare.status << " " << bare.err;
}

}  // namespace
