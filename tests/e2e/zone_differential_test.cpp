// The module on Linux and on Windows reports the same for every archive under the zone it runs in,
// item for item and page for page; only the separator of item paths may differ. The Linux run
// (scripts/test-windows.sh, once per zone) writes what it saw into the prepared-archive store; the
// Windows run under Wine, in the same zone, compares with it. The archives: the checked-in test data
// and, when RARPARSER_CORPUS_DIR names a folder, every archive below it, plus an old-format archive
// made here with local times in and around the changes of the clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "qvx_parser.h"
#include "tests/support/archive_maker.h"
#include "tests/support/old_format_archive.h"
#include "tests/support/test_host.h"

namespace {

using namespace testhost;
using namespace testsupport;

// Local times around the changes of the clock in Berlin, New York, Moscow and Sao Paulo, and the
// years without Windows data: one archive, read under each zone.
std::string changesOfTheClockArchive() {
  const int times[][6] = {
      {2024, 3, 31, 2, 30, 0},    {2024, 10, 27, 2, 30, 0},   {2024, 10, 27, 3, 0, 0},
      {2024, 3, 10, 2, 30, 0},    {2024, 11, 3, 1, 30, 0},    {2006, 10, 31, 12, 0, 0},
      {2006, 4, 1, 12, 0, 0},     {2007, 3, 12, 12, 0, 0},    {2010, 3, 28, 2, 30, 0},
      {2010, 10, 31, 2, 30, 0},   {2010, 7, 1, 12, 0, 0},     {2012, 1, 15, 12, 0, 0},
      {2014, 10, 26, 1, 30, 0},   {2017, 10, 15, 0, 30, 0},   {2018, 2, 17, 23, 30, 0},
      {2018, 1, 15, 12, 0, 0},    {2016, 1, 15, 12, 0, 0},    {2024, 1, 15, 12, 0, 0},
      {2024, 7, 1, 12, 0, 0},     {1999, 12, 31, 23, 58, 58}, {1980, 1, 1, 0, 0, 0},
      {2107, 12, 31, 23, 59, 58},
  };
  std::vector<OldFormatItem> items;
  for (const auto& t : times) {
    char name[48];
    std::snprintf(name, sizeof name, "dates\\%04d-%02d-%02d %02d.%02d.txt", t[0], t[1], t[2], t[3], t[4]);
    items.push_back({name, dosTimeOf(t[0], t[1], t[2], t[3], t[4], t[5])});
  }
  return oldFormatArchive(items);
}

// What a host sees of an archive, with '/' for the separator: a line per item, then the list page.
std::string seen(const fs::path& archive) {
  std::ostringstream out;
  HostContainer container(archive.string(), QVX_WANT_FILE_LIST);
  if (!container) return "no container\n";
  auto record = makeRecordEx();
  std::string page;
  for (int32_t rc = descriptor().getFirst(container.handle(), &record->info); rc == 0;
       rc = descriptor().getNext(container.handle(), &record->info)) {
    std::string path = pathOf(*record);
    std::replace(path.begin(), path.end(), '\\', '/');
    const RecordDate& d = record->info.date1;
    char date[32];
    std::snprintf(date, sizeof date, "%04u-%02u-%02u %02u:%02u:%02u", d.year, d.month, d.day, d.hour,
                  d.minute, d.second);
    out << record->info.index64 << " " << path << " size " << record->info.size64 << " packed "
        << record->info.packedSize << " " << date << " flags " << record->info.flags << "\n";
    if (path == QVX_LIST_ITEM_NAME) {
      HostStream stream;
      if (descriptor().extractToStream(container.handle(), &record->info, stream.handle(), 0, 0) == 0) {
        page = stream.bytes();
      }
    }
  }
  std::replace(page.begin(), page.end(), '\\', '/');
  out << "page\n" << page << "\n";
  return out.str();
}

std::vector<fs::path> archivesBelow(const fs::path& root) {
  std::vector<fs::path> found;
  std::error_code ignored;
  for (auto it = fs::recursive_directory_iterator(root, ignored); it != fs::recursive_directory_iterator();
       it.increment(ignored)) {
    if (it->is_regular_file(ignored) && it->path().extension() == ".rar") found.push_back(it->path());
  }
  std::sort(found.begin(), found.end());
  return found;
}

// The name of an archive's record in the store: its path below the root, one flat name.
std::string recordName(const std::string& group, const fs::path& archive, const fs::path& root) {
  std::string name = group + "-" + fs::relative(archive, root).generic_string();
  std::replace(name.begin(), name.end(), '/', '_');
  return name + ".txt";
}

TEST(ZoneDifferential, EveryArchiveLooksTheSameOnLinuxAndWindows) {
  const char* zone = std::getenv("TZ");
  const char* store = std::getenv("RARPARSER_PREPARED_ARCHIVES");
  if (zone == nullptr || store == nullptr)
    GTEST_SKIP() << "run by scripts/test-windows.sh (TZ and the store set)";
  std::string zoneTag = zone;
  std::replace(zoneTag.begin(), zoneTag.end(), '/', '-');
  const fs::path records = fs::path(store) / "zone-differential" / zoneTag;

  TempDir made;
  const fs::path clock = made / "changes-of-the-clock.rar";
  std::ofstream(clock, std::ios::binary) << changesOfTheClockArchive();
  std::vector<std::pair<fs::path, std::string>> archives = {{clock, "made-changes-of-the-clock.txt"}};
  const fs::path data = testDataFile("");
  for (const fs::path& a : archivesBelow(data)) archives.emplace_back(a, recordName("data", a, data));
  if (const char* corpus = std::getenv("RARPARSER_CORPUS_DIR")) {
    for (const fs::path& a : archivesBelow(corpus)) archives.emplace_back(a, recordName("corpus", a, corpus));
  }

  int compared = 0;
  for (const auto& [archive, name] : archives) {
    const std::string now = seen(archive);
#ifdef _WIN32
    std::ifstream in(records / name, std::ios::binary);
    ASSERT_TRUE(in) << "no Linux record " << name << " (the Linux run under TZ=" << zone << " writes it)";
    std::ostringstream linux;
    linux << in.rdbuf();
    EXPECT_EQ(now, linux.str()) << archive.string() << " under " << zone;
#else
    fs::create_directories(records);
    std::ofstream(records / name, std::ios::binary) << now;
#endif
    ++compared;
  }
  EXPECT_GT(compared, 60);
}

}  // namespace
