/*
 * Checks the fixed-size component list that is handed across the C boundary: its initial state,
 * its limit of 32 entries, the choice of parent index and the copying of text fields. Lists and
 * fields are mostly filled with junk bytes first, so a byte the code forgets to write is noticed.
 * Records are built with text and length set independently, since the two may disagree in a host's
 * record.
 */
#include "entry/component_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

namespace {

// A record with every text field holding `text` under the given length field (the bytes beyond
// the length stay in the field, as a host's record may have them).
ComponentInfo recordWithTexts(const std::string& text, int64_t length) {
  ComponentInfo record{};
  record.parentIndex = -1;
  for (FixedText64* field :
       {&record.name, &record.licenseName, &record.licenseUrl, &record.company, &record.companyUrl}) {
    // Copies up to the whole field, so a 64-character text leaves no terminator behind; the length
    // alone must then limit what is read.
    std::memcpy(field->text, text.data(), std::min(text.size(), sizeof field->text));
    // Stored as given, even when negative or far too large, which is what the text cases need.
    field->length = length;
  }
  return record;
}

std::unique_ptr<ComponentList> freshList() {
  auto list = std::make_unique<ComponentList>();
  // Must come before initComponentList, whose job is to replace every one of these bytes that
  // matters.
  std::memset(list.get(), 0xAB, sizeof(ComponentList));  // no field may keep these bytes
  initComponentList(*list);
  return list;
}

TEST(ComponentList, InitialisedEmptyWithEveryEntryCleared) {
  const auto list = freshList();
  EXPECT_EQ(list->magic, QVX_COMPONENT_LIST_MAGIC);
  EXPECT_EQ(list->count, 0u);
  for (const ComponentInfo& entry : list->entries) {
    EXPECT_EQ(entry.majorVersion, 0u);
    // No parent is written as -1, because 0 is a valid index.
    EXPECT_EQ(entry.parentIndex, -1);
    EXPECT_EQ(entry.name.length, 0);
    EXPECT_EQ(entry.name.text[0], '\0');
    EXPECT_EQ(entry.companyUrl.length, 0);
  }
}

TEST(ComponentList, AdditionsBeyondThirtyTwoAreIgnored) {
  auto list = freshList();
  // Makes 35 additions, three more than fit. Each record carries its own number in majorVersion
  // and build, so a misplaced or overwritten entry can be told apart.
  for (uint32_t i = 0; i < QVX_MAX_COMPONENTS + 3; ++i) {
    ComponentInfo record = recordWithTexts("component", 9);
    record.majorVersion = i;
    record.build = 1000 + i;
    addComponent(*list, record, -1);
  }
  // The count stops at the limit and does not go on counting refused records.
  EXPECT_EQ(list->count, static_cast<uint32_t>(QVX_MAX_COMPONENTS));
  // The first 32 are stored in order; nothing of the later ones overwrote an entry.
  for (uint32_t i = 0; i < QVX_MAX_COMPONENTS; ++i) {
    EXPECT_EQ(list->entries[i].majorVersion, i);
    EXPECT_EQ(list->entries[i].build, 1000 + i);
    EXPECT_STREQ(list->entries[i].name.text, "component");
  }
}

TEST(ComponentList, TheParentArgumentReplacesOnlyANegativeParentIndex) {
  const struct {
    int32_t recordParent;
    int32_t argument;
    int32_t stored;
  } cases[] = {
      {-1, -1, -1},              // neither names a parent
      {-1, 0, 0},                // the argument fills a missing parent
      {-1, 5, 5},   {-7, 2, 2},  // any negative value counts as missing
      {-7, -2, -7},              // a negative argument changes nothing
      {3, -1, 3},   {3, 0, 3},   // the record's own parent wins
      {0, 4, 0},                 // 0 is a parent, not a missing one
  };
  for (const auto& c : cases) {
    // A new list for each case, so the record under test is at entry 0.
    auto list = freshList();
    ComponentInfo record = recordWithTexts("x", 1);
    record.parentIndex = c.recordParent;
    addComponent(*list, record, c.argument);
    EXPECT_EQ(list->entries[0].parentIndex, c.stored) << c.recordParent << " with " << c.argument;
  }
}

TEST(ComponentList, TextsAreCopiedByTheirLengthFieldAndTooLongOnesStoredEmpty) {
  // 64 characters is one too many: the longest text kept is 63, which leaves a byte for the
  // terminator.
  const std::string long64(64, 'L');
  const struct {
    const char* what;
    std::string text;
    int64_t length;
    std::string stored;
  } cases[] = {
      {"the length, not the terminator, decides", "abcdef", 3, "abc"},
      {"length 0", "abcdef", 0, ""},
      {"63 bytes without a terminator fit", long64, 63, std::string(63, 'L')},
      {"64 bytes do not", long64, 64, ""},
      {"a huge length", "abc", int64_t{1} << 40, ""},
      {"a negative length", "abc", -1, ""},
  };
  // Traced for "abcdef" with length 3: the stored field reads "abc" with length 3, so a terminator
  // was added after the third byte. A length of 64, 2^40 or -1 is rejected whole, not cut down to
  // fit.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto list = freshList();
    addComponent(*list, recordWithTexts(c.text, c.length), -1);
    const ComponentInfo& entry = list->entries[0];
    // All five fields go through the same rule, so each is checked.
    for (const FixedText64* field :
         {&entry.name, &entry.licenseName, &entry.licenseUrl, &entry.company, &entry.companyUrl}) {
      // A rejected text also has its length reset to 0, keeping length and text in agreement.
      EXPECT_EQ(field->length, static_cast<int64_t>(c.stored.size()));
      EXPECT_EQ(std::string(field->text), c.stored);
    }
  }
}

TEST(ComponentList, SetFixedTextStoresAtMostSixtyThreeBytes) {
  const struct {
    const char* text;
    int64_t length;
  } cases[] = {{"UnRAR", 5}, {"", 0}, {nullptr, 0}};
  // A null text is accepted and stored like an empty one.
  for (const auto& c : cases) {
    FixedText64 field;
    std::memset(&field, 0xAB, sizeof field);
    setFixedText(field, c.text);
    EXPECT_EQ(field.length, c.length);
    EXPECT_EQ(std::string(field.text), c.text == nullptr ? "" : c.text);
  }
  const std::string fits(63, 'a');
  const std::string tooLong(64, 'a');
  FixedText64 field{};
  setFixedText(field, fits.c_str());
  EXPECT_EQ(std::string(field.text), fits);
  EXPECT_EQ(field.length, 63);
  // Reuses the field that still holds 63 characters, so the refusal must clear the old text and
  // not just leave it.
  setFixedText(field, tooLong.c_str());
  EXPECT_EQ(std::string(field.text), "");
  EXPECT_EQ(field.length, 0);
}

}  // namespace
