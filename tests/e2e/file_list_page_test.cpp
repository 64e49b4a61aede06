// The archive file list "ArchiveFileList.html" as the host receives it: the page's bytes, the list
// item's record, and how the page reaches a host stream and a file.
//
// Time zone: the module turns the library's local DOS times into UTC with the C library's zone
// rules, read when the process first converts a time; TZ is set by a static initializer before the
// module is loaded. A rule string, so that no zone database is needed. LC_ALL=C.UTF-8 is only for
// the rar tool run as a child, so that it stores non-ASCII names as they are.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "qvx_parser.h"
#include "tests/support/archive_maker.h"
#include "tests/support/item_paths.h"
#include "tests/support/process_environment.h"
#include "tests/support/test_host.h"

namespace {

using namespace testhost;
using namespace testsupport;

[[maybe_unused]] const bool kProcessEnvironment = useZoneAndUtf8Children("CET-1CEST,M3.5.0,M10.5.0/3");

constexpr char kListName[] = QVX_LIST_ITEM_NAME;

const std::string kHead =
    "<HTML><HEAD><META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=utf-8\">\n"
    "\r\n<TITLE> </TITLE></HEAD><BODY>\r\n"
    "<table border=\"0\">";

std::string row(const std::string& path, const std::string& size, const std::string& date,
                const std::string& mark = " ") {
  return "\r\n<tr><td>" + path + "</td><td align=\"right\">" + size + "</td><td align=\"right\">" + date +
         "</td><td>" + mark + "</td></tr>\r\n";
}

const ViewerInfo& api() { return descriptor(); }

// Walks with one record to the list item (getNext only, which also works for an empty archive);
// the record then holds the list item. False when the walk ends without it.
bool walkToListItem(void* handle, ItemInfoEx& record) {
  for (int steps = 0; steps < 100000; ++steps) {
    if (api().getNext(handle, &record.info) != 0) return false;
    if (std::string(record.info.itemName) == kListName) return true;
  }
  return false;
}

// The page through a host stream (its write sizes in `writes` when given).
std::string pageOf(void* handle, std::vector<int64_t>* writes = nullptr) {
  auto record = makeRecordEx();
  if (!walkToListItem(handle, *record)) {
    ADD_FAILURE() << "no list item";
    return {};
  }
  HostStream stream;
  EXPECT_EQ(api().extractToStream(handle, &record->info, stream.handle(), 0, 0), 0);
  if (writes != nullptr) *writes = stream.writeSizes();
  return stream.bytes();
}

std::string pageOf(const fs::path& archive) {
  HostContainer container(archive.string(), QVX_WANT_FILE_LIST);
  EXPECT_TRUE(container);
  return container ? pageOf(container.handle()) : std::string();
}

// A record that names the list item by hand, as a host that kept the name and index would.
std::unique_ptr<ItemInfoEx> listRecord(int64_t count) {
  auto record = makeRecordEx();
  std::snprintf(record->info.itemName, sizeof record->info.itemName, "%s", kListName);
  record->info.index64 = count;
  record->info.index32 = static_cast<int32_t>(count);
  return record;
}

bool endsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

class FileListPageTest : public ::testing::Test {
 protected:
  TempDir dir;
  fs::path work = dir / "in";
  fs::path out = dir / "out";
  void SetUp() override { fs::create_directories(out); }

