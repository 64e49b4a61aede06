// Extraction of archive items through the public entry points, as the search engine does it: to
// a file and into a memory stream of the host's own (plain C layout), on archives made at test time
// with the rar tool and on real-world archives of the test data.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "qvx_parser.h"
#include "tests/support/archive_maker.h"
#include "tests/support/item_paths.h"
#include "tests/support/test_host.h"

namespace {

using namespace testhost;
using namespace testsupport;

// Archives are made with the rar tool or copied from the test data, opened in a HostContainer and
// driven through the function table that descriptor() returns. A test usually gets an item's
// record by index with recordAt, passes that same record to an extraction call, and compares the
// status and the delivered bytes with what was packed. walkAndExtract does the same along a
// getFirst/getNext walk and turns it into strings that can be compared as one list. The container
// keeps its position between calls, so the order of lookups and extractions matters. ExtractTest
// holds the scratch folders: inputs in work, results in out, archives beside them in dir.
constexpr char kListName[] = QVX_LIST_ITEM_NAME;

const ViewerInfo& api() { return descriptor(); }

// The bytes depend only on size and seed, so a failing size can be reproduced. A generator value
// supplies eight bytes, lowest first.
std::string randomBytes(size_t size, uint64_t seed) {
  std::mt19937_64 generator(seed);
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; i += 8) {
    const uint64_t value = generator();
    // The second condition cuts the last value short when size is no multiple of eight: for 513
    // bytes the 65th value starts at i = 512 and gives one byte.
    for (size_t k = 0; k < 8 && i + k < size; ++k) bytes[i + k] = static_cast<char>(value >> (8 * k));
  }
  return bytes;
}

// The counter makes the lines differ while the rest repeats, so the text packs well without being
// one constant run. The loop stops at or past the wanted size and the final resize cuts the last
// line, so the length is exact; size 0 gives an empty string.
std::string compressibleText(size_t size) {
  std::string text;
  for (int line = 0; text.size() < size; ++line) {
    text += "line " + std::to_string(line) + ": the quick brown fox jumps over the lazy dog\n";
  }
  text.resize(size);
  return text;
}

// The record of item `index`, or null when the module has none.
std::unique_ptr<ItemInfoEx> recordAt(void* handle, int32_t index) {
  auto record = makeRecordEx();
  // Any non-zero answer becomes null, so callers cannot tell an index past the end from a lookup
  // that failed for another reason.
  if (api().getInfoByIndex(handle, index, &record->info) != 0) return nullptr;
  return record;
}

// Returns the module's own status, 0 for success; the failure tests below expect exactly -1. The
// bytes are left in the caller's stream, even those that arrived before a failure.
int32_t extractToStream(void* handle, ItemInfoEx& record, HostStream& stream) {
  return api().extractToStream(handle, &record.info, stream.handle(), 0, 0);
}

// The file's bytes, or "<missing>" when the extraction left no file.
std::string extractToFile(void* handle, ItemInfoEx& record, const fs::path& path, int32_t* result) {
  *result = api().extractToFile(handle, &record.info, path.string().c_str());
  // With an error_code, exists answers false instead of throwing, so a path that cannot be
  // examined also counts as missing. A file left at this path by an earlier extraction would be
  // read as well, so the status has to be checked along with the bytes.
  std::error_code error;
  return fs::exists(path, error) ? readFile(path) : std::string("<missing>");
}

// A host stream whose write throws, as a C++ host's stream may.
class ThrowingStream : public hostkit::HostStreamBase {
 public:
  int writes = 0;

 private:
  int32_t write(const void*, int64_t) override {
    // Counted before the throw, so the refused attempt is included and a caller that tries again
    // after the exception shows up as 2.
    ++writes;
    throw std::runtime_error("host stream refused");
  }
};

class ExtractTest : public ::testing::Test {
 protected:
  // Must stay declared before work and out: members are initialized in declaration order, and both
  // paths are built from this one.
  TempDir dir;
  fs::path work = dir / "in";
  fs::path out = dir / "out";

