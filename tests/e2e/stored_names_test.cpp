// Item names made on Unix arrive as stored on every build, apart from the separator of the platform:
// a ':' and a '\' in a name, decomposed and precomposed characters, in the record and on the list
// page. (The library would rewrite them for a file of Windows; the module makes no file of a name.)
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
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

[[maybe_unused]] const bool kProcessEnvironment = useZoneAndUtf8Children("Europe/Berlin");

struct StoredName {
  const char* what;
  std::string name;      // with '/' between folders
  std::string pageText;  // the leaf as the list page shows it (characters beyond ASCII as references)
};

const std::vector<StoredName>& storedNames() {
  static const std::vector<StoredName> names = {
      {"a colon", "dir/time 12:30.txt", "time 12:30.txt</td>"},
      {"a backslash", "back\\slash.txt", "<td>back\\slash.txt</td>"},
      {"decomposed e with acute",
       "e\xCC\x81t\xCC\x81"
       ".txt",
       "<td>e&#769;t&#769;.txt</td>"},  // e U+0301 t U+0301
      {"precomposed e with acute", "\xC3\xA9t.txt", "<td>&#233;t.txt</td>"},
  };
  return names;
}

// The tool stores what the Linux run finds on disk; on Windows, where such names cannot be files,
// the prepared archive is found by the same names, written as the archive maker escapes them.
void writeMember(const TempDir& dir, const std::string& name) {
#ifdef _WIN32
  if (name.find('\\') != std::string::npos) {
    std::string escaped;
    for (const char c : name) escaped += c == '\\' ? std::string("%5C") : std::string(1, c);
    std::ofstream((dir.path() / fs::path(std::u8string(escaped.begin(), escaped.end()))).string()) << "x";
    return;
  }
#endif
  writeFile(dir.path(), name, "x");
}

TEST(StoredNamesTest, NamesMadeOnUnixArriveAsStoredInTheRecordAndOnTheListPage) {
  TempDir dir;
  std::vector<std::string> members;
  for (const StoredName& n : storedNames()) {
    writeMember(dir, n.name);
    members.push_back(n.name);
  }
  RarOptions options;
  options.members = members;
  const fs::path archive = makeRar(dir.path(), "names.rar", options);

  HostContainer container(archive.string(), QVX_WANT_FILE_LIST);
  ASSERT_TRUE(container);
  std::vector<std::string> paths;
  auto record = makeRecordEx();
  for (int32_t r = descriptor().getFirst(container.handle(), &record->info); r == 0;
       r = descriptor().getNext(container.handle(), &record->info)) {
    paths.push_back(pathOf(*record));
  }
  ASSERT_FALSE(paths.empty());
  ASSERT_EQ(paths.back(), QVX_LIST_ITEM_NAME);
  HostStream page;
  ASSERT_EQ(descriptor().extractToStream(container.handle(), &record->info, page.handle(), 0, 0), 0);

  for (const StoredName& n : storedNames()) {
    const std::string expected = itemPathOf(n.name);
    EXPECT_NE(std::find(paths.begin(), paths.end(), expected), paths.end()) << n.what << ": " << expected;
    EXPECT_NE(page.bytes().find(n.pageText), std::string::npos) << n.what << " on the list page";
  }
}

}  // namespace
