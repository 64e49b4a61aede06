// The packed size of an item split over volumes is its total over them, whichever way its record is
// filled: by the walk (right after its header, before its later parts were read), by index in any
// order, and with a volume missing (what the present volumes hold).
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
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

using PackedSizes = std::map<std::string, int64_t>;

PackedSizes walked(const fs::path& archive) {
  PackedSizes sizes;
  HostContainer container(archive.string());
  if (!container) return sizes;
  auto record = makeRecordEx();
  for (int32_t rc = api().getFirst(container.handle(), &record->info); rc == 0 && sizes.size() < 100;
       rc = api().getNext(container.handle(), &record->info)) {
    sizes[genericItemPath(pathOf(*record))] = record->info.packedSize;
  }
  return sizes;
}

// Item information by index from the last item back to the first, on a fresh container.
PackedSizes byIndexBackwards(const fs::path& archive, int32_t count) {
  PackedSizes sizes;
  HostContainer container(archive.string());
  if (!container) return sizes;
  for (int32_t i = count - 1; i >= 0; --i) {
    auto record = makeRecordEx();
    if (api().getInfoByIndex(container.handle(), i, &record->info) == 0)
      sizes[genericItemPath(pathOf(*record))] = record->info.packedSize;
  }
  return sizes;
}

TEST(SplitPackedSizeTest, ARecordCarriesTheTotalOverTheVolumes) {
  TempDir dir;
  writeFile(dir.path(), "before.txt", "an item in the first volume");
  writeFile(dir.path(), "split.bin", randomBytes(300 * 1024, 7));
  writeFile(dir.path(), "after.txt", "an item in the last volume");
  // Stored: each item's packed size over all its parts is its size.
  const fs::path first =
      makeRar(dir.path(), "set.rar",
              {.members = {"before.txt", "split.bin", "after.txt"}, .volumeSize = "100k", .store = true});
  ASSERT_GE(volumesOf(first).size(), 4u);
  const PackedSizes whole = {{"before.txt", 27}, {"split.bin", 300 * 1024}, {"after.txt", 26}};
  EXPECT_EQ(walked(first), whole);
  EXPECT_EQ(byIndexBackwards(first, 3), whole);

  // The RAR 4 set of the test data: 205,000 bytes stored over three volumes, 102,310 in the first.
  TempDir old;
  for (const char* name : {"rar3-old.rar", "rar3-old.r00", "rar3-old.r01"}) copyTestData(name, old.path());
  EXPECT_EQ(walked(old.path() / "rar3-old.rar"),
            (PackedSizes{{"vols/bigfile.txt", 205000}, {"vols/smallfile.txt", 2050}}));
}

TEST(SplitPackedSizeTest, AMissingLaterVolumeGivesWhatThePresentOnesHold) {
  TempDir dir;
  writeFile(dir.path(), "split.bin", randomBytes(300 * 1024, 9));
  const fs::path first =
      makeRar(dir.path(), "set.rar", {.members = {"split.bin"}, .volumeSize = "100k", .store = true});
  const std::vector<fs::path> volumes = volumesOf(first);
  ASSERT_GE(volumes.size(), 3u);
  const int64_t inFirst = walked(volumes[0]).at("split.bin");  // before any volume is removed
  ASSERT_EQ(inFirst, 300 * 1024);
  fs::remove(volumes[2]);
  const PackedSizes gap = walked(first);
  ASSERT_EQ(gap.count("split.bin"), 1u);
  EXPECT_GT(gap.at("split.bin"), int64_t{0});
  EXPECT_LT(gap.at("split.bin"), inFirst) << "the parts past the gap are not counted";
}

}  // namespace