  // Only the output folder is made here; the input tree appears when a test writes its files.
  void SetUp() override { fs::create_directories(out); }

  // Files with the sizes that matter (empty, around one block, several MiB, compressible and not).
  std::map<std::string, std::string> writeContentTree() {
    // The random files have different seeds, so data delivered for the wrong item cannot pass as
    // the right one. The large file has 5,242,897 bytes, which is 10,240 blocks of 512 and 17
    // bytes over; 65537 is one byte more than 64 KiB.
    std::map<std::string, std::string> files = {
        {"empty.bin", ""},
        {"one.bin", "x"},
        {"block511.bin", randomBytes(511, 1)},
        {"block512.bin", randomBytes(512, 2)},
        {"block513.bin", randomBytes(513, 3)},
        {"text.txt", compressibleText(400000)},
        {"sub/dir/random.bin", randomBytes(5 * 1024 * 1024 + 17, 4)},
        {"odd.bin", randomBytes(65537, 5)},
    };
    for (const auto& [name, bytes] : files) writeFile(work, name, bytes);
    return files;
  }

  std::vector<std::string> memberNames(const std::map<std::string, std::string>& files) {
    // The names come out in the map's sorted order, not in the order they are written above. The
    // round trip does not depend on it, because it finds the expected bytes by path.
    std::vector<std::string> names;
    for (const auto& entry : files) names.push_back(entry.first);
    return names;
  }

  // Three text files where only the middle one is encrypted: three calls of the tool.
  fs::path middleEncryptedArchive() {
    writeFile(work, "a.txt", "alpha alpha alpha");
    writeFile(work, "b.txt", "bravo bravo bravo");
    writeFile(work, "c.txt", "charlie charlie charlie");
    const fs::path archive = dir / "middle.rar";
    // The calls name the same archive, so the later ones add to it. The password belongs to a
    // single call, which leaves only b.txt encrypted. Tests rely on the resulting indices: 0 and 2
    // are readable, 1 is not.
    makeRar(work, archive, RarOptions{.members = {"a.txt"}});
    makeRar(work, archive, RarOptions{.members = {"b.txt"}, .password = "secret"});
    makeRar(work, archive, RarOptions{.members = {"c.txt"}});
    return archive;
  }
};

// ---- Every byte arrives ------------------------------------------------------------------------

class RoundTripTest : public ExtractTest, public ::testing::WithParamInterface<bool> {};

TEST_P(RoundTripTest, EveryItemToAFileAndToAHostStreamEqualsTheOriginal) {
  const auto files = writeContentTree();
  const fs::path archive =
      makeRar(work, dir / "content.rar", RarOptions{.members = memberNames(files), .solid = GetParam()});
  HostContainer container(archive.string());
  ASSERT_TRUE(container);

  std::vector<int32_t> order;
  for (int32_t i = 0; i < static_cast<int32_t>(files.size()); ++i) order.push_back(i);
  // With eight files the valid indices are 0 to 7, so index 8 must give no record. This holds
  // because the container is opened without QVX_WANT_FILE_LIST; with that flag the list item would
  // sit at this index.
  ASSERT_EQ(recordAt(container.handle(), static_cast<int32_t>(files.size())), nullptr)
      << "more items than files";

  for (int32_t index : order) {
    auto record = recordAt(container.handle(), index);
    ASSERT_NE(record, nullptr) << index;
    // The map's keys use forward slashes, so the item's path is brought to that form before the
    // lookup.
    const std::string path = genericItemPath(pathOf(*record));
    // Has to stop the test here, since files.at below throws for an unknown path.
    ASSERT_EQ(files.count(path), 1u) << path;
    int32_t result = 0;
    // The output is named after the index, not the item, so sub/dir/random.bin needs no subfolder
    // in out.
    const std::string bytes =
        extractToFile(container.handle(), *record, out / std::to_string(index), &result);
    EXPECT_EQ(result, 0) << path;
    // Compared inside EXPECT_TRUE so that a mismatch prints the path and length; EXPECT_EQ would
    // try to print megabytes of binary data.
    EXPECT_TRUE(bytes == files.at(path)) << path << ": " << bytes.size() << " bytes";
  }
  // Again into host streams, last item first: in a solid archive every earlier item must be
  // decoded again on the way. A second container: the first one stands on the last item with its
  // data consumed, and the reader does not decode an item twice without moving.
  HostContainer second(archive.string());
  ASSERT_TRUE(second);
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    auto record = recordAt(second.handle(), *it);
    ASSERT_NE(record, nullptr) << *it;
    const std::string path = genericItemPath(pathOf(*record));
    HostStream stream;
    EXPECT_EQ(extractToStream(second.handle(), *record, stream), 0) << path;
    EXPECT_TRUE(stream.bytes() == files.at(path)) << path << ": " << stream.bytes().size() << " bytes";
    // The module must not hand the host zero-length writes. For empty.bin this means no write at
    // all, and the loop then has nothing to check.
    for (int64_t size : stream.writeSizes()) EXPECT_GT(size, 0) << path;
  }
}

