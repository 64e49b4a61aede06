/*
 * Checks how recordIndex chooses between a record's two index fields, when recordExtension accepts
 * the block a record points to, and how copyText cuts a string to its destination. The first two
 * tests run tables whose what text labels a failing case. The third reuses one buffer, so most
 * copies have to replace what the copy before left there.
 */
#include "container/item_record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "tests/support/test_host.h"

namespace {

// The 64-bit field counts only when structSize covers it and its value is not 0; otherwise index32
// is widened. So 2176 with 5 and 2 gives 5, while 2175 with 9 and 4 gives 4.
TEST(RecordIndex, FollowsTheRecordSizeAndBothIndexFields) {
  struct Case {
    const char* what;
    uint32_t structSize;
    int64_t index64;
    int32_t index32;
    int64_t expected;
  };
  const Case cases[] = {
      {"current size, index64 set", 2176, 5, 2, 5},
      {"current size, index64 0 falls back", 2176, 0, 3, 3},
      {"2160: index64 bytes are not the record's", 2160, 9, 4, 4},
      {"2175: still too short for index64", 2175, 9, 4, 4},
      {"size 0 counts as an old record", 0, 9, 4, 4},
      {"larger than current", 4096, 7, 1, 7},
      {"index32 widened with sign", 2176, 0, -2, -2},
      {"large index64", 2176, int64_t{5000000000}, 0, int64_t{5000000000}},
      {"both zero names item 0", 2176, 0, 0, 0},
  };
  for (const Case& c : cases) {
    auto record = testhost::makeRecord(c.structSize);
    record->index64 = c.index64;
    record->index32 = c.index32;
    EXPECT_EQ(recordIndex(*record), c.expected) << c.what;
  }
}

TEST(RecordExtension, NeedsFlagTagAndPointerTogether) {
  auto block = std::make_unique<ItemInfoEx>();
  std::memset(block.get(), 0, sizeof(ItemInfoEx));
  struct Case {
    const char* what;
    uint32_t flags;
    uint32_t tag;
    bool pointer;
    bool carries;
  };
  const Case cases[] = {
      {"all three", QVX_ITEM_FLAG_HAS_EXT, QVX_ITEMINFO_EXT_TAG, true, true},
      {"all three plus the encrypted bit", QVX_ITEM_FLAG_HAS_EXT | 1, QVX_ITEMINFO_EXT_TAG, true, true},
      {"flag missing", 0, QVX_ITEMINFO_EXT_TAG, true, false},
      {"wrong tag", QVX_ITEM_FLAG_HAS_EXT, 0x27273748, true, false},
      {"null pointer", QVX_ITEM_FLAG_HAS_EXT, QVX_ITEMINFO_EXT_TAG, false, false},
  };
  for (const Case& c : cases) {
    ItemInfo& record = block->info;
    record.flags = c.flags;
    record.extTag = c.tag;
    record.ext = c.pointer ? block.get() : nullptr;
    EXPECT_EQ(recordExtension(record), c.carries ? block.get() : nullptr) << c.what;
  }
}

TEST(CopyText, CutsToTheFieldAndAlwaysTerminates) {
  char field[512];
  const std::string longName(600, 'n');
  // Filling with x leaves no zero byte behind, so reading the field as a string relies on the
  // terminator copyText writes: 600 characters become 511 and the zero.
  std::memset(field, 'x', sizeof field);
  copyText(field, longName.c_str());
  EXPECT_EQ(std::string(field), std::string(511, 'n'));

  const std::string exact(511, 'e');
  copyText(field, exact.c_str());
  EXPECT_EQ(std::string(field), exact);

  copyText(field, "short");
  EXPECT_STREQ(field, "short");

  copyText(field, nullptr);
  EXPECT_STREQ(field, "");

  char one[1] = {'x'};
  copyText(one, sizeof one, "abc");
  EXPECT_EQ(one[0], '\0');

  // A capacity of 0 has no room even for the terminator, so the byte must keep its value.
  char untouched = 'u';
  copyText(&untouched, 0, "abc");
  EXPECT_EQ(untouched, 'u');
}

}  // namespace