  // n files named file0000.txt ... with their index as content.
  fs::path manyFilesArchive(int n, const std::string& name) {
    std::vector<std::string> members;
    for (int i = 0; i < n; ++i) {
      char fileName[32];
      std::snprintf(fileName, sizeof fileName, "file%04d.txt", i);
      writeFile(work, fileName, std::to_string(i), unixTime(2024, 1, 2, 3, 4, 6));
      members.push_back(fileName);
    }
    return makeRar(work, dir / name, RarOptions{.members = members});
  }
};

// ---- The page's bytes ----------------------------------------------------------------------------

TEST_F(FileListPageTest, OneFileGivesTheWholePageByteForByte) {
  writeFile(work, "a.txt", std::string(1234, 'a'), unixTime(2024, 5, 30, 17, 27, 20));
  const fs::path archive = makeRar(work, dir / "one.rar", RarOptions{.members = {"a.txt"}});
  HostContainer container(archive.string(), QVX_WANT_FILE_LIST);
  ASSERT_TRUE(container);
  LogCapture log;
  const std::string page = pageOf(container.handle());
  EXPECT_EQ(page, kHead + row("a.txt", "1,234", "2024-05-30 17:27:20Z") + "</table>");
  EXPECT_TRUE(log.contains("RarContainer::makeFileList 1"));
  EXPECT_TRUE(log.contains("Adding a.txt"));
}

TEST_F(FileListPageTest, TheListRecordKeepsNothingOfTheItemFilledBefore) {
  // The last entry is encrypted: its mark, date and packed size must not stick to the list item.
  writeFile(work, "a.txt", "plain", unixTime(2024, 5, 30, 17, 27, 20));
  writeFile(work, "z.txt", "secret secret", unixTime(2023, 1, 15, 10, 0, 0));
  const fs::path archive = makeRar(work, dir / "enc.rar", RarOptions{.members = {"a.txt"}});
  makeRar(work, archive, RarOptions{.members = {"z.txt"}, .password = "pw"});
  HostContainer container(archive.string(), QVX_WANT_FILE_LIST);
  ASSERT_TRUE(container);

  auto record = makeRecordEx();
  ASSERT_EQ(api().getFirst(container.handle(), &record->info), 0);
  ASSERT_EQ(api().getNext(container.handle(), &record->info), 0);
  ASSERT_EQ(std::string(record->longName), "z.txt");
  ASSERT_EQ(record->info.flags, QVX_ITEM_FLAG_HAS_EXT | QVX_ITEM_FLAG_ENCRYPTED);
  ASSERT_NE(record->info.packedSize, 0);

  ASSERT_EQ(api().getNext(container.handle(), &record->info), 0);
  EXPECT_EQ(std::string(record->info.itemName), kListName);
  EXPECT_EQ(std::string(record->info.name), kListName);
  EXPECT_EQ(std::string(record->longName), kListName);
  EXPECT_EQ(record->longNameLength, static_cast<int64_t>(sizeof kListName - 1));
  EXPECT_EQ(record->nameSet, 1);
  EXPECT_EQ(record->info.index64, 2);
  EXPECT_EQ(record->info.index32, 2);
  EXPECT_EQ(record->info.flags, QVX_ITEM_FLAG_HAS_EXT);
  EXPECT_EQ(record->info.packedSize, 0);
  const RecordDate zero{};
  EXPECT_EQ(std::memcmp(&record->info.date1, &zero, sizeof zero), 0);
  EXPECT_EQ(std::memcmp(&record->info.date2, &zero, sizeof zero), 0);

  HostStream stream;
  ASSERT_EQ(api().extractToStream(container.handle(), &record->info, stream.handle(), 0, 0), 0);
  EXPECT_EQ(record->info.size64, static_cast<int64_t>(stream.bytes().size()));
  EXPECT_EQ(record->info.size32, static_cast<int32_t>(stream.bytes().size()));
  EXPECT_EQ(stream.bytes(), kHead + row("a.txt", "5", "2024-05-30 17:27:20Z") +
                                row("z.txt", "13", "2023-01-15 10:00:00Z", "encrypted") + "</table>");
}

TEST_F(FileListPageTest, PathsAreWrittenAsEscapedBodyText) {
  const int64_t when = unixTime(2024, 2, 29, 23, 59, 58);
  writeFile(work, "dir/a<b&c>.txt", "1", when);
  // From the first non-ASCII byte on, everything becomes references; the emoji is ONE reference.
  writeFile(work, "dir/\xC3\xA9\xF0\x9F\x98\x80 <b>.txt", "22", when);
  setModificationTime(work / "dir", when);
  const fs::path archive = makeRar(work, dir / "names.rar", RarOptions{});
  const std::string page = pageOf(archive);
  EXPECT_NE(page.find(row(itemPathOf("dir/a&lt;b&amp;c&gt;.txt"), "1", "2024-02-29 23:59:58Z")),
            std::string::npos)
      << page;
  EXPECT_NE(page.find(row(itemPathOf("dir/&#233;&#128512; &lt;b&gt;.txt"), "2", "2024-02-29 23:59:58Z")),
            std::string::npos)
      << page;
  // Directory entries get their row like any entry.
  EXPECT_NE(page.find(row("dir", "0", "2024-02-29 23:59:58Z")), std::string::npos) << page;
}

TEST_F(FileListPageTest, ACommentFollowsTheTableUnlessItIsBlank) {
  struct Case {
    const char* what;
    std::string comment;
    std::string tail;
  };
  const Case cases[] = {
      {"blanks and line ends only", "  \t \r\n \r\n", "</table>"},
      {"one letter", "x", "</table><p>x</p>"},
      {"lines and markup", "one\ntwo <b>", "</table><p>one<BR>\r\ntwo &lt;b&gt;</p>"},
  };
  writeFile(work, "a.txt", "a", unixTime(2024, 5, 30, 17, 27, 20));
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path archive = makeRar(work, dir / ("comment" + std::to_string(number++) + ".rar"),
                                     RarOptions{.members = {"a.txt"}, .comment = c.comment});
    const std::string page = pageOf(archive);
    EXPECT_EQ(page, kHead + row("a.txt", "1", "2024-05-30 17:27:20Z") + c.tail);
  }
}

