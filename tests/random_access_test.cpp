// Single items out of order: whatever the order of the requests (shuffled, reverse, each twice, on a
// fresh container or after a walk), every item gives what one clean extraction in order gives, for
// archives that are not solid, solid with several groups, volume sets, copies whose content lies in
// an earlier item, and past a tiny index; an archive replaced after the walk delivers nothing that
// is not the listed item.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "container/item_index.h"
#include "container/rar_container.h"
#include "tests/support/archive_maker.h"
#include "tests/support/collecting_stream.h"
#include "tests/support/opened_container.h"

namespace {

namespace fs = std::filesystem;
using testsupport::RarOptions;

using Opened = testsupport::OpenedContainer;
using testsupport::freshRecord;

struct Delivery {
  std::string path;
  int32_t result = -2;
  std::string data;

  bool operator==(const Delivery&) const = default;
};

Delivery deliveryOf(RarContainer& container, int32_t index) {
  Delivery delivery;
  auto record = freshRecord();
  if (container.getInfoByIndex(index, &record->info) != 0) return delivery;
  delivery.path = record->longName;
  testsupport::CollectingStream stream;
  delivery.result = container.extractToStream(&record->info, &stream, 0, 0);
  delivery.data = stream.data;
  return delivery;
}

void walkAll(RarContainer& container) {
  auto record = freshRecord();
  for (int32_t step = container.getFirst(&record->info); step == 0; step = container.getNext(&record->info)) {
  }
}

// Every item in order on a fresh container: what the archive holds.
std::vector<Delivery> cleanExtraction(const fs::path& archive) {
  Opened opened(archive, ItemIndex::kDefaultByteLimit);
  EXPECT_TRUE(opened.valid);
  std::vector<Delivery> items;
  for (int32_t i = 0;; ++i) {
    Delivery d = deliveryOf(*opened.container, i);
    if (d.result == -2) break;
    items.push_back(std::move(d));
  }
  return items;
}

std::vector<std::vector<int32_t>> ordersOf(size_t count) {
  std::vector<int32_t> inOrder(count);
  for (size_t i = 0; i < count; ++i) inOrder[i] = static_cast<int32_t>(i);
  std::vector<int32_t> shuffled = inOrder;
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(23));
  std::vector<int32_t> reversed(inOrder.rbegin(), inOrder.rend());
  std::vector<int32_t> twice;
  for (int32_t i : shuffled) twice.insert(twice.end(), {i, i});
  return {shuffled, reversed, twice};
}

// Each order on a fresh container and on one after a walk, every item against the clean extraction.
void expectEveryOrderGivesTheSame(const fs::path& archive, const std::vector<Delivery>& reference,
                                  size_t indexLimit = ItemIndex::kDefaultByteLimit) {
  for (bool walkedFirst : {false, true}) {
    for (const std::vector<int32_t>& order : ordersOf(reference.size())) {
      Opened opened(archive, indexLimit);
      ASSERT_TRUE(opened.valid);
      if (walkedFirst) walkAll(*opened.container);
      for (int32_t i : order) {
        ASSERT_TRUE(deliveryOf(*opened.container, i) == reference[static_cast<size_t>(i)])
            << "item " << i << " (" << reference[static_cast<size_t>(i)].path << ")"
            << (walkedFirst ? " after a walk" : " on a fresh container");
      }
    }
  }
}

// Files of mixed content: incompressible ones that fill volumes, text that compresses, an empty file,
// a folder, and two copies of earlier files.
void writeMembers(const fs::path& dir, int files) {
  for (int i = 0; i < files; ++i) {
    // Appended piece by piece: GCC 12 at -O3 warns of an overlap in the chained form.
    std::string name = "f";
    name += std::to_string(100 + i);
    name += i % 3 == 0 ? ".bin" : ".txt";
    testsupport::writeFile(dir, name,
                           i % 3 == 0 ? testsupport::randomBytes(6000 + 500 * i, i)
                                      : std::string(1500 + 97 * i, static_cast<char>('a' + i % 26)));
  }
  testsupport::writeFile(dir, "empty.txt", "");
  testsupport::writeFile(dir, "sub/inner.txt", "inner");
  testsupport::writeFile(dir, "zz-copy-of-f100.bin", testsupport::randomBytes(6000, 0));
  testsupport::writeFile(dir, "zz-copy-of-f101.txt", std::string(1597, 'b'));
}

