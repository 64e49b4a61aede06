// The entry points as a host calls them: the handle check, the stream check and the index that a
// record names, on a real archive made at test time.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "qvx_parser.h"
#include "tests/support/archive_maker.h"
#include "tests/support/test_host.h"

namespace {

using testhost::HostContainer;
using testhost::HostStream;
using testhost::LogCapture;

// The path is taken by its stated length and not up to a terminator, so call this on a record that
// a successful call has filled: a negative length would become a huge size_t.
std::string itemPathOf(const ItemInfoEx& record) {
  return std::string(record.longName, static_cast<size_t>(record.longNameLength));
}

TEST(EntryPoints, NullAndForeignHandlesAreRefusedSilently) {
  const ViewerInfo& api = testhost::descriptor();
  // A live object of the host that is not a container: junk first, magic 0 at byte 8.
  alignas(8) unsigned char foreign[256];
  // Byte i is i * 7 + 3 modulo 256: 3, 10, 17, up to 255 at i = 36, and then 6. As neighbours
  // differ, the comparison at the end shows bytes that were moved as well as bytes that were
  // changed.
  for (size_t i = 0; i < sizeof foreign; ++i) foreign[i] = static_cast<unsigned char>(i * 7 + 3);
  std::memset(foreign + 8, 0, 4);
  unsigned char before[sizeof foreign];
  std::memcpy(before, foreign, sizeof foreign);

  auto record = testhost::makeRecordEx();
  // The fill makes a stray write of zeros visible too; a zeroed record would hide a module that
  // clears the record before it refuses the handle.
  std::memset(&record->info, 0xCD, sizeof(ItemInfo));
  const ItemInfo recordBefore = record->info;
  HostStream stream;
  LogCapture log;

  // destroy comes first, and the same handle then goes through the other calls. That order works
  // because a refused destroy must leave the array, which lives on the stack, as it was.
  for (void* handle : {static_cast<void*>(nullptr), static_cast<void*>(foreign)}) {
    SCOPED_TRACE(handle == nullptr ? "null handle" : "foreign handle");
    ItemInfo* r = &record->info;
    api.destroy(handle);
    api.getContainerInfo(handle, r);
    EXPECT_EQ(api.reservedA(handle), -1);
    EXPECT_EQ(api.getFirst(handle, r), -1);
    EXPECT_EQ(api.getNext(handle, r), -1);
    EXPECT_EQ(api.getInfoByName(handle, "a.txt", r), -1);
    EXPECT_EQ(api.getInfoByIndex(handle, 0, r), -1);
    EXPECT_EQ(api.getInfoByIndex(handle, 3, r), -1);
    EXPECT_EQ(api.reservedB(handle, 1, 2, 3), -1);
    EXPECT_EQ(api.extractToFile(handle, r, "/nonexistent/out.bin"), -1);
    EXPECT_EQ(api.extractToStream(handle, r, stream.handle(), 0, 0), -1);
  }
  EXPECT_EQ(std::memcmp(foreign, before, sizeof foreign), 0);
  EXPECT_EQ(std::memcmp(&record->info, &recordBefore, sizeof(ItemInfo)), 0);
  EXPECT_TRUE(stream.writeSizes().empty());
  EXPECT_TRUE(log.lines().empty());
}

class LiveContainer : public ::testing::Test {
 protected:
  // The order of the members fixes the indexes that the tests rely on: first.txt is item 0 and
  // second.txt is item 1.
  void SetUp() override {
    testsupport::writeFile(dir.path(), "first.txt", "first item\n");
    testsupport::writeFile(dir.path(), "second.txt", "the second item's bytes\n");
    testsupport::RarOptions options;
    options.members = {"first.txt", "second.txt"};
    archive = testsupport::makeRar(dir.path(), "two.rar", options);
  }
  testsupport::TempDir dir;
  testsupport::fs::path archive;
};

TEST_F(LiveContainer, ExtractToStreamChecksTheStreamFirst) {
  const ViewerInfo& api = testhost::descriptor();
  HostContainer container(archive.string());
  ASSERT_TRUE(container) << archive;
  auto record = testhost::makeRecordEx();
  ASSERT_EQ(api.getFirst(container.handle(), &record->info), 0);
  LogCapture log;

  EXPECT_EQ(api.extractToStream(container.handle(), &record->info, nullptr, 0, 0), -1);
  // Checked before the dead stream is used, as the same capture then receives that stream's
  // message. A null stream is refused without a log line.
  EXPECT_TRUE(log.lines().empty());

  HostStream dead;
  dead.setMagic(0);
  EXPECT_EQ(api.extractToStream(container.handle(), &record->info, dead.handle(), 0, 0), -1);
  EXPECT_TRUE(log.contains("CContainerBase::extractToStream - invalid MemoryStream handle"));
  EXPECT_TRUE(dead.writeSizes().empty());

  // A stream in plain C layout with the right magic receives the item through slot 4.
  HostStream live;
  EXPECT_EQ(api.extractToStream(container.handle(), &record->info, live.handle(), 0, 0), 0);
  EXPECT_EQ(live.bytes(), "first item\n");
}

TEST_F(LiveContainer, IndexZeroSelectsTheItemTheRecordNames) {
  const ViewerInfo& api = testhost::descriptor();
  HostContainer container(archive.string());
  ASSERT_TRUE(container) << archive;
  // argument is passed to getInfoByIndex, while index64 and index32 go into the record beforehand.
  // With argument 0 the record decides, so index64 = 1 yields second.txt; with argument 1 the
  // record's 5 and 7 must be ignored, as the archive has just items 0 and 1.
  struct Case {
    const char* what;
    int32_t argument;
    int64_t index64;
    int32_t index32;
    const char* expected;
  };
  const Case cases[] = {
      {"index64 names item 1", 0, 1, 0, "second.txt"},
      {"index32 names item 1", 0, 0, 1, "second.txt"},
      {"a record with both indexes 0 names item 0", 0, 0, 0, "first.txt"},
      {"argument 1 whatever the record holds", 1, 5, 7, "second.txt"},
  };
  for (const Case& c : cases) {
    auto record = testhost::makeRecordEx();
    record->info.index64 = c.index64;
    record->info.index32 = c.index32;
    ASSERT_EQ(api.getInfoByIndex(container.handle(), c.argument, &record->info), 0) << c.what;
    EXPECT_EQ(itemPathOf(*record), c.expected) << c.what;
  }
}

}  // namespace
