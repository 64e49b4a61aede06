// The pieces of the archive file list that a host cannot reach on its own: the date form, and how a
// row picks its path from records of every shape.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "container/rar_container.h"
#include "tests/support/archive_maker.h"

// The page's pieces, which only the container itself calls.
struct RarContainerTestAccess {
  // This one needs no container. The two below act on the container passed in, which gathers rows
  // from one call to the next.
  static void formatItemDate(const RecordDate& date, DString& out) {
    RarContainer::formatItemDate(date, out);
  }
  static void writeListRow(RarContainer& container, ItemInfo* record) { container.writeListRow(record); }
  static int32_t writeListToFile(RarContainer& container, const char* path) {
    return container.writeListToFile(path);
  }
};

namespace {

using testsupport::TempDir;

// The leading "[" is part of each expected text, so a formatter that overwrote out instead of
// appending would fail every case.
std::string dateText(const RecordDate& date) {
  DString out;
  out.append("[");
  RarContainerTestAccess::formatItemDate(date, out);
  return out.str();
}

TEST(FormatItemDateTest, FieldsArePaddedWithZerosAndCutToTheirWidth) {
  struct Case {
    RecordDate date;
    const char* text;
  };
  // The last case pins down that values are cut, not checked: year 65535 keeps four digits and
  // gives 6553, month 255 gives 25, day 199 gives 19 and hour 100 gives 10, while minute 61 fits
  // its two digits and stays.
  const Case cases[] = {
      {{2024, 5, 30, 17, 27, 20, 0}, "[2024-05-30 17:27:20Z"},       // appended to what is there
      {{0, 0, 0, 0, 0, 0, 0}, "[0000-00-00 00:00:00Z"},              // no date
      {{1601, 1, 1, 0, 0, 0, 0}, "[1601-01-01 00:00:00Z"},           // the earliest file time
      {{987, 1, 2, 3, 4, 5, 9}, "[0987-01-02 03:04:05Z"},            // padding byte not shown
      {{65535, 255, 199, 100, 61, 99, 0}, "[6553-25-19 10:61:99Z"},  // wider numbers keep leading digits
  };
  for (const Case& c : cases) EXPECT_EQ(dateText(c.date), c.text);
}

// A container that is never opened: its page is only the rows written here.
class ListRowTest : public ::testing::Test {
 protected:
  TempDir dir;
  // The container gets a pointer to this descriptor. Members are destroyed in reverse order, so
  // declaring input before container keeps it alive for the container's whole life.
  InputDescriptor input{};
  std::unique_ptr<RarContainer> container;
  std::unique_ptr<ItemInfoEx> record = std::make_unique<ItemInfoEx>();

  void SetUp() override {
    input.name = "never-opened.rar";
    input.structSize = sizeof input;
    container = std::make_unique<RarContainer>(&input);
    // Must come before the fields are set. It also leaves flags, extTag, ext, nameSet and longName
    // at zero, so each test starts with a record that has no extension.
    std::memset(record.get(), 0, sizeof *record);
    record->info.structSize = QVX_ITEMINFO_SIZE;
    record->info.size64 = 1234567;
    record->info.date1 = {2024, 5, 30, 17, 27, 20, 0};
    std::strcpy(record->info.itemName, "record-name");
  }

  // Makes the record its own extension: ext points back to the ItemInfoEx that holds info, so
  // longName and nameSet are read from the same object. Flag, tag and pointer are set together.
  void attachExtension() {
    record->info.flags |= QVX_ITEM_FLAG_HAS_EXT;
    record->info.extTag = QVX_ITEMINFO_EXT_TAG;
    record->info.ext = record.get();
  }

