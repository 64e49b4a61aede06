// Damage in the headers told as soon as a read meets it: a header that fails its checksum flags the
// container right after that item's header is read (the item is still yielded), and an archive cut
// short flags it by the end of the walk, with what lies before the cut still yielded.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "qvx_parser.h"
#include "tests/support/archive_maker.h"
#include "tests/support/item_paths.h"
#include "tests/support/test_host.h"

namespace {

using namespace testhost;
using namespace testsupport;

const ViewerInfo& api() { return descriptor(); }

// Each step of a walk: the item's path and whether the container was flagged once it was returned.
struct Step {
  std::string path;
  bool flagged;
};

struct Walk {
  std::vector<Step> steps;
  bool flaggedAtEnd = false;
};

Walk walk(const fs::path& archive) {
  Walk walked;
  HostContainer container(archive.string());
  if (!container) return walked;
  void* handle = container.handle();
  auto record = makeRecordEx();
  for (int32_t rc = api().getFirst(handle, &record->info); rc == 0 && walked.steps.size() < 1000;
       rc = api().getNext(handle, &record->info)) {
    walked.steps.push_back({genericItemPath(pathOf(*record)), flaggedIncomplete(handle)});
  }
  walked.flaggedAtEnd = flaggedIncomplete(handle);
  return walked;
}

std::vector<std::string> pathsOf(const Walk& walked) {
  std::vector<std::string> paths;
  for (const Step& step : walked.steps) paths.push_back(step.path);
  return paths;
}

// An archive of stored items, so that names and data lie in it as given, in one of the formats.
struct Source {
  const char* format;
  std::vector<std::string> items;  // as walked (folders are not)
  const char* thirdStored;         // the third item's name as its header stores it
  // The walk of the archive cut 3 bytes into that name: RAR 4 still hands out the cut header, with
  // its checksum failed.
  std::vector<std::string> cutInThirdName;
  const char* firstData;  // text of the first item's data
  fs::path (*make)(const fs::path& dir);
};

fs::path makeRar5(const fs::path& dir) {
  writeFile(dir, "first.txt", "the first item's data");
  writeFile(dir, "second.txt", "the second item's data");
  writeFile(dir, "third.txt", "the third item's data");
  return makeRar(dir, "made.rar", {.members = {"first.txt", "second.txt", "third.txt"}, .store = true});
}

fs::path copyRar4(const fs::path& dir) { return copyTestData("test_read_format_rar.rar", dir, "made.rar"); }

const std::vector<Source>& sources() {
  static const std::vector<Source> cases = {
      {"RAR 5",
       {"first.txt", "second.txt", "third.txt"},
       "third.txt",
       {"first.txt", "second.txt"},
       "the first item's data",
       makeRar5},
      {"RAR 4",
       {"test.txt", "testlink", "testdir/test.txt"},
       "testdir\\test.txt",
       {"test.txt", "testlink", "tes"},
       "test text document",
       copyRar4},
  };
  return cases;
}

TEST(HeaderDamageTest, AHeaderThatFailsItsChecksumIsFlaggedRightAfterItIsRead) {
  for (const Source& source : sources()) {
    SCOPED_TRACE(source.format);
    TempDir dir;
    const fs::path made = source.make(dir.path());
    const Walk sound = walk(made);
    EXPECT_EQ(pathsOf(sound), source.items);
    EXPECT_FALSE(sound.flaggedAtEnd);

    std::string bytes = readFile(made);
    const size_t name = bytes.find(source.items[1]);
    ASSERT_NE(name, std::string::npos);
    bytes[name] = static_cast<char>(std::toupper(static_cast<unsigned char>(bytes[name])));  // checksum fails
    const fs::path changed = writeFile(dir.path(), "changed.rar", bytes);
    std::vector<std::string> expected = source.items;
    expected[1][0] = static_cast<char>(std::toupper(static_cast<unsigned char>(expected[1][0])));
    LogCapture log;
    const Walk damaged = walk(changed);
    ASSERT_EQ(pathsOf(damaged), expected) << "the damaged item is still listed, and what follows it";
    EXPECT_FALSE(damaged.steps[0].flagged) << "nothing damaged was read yet";
    EXPECT_TRUE(damaged.steps[1].flagged) << "flagged as soon as the damaged header is read";
    EXPECT_TRUE(damaged.flaggedAtEnd);
    EXPECT_TRUE(
        log.contains("Archive incomplete or damaged: Corrupt header is found in " + changed.string()));
  }
}

TEST(HeaderDamageTest, AnArchiveCutShortIsFlaggedAndKeepsWhatCanBeRead) {
  for (const Source& source : sources()) {
    TempDir dir;
    const std::string bytes = readFile(source.make(dir.path()));
    struct Cut {
      const char* where;
      size_t at;
      std::vector<std::string> walked;
    };
    const std::vector<Cut> cuts = {
        {"inside the third item's header", bytes.find(source.thirdStored) + 3, source.cutInThirdName},
        {"inside the first item's data", bytes.find(source.firstData) + 3, {source.items[0]}},
    };
    for (const Cut& cut : cuts) {
      SCOPED_TRACE(std::string(source.format) + ", cut " + cut.where);
      ASSERT_GT(cut.at, 3u);
      ASSERT_LT(cut.at, bytes.size());
      const fs::path cutShort = writeFile(dir.path(), "cut.rar", bytes.substr(0, cut.at));
      LogCapture log;
      const Walk walked = walk(cutShort);
      EXPECT_EQ(pathsOf(walked), cut.walked);
      EXPECT_TRUE(walked.flaggedAtEnd);
      EXPECT_TRUE(
          log.contains("Archive incomplete or damaged: Unexpected end of archive in " + cutShort.string()));
    }
  }
}

// The corpus archives whose headers the library's own test finds corrupt are flagged by the walk
// alone, before any item is extracted.
TEST(HeaderDamageTest, CorpusArchivesWithCorruptHeadersAreFlaggedByTheWalk) {
  for (const char* file : {"incomplete/corrupt-header.rar", "robust/test_read_format_rar5_dirdata.rar",
                           "robust/test_read_format_rar_endarc_huge.rar",
                           "robust/test_read_format_rar5_bad_window_sz_in_mltarc_file.rar",
                           "robust/test_read_format_rar5_nonempty_dir_stream.rar",
                           "robust/test_read_format_rar5_unpacked_size_exceeds_declared.rar"}) {
    SCOPED_TRACE(file);
    EXPECT_TRUE(walk(testDataFile(file)).flaggedAtEnd);
  }
}

}  // namespace
