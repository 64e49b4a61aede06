// The reader's item index: its own rules, and that answers from it equal answers from reading the
// archive (the same records for every index in any order, the same page) for every archive in the
// test data.
#include "container/item_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "container/rar_container.h"
#include "streams/stream.h"
#include "tests/support/archive_maker.h"
#include "tests/support/collecting_stream.h"
#include "tests/support/opened_container.h"

namespace {

namespace fs = std::filesystem;

// Fills several fields with values that differ from each other, so a mixed-up field shows. The
// packed size is half the unpacked one: 20 gives 10. Type 5 is one that refersToContent() accepts
// and isSymbolicLink() does not.
ItemFacts factsOfSize(uint64_t size) {
  ItemFacts facts;
  facts.unpackedSize = size;
  facts.packedSize = size / 2;
  facts.modified = 1234567;
  facts.headerFlags = ItemFacts::kEncrypted;
  facts.redirType = 5;
  return facts;
}

TEST(ItemIndex, KeepsFactsPathsAndTargetsInOrder) {
  ItemIndex index;
  ASSERT_TRUE(index.append(factsOfSize(10), "dir/a.txt", ""));
  ASSERT_TRUE(index.append(factsOfSize(20), "dir\\b.txt", "dir/a.txt"));
  ASSERT_EQ(index.size(), 2);
  // The path comes back with its backslash as it was given; only lookups treat the two separators
  // alike.
  EXPECT_EQ(index.path(1), "dir\\b.txt");
  // Reads one character past the view on purpose: the terminator is not part of size(), yet code
  // that takes a C string relies on it.
  EXPECT_EQ(index.path(1).data()[index.path(1).size()], '\0') << "paths are NUL-terminated";
  EXPECT_EQ(index.target(0), "");
  EXPECT_EQ(index.target(1), "dir/a.txt");
  const ItemFacts facts = index.facts(1);
  EXPECT_EQ(facts.unpackedSize, 20u);
  EXPECT_EQ(facts.packedSize, 10u);
  EXPECT_EQ(facts.modified, 1234567u);
  EXPECT_TRUE(facts.encrypted());
  EXPECT_TRUE(facts.refersToContent());
  EXPECT_FALSE(facts.isSymbolicLink());
}

// The second argument is an exclusive upper bound. "a/x" is stored as items 0, 2 and 4, item 2
// with a backslash: bound 5 finds 4, bound 4 finds 2, and bound 2 finds 0.
TEST(ItemIndex, FindsTheLastEarlierItemOfAPathWithEitherSeparator) {
  ItemIndex index;
  for (const char* path : {"a/x", "b", "a\\x", "c", "a/x"}) ASSERT_TRUE(index.append(ItemFacts{}, path, ""));
  EXPECT_EQ(index.findEarlier("a/x", 5), 4);
  EXPECT_EQ(index.findEarlier("a/x", 4), 2) << "only items before the one asking";
  EXPECT_EQ(index.findEarlier("a\\x", 2), 0);
  EXPECT_EQ(index.findEarlier("a/x", 0), -1);
  EXPECT_EQ(index.findEarlier("missing", 5), -1);
  // The lookups above have already run, so whatever they prepared must also take in an item
  // appended later.
  ASSERT_TRUE(index.append(ItemFacts{}, "late", ""));
  EXPECT_EQ(index.findEarlier("late", 6), 5) << "items added after a lookup are found too";
}

TEST(ItemIndex, StopsGrowingAtItsLimitAndSaysSo) {
  ItemIndex index(16384);
  int added = 0;
  while (index.append(ItemFacts{}, "some/path/of/an/item.txt", "")) ++added;
  EXPECT_TRUE(index.full());
  EXPECT_GT(added, 10);
  EXPECT_LE(index.bytesUsed(), 16384u);
  // This path is shorter than the one that was refused, but it is refused too. Otherwise a later
  // item would take the number of the skipped one, and entries would no longer match item numbers.
  EXPECT_FALSE(index.append(ItemFacts{}, "x", "")) << "full stays full";
  EXPECT_EQ(index.size(), added);
  index.clear();
  EXPECT_FALSE(index.full());
  EXPECT_EQ(index.size(), 0);
}

TEST(ItemIndex, KeepsEachHeadersPlaceAndATargetBehindItsPath) {
  ItemIndex index;
  ItemFacts facts = factsOfSize(1);
  // The first value needs more than 32 bits, so a place cut to 32 bits on the way in or out would
  // fail the comparison below.
  facts.place = {0x123456789, 7};
  ASSERT_TRUE(index.append(facts, "a", "target/of/a"));
  ASSERT_TRUE(index.append(ItemFacts{}, "b", ""));
  EXPECT_EQ(index.facts(0).place, (HeaderPlace{0x123456789, 7}));
  // Facts that never had a place set must report it as unknown, not as a valid place at zero.
  EXPECT_FALSE(index.facts(1).place.known());
  EXPECT_EQ(index.target(0), "target/of/a");
  EXPECT_EQ(index.target(0).data()[index.target(0).size()], '\0') << "targets are NUL-terminated";
  EXPECT_EQ(index.path(0), "a");
  EXPECT_EQ(index.target(1), "");

  // A path converted into the pool's free end keeps its place when its target fits behind it, and
  // moves with it into a new chunk when not.
  for (size_t targetLength : {size_t{10}, size_t{70000}}) {
    SCOPED_TRACE(targetLength);
    // Reserving only hands out room at the end of the pool; the item exists once append() is given
    // a view of that same room.
    char* room = index.reserveText(8);
    ASSERT_NE(room, nullptr);
    std::memcpy(room, "dir/path", 8);
    const std::string target(targetLength, 't');
    ASSERT_TRUE(index.append(ItemFacts{}, {room, 8}, target));
    const int32_t last = index.size() - 1;
    EXPECT_EQ(index.path(last), "dir/path");
    // Compares addresses, not text: with a target of 10 characters the path stays where it was
    // written, with 70000 it has moved. Views taken from reserved room therefore can't be assumed
    // to hold after append().
    EXPECT_EQ(index.path(last).data() == room, targetLength == 10);
    EXPECT_EQ(index.target(last), target);
  }
}

// Past a full index, the sparse places: every item is reached from a known place at most a stride
// before it, the stride doubles rather than passing the byte limit, and the entries keep theirs.
TEST(ItemIndex, PastItsEntriesKeepsEveryStridethPlaceWithinTheLimit) {
  struct Case {
    size_t limit;
    int32_t itemsBeyond;
    // Whether this many items beyond the entries must push the stride above its initial value to
    // stay within the limit.
    bool strideGrows;
  };
  for (const Case& c : {Case{16384, 1000, false}, Case{16384, 5000, true}, Case{4096, 200000, true},
                        Case{1 << 20, 60000, false}}) {
    SCOPED_TRACE(c.limit);
    SCOPED_TRACE(c.itemsBeyond);
    ItemIndex index(c.limit);
    // Gives each item a place of its own, so any returned place can be checked by recomputing it
    // from the returned index. Item 1001 gets {41040, 2}.
    auto placeOf = [](int32_t item) {
      return HeaderPlace{1000 + 40 * static_cast<uint64_t>(item), uint32_t(item / 500)};
    };
    int32_t item = 0;
    // The comma sets the place before each append, and the loop stops at the first refusal. item
    // is then the number of the first item without an entry.
    for (ItemFacts facts; facts.place = placeOf(item), index.append(facts, "some/path/of/an/item.txt", "");
         ++item) {
    }
    ASSERT_TRUE(index.full());
    const int32_t entries = index.size();
    // Offers each further item in order, starting right behind the last entry; the index itself
    // picks which places to keep at its current stride.
    for (int32_t i = entries; i < entries + c.itemsBeyond; ++i) index.notePlaceBeyond(i, placeOf(i));
    EXPECT_LE(index.bytesUsed(), c.limit);
    EXPECT_EQ(index.sparseStride() > ItemIndex::kInitialSparseStride, c.strideGrows);

    // An item with an entry is answered by its own place. With no entries the values are 0, 0 and
    // -1: item 0 then comes from the sparse places, and -1 ends the loop.
    for (int32_t i : {0, entries / 2, entries - 1}) {
      if (i < 0) break;  // a limit below one chunk of the pool holds no entry
      const ItemIndex::KnownPlace known = index.placeAtOrBefore(i);
      EXPECT_EQ(known.index, i);
      EXPECT_EQ(known.place, placeOf(i));
    }
    // Runs up to 10 items past the last one noted. Those must still get a true place at or before
    // them, but the distance is checked only for noted items, as nothing nearer was offered for
    // the rest.
    for (int32_t i = entries; i < entries + c.itemsBeyond + 10; i += 7) {
      const ItemIndex::KnownPlace known = index.placeAtOrBefore(i);
      ASSERT_LE(known.index, i);
      ASSERT_GE(known.index, entries - 1);
      ASSERT_EQ(known.place, placeOf(known.index));
      if (i < entries + c.itemsBeyond) {
        ASSERT_LT(i - known.index, index.sparseStride()) << "item " << i;
      }
    }
  }
}

TEST(ItemIndex, SparsePlacesComeOnlyInOrderAndGoWithClear) {
  ItemIndex index(16384);
  // Gives all entries the same place, so an answer of {500, 0} can only have come from an entry.
  while (index.append(ItemFacts{.place = {500, 0}}, "some/path/of/an/item.txt", "")) {
  }
  const int32_t entries = index.size();
  const int32_t stride = index.sparseStride();
  index.notePlaceBeyond(entries + stride, {900, 1});  // the one before it is not known yet
  index.notePlaceBeyond(entries + 1, {800, 0});       // not on the stride
  index.notePlaceBeyond(entries - 1, {700, 0});       // has an entry
  // All three notes above were refused, so the last entry is still the nearest known place.
  EXPECT_EQ(index.placeAtOrBefore(entries + stride).index, entries - 1);
  EXPECT_EQ(index.placeAtOrBefore(entries + stride).place, (HeaderPlace{500, 0}));
  // Once the first place on the stride is in, the one that was refused before is accepted.
  index.notePlaceBeyond(entries, {600, 0});
  index.notePlaceBeyond(entries + stride, {900, 1});
  // Three past a kept place rounds down to it: entries + stride + 3 gives entries + stride, while
  // entries + 3 gives entries.
  EXPECT_EQ(index.placeAtOrBefore(entries + stride + 3).index, entries + stride);
  EXPECT_EQ(index.placeAtOrBefore(entries + stride + 3).place, (HeaderPlace{900, 1}));
  EXPECT_EQ(index.placeAtOrBefore(entries + 3).place, (HeaderPlace{600, 0}));

  index.clear();
  EXPECT_EQ(index.placeAtOrBefore(5).index, -1) << "nothing known after clear";
  ASSERT_TRUE(index.append(ItemFacts{}, "x", ""));
  EXPECT_EQ(index.placeAtOrBefore(0).index, -1) << "an entry without a place";
}

// ---- Index against reading ------------------------------------------------------------------------

using testsupport::freshRecord;

// One container on the archive, offering the list page; `indexLimit` 0 makes it read every answer
// from the archive.
struct Opened : testsupport::OpenedContainer {
  Opened(const fs::path& archive, size_t indexLimit)
      : OpenedContainer(archive, indexLimit, QVX_WANT_FILE_LIST) {}
};

// What getInfoByIndex leaves in a record (all of it, the extension included), or "" when it fails.
std::string recordBytes(RarContainer& container, int32_t index, bool withExtension) {
  // The whole record is compared as bytes, including what getInfoByIndex leaves untouched, so both
  // sides have to start from the same fresh contents.
  auto record = freshRecord(withExtension);
  if (container.getInfoByIndex(index, &record->info) != 0) return "";
  record->info.ext = nullptr;  // its own address differs between records
  return std::string(reinterpret_cast<const char*>(record.get()), sizeof *record);
}

// The count of entries is also the index of the list item behind them. The two failure texts
// differ, so a missing page and a failed extraction don't compare equal.
std::string pageOf(RarContainer& container, int32_t count) {
  auto record = freshRecord(true);
  if (container.getInfoByIndex(count, &record->info) != 0) return "<no page>";
  testsupport::CollectingStream page;
  if (container.extractToStream(&record->info, &page, 0, 0) != 0) return "<page failed>";
  return page.data;
}

// The entries before the list item.
int32_t entryCount(RarContainer& container) {
  // Has no upper bound of its own: it ends at the list item or at the first index that fails,
  // which also covers a container without a list item.
  for (int32_t n = 0;; ++n) {
    auto record = freshRecord(true);
    if (container.getInfoByIndex(n, &record->info) != 0) return n;
    if (std::strcmp(record->info.itemName, RarContainer::kListItemName) == 0) return n;
  }
}

std::vector<fs::path> testArchives() {
  std::vector<fs::path> archives;
  for (const auto& entry : fs::recursive_directory_iterator(testsupport::testDataFile(""))) {
    if (entry.is_regular_file() && entry.path().extension() == ".rar") archives.push_back(entry.path());
  }
  // Directory order is unspecified, and one random generator serves all archives in turn; sorting
  // keeps each archive's shuffled order the same from run to run.
  std::sort(archives.begin(), archives.end());
  return archives;
}

TEST(ItemIndexAgainstReading, EveryArchiveGivesTheSameRecordsInAnyOrderAndTheSamePage) {
  const std::vector<fs::path> archives = testArchives();
  // Keeps the test from passing after comparing next to nothing when test data is not found.
  ASSERT_GT(archives.size(), 30u);
  std::mt19937 shuffle(7);
  for (const fs::path& archive : archives) {
    SCOPED_TRACE(archive.string());
    Opened indexed(archive, ItemIndex::kDefaultByteLimit);
    Opened reading(archive, 0);
    // An archive that can't be opened must be turned down with and without the index; there is
    // nothing more to compare then.
    ASSERT_EQ(indexed.valid, reading.valid);
    if (!indexed.valid) continue;
    const int32_t count = entryCount(*reading.container);
    std::vector<int32_t> order;
    for (int32_t i = 0; i <= count + 1; ++i) order.push_back(i);  // the list item and one beyond too
    std::vector<int32_t> reverse(order.rbegin(), order.rend());
    std::vector<int32_t> shuffled = order;
    std::shuffle(shuffled.begin(), shuffled.end(), shuffle);
    // The same two containers serve all three orders, so later requests also meet the state that
    // earlier ones left, such as an index already filled.
    for (const std::vector<int32_t>* sequence : {&order, &reverse, &shuffled}) {
      for (int32_t i : *sequence) {
        for (bool extension : {true, false}) {
          // Comparing inside EXPECT_TRUE keeps raw record bytes out of the failure message. An
          // index that fails gives "" on both sides, so failures have to agree too.
          EXPECT_TRUE(recordBytes(*indexed.container, i, extension) ==
                      recordBytes(*reading.container, i, extension))
              << "item " << i << (extension ? " with" : " without") << " the extension";
        }
      }
    }
    EXPECT_TRUE(pageOf(*indexed.container, count) == pageOf(*reading.container, count));
  }
}

TEST(ItemIndexAgainstReading, ATinyIndexStillServesEverything) {
  testsupport::TempDir dir;
  std::vector<std::string> members;
  for (int i = 0; i < 40; ++i) {
    const std::string name = "file" + std::to_string(100 + i) + ".txt";
    // Length and letter both depend on the number, so a mixed-up item shows: number 27 is 28 times
    // 'b'.
    testsupport::writeFile(dir.path(), name,
                           std::string(static_cast<size_t>(i + 1), static_cast<char>('a' + i % 26)));
    members.push_back(name);
  }
  for (bool solid : {false, true}) {
    SCOPED_TRACE(solid ? "solid" : "not solid");
    testsupport::RarOptions options{.members = members};
    if (solid) options.extraSwitches = {"-s"};
    const fs::path archive = testsupport::makeRar(dir.path(), solid ? "s.rar" : "n.rar", options);
    Opened small(archive, 2048);  // a few entries, then reading
    ASSERT_TRUE(small.valid);
    // Backwards, so that each item is reached after the ones behind it.
    for (int32_t i = 39; i >= 0; --i) {
      auto record = freshRecord(true);
      ASSERT_EQ(small.container->getInfoByIndex(i, &record->info), 0) << i;
      EXPECT_EQ(std::string(record->longName), members[static_cast<size_t>(i)]);
      testsupport::CollectingStream data;
      ASSERT_EQ(small.container->extractToStream(&record->info, &data, 0, 0), 0) << i;
      EXPECT_EQ(data.data, std::string(static_cast<size_t>(i + 1), static_cast<char>('a' + i % 26)));
    }
    // Index 40 is the page behind the 40 members. file139.txt is the last of them, far past the
    // few entries that fit, so the page must also list items the index doesn't hold.
    const std::string page = pageOf(*small.container, 40);
    EXPECT_NE(page.find("file139.txt"), std::string::npos);
  }
}

TEST(ItemIndexAgainstReading, ASolidItemExtractsRightAfterAWalkThatDecodedNothing) {
  testsupport::TempDir dir;
  std::vector<std::string> members;
  for (int i = 0; i < 30; ++i) {
    const std::string name = "part" + std::to_string(10 + i) + ".txt";
    // The letters repeat after 26 items, so 3 and 29 both use 'd'; the number in front is what
    // tells their contents apart.
    testsupport::writeFile(
        dir.path(), name,
        "content " + std::to_string(i) + std::string(1000, static_cast<char>('a' + i % 26)));
    members.push_back(name);
  }
  const fs::path archive =
      testsupport::makeRar(dir.path(), "solid.rar", {.members = members, .extraSwitches = {"-s"}});
  Opened opened(archive, ItemIndex::kDefaultByteLimit);
  ASSERT_TRUE(opened.valid);
  auto record = freshRecord(true);
  int walked = 0;
  // Steps through the items without extracting any, up to the first nonzero result. This leaves
  // the container at the end of a solid archive with no item's data decoded.
  for (int32_t step = opened.container->getFirst(&record->info); step == 0;
       step = opened.container->getNext(&record->info)) {
    ++walked;
  }
  EXPECT_EQ(walked, 31) << "every item and the page";
  // Item 25 needs the solid data before it decoded first, although the walk has already passed
  // those items. Item 3 then forces a step back, and 29 goes forward again.
  for (int32_t k : {25, 3, 29}) {
    ASSERT_EQ(opened.container->getInfoByIndex(k, &record->info), 0);
    testsupport::CollectingStream data;
    ASSERT_EQ(opened.container->extractToStream(&record->info, &data, 0, 0), 0) << k;
    EXPECT_EQ(data.data, "content " + std::to_string(k) + std::string(1000, static_cast<char>('a' + k % 26)));
  }
}

}  // namespace