  // The rows written so far, through the page file.
  std::string page() {
    // Writing the page does not need a finished list: the file holds exactly the rows so far, with
    // nothing before or after them, which lets the tests compare it whole.
    const std::string path = (dir / "page.html").string();
    EXPECT_EQ(RarContainerTestAccess::writeListToFile(*container, path.c_str()), 0);
    return testsupport::readFile(path);
  }
};

// Size and date are the ones SetUp puts in the record: 1234567 is shown as 1,234,567. The path
// must be given already escaped, and a row without a mark has a single space in its last cell.
std::string row(const std::string& path, const std::string& mark = " ") {
  return "\r\n<tr><td>" + path + "</td><td align=\"right\">1,234,567</td><td align=\"right\">" +
         "2024-05-30 17:27:20Z</td><td>" + mark + "</td></tr>\r\n";
}

TEST_F(ListRowTest, ThePathComesFromTheLongNameOnlyWhenTheModuleSetIt) {
  struct Case {
    const char* what;
    bool extension;
    uint32_t tag;
    uint8_t nameSet;
    const char* longName;
    const char* shown;
  };
  // The order matters: the cases share one record and attachExtension is never undone, so the case
  // without an extension has to come first.
  const Case cases[] = {
      {"no extension: the record's itemName", false, 0, 0, "", "record-name"},
      {"extension with a long name set", true, QVX_ITEMINFO_EXT_TAG, 1, "long/name.txt", "long/name.txt"},
      {"long name not marked as set", true, QVX_ITEMINFO_EXT_TAG, 0, "long/name.txt", "record-name"},
      {"long name blank", true, QVX_ITEMINFO_EXT_TAG, 1, " \t", "record-name"},
      {"wrong tag: no extension", true, 0x12345678, 1, "long/name.txt", "record-name"},
  };
  std::string expected;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.extension) attachExtension();
    // Set after attachExtension, which writes the right tag itself and would otherwise hide the
    // wrong-tag case.
    record->info.extTag = c.tag;
    record->nameSet = c.nameSet;
    std::strcpy(record->longName, c.longName);
    RarContainerTestAccess::writeListRow(*container, &record->info);
    expected += row(c.shown);
  }
  // All rows went into one container, so the page is compared once, in case order.
  EXPECT_EQ(page(), expected);
}

// The other record has nameSet 0, so its long name is passed over; its own itemName is then shown
// in place of "record-name" from the record that was passed in.
TEST_F(ListRowTest, TheExtensionsOwnItemNameIsUsedWhenItPointsElsewhere) {
  auto other = std::make_unique<ItemInfoEx>();
  std::memset(other.get(), 0, sizeof *other);
  std::strcpy(other->info.itemName, "extension-name");
  record->info.flags = QVX_ITEM_FLAG_HAS_EXT;
  record->info.extTag = QVX_ITEMINFO_EXT_TAG;
  record->info.ext = other.get();
  RarContainerTestAccess::writeListRow(*container, &record->info);
  EXPECT_EQ(page(), row("extension-name"));
}

TEST_F(ListRowTest, EncryptedRecordsAreMarkedAndTextIsEscaped) {
  std::strcpy(record->info.itemName, "a&b <c>");
  // Bit 0x100 stays set in both rows, so the mark can change only with the encrypted flag.
  record->info.flags = QVX_ITEM_FLAG_ENCRYPTED | 0x100;
  RarContainerTestAccess::writeListRow(*container, &record->info);
  record->info.flags = 0x100;
  RarContainerTestAccess::writeListRow(*container, &record->info);
  EXPECT_EQ(page(), row("a&amp;b &lt;c&gt;", "encrypted") + row("a&amp;b &lt;c&gt;"));
}

// Neither failed write, with a null path or into a folder that does not exist, may lose the row:
// the last check still finds it on the page.
TEST_F(ListRowTest, ThePageFileNeedsAPathItCanCreate) {
  RarContainerTestAccess::writeListRow(*container, &record->info);
  EXPECT_EQ(RarContainerTestAccess::writeListToFile(*container, nullptr), -1);
  EXPECT_EQ(
      RarContainerTestAccess::writeListToFile(*container, (dir / "missing" / "page.html").string().c_str()),
      -1);
  EXPECT_EQ(page(), row("record-name"));
}

}  // namespace