INSTANTIATE_TEST_SUITE_P(SolidAndNot, RoundTripTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Solid" : "NotSolid"; });

TEST_F(ExtractTest, FiveGigabytesOfZerosReachACountingStreamSlow) {
  constexpr int64_t kSize = 5000000000;
  const fs::path archive = cachedFiveGigabyteArchive();
  HostContainer container(archive.string());
  ASSERT_TRUE(container);
  auto record = recordAt(container.handle(), 0);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->info.size64, kSize);
  // 5,000,000,000 does not fit in 32 signed bits. The narrow field must then be 0, not the
  // truncated value 705,032,704, which a host could take for a real size.
  EXPECT_EQ(record->info.size32, 0);

  HostStream stream;
  // Only the total is checked, so the stream need not keep five gigabytes in memory.
  stream.countOnly(true);
  EXPECT_EQ(extractToStream(container.handle(), *record, stream), 0);
  EXPECT_EQ(stream.totalBytes(), kSize);
  EXPECT_EQ(stream.failedWrites(), 0);
}

// ---- Position, links and special bits ------------------------------------------------------------

TEST_F(ExtractTest, AWalkContinuesAfterItsOwnLastItemWhateverWasExtractedMeanwhile) {
  for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"})
    writeFile(work, name, std::string(name) + " data");
  const fs::path archive =
      makeRar(work, dir / "abcd.rar", RarOptions{.members = {"a.txt", "b.txt", "c.txt", "d.txt"}});
  HostContainer container(archive.string());
  ASSERT_TRUE(container);
  auto record = makeRecordEx();
  ASSERT_EQ(api().getFirst(container.handle(), &record->info), 0);
  // A second record is used, so the walk's own record still describes a.txt when the walk resumes.
  auto third = recordAt(container.handle(), 2);
  ASSERT_NE(third, nullptr);
  HostStream stream;
  ASSERT_EQ(extractToStream(container.handle(), *third, stream), 0);
  EXPECT_EQ(stream.bytes(), "c.txt data");
  // The walk must go on from a.txt, where getFirst left it. If the lookup and extraction of item 2
  // had moved it, the next name would be d.txt.
  for (const char* next : {"b.txt", "c.txt", "d.txt"}) {
    ASSERT_EQ(api().getNext(container.handle(), &record->info), 0);
    EXPECT_EQ(pathOf(*record), next);
  }
  EXPECT_EQ(api().getNext(container.handle(), &record->info), -1);
}

