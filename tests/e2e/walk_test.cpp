// Walking archives through the public entry points, as the search engine does: create, getFirst,
// getNext until -1, getInfoByIndex, destroy. The archives are made at test time with the rar tool,
// with known contents and modification times.
//
// Time zone: the module turns the local DOS times the library reports into UTC with the C
// library's zone rules, which are read when the process first converts a time. TZ is therefore set
// (and tzset called) by a static initializer, before the module is loaded or anything converts a
// time. The archives' mtimes are given in UTC, so every date1 below must come back as exactly that
// UTC time, in summer (CEST, +2) and in winter (CET, +1) alike.
//
// Locale: the process keeps the "C" locale that a host usually has (nothing here calls
// setlocale). LC_ALL=C.UTF-8 is put into the environment only so that the rar tool, run as a child,
// stores non-ASCII file names as they are; the module never looks at the environment's locale.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "qvx_parser.h"
#include "tests/support/archive_maker.h"
#include "tests/support/item_paths.h"
#include "tests/support/process_environment.h"
#include "tests/support/test_host.h"

namespace {

using namespace testhost;
using namespace testsupport;

[[maybe_unused]] const bool kProcessEnvironment = useZoneAndUtf8Children("Europe/Berlin");

constexpr char kListName[] = QVX_LIST_ITEM_NAME;

const ViewerInfo& api() { return descriptor(); }

// How the rar tool is asked to make an archive of `members`, with an option or two changed.
RarOptions ofMembers(std::vector<std::string> members) {
  RarOptions options;
  options.members = std::move(members);
  return options;
}
RarOptions withPassword(RarOptions options, std::string password) {
  options.password = std::move(password);
  return options;
}

// A step of a walk as text, so that a failing table prints readably: "index path", or "end".
std::string deliveredPath(const ItemInfoEx& record) {
  if (record.nameSet == 1 && record.longNameLength > 0) return record.longName;
  return record.info.itemName;
}
std::string stepText(int32_t result, const ItemInfoEx& record) {
  if (result != 0) return "end";
  return std::to_string(record.info.index64) + " " + deliveredPath(record);
}

// getFirst, then getNext until -1 (at most `limit` steps), with one record reused throughout.
std::vector<std::string> walk(void* handle, ItemInfoEx& record, int limit = 50) {
  std::vector<std::string> steps;
  int32_t result = api().getFirst(handle, &record.info);
  steps.push_back(stepText(result, record));
  while (result == 0 && static_cast<int>(steps.size()) < limit) {
    result = api().getNext(handle, &record.info);
    steps.push_back(stepText(result, record));
  }
  return steps;
}
std::vector<std::string> walk(void* handle) {
  auto record = makeRecordEx();
  return walk(handle, *record);
}

// Each expected text appears in some line, in this order.
void expectLinesInOrder(const std::vector<std::string>& lines, const std::vector<std::string>& expected) {
  size_t from = 0;
  for (const std::string& text : expected) {
    size_t at = from;
    while (at < lines.size() && lines[at].find(text) == std::string::npos) ++at;
    if (at == lines.size()) {
      std::string shown;
      for (const std::string& line : lines) shown += "  [" + line + "]\n";
      ADD_FAILURE() << "no line with \"" << text << "\" after line " << from << " of:\n" << shown;
      return;
    }
    from = at + 1;
  }
}

struct Utc {
  int year, month, day, hour, minute, second;
};
int64_t unixTimeOf(const Utc& t) { return unixTime(t.year, t.month, t.day, t.hour, t.minute, t.second); }
void expectDate(const RecordDate& date, const Utc& t, const std::string& what) {
  EXPECT_EQ(date.year, t.year) << what;
  EXPECT_EQ(date.month, t.month) << what;
  EXPECT_EQ(date.day, t.day) << what;
  EXPECT_EQ(date.hour, t.hour) << what;
  EXPECT_EQ(date.minute, t.minute) << what;
  EXPECT_EQ(date.second, t.second) << what;
}

// Snapshot of a whole extended record, to prove that a failed call left it untouched.
std::vector<unsigned char> bytesOf(const ItemInfoEx& record) {
  const auto* p = reinterpret_cast<const unsigned char*>(&record);
  return std::vector<unsigned char>(p, p + sizeof record);
}

class WalkTest : public ::testing::Test {
 protected:
  TempDir dir;
  fs::path work = dir / "in";