TEST_F(FileListPageTest, AnArchiveWithoutEntriesGivesTheFrameOnly) {
  const fs::path archive = writeEmptyRar5(dir / "empty.rar");
  HostContainer container(archive.string(), QVX_WANT_FILE_LIST);
  ASSERT_TRUE(container);
  auto record = makeRecordEx();
  ASSERT_TRUE(walkToListItem(container.handle(), *record));
  EXPECT_EQ(record->info.index64, 0);
  HostStream stream;
  ASSERT_EQ(api().extractToStream(container.handle(), &record->info, stream.handle(), 0, 0), 0);
  EXPECT_EQ(stream.bytes(), kHead + "</table>");
}

TEST_F(FileListPageTest, SizesAreGroupedByThousandsSlow) {
  writeFile(work, "small.bin", std::string(999, 's'), unixTime(2024, 5, 30, 17, 27, 20));
  writeZeroFile(work, "large.bin", 1234567890);
  setModificationTime(work / "large.bin", unixTime(2024, 5, 30, 17, 27, 20));
  // Stored: compressing 1.2 GB of zeros takes far longer than copying them.
  const fs::path archive =
      makeRar(work, dir / "sizes.rar", RarOptions{.members = {"small.bin", "large.bin"}, .store = true});
  const std::string page = pageOf(archive);
  EXPECT_EQ(page, kHead + row("small.bin", "999", "2024-05-30 17:27:20Z") +
                      row("large.bin", "1,234,567,890", "2024-05-30 17:27:20Z") + "</table>");
}

TEST_F(FileListPageTest, ARealEntryWithTheListNameIsExtractedAsItself) {
  writeFile(work, kListName, "real entry", unixTime(2024, 5, 30, 17, 27, 20));
  writeFile(work, "b.txt", "b", unixTime(2024, 5, 30, 17, 27, 20));
  const fs::path archive = makeRar(work, dir / "named.rar", RarOptions{.members = {kListName, "b.txt"}});
  HostContainer container(archive.string(), QVX_WANT_FILE_LIST);
  ASSERT_TRUE(container);
  auto real = listRecord(0);
  HostStream entry;
  ASSERT_EQ(api().extractToStream(container.handle(), &real->info, entry.handle(), 0, 0), 0);
  EXPECT_EQ(entry.bytes(), "real entry");
  auto list = listRecord(2);
  HostStream page;
  ASSERT_EQ(api().extractToStream(container.handle(), &list->info, page.handle(), 0, 0), 0);
  EXPECT_EQ(page.bytes(), kHead + row(kListName, "10", "2024-05-30 17:27:20Z") +
                              row("b.txt", "1", "2024-05-30 17:27:20Z") + "</table>");
}

// ---- How the page is delivered -------------------------------------------------------------------