TEST_F(ExtractTest, LinksBecomeEmptyRegularFilesAndNoSetuidBitSurvives) {
#ifdef _WIN32
  // The skip returns from the test, so on Windows the rest is compiled but not run.
  GTEST_SKIP() << "Wine cannot make the symbolic links this archive is made of (CreateSymbolicLinkW)";
#endif
  writeFile(work, "target.txt", "target data");
  makeSymlink(work, "link", "target.txt");
  // Seen from a link placed in out, this target is outside.txt in the folder that contains dir.
  makeSymlink(work, "escape", "../../outside.txt");
  writeFile(work, "suid.sh", "#!/bin/sh\necho hi\n");
  fs::permissions(work / "suid.sh", fs::perms::set_uid | fs::perms::set_gid | fs::perms::owner_all |
                                        fs::perms::group_read | fs::perms::group_exec |
                                        fs::perms::others_read | fs::perms::others_exec);
  const fs::path archive =
      makeRar(work, dir / "links.rar",
              RarOptions{.members = {"target.txt", "link", "escape", "suid.sh"}, .links = true});
  const std::map<std::string, std::string> expected = {
      {"target.txt", "target data"}, {"link", ""}, {"escape", ""}, {"suid.sh", "#!/bin/sh\necho hi\n"}};

  HostContainer container(archive.string());
  ASSERT_TRUE(container);
  for (int32_t index = 0; index < 4; ++index) {
    auto record = recordAt(container.handle(), index);
    ASSERT_NE(record, nullptr) << index;
    const std::string path = pathOf(*record);
    const fs::path output = out / path;
    int32_t result = 0;
    // Reading follows links, so if "link" came out as a real link next to the extracted
    // target.txt, the bytes would be "target data" instead of the expected empty string.
    const std::string bytes = extractToFile(container.handle(), *record, output, &result);
    EXPECT_EQ(result, 0) << path;
    // symlink_status looks at the entry itself; status would follow a link and report the type of
    // its target.
    const fs::file_status status = fs::symlink_status(output);
    EXPECT_EQ(status.type(), fs::file_type::regular) << path;
    const fs::perms special = fs::perms::set_uid | fs::perms::set_gid | fs::perms::sticky_bit;
    EXPECT_EQ(status.permissions() & special, fs::perms::none) << path;
    EXPECT_EQ(bytes, expected.at(path)) << path;
  }
  EXPECT_FALSE(fs::exists(dir / "outside.txt"));
  // Going up twice from out leads to the parent of dir, which is where the "escape" link points.
  // The line above covers a target one level too low.
  EXPECT_FALSE(fs::exists(out / ".." / ".." / "outside.txt"));
}

// ---- Encrypted items -----------------------------------------------------------------------------

// One walk in which every item (the list item included) is extracted into a stream or a file:
// "index path ok" or "index path failed" per step, "end" at the end.
std::vector<std::string> walkAndExtract(void* handle, const fs::path& outDir, bool toFile, int limit = 20) {
  std::vector<std::string> steps;
  auto record = makeRecordEx();
  int32_t result = api().getFirst(handle, &record->info);
  // The limit ends a walk that would otherwise go round forever; the last string then says so.
  while (result == 0 && static_cast<int>(steps.size()) < limit) {
    int32_t extracted = 0;
    if (toFile) {
      // Files are numbered by step, so a walk that starts at index 0 puts item 2 in item2. A
      // second walk into the same folder uses the same names.
      extractToFile(handle, *record, outDir / ("item" + std::to_string(steps.size())), &extracted);
    } else {
      HostStream stream;
      extracted = extractToStream(handle, *record, stream);
      // What an item delivers is all of it or a failure, never a different length.
      if (extracted == 0) {
        EXPECT_EQ(stream.totalBytes(), record->info.size64) << pathOf(*record);
      }
    }
    steps.push_back(std::to_string(record->info.index64) + " " + pathOf(*record) +
                    (extracted == 0 ? " ok" : " failed"));
    // Called after failures too: a failed extraction must not end the walk. The record is
    // overwritten here, which is why the step's text is built first.
    result = api().getNext(handle, &record->info);
  }
  // A result still 0 means the limit stopped the loop. Any other value reads as "end", so a walk
  // that breaks off on an error looks like a finished one, and a failing getFirst gives just
  // "end".
  steps.push_back(result == 0 ? "limit" : "end");
  return steps;
}