  // a.txt, b.txt, c.txt (5, 6 and 7 bytes), stored, in this order.
  fs::path threeFileArchive(const std::string& name = "abc.rar", RarOptions options = {}) {
    writeFile(work, "a.txt", "alpha", unixTime(2024, 5, 30, 17, 27, 20));
    writeFile(work, "b.txt", "bravo!", unixTime(2023, 12, 1, 8, 0, 0));
    writeFile(work, "c.txt", "charlie", unixTime(2022, 2, 2, 2, 2, 2));
    options.members = {"a.txt", "b.txt", "c.txt"};
    options.store = true;
    return makeRar(work, dir / name, options);
  }
};

const std::vector<std::string> kThreeItems = {"0 a.txt", "1 b.txt", "2 c.txt", "end"};
const std::vector<std::string> kThreeItemsAndList = {"0 a.txt", "1 b.txt", "2 c.txt",
                                                     "3 ArchiveFileList.html", "end"};

// ---- The walk -----------------------------------------------------------------------------------

TEST_F(WalkTest, EveryWalkYieldsAllItemsThenTheListItemOnce) {
  HostContainer container(threeFileArchive().string(), QVX_WANT_FILE_LIST);
  ASSERT_TRUE(container);
  auto record = makeRecordEx();
  EXPECT_EQ(walk(container.handle(), *record), kThreeItemsAndList);
  EXPECT_EQ(api().getNext(container.handle(), &record->info), -1) << "the list item only once";
  // A new walk offers everything again, the list item included.
  EXPECT_EQ(walk(container.handle(), *record), kThreeItemsAndList);
  EXPECT_EQ(walk(container.handle(), *record), kThreeItemsAndList);
}

TEST_F(WalkTest, OnlyBit22OfTheFieldFlagsOffersTheListItem) {
  const fs::path archive = threeFileArchive();
  const struct {
    uint32_t fieldFlags;
    bool list;
  } cases[] = {
      {0, false},         {0x3FFFFF, false},  // every bit below
      {0x800000, false},                      // the bit above
      {0x400000, true},                       // exactly the bit
      {0xFFFFFFFF, true},                     // among all others
  };
  for (const auto& c : cases) {
    HostContainer container(archive.string(), c.fieldFlags);
    ASSERT_TRUE(container);
    EXPECT_EQ(walk(container.handle()), c.list ? kThreeItemsAndList : kThreeItems)
        << "fieldFlags 0x" << std::hex << c.fieldFlags;
  }
}

TEST_F(WalkTest, FirstItemIsReturnedEvenAsADirectoryButGetNextSkipsEmptyDirectories) {
  // Added in separate calls so that the order is known: the tool stores a directory after its
  // content. Indexes: top 0, a.txt 1, n/x/y 2, n/x 3, n 4, b.txt 5.
  fs::create_directories(work / "top");
  fs::create_directories(work / "n/x/y");
  writeFile(work, "a.txt", "a");
  writeFile(work, "b.txt", "bb");
  const fs::path archive = dir / "dirs.rar";
  for (const char* member : {"top", "a.txt", "n", "b.txt"}) makeRar(work, archive, ofMembers({member}));

  HostContainer container(archive.string(), QVX_WANT_FILE_LIST);
  ASSERT_TRUE(container);
  auto record = makeRecordEx();
  EXPECT_EQ(walk(container.handle(), *record),
            (std::vector<std::string>{"0 top", "1 a.txt", "5 b.txt", "6 ArchiveFileList.html", "end"}));

  // Directories are items all the same: reachable by their index, with size 0.
  ASSERT_EQ(api().getInfoByIndex(container.handle(), 3, &record->info), 0);
  EXPECT_EQ(deliveredPath(*record), itemPathOf("n/x"));
  EXPECT_EQ(record->info.size64, 0);
  EXPECT_EQ(record->info.index64, 3);
}

TEST_F(WalkTest, InfoByIndexAtAndBeyondTheItemCount) {
  const fs::path archive = threeFileArchive();
  for (const uint32_t fieldFlags : {0u, QVX_WANT_FILE_LIST}) {
    SCOPED_TRACE(fieldFlags);
    const bool list = fieldFlags != 0;
    HostContainer container(archive.string(), fieldFlags);
    ASSERT_TRUE(container);
    void* handle = container.handle();
    auto record = makeRecordEx();

    ASSERT_EQ(api().getInfoByIndex(handle, 2, &record->info), 0);
    EXPECT_EQ(deliveredPath(*record), "c.txt");

    // Index 3 (the item count): the list item or -1, also after a walk has run past the end,
    // where the reader's last header read failed.
    for (int round = 0; round < 2; ++round) {
      const std::vector<unsigned char> before = bytesOf(*record);
      const int32_t result = api().getInfoByIndex(handle, 3, &record->info);
      if (list) {
        ASSERT_EQ(result, 0);
        EXPECT_STREQ(record->info.itemName, kListName);
        EXPECT_STREQ(record->info.name, kListName);
        EXPECT_EQ(record->info.index64, 3);
        EXPECT_EQ(record->info.index32, 3);
        EXPECT_GT(record->info.size64, 0);
      } else {
        EXPECT_EQ(result, -1);
        EXPECT_TRUE(bytesOf(*record) == before) << "a failed call leaves the record untouched";
      }
      walk(handle, *record);
    }

    // Past the count, and negative: -1 with the record untouched.
    for (const int32_t index : {4, 100, -1, -2147483647 - 1}) {
      const std::vector<unsigned char> before = bytesOf(*record);
      EXPECT_EQ(api().getInfoByIndex(handle, index, &record->info), -1) << index;
      EXPECT_TRUE(bytesOf(*record) == before) << index;
    }

    // After all that the items are still where they were.
    ASSERT_EQ(api().getInfoByIndex(handle, 1, &record->info), 0);
    EXPECT_EQ(deliveredPath(*record), "b.txt");
    EXPECT_EQ(walk(handle, *record), list ? kThreeItemsAndList : kThreeItems);
  }
}

struct IndexEdge {
  const char* label;
  int32_t index;     // the call's argument
  int64_t index64;   // the record's, read when the argument is 0
  const char* item;  // the item it names; null: -1
};

// Every index a host can pass, in both index fields, gets its item or -1 (and no arithmetic wraps).
TEST_F(WalkTest, IndexEdgeValuesGetTheirItemOrMinusOne) {
  const fs::path archive = threeFileArchive();
  const IndexEdge edges[] = {
      {"0", 0, 0, "a.txt"},
      {"the last item", 2, 0, "c.txt"},
      {"the list item", 3, 0, kListName},
      {"the list item plus one", 4, 0, nullptr},
      {"-1", -1, 0, nullptr},
      {"INT32_MIN", INT32_MIN, 0, nullptr},
      {"INT32_MAX", INT32_MAX, 0, nullptr},
      {"index64 1", 0, 1, "b.txt"},
      {"index64 of the list item", 0, 3, kListName},
      {"index64 of the list item plus one", 0, 4, nullptr},
      {"index64 -1", 0, -1, nullptr},
      {"index64 INT32_MAX", 0, INT32_MAX, nullptr},
      {"index64 INT32_MAX + 1", 0, int64_t{INT32_MAX} + 1, nullptr},
      {"index64 INT64_MAX", 0, INT64_MAX, nullptr},
      {"index64 INT64_MIN", 0, INT64_MIN, nullptr},
  };
  HostContainer container(archive.string(), QVX_WANT_FILE_LIST);
  ASSERT_TRUE(container);
  for (bool walked : {false, true}) {
    for (const IndexEdge& edge : edges) {
      SCOPED_TRACE(std::string(edge.label) + (walked ? ", after a walk" : ""));
      auto record = makeRecordEx();
      record->info.index64 = edge.index64;
      const int32_t result = api().getInfoByIndex(container.handle(), edge.index, &record->info);
      EXPECT_EQ(result, edge.item != nullptr ? 0 : -1);
      if (edge.item != nullptr) {
        EXPECT_EQ(deliveredPath(*record), edge.item);
      }
      // The extractions take the record's index fields the same way.
      auto named = makeRecordEx();
      named->info.index64 = edge.index != 0 ? edge.index : edge.index64;
      named->info.index32 = edge.index;
      std::snprintf(named->info.itemName, sizeof named->info.itemName, "%s",
                    edge.item != nullptr ? edge.item : "a.txt");
      HostStream stream;
      EXPECT_EQ(api().extractToStream(container.handle(), &named->info, stream.handle(), 0, 0),
                edge.item != nullptr ? 0 : -1);
    }
    auto record = makeRecordEx();
    walk(container.handle(), *record);
  }
}

TEST_F(WalkTest, GetInfoByNameReservedBAndMissingRecordsAnswerMinusOne) {
  HostContainer container(threeFileArchive().string(), QVX_WANT_FILE_LIST);
  ASSERT_TRUE(container);
  void* handle = container.handle();
  auto record = makeRecordEx();
  EXPECT_EQ(api().getInfoByName(handle, "a.txt", &record->info), -1);
  EXPECT_EQ(api().reservedB(handle, 1, 2, 3), -1);
  // A walking call without a record has nothing to fill, not even the list item.
  EXPECT_EQ(api().getFirst(handle, nullptr), -1);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(api().getNext(handle, nullptr), -1);
  EXPECT_EQ(api().getInfoByIndex(handle, 3, nullptr), -1);
  EXPECT_EQ(walk(handle), kThreeItemsAndList);
}

// ---- The item record ----------------------------------------------------------------------------

TEST_F(WalkTest, IndexFieldsFollowTheRecordSize) {
  HostContainer container(threeFileArchive().string());
  ASSERT_TRUE(container);
  const struct {
    uint32_t structSize;
    bool index64Written;
  } cases[] = {{QVX_ITEMINFO_SIZE, true}, {QVX_ITEMINFO_MIN_SIZE, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.structSize);
    // A whole record's worth of memory, so that bytes beyond a short record can be inspected.
    auto record = makeRecord(c.structSize);
    auto* bytes = reinterpret_cast<unsigned char*>(record.get());
    std::memset(bytes + QVX_ITEMINFO_MIN_SIZE, 0xA5, QVX_ITEMINFO_SIZE - QVX_ITEMINFO_MIN_SIZE);
    record->index32 = 77;

    ASSERT_EQ(api().getFirst(container.handle(), record.get()), 0);
    EXPECT_EQ(record->index32, 0);
    if (c.index64Written) {
      EXPECT_EQ(record->index64, 0);
    }

    ASSERT_EQ(api().getInfoByIndex(container.handle(), 2, record.get()), 0);
    EXPECT_EQ(record->index32, 2);
    EXPECT_STREQ(record->itemName, "c.txt");
    if (c.index64Written) {
      EXPECT_EQ(record->index64, 2);
    } else {
      for (size_t i = QVX_ITEMINFO_MIN_SIZE; i < QVX_ITEMINFO_SIZE; ++i) {
        ASSERT_EQ(bytes[i], 0xA5) << "byte " << i << " of a 2160-byte record was written";
      }
    }
  }
}

TEST_F(WalkTest, TheExtensionIsUsedOnlyWithFlagTagAndPointer) {
  HostContainer container(threeFileArchive().string());
  ASSERT_TRUE(container);
  enum Broken { kNothing, kNoFlag, kWrongTag, kNullPointer };
  for (const Broken broken : {kNothing, kNoFlag, kWrongTag, kNullPointer}) {
    SCOPED_TRACE(broken);
    auto record = makeRecordEx();
    if (broken == kNoFlag) record->info.flags = 0;
    if (broken == kWrongTag) record->info.extTag = QVX_ITEMINFO_EXT_TAG + 1;
    if (broken == kNullPointer) record->info.ext = nullptr;
    std::strcpy(record->longName, "untouched");
    record->longNameLength = 9;
    record->nameSet = 7;
    const uint32_t flagsBefore = record->info.flags;

    ASSERT_EQ(api().getInfoByIndex(container.handle(), 1, &record->info), 0);
    // The path reaches itemName in every case: through the extension, or directly without it.
    EXPECT_STREQ(record->info.itemName, "b.txt");
    EXPECT_EQ(record->info.flags, flagsBefore);
    if (broken == kNothing) {
      EXPECT_STREQ(record->longName, "b.txt");
      EXPECT_EQ(record->longNameLength, 5);
      EXPECT_EQ(record->nameSet, 1);
    } else {
      EXPECT_STREQ(record->longName, "untouched");
      EXPECT_EQ(record->longNameLength, 9);
      EXPECT_EQ(record->nameSet, 7);
    }
  }
}

TEST_F(WalkTest, A600BytePathFillsTheLongNameAndIsCutInItemName) {
  const std::string path =
      std::string(250, 'd') + "/" + std::string(250, 'e') + "/" + std::string(94, 'f') + ".txt";
  ASSERT_EQ(path.size(), 600u);
  writeFile(work, path, "long");
  const fs::path archive = makeRar(work, dir / "long.rar", ofMembers({path}));

  HostContainer container(archive.string());
  ASSERT_TRUE(container);
  auto record = makeRecordEx();
  ASSERT_EQ(api().getFirst(container.handle(), &record->info), 0);
  EXPECT_EQ(record->longNameLength, 600);
  EXPECT_EQ(std::string(record->longName), itemPathOf(path));
  EXPECT_EQ(std::strlen(record->info.itemName), 511u);
  EXPECT_EQ(std::string(record->info.itemName), itemPathOf(path).substr(0, 511));
  EXPECT_EQ(record->nameSet, 1);
}

TEST_F(WalkTest, SizesAndPackedSizes) {
  HostContainer container(threeFileArchive().string());
  ASSERT_TRUE(container);
  auto record = makeRecordEx();
  ASSERT_EQ(api().getInfoByIndex(container.handle(), 1, &record->info), 0);
  EXPECT_EQ(record->info.size64, 6);
  EXPECT_EQ(record->info.size32, 6);
  EXPECT_EQ(record->info.packedSize, 6) << "stored without compression";
}

// Compressing five thousand million zero bytes takes the rar tool a minute or more: the archive is
// made once and shared.
TEST_F(WalkTest, EntryAbove4GiBKeepsItsSizeIn64BitsOnlySlow) {
  const fs::path archive = cachedFiveGigabyteArchive();
  HostContainer container(archive.string());
  ASSERT_TRUE(container);
  auto record = makeRecordEx();
  ASSERT_EQ(api().getFirst(container.handle(), &record->info), 0);
  EXPECT_EQ(record->info.size64, 5000000000ll);
  EXPECT_EQ(record->info.size32, 0);
  EXPECT_GT(record->info.packedSize, 0);
  EXPECT_LT(record->info.packedSize, 100000000ll);
  // The next item's sizes fit in 32 bits again.
  ASSERT_EQ(api().getNext(container.handle(), &record->info), 0);
  EXPECT_EQ(record->info.size64, 5);
  EXPECT_EQ(record->info.size32, 5);
}

TEST_F(WalkTest, TheEncryptedBitFollowsEachItemAndOtherFlagBitsStay) {
  writeFile(work, "a.txt", "plain a");
  writeFile(work, "s.txt", "secret");
  writeFile(work, "c.txt", "plain c");
  const fs::path archive = dir / "mixed.rar";
  makeRar(work, archive, ofMembers({"a.txt"}));
  makeRar(work, archive, withPassword(ofMembers({"s.txt"}), "pw"));
  makeRar(work, archive, ofMembers({"c.txt"}));

  HostContainer container(archive.string(), QVX_WANT_FILE_LIST);
  ASSERT_TRUE(container);
  auto record = makeRecordEx();
  constexpr uint32_t kHostBit = 0x100;
  record->info.flags |= kHostBit;
  const uint32_t kept = QVX_ITEM_FLAG_HAS_EXT | kHostBit;

  const struct {
    const char* path;
    bool encrypted;
  } expected[] = {{"a.txt", false}, {"s.txt", true}, {"c.txt", false}};
  int32_t result = api().getFirst(container.handle(), &record->info);
  for (const auto& item : expected) {
    ASSERT_EQ(result, 0) << item.path;
    EXPECT_EQ(deliveredPath(*record), item.path);
    EXPECT_EQ(record->info.flags, kept | (item.encrypted ? QVX_ITEM_FLAG_ENCRYPTED : 0u)) << item.path;
    result = api().getNext(container.handle(), &record->info);
  }
  ASSERT_EQ(result, 0);
  EXPECT_STREQ(record->info.itemName, kListName);
}

TEST_F(WalkTest, DatesAreUtcInSummerAndInWinter) {
  const Utc summer{2024, 7, 15, 10, 20, 30};  // 12:20:30 CEST
  const Utc winter{2024, 1, 15, 23, 9, 10};   // 00:09:10 CET on the next day
  const Utc leap{2024, 2, 29, 12, 0, 0};
  writeFile(work, "summer.txt", "s", unixTimeOf(summer));
  writeFile(work, "winter.txt", "w", unixTimeOf(winter));
  writeFile(work, "leap.txt", "l", unixTimeOf(leap));
  const fs::path archive =
      makeRar(work, dir / "dates.rar", ofMembers({"summer.txt", "winter.txt", "leap.txt"}));

  HostContainer container(archive.string());
  ASSERT_TRUE(container);
  auto record = makeRecordEx();
  // The padding bytes are the host's; the second date is cleared field by field.
  record->info.date1.padding = 0xEE;
  std::memset(&record->info.date2, 0xFF, sizeof record->info.date2);

  ASSERT_EQ(api().getFirst(container.handle(), &record->info), 0);
  expectDate(record->info.date1, summer, "summer");
  EXPECT_EQ(record->info.date1.padding, 0xEE);
  expectDate(record->info.date2, {0, 0, 0, 0, 0, 0}, "date2");
  EXPECT_EQ(record->info.date2.padding, 0xFF);
  ASSERT_EQ(api().getNext(container.handle(), &record->info), 0);
  expectDate(record->info.date1, winter, "winter");
  ASSERT_EQ(api().getNext(container.handle(), &record->info), 0);
  expectDate(record->info.date1, leap, "leap day");
}

TEST_F(WalkTest, NamesArriveAsUtf8) {
  const std::vector<std::string> names = {
      "less<than.txt", "amp&ersand.txt",
      "caf\xC3\xA9.txt",            // e-acute
      "smile\xF0\x9F\x98\x80.txt",  // U+1F600, above U+FFFF
  };
  for (const std::string& name : names) writeFile(work, name, name);
  const fs::path archive = makeRar(work, dir / "names.rar", ofMembers(names));

  HostContainer container(archive.string());
  ASSERT_TRUE(container);
  auto record = makeRecordEx();
  int32_t result = api().getFirst(container.handle(), &record->info);
  for (const std::string& name : names) {
    ASSERT_EQ(result, 0) << name;
    EXPECT_EQ(std::string(record->longName), name);
    EXPECT_EQ(record->longNameLength, static_cast<int64_t>(name.size()));
    EXPECT_EQ(std::string(record->info.itemName), name);
    result = api().getNext(container.handle(), &record->info);
  }
  EXPECT_EQ(result, -1);
}

TEST_F(WalkTest, AnArchiveWithACommentWalksLikeAnyOther) {
  RarOptions options;
  options.comment = "An archive comment\nwith <two> lines & more\n";
  HostContainer container(threeFileArchive("commented.rar", options).string(), QVX_WANT_FILE_LIST);
  ASSERT_TRUE(container);
  EXPECT_EQ(walk(container.handle()), kThreeItemsAndList);
}

TEST_F(WalkTest, AVolumeSetIsWalkedOnceThroughItsFirstVolume) {
  // Incompressible content, so that the set really spans several volumes.
  std::string noise(150000, '\0');
  uint32_t state = 12345;
  for (char& c : noise) {
    state = state * 1103515245u + 12345u;
    c = static_cast<char>(state >> 24);
  }
  writeFile(work, "noise.bin", noise);
  writeFile(work, "after.txt", "after");
  RarOptions options = ofMembers({"noise.bin", "after.txt"});
  options.volumeSize = "40k";
  const fs::path first = makeRar(work, dir / "set.rar", options);
  const std::vector<fs::path> volumes = volumesOf(first);
  ASSERT_GE(volumes.size(), 3u);

  {
    HostContainer container(volumes.front().string(), QVX_WANT_FILE_LIST);
    ASSERT_TRUE(container) << "the first volume opens";
    auto record = makeRecordEx();
    ASSERT_EQ(api().getFirst(container.handle(), &record->info), 0);
    EXPECT_EQ(deliveredPath(*record), "noise.bin");
    HostStream stream;
    ASSERT_EQ(api().extractToStream(container.handle(), &record->info, stream.handle(), 0, 0), 0);
    EXPECT_TRUE(stream.bytes() == noise) << "the item spans the volumes";
    ASSERT_EQ(api().getNext(container.handle(), &record->info), 0);
    EXPECT_EQ(deliveredPath(*record), "after.txt");
    ASSERT_EQ(api().getNext(container.handle(), &record->info), 0);
    EXPECT_EQ(deliveredPath(*record), "ArchiveFileList.html");
    EXPECT_EQ(record->info.index32, 2);
  }
  // A later volume beside its first volume holds nothing of its own: the set is indexed once.
  for (size_t v = 1; v < volumes.size(); ++v) {
    HostContainer later(volumes[v].string(), QVX_WANT_FILE_LIST);
    ASSERT_TRUE(later);
    auto record = makeRecordEx();
    EXPECT_EQ(api().getFirst(later.handle(), &record->info), -1) << volumes[v];
  }
  // Alone, the last volume yields the item that begins in it.
  TempDir alone;
  const fs::path last = alone / volumes.back().filename();
  fs::copy_file(volumes.back(), last);
  HostContainer lastAlone(last.string());
  ASSERT_TRUE(lastAlone);
  auto record = makeRecordEx();
  ASSERT_EQ(api().getFirst(lastAlone.handle(), &record->info), 0);
  EXPECT_EQ(deliveredPath(*record), "after.txt");
}

// ---- Creating containers --------------------------------------------------------------------------

TEST_F(WalkTest, CreateAndWalkLogTheirSteps) {
  const fs::path archive = threeFileArchive();
  LogCapture log;
  {
    HostContainer container(archive.string(), QVX_WANT_FILE_LIST);
    ASSERT_TRUE(container);
    auto record = makeRecordEx();
    ASSERT_EQ(api().getFirst(container.handle(), &record->info), 0);
    ASSERT_EQ(api().getNext(container.handle(), &record->info), 0);
  }
  expectLinesInOrder(log.lines(), {
                                      "RarContainer::makeViewer2CB",
                                      "Input ",
                                      "Params size 40 (0x28)",
                                      "Creating container...",
                                      "<RarContainer::RarContainer >",
                                      "\tName:  " + archive.string(),
                                      "</RarContainer::RarContainer >",
                                      "Setting params...",
                                      "RarContainer fieldFlags =  4,194,304 (0x40 0000)",
                                      "Initializing...",
                                      "<RarReader::Open ",
                                      "\tArchive flags: ",
                                      "</RarReader::Open ",
                                      "Done - returning container",
                                      "Container created, returning",
                                      "<RarContainer::getFirst >",
                                      "\t<RarReader::ReadFileHeader # 0>",
                                      "\t\tResult:  0 (0x0)",
                                      "\tReturning item:  a.txt",
                                      "\t    Position:  0 (0x0)",
                                      "</RarContainer::getFirst >",
                                      "<RarContainer::getNext 0>",
                                      "\tRarContainer - wantFileList =  1 (0x1)",
                                      "\tReturning item:  b.txt",
                                      "\t    Position:  1 (0x1)",
                                      "</RarContainer::getNext 0>",
                                      "<RarContainer::~RarContainer >",
                                      "\tCalling Close()...",
                                      "\tDone",
                                      "</RarContainer::~RarContainer >",
                                  });
}

TEST_F(WalkTest, AnEncryptedItemIsLogged) {
  writeFile(work, "s.txt", "secret");
  const fs::path archive = makeRar(work, dir / "s.rar", withPassword(ofMembers({"s.txt"}), "pw"));
  LogCapture log;
  HostContainer container(archive.string());
  ASSERT_TRUE(container);
  auto record = makeRecordEx();
  ASSERT_EQ(api().getFirst(container.handle(), &record->info), 0);
  EXPECT_TRUE(log.contains("   Item is encrypted:  s.txt"));
}

TEST_F(WalkTest, InputsThatAreNoReadableArchiveGiveNoContainer) {
  const fs::path good = threeFileArchive();
  const std::string bytes = readFile(good);
  writeFile(dir.path(), "text.rar", "this is no archive at all\n");
  writeFile(dir.path(), "empty.rar", "");
  writeFile(dir.path(), "cut.rar", bytes.substr(0, 6));  // inside the signature
  fs::create_directories(dir / "folder.rar");
  writeFile(work, "x.txt", "x");
  RarOptions hidden = ofMembers({"x.txt"});
  hidden.headerPassword = "pw";  // the item headers themselves are encrypted
  const fs::path encryptedHeaders = makeRar(work, dir / "hidden.rar", hidden);

  for (const fs::path& path : {dir / "text.rar", dir / "empty.rar", dir / "cut.rar", dir / "folder.rar",
                               dir / "missing.rar", encryptedHeaders}) {
    SCOPED_TRACE(path.string());
    LogCapture log;
    HostContainer container(path.string(), QVX_WANT_FILE_LIST);
    EXPECT_FALSE(container);
    expectLinesInOrder(log.lines(),
                       {"Creating container...", "Initializing...", "MakeViewer failed -- invalid container",
                        "</RarContainer::~RarContainer >", "Container created, returning"});
  }
}

TEST_F(WalkTest, AnArchiveCutShortEndsItsWalkEarly) {
  const std::string bytes = readFile(threeFileArchive());
  const struct {
    size_t length;
    const char* firstStep;  // "end": no items at all
  } cases[] = {
      {8, "end"},                      // the signature alone: the library accepts it, holding nothing
      {12, "end"},                     // cut inside the main header
      {bytes.size() - 30, "0 a.txt"},  // without the end of the last item and of the archive
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    writeFile(dir.path(), "short.rar", bytes.substr(0, c.length));
    HostContainer container((dir / "short.rar").string(), QVX_WANT_FILE_LIST);
    ASSERT_TRUE(container);
    const std::vector<std::string> steps = walk(container.handle());
    EXPECT_EQ(steps.front(), c.firstStep);
    EXPECT_EQ(steps.back(), "end");
    EXPECT_LE(steps.size(), kThreeItemsAndList.size());
  }
}

TEST_F(WalkTest, NoInputGivesNoContainer) {
  LogCapture log;
  HostInput input("unused.rar");
  ContainerParams& params = input.params(0);
  params.input = nullptr;
  EXPECT_EQ(api().makeViewer2(&params), nullptr);
  expectLinesInOrder(log.lines(), {"RarContainer::makeViewer2CB", "Input 0 (0x0)", "Params size 40 (0x28)",
                                   "No input provided", "Container created, returning"});
  EXPECT_FALSE(log.contains("Creating container..."));
  EXPECT_EQ(api().makeViewer2(nullptr), nullptr);
}

TEST_F(WalkTest, ANonBlankTempNameIsTheFileOpened) {
  const std::string archive = threeFileArchive().string();
  const std::string missing = (dir / "missing.rar").string();
  const struct {
    std::string name, tempName;
    bool opens;
  } cases[] = {
      {missing, archive, true},  // the temporary copy is what is read
      {archive, "   ", true},    // a blank temporary name is no name
      {archive, "\t\n", true},
      {archive, missing, false},  // ... but a real one wins over the name
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + " / [" + c.tempName + "]");
    LogCapture log;
    HostInput input(c.name, c.tempName);
    void* handle = api().makeViewer2(&input.params(0));
    EXPECT_EQ(handle != nullptr, c.opens);
    if (handle == nullptr) continue;
    EXPECT_EQ(walk(handle), kThreeItems);
    api().destroy(handle);
    EXPECT_EQ(log.contains("Temp name: "), c.tempName == archive);
  }
}