struct AccessCase {
  const char* name;
  RarOptions options;
  bool expectsCopies;
};

class RandomAccess : public ::testing::TestWithParam<AccessCase> {};

TEST_P(RandomAccess, EveryOrderGivesWhatOneCleanExtractionGives) {
  const AccessCase& c = GetParam();
  testsupport::TempDir dir;
  writeMembers(dir / "in", 24);
  RarOptions options = c.options;
  options.members = {"*"};
  options.extraSwitches.push_back("-r");
  const fs::path archive = testsupport::makeRar(dir / "in", dir / "archive.rar", options);
  const std::vector<Delivery> reference = cleanExtraction(archive);
  ASSERT_GE(reference.size(), 28u);
  for (const Delivery& d : reference) ASSERT_EQ(d.result, 0) << d.path;
  if (c.expectsCopies) {
    // The copies' content is that of the item they name.
    const auto copy = std::find_if(reference.begin(), reference.end(), [](const Delivery& d) {
      return d.path.find("zz-copy-of-f100") != std::string::npos;
    });
    const auto source = std::find_if(reference.begin(), reference.end(),
                                     [](const Delivery& d) { return d.path == "f100.bin"; });
    ASSERT_NE(copy, reference.end());
    ASSERT_NE(source, reference.end());
    EXPECT_EQ(copy->data, source->data);
  }
  expectEveryOrderGivesTheSame(archive, reference);
}

INSTANTIATE_TEST_SUITE_P(
    Archives, RandomAccess,
    ::testing::Values(AccessCase{"NonSolid", {}, false},
                      AccessCase{"SolidGroupsOfFive", {.extraSwitches = {"-s5"}}, false},
                      AccessCase{"Solid", {.solid = true}, false},
                      AccessCase{"VolumeSet", {.volumeSize = "20k", .store = true}, false},
                      AccessCase{"SolidVolumeSet", {.volumeSize = "20k", .extraSwitches = {"-s5"}}, false},
                      // Identical files stored as copies of the first one.
                      AccessCase{"Copies", {.extraSwitches = {"-oi:1"}}, true},
                      AccessCase{
                          "CopiesInAVolumeSet", {.volumeSize = "20k", .extraSwitches = {"-oi:1"}}, true}),
    [](const ::testing::TestParamInfo<AccessCase>& info) { return std::string(info.param.name); });

// Past an index that holds a few entries: the items beyond are reached from the places kept every
// Nth header, in any order, not solid and solid.
TEST(RandomAccessPastTheIndex, EveryOrderGivesTheSame) {
  testsupport::TempDir dir;
  for (int i = 0; i < 300; ++i)
    testsupport::writeFile(dir / "in", "item" + std::to_string(1000 + i) + ".txt",
                           "content of " + std::to_string(i) + std::string(static_cast<size_t>(i % 50), 'x'));
  for (bool solid : {false, true}) {
    SCOPED_TRACE(solid ? "solid" : "not solid");
    const fs::path archive = testsupport::makeRar(dir / "in", dir / (solid ? "s.rar" : "n.rar"),
                                                  {.members = {"*"}, .solid = solid});
    const std::vector<Delivery> reference = cleanExtraction(archive);
    ASSERT_EQ(reference.size(), 300u);
    expectEveryOrderGivesTheSame(archive, reference, 12 * 1024);
  }
}