TEST_F(ExtractTest, AnEncryptedMiddleItemFailsAndTheWalkGoesOn) {
  const fs::path archive = middleEncryptedArchive();
  HostContainer container(archive.string(), QVX_WANT_FILE_LIST);
  ASSERT_TRUE(container);
  const std::vector<std::string> expected = {"0 a.txt ok", "1 b.txt failed", "2 c.txt ok",
                                             "3 ArchiveFileList.html ok", "end"};
  EXPECT_EQ(walkAndExtract(container.handle(), out, /*toFile=*/false), expected);
  // The second walk runs on the same container, so getFirst must start over after the first walk
  // has reached the end and met a failure.
  EXPECT_EQ(walkAndExtract(container.handle(), out, /*toFile=*/true), expected);
  EXPECT_EQ(readFile(out / "item0"), "alpha alpha alpha");
  EXPECT_EQ(readFile(out / "item2"), "charlie charlie charlie");
}

TEST_F(ExtractTest, AFailedEncryptedItemIsLoggedAndCanBeRetriedWithTheSameResult) {
  const fs::path archive = middleEncryptedArchive();
  HostContainer container(archive.string());
  ASSERT_TRUE(container);
  auto record = recordAt(container.handle(), 1);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->info.flags & QVX_ITEM_FLAG_ENCRYPTED, QVX_ITEM_FLAG_ENCRYPTED);
  LogCapture log;
  HostStream stream;
  EXPECT_EQ(extractToStream(container.handle(), *record, stream), -1);
  EXPECT_TRUE(log.contains("Unable to extract to file"));
  // The item is looked up again before the retry, and the retry goes to a file instead of a
  // stream; both ways must give the same -1.
  auto again = recordAt(container.handle(), 1);
  ASSERT_NE(again, nullptr);
  int32_t result = 0;
  extractToFile(container.handle(), *again, out / "b.txt", &result);
  EXPECT_EQ(result, -1);
  auto next = recordAt(container.handle(), 2);
  ASSERT_NE(next, nullptr);
  HostStream third;
  EXPECT_EQ(extractToStream(container.handle(), *next, third), 0);
  EXPECT_EQ(third.bytes(), "charlie charlie charlie");
}