TEST_F(FileListPageTest, TheHostStreamGetsOneWritePer512ByteBlockAndAFileTheSameBytes) {
  const fs::path archive = manyFilesArchive(40, "many.rar");
  // Before any walk: the page is built on the spot.
  HostContainer container(archive.string(), QVX_WANT_FILE_LIST);
  ASSERT_TRUE(container);
  LogCapture log;
  auto record = listRecord(40);
  const fs::path file = out / "page.html";
  ASSERT_EQ(api().extractToFile(container.handle(), &record->info, file.string().c_str()), 0);
  EXPECT_TRUE(log.contains("match:  1"));
  EXPECT_TRUE(log.contains("Extract ArchiveFileList to  " + file.string()));
  EXPECT_TRUE(log.contains("RarContainer::makeFileList 40"));

  HostStream stream;
  ASSERT_EQ(api().extractToStream(container.handle(), &record->info, stream.handle(), 0, 0), 0);
  const std::string page = stream.bytes();
  EXPECT_EQ(readFile(file), page);
  ASSERT_GT(page.size(), 1024u);
  const std::vector<int64_t>& writes = stream.writeSizes();
  ASSERT_EQ(writes.size(), (page.size() + 511) / 512);
  for (size_t i = 0; i + 1 < writes.size(); ++i) EXPECT_EQ(writes[i], 512) << "write " << i;
  EXPECT_EQ(writes.back(), static_cast<int64_t>(page.size() - 512 * (writes.size() - 1)));

  // The same bytes through a walk's list record, whose size is the page's.
  auto walked = makeRecordEx();
  ASSERT_TRUE(walkToListItem(container.handle(), *walked));
  EXPECT_EQ(walked->info.size64, static_cast<int64_t>(page.size()));
  EXPECT_EQ(walked->info.index64, 40);
}

TEST_F(FileListPageTest, ThePageIsBuiltOnceEvenWhenTheArchiveChanges) {
  writeFile(work, "a.txt", "a", unixTime(2024, 5, 30, 17, 27, 20));
  writeFile(work, "b.txt", "b", unixTime(2024, 5, 30, 17, 27, 20));
  const fs::path archive = makeRar(work, dir / "changing.rar", RarOptions{.members = {"a.txt"}});
  HostContainer container(archive.string(), QVX_WANT_FILE_LIST);
  ASSERT_TRUE(container);
  auto record = listRecord(1);
  HostStream first;
  ASSERT_EQ(api().extractToStream(container.handle(), &record->info, first.handle(), 0, 0), 0);

  makeRar(work, archive, RarOptions{.members = {"b.txt"}});
  const std::string changedPage = pageOf(archive);
  ASSERT_NE(changedPage.find("<td>b.txt</td>"), std::string::npos) << "the archive did not change";

  HostStream second;
  ASSERT_EQ(api().extractToStream(container.handle(), &record->info, second.handle(), 0, 0), 0);
  const fs::path file = out / "again.html";
  ASSERT_EQ(api().extractToFile(container.handle(), &record->info, file.string().c_str()), 0);
  EXPECT_EQ(first.bytes(), kHead + row("a.txt", "1", "2024-05-30 17:27:20Z") + "</table>");
  EXPECT_EQ(second.bytes(), first.bytes());
  EXPECT_EQ(readFile(file), first.bytes());
}

TEST_F(FileListPageTest, APageOver64KiBReachesAFileWhole) {
  const fs::path archive = manyFilesArchive(700, "large-page.rar");
  HostContainer container(archive.string(), QVX_WANT_FILE_LIST);
  ASSERT_TRUE(container);
  auto record = listRecord(700);
  HostStream stream;
  ASSERT_EQ(api().extractToStream(container.handle(), &record->info, stream.handle(), 0, 0), 0);
  ASSERT_GT(stream.bytes().size(), 65536u);
  const fs::path file = out / "large.html";
  // An existing longer file is emptied first.
  writeFile(out, "large.html", std::string(300000, '#'));
  ASSERT_EQ(api().extractToFile(container.handle(), &record->info, file.string().c_str()), 0);
  EXPECT_TRUE(readFile(file) == stream.bytes());
  EXPECT_TRUE(endsWith(stream.bytes(), row("file0699.txt", "3", "2024-01-02 03:04:06Z") + "</table>"));
}

TEST_F(FileListPageTest, AFileThatRefusesTheWritesFailsTheExtraction) {
  writeFile(work, "a.txt", "a");
  const fs::path archive = makeRar(work, dir / "a.rar", RarOptions{.members = {"a.txt"}});
  HostContainer container(archive.string(), QVX_WANT_FILE_LIST);
  ASSERT_TRUE(container);
  auto record = listRecord(1);
  // The device accepts the open and answers every write with "no space left".
  EXPECT_EQ(api().extractToFile(container.handle(), &record->info, "/dev/full"), -1);
}

}  // namespace