// ---- Names stored without the Unicode flag, and many threads ------------------------------------

TEST(WalkCorpusTest, UnicodeNamesArriveAsUtf8UnderTheCLocale) {
  ASSERT_STREQ(std::setlocale(LC_ALL, nullptr), "C");
  const std::vector<std::string> expected = {
      "\xD1\x83\xD0\xB8\xD0\xB8\xD0\xBE\xD0\xBE\xD1\x82\xD0\xB8\xD0\xB2\xD0\xBB.txt",  // Cyrillic
      "\xF0\x9D\x90\x80\xF0\x9D\x90\x81\xF0\x9D\x90\x81\xF0\x9D\x90\x82.txt",          // U+1D400...
  };
  // unicode.rar stores the names as UTF-8 without the Unicode flag (made on Unix); unicode2.rar
  // stores them as UTF-16 (made elsewhere), the second one as surrogate pairs.
  for (const char* file : {"unicode.rar", "unicode2.rar"}) {
    SCOPED_TRACE(file);
    HostContainer container(testDataFile(file).string());
    ASSERT_TRUE(container);
    auto record = makeRecordEx();
    std::vector<std::string> names;
    for (int32_t result = api().getFirst(container.handle(), &record->info); result == 0;
         result = api().getNext(container.handle(), &record->info)) {
      names.push_back(record->longName);
      EXPECT_STREQ(record->longName, record->info.itemName);
    }
    std::sort(names.begin(), names.end());
    std::vector<std::string> sorted = expected;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(names, sorted);
  }
}