TEST_F(ExtractTest, RealWorldEncryptedArchivesFailOnlyTheirEncryptedItems) {
  struct Case {
    const char* file;
    std::vector<std::string> steps;
  };
  const Case cases[] = {
      {"test_read_format_rar4_encrypted.rar",
       {"0 a.txt ok", "1 b.txt failed", "2 c.txt ok", "3 d.txt failed", "4 ArchiveFileList.html ok", "end"}},
      {"test_read_format_rar5_encrypted.rar",
       {"0 a.txt ok", "1 b.txt failed", "2 c.txt ok", "3 d.txt failed", "4 ArchiveFileList.html ok", "end"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const fs::path archive = copyTestData(c.file, dir.path());
    HostContainer container(archive.string(), QVX_WANT_FILE_LIST);
    ASSERT_TRUE(container);
    // Both walks share one container. The list item has index 4 because four archive entries come
    // before it.
    EXPECT_EQ(walkAndExtract(container.handle(), out, false), c.steps);
    EXPECT_EQ(walkAndExtract(container.handle(), out, true), c.steps);
  }
}

TEST_F(ExtractTest, InASolidEncryptedArchiveNothingHangsOrDeliversWrongData) {
  // The tool re-packs a solid archive with the password of the latest call, so a solid archive
  // with an encrypted middle item has every item encrypted: from the middle on nothing can be
  // decoded. The real-world ones list their first item, then the header read fails.
  writeFile(work, "a.txt", compressibleText(30000));
  writeFile(work, "b.txt", compressibleText(40000));
  writeFile(work, "c.txt", compressibleText(50000));
  const fs::path made =
      makeRar(work, dir / "solid.rar",
              RarOptions{.members = {"a.txt", "b.txt", "c.txt"}, .password = "pw", .solid = true});
  const fs::path rar4 = copyTestData("test_read_format_rar4_solid_encrypted.rar", dir.path());
  const fs::path rar5 = copyTestData("test_read_format_rar5_solid_encrypted.rar", dir.path());
  for (const fs::path& archive : {made, rar4, rar5}) {
    SCOPED_TRACE(archive.filename().string());
    HostContainer container(archive.string(), QVX_WANT_FILE_LIST);
    ASSERT_TRUE(container);
    for (bool toFile : {false, true}) {
      const std::vector<std::string> steps = walkAndExtract(container.handle(), out, toFile);
      // One item and the closing word are the minimum. Without this check an empty walk would skip
      // the loop below and pass.
      ASSERT_GE(steps.size(), 2u);
      EXPECT_EQ(steps.back(), "end");
      // Every archive item fails; only the list page can be delivered.
      for (size_t i = 0; i + 1 < steps.size(); ++i) {
        const bool isList = steps[i].find(kListName) != std::string::npos;
        // The outcome is what follows the last space, so spaces in a path do no harm: "0 a.txt
        // failed" gives "failed".
        EXPECT_EQ(steps[i].substr(steps[i].rfind(' ') + 1), isList ? "ok" : "failed") << steps[i];
      }
    }
  }
}

// ---- The host stream's answers -------------------------------------------------------------------

TEST_F(ExtractTest, ARefusingOrThrowingHostStreamFailsTheExtraction) {
  // The data must need more than one write, or the case that refuses the second write would never
  // reach its refusal.
  writeFile(work, "big.bin", randomBytes(3 * 1024 * 1024, 9));
  writeFile(work, "small.txt", "small");
  const fs::path archive = makeRar(work, dir / "s.rar", RarOptions{.members = {"big.bin", "small.txt"}});
  HostContainer container(archive.string(), QVX_WANT_FILE_LIST);
  ASSERT_TRUE(container);

  struct Case {
    const char* what;
    int32_t index;      // 0: the data of big.bin; 2: the list page
    int64_t failAfter;  // -1: the stream throws instead
  };
  const Case cases[] = {
      {"item data, first write refused", 0, 0}, {"item data, second write refused", 0, 1},
      {"item data, write throws", 0, -1},       {"list page, first write refused", 2, 0},
      {"list page, write throws", 2, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto record = recordAt(container.handle(), c.index);
    ASSERT_NE(record, nullptr);
    LogCapture log;
    if (c.failAfter >= 0) {
      HostStream stream;
      // The number is how many writes succeed before the refusal: 0 refuses the first, 1 the
      // second.
      stream.failAfter(c.failAfter);
      EXPECT_EQ(extractToStream(container.handle(), *record, stream), -1);
      EXPECT_EQ(stream.failedWrites(), 1) << "the module went on writing after a refusal";
    } else {
      ThrowingStream stream;
      // Calls the table directly because the helper above accepts only a HostStream. The exception
      // has to be caught inside the module and come back as -1; one that escaped would fail the
      // test.
      EXPECT_EQ(api().extractToStream(container.handle(), &record->info, stream.handle(), 0, 0), -1);
      EXPECT_EQ(stream.writes, 1);
    }
    EXPECT_TRUE(log.contains("Unable to extract to file"));
    // The container is still usable afterwards.
    auto small = recordAt(container.handle(), 1);
    ASSERT_NE(small, nullptr);
    HostStream good;
    EXPECT_EQ(extractToStream(container.handle(), *small, good), 0);
    EXPECT_EQ(good.bytes(), "small");
  }
}

// ---- Requests that cannot be honoured ------------------------------------------------------------

TEST_F(ExtractTest, RequestsThatNameNoItemOrNoUsableTargetFail) {
  writeFile(work, "a.txt", "a");
  writeFile(work, "b.txt", "b");
  writeFile(work, "c.txt", "c");
  const fs::path archive = makeRar(work, dir / "abc.rar", RarOptions{.members = {"a.txt", "b.txt", "c.txt"}});
  HostContainer container(archive.string(), QVX_WANT_FILE_LIST);
  ASSERT_TRUE(container);

  // Kept in a named string because the case table stores only its c_str pointer.
  const std::string missingDir = (dir / "no" / "such" / "out.bin").string();
  struct Case {
    const char* what;
    const char* itemName;
    int32_t index;
    const char* path;       // null: a null path
    const char* logged;     // a line that must appear
    const char* notLogged;  // a line that must not appear (or null)
  };
  // With three files the list item is index 3. A request means the list page only when the exact
  // name and that index come together, so the first two cases get one of them wrong and are
  // treated as archive items.
  const Case cases[] = {
      {"the list name in lower case is an archive item, and item 3 does not exist", "archivefilelist.html", 3,
       "lower.html", "Unable to extract to file", nullptr},
      {"the list name with the wrong index is an archive item too", kListName, 4, "wrong.html",
       "Unable to extract to file", nullptr},
      {"an index beyond the archive", "z.txt", 99, "z.txt", "Unable to extract to file", nullptr},
      {"a negative index names no item", "a.txt", -1, "neg.txt", "Unable to extract to file", nullptr},
      {"a null path fails before the item is looked up", "a.txt", 0, nullptr, "File to create: ", "index: "},
      {"the list into a directory that does not exist", kListName, 3, missingDir.c_str(),
       "Unable to create output file", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The record is filled by hand, since a lookup could not produce names and indices that do not
    // exist.
    auto record = makeRecordEx();
    std::snprintf(record->info.itemName, sizeof record->info.itemName, "%s", c.itemName);
    record->info.index32 = c.index;
    record->info.index64 = c.index;
    const std::string path = c.path == nullptr
                                 ? std::string()
                                 : (fs::path(c.path).is_absolute() ? c.path : (out / c.path).string());
    LogCapture log;
    EXPECT_EQ(
        api().extractToFile(container.handle(), &record->info, c.path == nullptr ? nullptr : path.c_str()),
        -1);
    EXPECT_TRUE(log.contains(c.logged));
    if (c.notLogged != nullptr) {
      // The absent "index: " line shows that the null path was rejected before the item lookup
      // began.
      EXPECT_FALSE(log.contains(c.notLogged));
    }
    if (c.path != nullptr) {
      // A failed request must not leave a file behind, not even an empty one.
      EXPECT_FALSE(fs::exists(path));
    }
  }
}

// An encrypted item that fails (no password is ever supplied) says why in the library's words, on
// every try, and is no damage of the archive.
TEST_F(ExtractTest, AFailedEncryptedItemLogsThatAPasswordIsNeeded) {
  struct Case {
    const char* name;
    fs::path archive;
    int32_t index;
  };
  const Case cases[] = {
      {"made RAR 5", middleEncryptedArchive(), 1},
      {"RAR 4", copyTestData("test_read_format_rar4_encrypted.rar", dir.path()), 1},
      {"RAR 5", copyTestData("test_read_format_rar5_encrypted.rar", dir.path()), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostContainer container(c.archive.string());
    ASSERT_TRUE(container);
    for (const char* attempt : {"first", "again"}) {
      SCOPED_TRACE(attempt);
      auto record = recordAt(container.handle(), c.index);
      ASSERT_NE(record, nullptr);
      // A new capture for each attempt, so the second try has to log the password message itself
      // and cannot pass on lines from the first.
      LogCapture log;
      HostStream stream;
      EXPECT_EQ(extractToStream(container.handle(), *record, stream), -1);
      EXPECT_TRUE(log.contains("Password needed (ERAR_MISSING_PASSWORD)"));
      for (const std::string& line : log.lines())
        EXPECT_EQ(line.find("incomplete or damaged"), std::string::npos);
    }
    auto info = makeRecordEx();
    api().getContainerInfo(container.handle(), &info->info);
    // Checked after both failures: a missing password must not make the container report the
    // archive as incomplete.
    EXPECT_EQ(info->info.flags & QVX_CONTAINER_FLAG_INCOMPLETE, 0u);
  }
}

}  // namespace
