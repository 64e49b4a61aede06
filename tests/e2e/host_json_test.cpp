// rarhost list --json read back with the same JSON library and held against the walk that a host
// makes through the module's entry points.
#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/archive_maker.h"
#include "tests/support/host_run.h"
#include "tests/support/item_paths.h"
#include "tests/support/test_host.h"

namespace {

using namespace testsupport;
using nlohmann::json;

// What the walk yields, in the JSON's terms.
json walkedItem(const ItemInfoEx& record) {
  const ItemInfo& info = record.info;
  // The long name counts only if it is marked as set and has a length above 0, and it is taken by
  // that length. Otherwise the shorter field in info supplies the path.
  const std::string path = record.nameSet != 0 && record.longNameLength > 0
                               ? std::string(record.longName, static_cast<size_t>(record.longNameLength))
                               : std::string(info.itemName);
  // The finished text has 20 characters for a four-digit year, as in 2024-05-30T17:27:20Z, plus
  // the closing null.
  char date[32];
  std::snprintf(date, sizeof date, "%04u-%02u-%02uT%02u:%02u:%02uZ", info.date1.year, info.date1.month,
                info.date1.day, info.date1.hour, info.date1.minute, info.date1.second);
  // A year of 0 stands for an item without a date and becomes JSON null. The keys must match those
  // rarhost prints, apart from "kind", because whole objects are compared later.
  return json{{"index", info.index64},
              {"path", path},
              {"size", info.size64},
              {"packed_size", info.packedSize},
              {"date", info.date1.year != 0 ? json(date) : json(nullptr)},
              {"encrypted", (info.flags & QVX_ITEM_FLAG_ENCRYPTED) != 0}};
}

std::vector<json> walk(const fs::path& archive, uint32_t fieldFlags) {
  std::vector<json> items;
  testhost::HostContainer container(archive.string(), fieldFlags);
  EXPECT_TRUE(container);
  const ViewerInfo& api = testhost::descriptor();
  // One record serves the whole walk and is overwritten by each call, so every item is turned into
  // JSON before the next is asked for.
  std::unique_ptr<ItemInfoEx> record = testhost::makeRecordEx();
  // Any result but 0 ends the loop, whether the end was reached or the call failed; a walk that
  // stops short shows up when the counts are compared.
  for (int32_t r = api.getFirst(container.handle(), &record->info); r == 0;
       r = api.getNext(container.handle(), &record->info)) {
    items.push_back(walkedItem(*record));
  }
  return items;
}

std::vector<json> listed(const fs::path& workDir, const std::vector<std::string>& args) {
  const HostRun run = runRarhost(workDir, args);
  // Standard error is printed on failure, but the function goes on, as it has to return a list.
  EXPECT_EQ(run.status, 0) << run.err;
  std::vector<json> items;
  // Each line is parsed by itself, so an object spread over several lines would throw here.
  for (const std::string& line : linesOf(run.out)) items.push_back(json::parse(line));
  return items;
}

// rarhost's items for the archive that the walk yields, each held against the walk's (with the list
// page or without); the others are the folder entries the walk passes over.
std::vector<json> listedAsWalked(const fs::path& workDir, const fs::path& archive, bool withList) {
  std::vector<std::string> args = {"list", "--json", archive.string()};
  if (withList) args.push_back("--with-list");
  std::vector<json> fromHost;
  for (const json& item : listed(workDir, args)) {
    if (item["kind"] == "folder") continue;
    // Links and file copies have other kinds and would fail here, so archives for this helper may
    // hold only files and folders.
    EXPECT_EQ(item["kind"], "file") << item;
    fromHost.push_back(item);
  }
  // The walk must ask for the list page exactly when rarhost does, or one side has an item more.
  const std::vector<json> fromWalk = walk(archive, withList ? QVX_WANT_FILE_LIST : 0);
  EXPECT_EQ(fromHost.size(), fromWalk.size());
  // Bounded by both lists, since the count check above does not stop the function when they differ
  // in length.
  for (size_t i = 0; i < fromHost.size() && i < fromWalk.size(); ++i) {
    // The walk has no "kind", so it is removed from a copy while the caller still gets it. A key
    // added to rarhost's items later has to be added to walkedItem as well.
    json withoutKind = fromHost[i];
    withoutKind.erase("kind");
    EXPECT_EQ(withoutKind, fromWalk[i]);
  }
  return fromHost;
}

TEST(HostJsonTest, ListJsonIsTheWalkItemForItem) {
  TempDir dir;
  const fs::path work = dir / "in";
  writeFile(work, "plain.txt", "plain text\n", unixTime(2024, 5, 30, 17, 27, 20));
  // The name holds a two-byte UTF-8 letter and quotation marks, which JSON must escape, so it
  // tests the writing of strings as well as the listing.
  writeFile(work, "caf\xC3\xA9 \"quoted\".txt", "cafe", unixTime(2023, 10, 29, 2, 30, 0));
  writeFile(work, "s.txt", "secret");
  const fs::path archive = dir / "mixed.rar";
  // The pattern stands in for the awkward name. Together with the next call the order is fixed:
  // plain.txt is item 0, the quoted name item 1 and s.txt item 2.
  makeRar(work, archive, RarOptions{.members = {"plain.txt", "caf*"}});
  makeRar(work, archive, RarOptions{.members = {"s.txt"}, .password = "pw"});

  for (const bool withList : {false, true}) {
    SCOPED_TRACE(withList ? "with the list page" : "items only");
    const std::vector<json> fromHost = listedAsWalked(dir.path(), archive, withList);
    // Three files, and the page as a fourth item when it is asked for.
    ASSERT_EQ(fromHost.size(), withList ? 4u : 3u);
    EXPECT_EQ(fromHost[0]["date"], "2024-05-30T17:27:20Z");
    EXPECT_EQ(fromHost[1]["path"], "caf\xC3\xA9 \"quoted\".txt");
    EXPECT_EQ(fromHost[2]["encrypted"], true);
    if (withList) {
      EXPECT_EQ(fromHost[3]["path"], "ArchiveFileList.html");
    }
  }
}

TEST(HostJsonTest, BackslashesAndAPathBeyondTheNameFieldAreListedWhole) {
#ifdef _WIN32
  GTEST_SKIP() << "a Windows name holds no backslash, and mingw's directory iterator lists no tree deeper "
                  "than MAX_PATH (the lookup of the prepared archive)";
#endif
  TempDir dir;
  const fs::path work = dir / "in";
  // Each part stays at about 200 characters, within the usual limit of 255 for one name, while the
  // whole path comes to 606.
  const std::string deep = std::string(200, 'd') + "/" + std::string(200, 'e') + "/" + std::string(200, 'f') +
                           ".txt";  // beyond itemName
  writeFile(work, deep, "deep");
  writeFile(work, "back\\slash.txt", "a backslash in a name, which Windows cannot hold\n");
  const fs::path archive =
      makeRar(work, dir / "deep.rar", RarOptions{.members = {"back*", std::string(200, 'd')}});
  const std::vector<json> fromHost = listedAsWalked(dir.path(), archive, false);
  ASSERT_EQ(fromHost.size(), 2u);
  EXPECT_EQ(fromHost[0]["path"], "back\\slash.txt");
  // A path cut to the size of the short field would differ here, so this shows that the long name
  // was used.
  EXPECT_EQ(fromHost[1]["path"], deep);
  EXPECT_EQ(fromHost[1]["size"], 4);
}

TEST(HostJsonTest, ASplitItemsPackedSizeIsItsTotalOverTheVolumes) {
  TempDir dir;
  // The volumes have to lie in one folder, because only the first is named on the command line and
  // the others are looked up from it.
  for (const char* name : {"rar3-old.rar", "rar3-old.r00", "rar3-old.r01"}) copyTestData(name, dir.path());
  const std::vector<json> items = listed(dir.path(), {"list", "--json", (dir / "rar3-old.rar").string()});
  ASSERT_FALSE(items.empty());
  EXPECT_EQ(items[0]["path"], testsupport::itemPathOf("vols/bigfile.txt"));
  // Counting the first volume alone would give 102,310, so this total shows that the parts in the
  // later volumes were added.
  EXPECT_EQ(items[0]["packed_size"], 205000) << "102,310 of them in the first volume";
}

}  // namespace