// The archive replaced by another after the walk: a seek to a listed header finds another item, or
// none, and the header check refuses it; nothing arrives that is not the listed item.
TEST(RandomAccessReplaced, AnArchiveReplacedAfterTheWalkDeliversNoOtherItem) {
  testsupport::TempDir dir;
  writeMembers(dir / "in", 24);
  const fs::path archive =
      testsupport::makeRar(dir / "in", dir / "archive.rar", {.members = {"*"}, .extraSwitches = {"-r"}});
  const std::vector<Delivery> reference = cleanExtraction(archive);
  for (int i = 0; i < 30; ++i)
    testsupport::writeFile(dir / "other", "other" + std::to_string(i) + ".txt",
                           testsupport::randomBytes(3000 + 211 * static_cast<size_t>(i), 1000 + i));
  const fs::path other = testsupport::makeRar(dir / "other", dir / "other.rar", {.members = {"*"}});

  Opened opened(archive, ItemIndex::kDefaultByteLimit);
  ASSERT_TRUE(opened.valid);
  walkAll(*opened.container);  // lists only: the data handle opens on the first extraction
  testsupport::writeFile(dir.path(), "archive.rar", testsupport::readFile(other));
  int refused = 0;
  for (const std::vector<int32_t>& order : ordersOf(reference.size())) {
    for (int32_t i : order) {
      const Delivery& listed = reference[static_cast<size_t>(i)];
      const Delivery got = deliveryOf(*opened.container, i);
      EXPECT_EQ(got.path, listed.path) << "the listing stays the walk's";
      if (got.result == 0) {
        EXPECT_TRUE(got.data == listed.data) << "item " << i << " delivered another item's bytes";
      } else {
        ++refused;
      }
    }
  }
  EXPECT_GT(refused, 0);
}

// A damaged item in a solid archive of several groups: it fails, and the items of the other groups
// still deliver in any order, also those after it, which reading from the first header cannot reach.
TEST(RandomAccessDamaged, ADamagedSolidItemLeavesTheOtherGroupsReadable) {
  testsupport::TempDir dir;
  std::vector<std::string> members;
  for (int i = 0; i < 20; ++i) {
    // Letters from random bytes: compressed, but to about half, so that the data is long.
    std::string text = testsupport::randomBytes(3000, 50 + i);
    for (char& c : text) c = static_cast<char>('a' + static_cast<unsigned char>(c) % 16);
    members.push_back("g" + std::to_string(100 + i) + ".txt");
    testsupport::writeFile(dir / "in", members.back(), text);
  }
  const fs::path sound =
      testsupport::makeRar(dir / "in", dir / "sound.rar", {.members = members, .extraSwitches = {"-s5"}});
  const std::vector<Delivery> reference = cleanExtraction(sound);
  ASSERT_EQ(reference.size(), 20u);
  // A byte inside item 7's data: just before the header of item 8, which its name follows.
  std::string bytes = testsupport::readFile(sound);
  const size_t nextName = bytes.find(members[8]);
  ASSERT_NE(nextName, std::string::npos);
  bytes[nextName - 200] = static_cast<char>(bytes[nextName - 200] ^ 0x5A);
  const fs::path damaged = testsupport::writeFile(dir.path(), "damaged.rar", bytes);

  for (const std::vector<int32_t>& order : ordersOf(reference.size())) {
    Opened opened(damaged, ItemIndex::kDefaultByteLimit);
    ASSERT_TRUE(opened.valid);
    for (int32_t i : order) {
      const Delivery got = deliveryOf(*opened.container, i);
      const Delivery& listed = reference[static_cast<size_t>(i)];
      ASSERT_EQ(got.path, listed.path);
      if (i == 7) {
        EXPECT_NE(got.result, 0) << "the damaged item";
      } else if (i / 5 != 1) {
        EXPECT_TRUE(got == listed) << "item " << i << " of another group";
      } else if (got.result == 0) {
        EXPECT_TRUE(got.data == listed.data) << "item " << i << " of the damaged group";
      }
    }
  }
}

#ifndef _WIN32
// An archive whose path is longer than the library's name field for it (1,024 units): its volume
// cannot be named for a seek, so its items are read forward, in any order all the same. (Windows
// paths of that length take the long path form, which the Windows tests do not make.)
TEST(RandomAccessLongPath, AnArchivePathLongerThanTheLibrarysFieldStillGivesEveryItem) {
  testsupport::TempDir dir;
  writeMembers(dir / "in", 6);
  fs::path deep = dir.path();
  for (int i = 0; i < 5; ++i) deep /= std::string(220, static_cast<char>('a' + i));
  fs::create_directories(deep);
  const fs::path archive =
      testsupport::makeRar(dir / "in", deep / "archive.rar", {.members = {"*"}, .extraSwitches = {"-r"}});
  ASSERT_GT(archive.native().size(), 1100u);
  const std::vector<Delivery> reference = cleanExtraction(archive);
  ASSERT_GE(reference.size(), 10u);
  expectEveryOrderGivesTheSame(archive, reference);
}
#endif

}  // namespace