TEST(WalkThreadsTest, EightThreadsWalkingAtOnceGetEveryDateRight) {
  TempDir dir;
  constexpr int kArchives = 4, kFiles = 30, kThreads = 8, kRounds = 30;
  std::vector<std::string> archives;
  std::vector<std::vector<Utc>> dates(kArchives);
  for (int a = 0; a < kArchives; ++a) {
    const fs::path work = dir / ("in" + std::to_string(a));
    RarOptions options;
    for (int f = 0; f < kFiles; ++f) {
      // Summer and winter dates, every hour and minute different.
      const Utc t{2000 + a * 5 + f % 5, 1 + (f * 5) % 12, 1 + f % 28, f % 24, (f * 7 + a) % 60, (f * 2) % 60};
      dates[a].push_back(t);
      const std::string name = std::string("f").append(std::to_string(f)).append(".txt");
      writeFile(work, name, name, unixTimeOf(t));
      options.members.push_back(name);
    }
    archives.push_back(makeRar(work, dir / ("t" + std::to_string(a) + ".rar"), options).string());
  }
  descriptor();  // load the module before the threads start

  std::atomic<int> wrongDates{0}, failedWalks{0}, datesSeen{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      auto record = makeRecordEx();
      for (int round = 0; round < kRounds; ++round) {
        const int a = (t + round) % kArchives;
        HostContainer container(archives[a]);
        if (!container) {
          ++failedWalks;
          continue;
        }
        int f = 0;
        for (int32_t result = api().getFirst(container.handle(), &record->info); result == 0;
             result = api().getNext(container.handle(), &record->info), ++f) {
          const Utc& want = dates[a][record->info.index64];
          const RecordDate& got = record->info.date1;
          ++datesSeen;
          if (got.year != want.year || got.month != want.month || got.day != want.day ||
              got.hour != want.hour || got.minute != want.minute || got.second != want.second) {
            ++wrongDates;
          }
        }
        if (f != kFiles) ++failedWalks;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failedWalks.load(), 0);
  EXPECT_EQ(datesSeen.load(), kThreads * kRounds * kFiles);
  EXPECT_EQ(wrongDates.load(), 0);
}

}  // namespace
