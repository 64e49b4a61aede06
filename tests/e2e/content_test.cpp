// What every item holds and what the module says about it, compared with what the rar tool itself
// lists (`rar lt`) and extracts (`rar x`): file copies and hard links, volume sets, solid archives
// whose data is encrypted, long and cut names, a long comment, empty encrypted files and dates.
//
// Time zone: the process runs under Europe/Berlin (set before the module is loaded), a zone with a
// repeated hour; tests that need another zone switch it with ZoneScope. The tool runs under TZ=UTC,
// so the times it lists are UTC. LC_ALL=C.UTF-8 only reaches the tool, which then keeps non-ASCII
// names as they are.
//
// The tool does not run under Wine: a Linux run with RARPARSER_PREPARED_ARCHIVES set keeps what the
// tool listed and extracted there, under the bytes of the archive's folder, and the Windows run
// reads it back. Windows cannot switch the zone of a running process: there the zone tests check
// the zone the process started under.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "qvx_parser.h"
#include "tests/support/archive_maker.h"
#include "tests/support/environment.h"
#include "tests/support/item_paths.h"
#include "tests/support/process_environment.h"
#include "tests/support/test_host.h"

namespace {

using namespace testhost;
using namespace testsupport;

[[maybe_unused]] const bool kProcessEnvironment = useZoneAndUtf8Children("Europe/Berlin");

const ViewerInfo& api() { return descriptor(); }

// ---- What the rar tool says ---------------------------------------------------------------------

// Where the Linux run keeps the tool's answers for the Windows run (RARPARSER_PREPARED_ARCHIVES).
std::optional<fs::path> keptAnswers() {
  const char* store = std::getenv("RARPARSER_PREPARED_ARCHIVES");
  if (store == nullptr || *store == 0) return std::nullopt;
  return fs::path(store);
}

void hashInto(uint64_t& hash, const std::string& bytes) {
  for (const unsigned char byte : bytes) hash = (hash ^ byte) * 0x100000001b3ull;
  hash = (hash ^ 0xFF) * 0x100000001b3ull;  // the end of a piece
}

// The kept answer's file: the question, the archive's name and every file beside it (the volumes
// of a set among them), with their bytes.
fs::path answerFile(const fs::path& store, const std::string& question, const fs::path& archive) {
  uint64_t hash = 0xcbf29ce484222325ull;
  hashInto(hash, question);
  hashInto(hash, archive.filename().string());
  std::vector<fs::path> beside;
  for (const auto& entry : fs::directory_iterator(archive.parent_path())) {
    if (entry.is_regular_file()) beside.push_back(entry.path());
  }
  std::sort(beside.begin(), beside.end());
  for (const fs::path& file : beside) {
    hashInto(hash, file.filename().string());
    hashInto(hash, readFile(file));
  }
  char name[40];
  std::snprintf(name, sizeof name, "tool-%016llx", static_cast<unsigned long long>(hash));
  return store / name;
}

// What the tool answers about `archive`: `ask` runs it (POSIX; the answer is kept when a store is
// set), or the answer the Linux run kept (Windows).
std::string toolAnswer(const std::string& question, const fs::path& archive,
                       const std::function<std::string()>& ask) {
  const std::optional<fs::path> store = keptAnswers();
#ifdef _WIN32
  (void)ask;
  if (!store) throw std::runtime_error("the rar tool does not run here; set RARPARSER_PREPARED_ARCHIVES");
  const fs::path kept = answerFile(*store, question, archive);
  if (!fs::exists(kept))
    throw std::runtime_error("no kept answer of the tool to " + question + " " + archive.filename().string() +
                             " (the Linux run of this test keeps it)");
  return readFile(kept);
#else
  const std::string answer = ask();
  if (store) writeFile(store->parent_path(), answerFile(*store, question, archive), answer);
  return answer;
#endif
}

struct ToolEntry {
  std::string name{};
  std::string type{};   // "File", "File reference", "Hard link", "Unix symbolic link", "Directory", ...
  std::string ratio{};  // "<--" continued from the previous volume, "-->" continued in the next, "<->"
  std::string mtime{};  // "YYYY-MM-DD HH:MM:SS,nnnnnnnnn" in UTC
  int64_t size = -1;

  bool beginsHere() const { return ratio.rfind("<", 0) != 0; }
  bool continuesLater() const { return ratio == "-->" || ratio == "<->"; }
  bool isSymbolicLink() const {
    return type.find("symbolic link") != std::string::npos || type == "Junction";
  }
  bool isDirectory() const { return type == "Directory"; }
};

// One entry per header the tool lists, in archive order.
std::vector<ToolEntry> toolList(const fs::path& archive) {
  const std::string output = toolAnswer("lt", archive, [&] {
    std::string text;
    runProgram(archive.parent_path(), {"env", "TZ=UTC", "rar", "lt", "-p-", archive.string()}, text);
    return text;
  });
  std::vector<ToolEntry> entries;
  size_t at = 0;
  while (at < output.size()) {
    size_t end = output.find('\n', at);
    if (end == std::string::npos) end = output.size();
    std::string line = output.substr(at, end - at);
    at = end + 1;
    const size_t start = line.find_first_not_of(' ');
    const size_t colon = line.find(": ");
    if (start == std::string::npos || colon == std::string::npos || colon < start) continue;
    const std::string key = line.substr(start, colon - start);
    const std::string value = line.substr(colon + 2);
    if (key == "Name") entries.push_back(ToolEntry{.name = itemPathOf(value)});
    if (entries.empty()) continue;
    if (key == "Type") entries.back().type = value;
    if (key == "Ratio") entries.back().ratio = value;
    if (key == "mtime") entries.back().mtime = value;
    if (key == "Size") entries.back().size = std::stoll(value);
  }
  return entries;
}

// The regular files the tool extracts, by path (links and folders left out).
// Kept as one text: for each file its path's and its content's lengths on a line, then both.
std::map<std::string, std::string> toolExtract(const fs::path& archive, const fs::path& into) {
  const std::string kept = toolAnswer("x", archive, [&] {
    fs::create_directories(into);
    std::string output;
    runProgram(into, {"rar", "x", "-idq", "-o+", "-p-", archive.string(), into.string() + "/"}, output);
    std::string files;
    for (const auto& entry : fs::recursive_directory_iterator(into)) {
      if (entry.is_symlink() || !entry.is_regular_file()) continue;
      const std::string path = fs::relative(entry.path(), into).generic_string(),
                        bytes = readFile(entry.path());
      files.append(std::to_string(path.size())).append(" ").append(std::to_string(bytes.size())).append("\n");
      files.append(path).append(bytes);
    }
    return files;
  });
  std::map<std::string, std::string> files;
  for (size_t at = 0; at < kept.size();) {
    const size_t space = kept.find(' ', at), end = kept.find('\n', at);
    if (space == std::string::npos || end == std::string::npos) break;
    const size_t pathSize = std::stoul(kept.substr(at, space - at));
    const size_t bytesSize = std::stoul(kept.substr(space + 1, end - space - 1));
    files[itemPathOf(kept.substr(end + 1, pathSize))] = kept.substr(end + 1 + pathSize, bytesSize);
    at = end + 1 + pathSize + bytesSize;
  }
  return files;
}

// ---- What the module says -------------------------------------------------------------------------

std::string dateText(const RecordDate& d) {
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", d.year, d.month, d.day, d.hour, d.minute,
                d.second);
  return text;
}

std::string utcText(int64_t unixSeconds) {
  const time_t t = static_cast<time_t>(unixSeconds);
  std::tm parts{};
#ifdef _WIN32
  gmtime_s(&parts, &t);
#else
  gmtime_r(&t, &parts);
#endif
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
  return text;
}

struct Walked {
  std::string path;
  int64_t size = 0;
  std::string date;
  bool encrypted = false;
};

// getFirst, then getNext until -1 (bounded), with one record.
std::vector<Walked> walkAll(void* handle, int limit = 1000) {
  std::vector<Walked> items;
  auto record = makeRecordEx();
  int32_t result = api().getFirst(handle, &record->info);
  while (result == 0 && static_cast<int>(items.size()) < limit) {
    items.push_back(Walked{pathOf(*record), record->info.size64, dateText(record->info.date1),
                           (record->info.flags & QVX_ITEM_FLAG_ENCRYPTED) != 0});
    result = api().getNext(handle, &record->info);
  }
  return items;
}

std::vector<std::string> pathsOf(const std::vector<Walked>& items) {
  std::vector<std::string> paths;
  for (const Walked& item : items) paths.push_back(item.path);
  return paths;
}

std::unique_ptr<ItemInfoEx> recordAt(void* handle, int32_t index) {
  auto record = makeRecordEx();
  if (api().getInfoByIndex(handle, index, &record->info) != 0) return nullptr;
  return record;
}

struct Delivery {
  int32_t result = -2;
  std::string bytes;
};

Delivery toStream(void* handle, ItemInfoEx& record) {
  HostStream stream;
  Delivery delivery;
  delivery.result = api().extractToStream(handle, &record.info, stream.handle(), 0, 0);
  delivery.bytes = stream.bytes();
  return delivery;
}

// The file's bytes, or "<missing>" when no file is there afterwards.
Delivery toFile(void* handle, ItemInfoEx& record, const fs::path& path) {
  Delivery delivery;
  delivery.result = api().extractToFile(handle, &record.info, path.string().c_str());
  delivery.bytes = fs::exists(path) ? readFile(path) : std::string("<missing>");
  return delivery;
}

// The page through a host stream: the record after the last item, as a walk reaches it.
std::string pageOf(const fs::path& archive) {
  HostContainer container(archive.string(), QVX_WANT_FILE_LIST);
  if (!container) {
    ADD_FAILURE() << "no container for " << archive;
    return {};
  }
  auto record = makeRecordEx();
  for (int32_t result = api().getFirst(container.handle(), &record->info); result == 0;
       result = api().getNext(container.handle(), &record->info)) {
    if (std::string(record->info.itemName) == "ArchiveFileList.html")
      return toStream(container.handle(), *record).bytes;
  }
  ADD_FAILURE() << "no list item in " << archive;
  return {};
}

size_t occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

// Switches the process's time zone while it lives (on Windows: active only when the process
// started under that zone).
class ZoneScope {
 public:
  explicit ZoneScope(const char* zone)
      : previous_(std::getenv("TZ") ? std::getenv("TZ") : "Europe/Berlin"), active_(useTimeZone(zone)) {}
  ~ZoneScope() { useTimeZone(previous_.c_str()); }
  ZoneScope(const ZoneScope&) = delete;
  ZoneScope& operator=(const ZoneScope&) = delete;

  bool active() const { return active_; }

 private:
  std::string previous_;
  bool active_;
};

class ContentTest : public ::testing::Test {
 protected:
  TempDir dir;
  fs::path work = dir / "in";
};

// ---- File copies and hard links -------------------------------------------------------------------

struct LinkCase {
  const char* name;
  using Make = fs::path (*)(const fs::path& work, const fs::path& dir);
  Make make;
};

// Identical files stored as references to the first (the tool's -oi, here from 1 byte on).
fs::path copiesArchive(const fs::path& work, const fs::path& dir, bool solid) {
  const std::string data = randomBytes(13893, 7);
  const std::string text(5000, 't');
  writeFile(work, "a.bin", data);
  writeFile(work, "b.txt", text);
  writeFile(work, "sub/c.bin", data);
  writeFile(work, "d.txt", text);
  writeFile(work, "e.bin", data);
  return makeRar(work, dir / "copies.rar",
                 RarOptions{.members = {"a.bin", "b.txt", "sub/c.bin", "d.txt", "e.bin"},
                            .solid = solid,
                            .extraSwitches = {"-oi:1"}});
}

// Hard links stored as links (-oh) and a symbolic link stored as a link (-ol).
fs::path hardLinksArchive(const fs::path& work, const fs::path& dir) {
  writeFile(work, "h1.txt", randomBytes(7000, 11));
  fs::create_hard_link(work / "h1.txt", work / "h2.txt");
  fs::create_hard_link(work / "h1.txt", work / "h3.txt");
  makeSymlink(work, "sl", "h1.txt");
  return makeRar(
      work, dir / "hard.rar",
      RarOptions{.members = {"h1.txt", "h2.txt", "h3.txt", "sl"}, .links = true, .extraSwitches = {"-oh"}});
}

fs::path corpus(const char* name, const fs::path& dir) { return copyTestData(name, dir); }

const LinkCase kLinkCases[] = {
    {"Copies", [](const fs::path& w, const fs::path& d) { return copiesArchive(w, d, false); }},
    {"SolidCopies", [](const fs::path& w, const fs::path& d) { return copiesArchive(w, d, true); }},
    {"HardLinksAndASymbolicLink", hardLinksArchive},
    {"CorpusDups", [](const fs::path&, const fs::path& d) { return corpus("robust/rar5-dups.rar", d); }},
    {"CorpusHardLinks",
     [](const fs::path&, const fs::path& d) { return corpus("robust/rar5-hlink.rar", d); }},
};

class LinkContentTest : public ContentTest, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(LinkContentTest, EveryItemDeliversWhatTheToolExtractsToAStreamAndToAFile) {
#ifdef _WIN32
  if (GetParam().make == LinkCase::Make(hardLinksArchive))
    GTEST_SKIP() << "mingw's std::filesystem makes no symbolic links (create_symlink is not implemented)";
#endif
  const fs::path archive = GetParam().make(work, dir.path());
  const std::vector<ToolEntry> listed = toolList(archive);
  const std::map<std::string, std::string> extracted = toolExtract(archive, dir / "tool");
  ASSERT_TRUE(std::any_of(listed.begin(), listed.end(), [](const ToolEntry& e) {
    return e.type == "File reference" || e.type == "Hard link";
  })) << "the archive holds no copy or hard link";

  HostContainer streams(archive.string());
  HostContainer files(archive.string());
  ASSERT_TRUE(streams);
  ASSERT_TRUE(files);
  const int32_t count = static_cast<int32_t>(listed.size());
  EXPECT_EQ(recordAt(streams.handle(), count), nullptr) << "more items than the tool lists";
  // Streams from the last item back (a copy asked for before what it refers to), files forward.
  for (int32_t step = 0; step < 2 * count; ++step) {
    const bool toAStream = step < count;
    const int32_t index = toAStream ? count - 1 - step : step - count;
    const ToolEntry& entry = listed[static_cast<size_t>(index)];
    if (entry.isDirectory()) continue;
    SCOPED_TRACE(entry.name + " (" + entry.type + (toAStream ? ", to a stream)" : ", to a file)"));
    void* handle = toAStream ? streams.handle() : files.handle();
    auto record = recordAt(handle, index);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(pathOf(*record), entry.name);
    EXPECT_EQ(record->info.size64, entry.size);
    const std::string expected = entry.isSymbolicLink() ? std::string() : extracted.at(entry.name);
    const Delivery delivery = toAStream ? toStream(handle, *record)
                                        : toFile(handle, *record, dir / ("out" + std::to_string(index)));
    EXPECT_EQ(delivery.result, 0);
    EXPECT_EQ(delivery.bytes.size(), expected.size());
    EXPECT_TRUE(delivery.bytes == expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Archives, LinkContentTest, ::testing::ValuesIn(kLinkCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Item kinds ----------------------------------------------------------------------------------

int kindOfType(const std::string& type) {
  if (type == "File") return QVX_ITEM_KIND_FILE;
  if (type == "Directory") return QVX_ITEM_KIND_FOLDER;
  if (type == "Unix symbolic link" || type == "Windows symbolic link") return QVX_ITEM_KIND_SYMBOLIC_LINK;
  if (type == "NTFS junction point") return QVX_ITEM_KIND_JUNCTION;
  if (type == "Hard link") return QVX_ITEM_KIND_HARD_LINK;
  if (type == "File reference") return QVX_ITEM_KIND_FILE_COPY;
  return -1;
}

// Every item's kind as the tool's technical listing gives its type; returns the kinds seen.
std::set<int> expectKindsAsListed(const fs::path& archive) {
  SCOPED_TRACE(archive.filename().string());
  const std::vector<ToolEntry> listed = toolList(archive);
  HostContainer container(archive.string());
  EXPECT_TRUE(container);
  std::set<int> seen;
  if (!container) return seen;
  for (size_t i = 0; i < listed.size(); ++i) {
    auto record = recordAt(container.handle(), static_cast<int32_t>(i));
    if (record == nullptr) {
      ADD_FAILURE() << "no item " << i << ", " << listed[i].name;
      break;
    }
    EXPECT_EQ(pathOf(*record), listed[i].name);
    EXPECT_EQ(record->byte67729, kindOfType(listed[i].type)) << listed[i].name << ": " << listed[i].type;
    seen.insert(record->byte67729);
  }
  return seen;
}

TEST_F(ContentTest, EveryItemsKindIsTheTypeTheToolLists) {
  for (const char* file :
       {"incomplete/Rar2.rar", "robust/Rar15.rar", "robust/rar5-hlink.rar", "robust/rar5-symlink-win.rar",
        "robust/test_read_format_rar5_symlink.rar", "robust/test_read_format_rar5_hardlink.rar",
        "robust/rar3-subdirs.rar", "robust/test_read_format_rar5_win32.rar", "rar5-symlink-unix.rar",
        "robust/rar5-dups.rar", "rar3-old.rar"}) {
    expectKindsAsListed(copyTestData(file, dir.path(), fs::path(file).filename().string()));
  }
}

TEST_F(ContentTest, KindsOfAMadeArchiveWithEveryKindTheToolMakes) {
#ifdef _WIN32
  GTEST_SKIP() << "mingw's std::filesystem makes no symbolic links (create_symlink is not implemented)";
#endif
  writeFile(work, "top/a.txt", "hello");
  writeFile(work, "top/b.txt", "the same content");
  writeFile(work, "top/c.txt", "the same content");
  writeFile(work, "top/sub/d.txt", "in a folder");
  makeSymlink(work, "top/link", "a.txt");
  fs::create_hard_link(work / "top/a.txt", work / "top/hard");
  // Links as links, hard links and identical files as references.
  const fs::path archive = makeRar(
      work, dir / "kinds.rar", {.members = {"top"}, .links = true, .extraSwitches = {"-r", "-oh", "-oi1:1"}});
  EXPECT_EQ(expectKindsAsListed(archive),
            (std::set<int>{QVX_ITEM_KIND_FILE, QVX_ITEM_KIND_FOLDER, QVX_ITEM_KIND_SYMBOLIC_LINK,
                           QVX_ITEM_KIND_HARD_LINK, QVX_ITEM_KIND_FILE_COPY}));
}

TEST_F(ContentTest, ACopyOfAnItemThatCannotBeReadFailsInsteadOfDeliveringNothing) {
  // Stored, so that one changed byte of the original's data spoils only its checksum.
  const std::string data(20000, 'o');
  writeFile(work, "original.txt", data);
  writeFile(work, "copy.txt", data);
  const fs::path archive = dir / "spoilt.rar";
  makeRar(work, archive,
          RarOptions{.members = {"original.txt", "copy.txt"}, .store = true, .extraSwitches = {"-oi:1"}});
  ASSERT_EQ(toolList(archive).at(1).type, "File reference");
  std::string bytes = readFile(archive);
  const size_t at = bytes.find(data);
  ASSERT_NE(at, std::string::npos);
  bytes[at + 5000] = 'x';
  writeFile(dir.path(), "spoilt.rar", bytes);

  HostContainer container(archive.string());
  ASSERT_TRUE(container);
  for (int32_t index : {1, 0, 1}) {
    auto record = recordAt(container.handle(), index);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(toStream(container.handle(), *record).result, -1) << pathOf(*record);
    const Delivery file = toFile(container.handle(), *record, dir / "out.txt");
    EXPECT_EQ(file.result, -1) << pathOf(*record);
    EXPECT_EQ(file.bytes, "<missing>") << pathOf(*record);
  }
}

// ---- Volume sets ----------------------------------------------------------------------------------

struct VolumeCase {
  const char* name;
  const char* volumeSize;
  size_t volumes;
};

class VolumeSetTest : public ContentTest, public ::testing::WithParamInterface<VolumeCase> {
 protected:
  std::map<std::string, std::string> content;
  std::vector<std::string> names;
  std::vector<fs::path> volumes;

  // Five incompressible files of 30,000 bytes, stored, split over the case's number of volumes.
  void SetUp() override {
    for (int i = 1; i <= 5; ++i) {
      const std::string name = std::string("f").append(std::to_string(i)).append(".bin");
      content[name] = randomBytes(30000, static_cast<uint64_t>(100 + i));
      // A fixed date, so that every case makes the same bytes (the Windows run reads the tool's
      // answers kept for them).
      writeFile(work, name, content[name], unixTime(2024, 2, 3, 4, 5, 6));
      names.push_back(name);
    }
    const fs::path first =
        makeRar(work, dir / "set.rar",
                RarOptions{.members = names, .volumeSize = GetParam().volumeSize, .store = true});
    volumes = volumesOf(first);
    ASSERT_EQ(volumes.size(), GetParam().volumes);
  }

  // What the tool lists of volume v when it lies alone.
  std::vector<ToolEntry> aloneListing(size_t v) {
    TempDir alone;
    return toolList(copyFile(volumes[v], alone.path()));
  }

  static fs::path copyFile(const fs::path& from, const fs::path& dir) {
    const fs::path to = dir / from.filename();
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    return to;
  }

  // The walk of `archive` gives `expected` in order and ends; each item is delivered whole to a
  // stream, except those in `failing`, which fail.
  void expectWalkAndContent(const fs::path& archive, const std::vector<std::string>& expected,
                            const std::set<std::string>& failing) {
    SCOPED_TRACE(archive.filename().string());
    HostContainer container(archive.string());
    ASSERT_TRUE(container);
    EXPECT_EQ(pathsOf(walkAll(container.handle())), expected);
    for (size_t i = 0; i < expected.size(); ++i) {
      auto record = recordAt(container.handle(), static_cast<int32_t>(i));
      ASSERT_NE(record, nullptr) << i;
      const std::string path = pathOf(*record);
      const Delivery delivery = toStream(container.handle(), *record);
      if (failing.count(path) != 0) {
        EXPECT_EQ(delivery.result, -1) << path << " lacks its end";
      } else {
        EXPECT_EQ(delivery.result, 0) << path;
        EXPECT_TRUE(delivery.bytes == content[path]) << path << ": " << delivery.bytes.size() << " bytes";
      }
    }
    EXPECT_EQ(recordAt(container.handle(), static_cast<int32_t>(expected.size())), nullptr);
  }
};

TEST_P(VolumeSetTest, TheFirstVolumeYieldsEveryItemOfTheSetWholeAndItsPageListsThem) {
  expectWalkAndContent(volumes.front(), names, {});
  // A split item to a file as well.
  HostContainer container(volumes.front().string());
  ASSERT_TRUE(container);
  auto record = recordAt(container.handle(), 2);
  ASSERT_NE(record, nullptr);
  const Delivery delivery = toFile(container.handle(), *record, dir / "out.bin");
  EXPECT_EQ(delivery.result, 0);
  EXPECT_TRUE(delivery.bytes == content[pathOf(*record)]);

  const std::string page = pageOf(volumes.front());
  EXPECT_EQ(occurrences(page, "<tr>"), names.size());
  for (const std::string& name : names) EXPECT_EQ(occurrences(page, "<td>" + name + "</td>"), 1u) << name;
}

TEST_P(VolumeSetTest, ALaterVolumeBesideItsFirstYieldsNothing) {
  for (size_t v = 1; v < volumes.size(); ++v) {
    HostContainer later(volumes[v].string());
    ASSERT_TRUE(later) << volumes[v];
    auto record = makeRecordEx();
    EXPECT_EQ(api().getFirst(later.handle(), &record->info), -1) << volumes[v];
    EXPECT_EQ(recordAt(later.handle(), 0), nullptr) << volumes[v];
  }
}

TEST_P(VolumeSetTest, ALaterVolumeAloneYieldsTheItemsThatBeginInIt) {
  for (size_t v = 1; v < volumes.size(); ++v) {
    std::vector<std::string> expected;
    std::set<std::string> failing;
    for (const ToolEntry& entry : aloneListing(v)) {
      if (!entry.beginsHere()) continue;
      expected.push_back(entry.name);
      if (entry.continuesLater()) failing.insert(entry.name);
    }
    TempDir alone;
    expectWalkAndContent(copyFile(volumes[v], alone.path()), expected, failing);
  }
}

TEST_P(VolumeSetTest, AFirstVolumeNameWithAnotherDigitCountIsNoFirstVolume) {
  // set.part1.rar beside set.part02.rar (or set.part01.rar beside set.part2.rar) belongs to no set
  // of theirs: the later volume still yields the items that begin in it.
  const std::string decoyName = volumes.size() >= 10 ? "set.part1.rar" : "set.part01.rar";
  writeFile(work, "other.txt", "another archive");
  const fs::path decoy = makeRar(work, dir / "other.rar", RarOptions{.members = {"other.txt"}});
  std::vector<std::string> expected;
  std::set<std::string> failing;
  for (const ToolEntry& entry : aloneListing(1)) {
    if (!entry.beginsHere()) continue;
    expected.push_back(entry.name);
    if (entry.continuesLater()) failing.insert(entry.name);
  }
  ASSERT_FALSE(expected.empty());
  TempDir beside;
  fs::copy_file(decoy, beside / decoyName);
  expectWalkAndContent(copyFile(volumes[1], beside.path()), expected, failing);
}

TEST_P(VolumeSetTest, AnItemContinuedInAMissingVolumeFailsAndTheWalkEndsAfterIt) {
  // The first volumes up to the middle one; the item that goes on beyond it cannot be delivered.
  const size_t kept = volumes.size() / 2;
  TempDir partial;
  std::vector<std::string> expected;
  std::set<std::string> failing;
  for (size_t v = 0; v < kept; ++v) {
    copyFile(volumes[v], partial.path());
    for (const ToolEntry& entry : aloneListing(v)) {
      if (entry.beginsHere()) expected.push_back(entry.name);
      if (v + 1 == kept && entry.continuesLater()) failing.insert(entry.name);
    }
  }
  ASSERT_EQ(failing.size(), 1u) << "the set should split an item after volume " << kept;
  expectWalkAndContent(partial / volumes.front().filename(), expected, failing);
}

INSTANTIATE_TEST_SUITE_P(Sets, VolumeSetTest,
                         ::testing::Values(VolumeCase{"ThreeVolumes", "60k", 3},
                                           VolumeCase{"TenVolumes", "16k", 10}),
                         [](const auto& info) { return std::string(info.param.name); });

struct CorpusSet {
  const char* name;
  const char* stem;  // tests/data/robust/<stem>.partNN.rar
  int volumes;
};

class CorpusSetTest : public ContentTest, public ::testing::WithParamInterface<CorpusSet> {};

TEST_P(CorpusSetTest, TheFirstVolumeYieldsWhatTheToolListsVolumeByVolumeAndExtracts) {
  TempDir set;
  std::vector<fs::path> volumes;
  for (int v = 1; v <= GetParam().volumes; ++v) {
    char name[256];
    std::snprintf(name, sizeof name, "robust/%s.part%02d.rar", GetParam().stem, v);
    volumes.push_back(copyTestData(name, set.path()));
  }
  // The items that begin in each volume, in order; a walk passes over folders after the first item.
  std::vector<std::string> expected;
  for (const fs::path& volume : volumes) {
    for (const ToolEntry& entry : toolList(volume)) {
      if (entry.beginsHere() && (!entry.isDirectory() || expected.empty())) expected.push_back(entry.name);
    }
  }
  const std::map<std::string, std::string> extracted = toolExtract(volumes.front(), dir / "tool");
  ASSERT_FALSE(extracted.empty());

  HostContainer container(volumes.front().string());
  ASSERT_TRUE(container);
  EXPECT_EQ(pathsOf(walkAll(container.handle())), expected);
  for (int32_t i = 0;; ++i) {
    auto record = recordAt(container.handle(), i);
    if (record == nullptr) break;
    const auto it = extracted.find(pathOf(*record));
    if (it == extracted.end()) continue;  // a folder
    const Delivery delivery = toStream(container.handle(), *record);
    EXPECT_EQ(delivery.result, 0) << it->first;
    EXPECT_TRUE(delivery.bytes == it->second) << it->first << ": " << delivery.bytes.size() << " bytes";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Corpus, CorpusSetTest,
    ::testing::Values(CorpusSet{"SolidRar5", "test_read_format_rar5_multiarchive_solid", 4},
                      CorpusSet{"UncompressedTenVolumes", "test_rar_multivolume_uncompressed_files", 10}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ContentTest, OldStyleVolumeNamesAreOneSetReachedThroughTheRarFile) {
  // rar3-old.rar, .r00, .r01: vols/bigfile.txt over all three, then vols/smallfile.txt in .r01.
  TempDir set;
  for (const char* name : {"rar3-old.rar", "rar3-old.r00", "rar3-old.r01"}) copyTestData(name, set.path());
  const std::map<std::string, std::string> extracted = toolExtract(set / "rar3-old.rar", dir / "tool");
  ASSERT_EQ(extracted.size(), 2u);
  {
    HostContainer first((set / "rar3-old.rar").string());
    ASSERT_TRUE(first);
    EXPECT_EQ(pathsOf(walkAll(first.handle())),
              (std::vector<std::string>{itemPathOf("vols/bigfile.txt"), itemPathOf("vols/smallfile.txt")}));
    for (int32_t i = 0; i < 2; ++i) {
      auto record = recordAt(first.handle(), i);
      ASSERT_NE(record, nullptr);
      const Delivery delivery = toStream(first.handle(), *record);
      EXPECT_EQ(delivery.result, 0) << pathOf(*record);
      EXPECT_TRUE(delivery.bytes == extracted.at(pathOf(*record))) << pathOf(*record);
    }
  }
  for (const char* later : {"rar3-old.r00", "rar3-old.r01"}) {
    HostContainer container((set / later).string());
    ASSERT_TRUE(container) << later;
    EXPECT_TRUE(walkAll(container.handle()).empty()) << later << " beside its .rar";
  }
  TempDir alone;
  {
    HostContainer middle(copyTestData("rar3-old.r00", alone.path()).string());
    ASSERT_TRUE(middle);
    EXPECT_TRUE(walkAll(middle.handle()).empty()) << "nothing begins in .r00";
  }
  // With the first volume gone, .r00 starts the run of .r00 and .r01, and .r01 beside it yields
  // nothing of its own.
  copyTestData("rar3-old.r01", alone.path());
  {
    HostContainer middle((alone / "rar3-old.r00").string());
    ASSERT_TRUE(middle);
    EXPECT_EQ(pathsOf(walkAll(middle.handle())),
              (std::vector<std::string>{itemPathOf("vols/smallfile.txt")}));
    HostContainer later((alone / "rar3-old.r01").string());
    ASSERT_TRUE(later);
    EXPECT_TRUE(walkAll(later.handle()).empty()) << ".r01 beside .r00";
  }
  TempDir lastAlone;
  HostContainer last(copyTestData("rar3-old.r01", lastAlone.path()).string());
  ASSERT_TRUE(last);
  EXPECT_EQ(pathsOf(walkAll(last.handle())), (std::vector<std::string>{itemPathOf("vols/smallfile.txt")}));
  auto record = recordAt(last.handle(), 0);
  ASSERT_NE(record, nullptr);
  const Delivery delivery = toStream(last.handle(), *record);
  EXPECT_EQ(delivery.result, 0);
  EXPECT_TRUE(delivery.bytes == extracted.at(itemPathOf("vols/smallfile.txt")));
}

// ---- Solid archives whose data cannot be decoded -------------------------------------------------

struct SolidEncryptedCase {
  const char* name;
  std::function<fs::path(const fs::path& work, const fs::path& dir)> make;
};

fs::path madeSolidEncrypted(const fs::path& work, const fs::path& dir) {
  std::vector<std::string> members;
  for (int i = 0; i < 7; ++i) {
    members.push_back("file" + std::to_string(i) + ".txt");
    writeFile(work, members.back(), std::string(1000 + i, static_cast<char>('a' + i)));
  }
  return makeRar(work, dir / "solid-encrypted.rar",
                 RarOptions{.members = members, .password = "secret", .solid = true});
}

const SolidEncryptedCase kSolidEncryptedCases[] = {
    {"Made", madeSolidEncrypted},
    {"CorpusRar4", [](const fs::path&,
                      const fs::path& d) { return corpus("test_read_format_rar4_solid_encrypted.rar", d); }},
    {"CorpusRar5", [](const fs::path&,
                      const fs::path& d) { return corpus("test_read_format_rar5_solid_encrypted.rar", d); }},
};

class SolidEncryptedTest : public ContentTest, public ::testing::WithParamInterface<SolidEncryptedCase> {};

TEST_P(SolidEncryptedTest, EveryHeaderIsListedAndEveryEncryptedItemFails) {
  const fs::path archive = GetParam().make(work, dir.path());
  std::vector<std::string> expected;
  for (const ToolEntry& entry : toolList(archive)) {
    if (!entry.isDirectory()) expected.push_back(entry.name);
  }
  ASSERT_GE(expected.size(), 2u);

  HostContainer container(archive.string());
  ASSERT_TRUE(container);
  const std::vector<Walked> walked = walkAll(container.handle());
  EXPECT_EQ(pathsOf(walked), expected);
  for (size_t i = 0; i < expected.size(); ++i) {
    auto record = recordAt(container.handle(), static_cast<int32_t>(i));
    ASSERT_NE(record, nullptr) << i;
    EXPECT_EQ(pathOf(*record), expected[i]);
    ASSERT_NE(record->info.flags & QVX_ITEM_FLAG_ENCRYPTED, 0u) << expected[i];
    const Delivery delivery = toStream(container.handle(), *record);
    EXPECT_EQ(delivery.result, -1) << expected[i];
    EXPECT_EQ(delivery.bytes, "") << expected[i];
    // Item information after a failed item is answered at once.
    EXPECT_NE(recordAt(container.handle(), static_cast<int32_t>(i)), nullptr) << expected[i];
  }
  EXPECT_EQ(recordAt(container.handle(), static_cast<int32_t>(expected.size())), nullptr);
  EXPECT_EQ(occurrences(pageOf(archive), "<tr>"), expected.size());
}

INSTANTIATE_TEST_SUITE_P(Archives, SolidEncryptedTest, ::testing::ValuesIn(kSolidEncryptedCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Names and texts ------------------------------------------------------------------------------

// A path of exactly `length` bytes under `top`: folders of 200 characters, then the file.
std::string longPath(const std::string& top, size_t length) {
  std::string path = top;
  while (path.size() < length) {
    const size_t rest = length - path.size() - 1;
    path.append("/").append(std::min<size_t>(200, rest), rest > 200 ? 'd' : 'f');
  }
  return path;
}

TEST_F(ContentTest, LongPathsArriveCutByTheLibraryWithNothingBeyond) {
#ifdef _WIN32
  GTEST_SKIP() << "mingw's directory iterator lists no tree deeper than MAX_PATH (the lookup of the prepared "
                  "archive)";
#endif
  // The library's name field holds 1,024 characters, unterminated when full: the module delivers
  // them and nothing of what follows the field.
  constexpr size_t kLibraryNameLimit = 1024;
  const std::vector<std::string> paths = {longPath("p1100", 1100), longPath("p2047", 2047), "short.txt"};
  for (const std::string& path : paths) writeFile(work, path, "content of " + path.substr(0, 5));
  const fs::path archive = makeRar(work, dir / "long.rar", RarOptions{.members = paths});

  HostContainer container(archive.string());
  ASSERT_TRUE(container);
  auto record = makeRecordEx();
  int32_t result = api().getFirst(container.handle(), &record->info);
  for (const std::string& path : paths) {
    ASSERT_EQ(result, 0) << path.size();
    const std::string expected = path.substr(0, kLibraryNameLimit);
    EXPECT_EQ(std::string(record->longName), expected) << path.size();
    EXPECT_EQ(record->longNameLength, static_cast<int64_t>(expected.size())) << path.size();
    EXPECT_EQ(std::string(record->info.itemName), expected.substr(0, 511)) << path.size();
    const Delivery delivery = toStream(container.handle(), *record);
    EXPECT_EQ(delivery.result, 0) << path.size();
    EXPECT_EQ(delivery.bytes, "content of " + path.substr(0, 5));
    result = api().getNext(container.handle(), &record->info);
  }
  EXPECT_EQ(result, -1);
}

TEST_F(ContentTest, ItemNameIsCutAt511BytesNeverInsideACharacter) {
#ifdef _WIN32
  GTEST_SKIP() << "mingw's directory iterator lists no tree deeper than MAX_PATH (the lookup of the prepared "
                  "archive)";
#endif
  struct Cut {
    const char* character;
    size_t startsAt;  // byte offset of the first such character in the path
  };
  const char* const kTwo = "\xC3\xA9";           // e-acute
  const char* const kThree = "\xE2\x82\xAC";     // euro sign
  const char* const kFour = "\xF0\x9F\x98\x80";  // U+1F600
  const Cut cuts[] = {{kTwo, 509},   {kTwo, 510},  {kTwo, 511},  {kThree, 508}, {kThree, 509}, {kThree, 510},
                      {kThree, 511}, {kFour, 507}, {kFour, 508}, {kFour, 509},  {kFour, 510},  {kFour, 511}};
  std::vector<std::string> paths;
  for (const Cut& cut : cuts) {
    std::string path = std::string("c")
                           .append(std::to_string(paths.size()))
                           .append("/")
                           .append(200, 'a')
                           .append("/")
                           .append(200, 'b')
                           .append("/");
    path += std::string(cut.startsAt - path.size(), 'x');
    for (int i = 0; i < 6; ++i) path += cut.character;
    path += ".txt";
    paths.push_back(path);
    writeFile(work, path, path.substr(0, 3));
  }
  const fs::path archive = makeRar(work, dir / "cuts.rar", RarOptions{.members = paths});

  HostContainer container(archive.string());
  ASSERT_TRUE(container);
  auto record = makeRecordEx();
  int32_t result = api().getFirst(container.handle(), &record->info);
  for (size_t i = 0; i < paths.size(); ++i) {
    const std::string& path = paths[i];
    SCOPED_TRACE("character of " + std::to_string(std::strlen(cuts[i].character)) + " bytes at " +
                 std::to_string(cuts[i].startsAt));
    ASSERT_EQ(result, 0);
    size_t cut = 511;
    while (cut > 0 && (static_cast<unsigned char>(path[cut]) & 0xC0) == 0x80) --cut;
    EXPECT_EQ(std::string(record->longName), path);
    EXPECT_EQ(std::string(record->info.itemName), path.substr(0, cut));
    result = api().getNext(container.handle(), &record->info);
  }
  EXPECT_EQ(result, -1);
}

TEST_F(ContentTest, ACommentOf20KilobytesAppearsWholeInThePage) {
  std::string comment;
  std::string expected;
  for (int line = 0; comment.size() < 20 * 1024; ++line) {
    const std::string text = "comment line " + std::to_string(line) + " of a long archive comment";
    comment += (line == 0 ? "" : "\n") + text;
    expected += (line == 0 ? "" : "<BR>\r\n") + text;
  }
  writeFile(work, "a.txt", "a");
  const fs::path archive =
      makeRar(work, dir / "comment.rar", RarOptions{.members = {"a.txt"}, .comment = comment});
  const std::string page = pageOf(archive);
  const std::string tail = "</table><p>" + expected + "</p>";
  ASSERT_GE(page.size(), tail.size());
  EXPECT_TRUE(page.compare(page.size() - tail.size(), tail.size(), tail) == 0)
      << "page of " << page.size() << " bytes for a comment of " << comment.size();
}

TEST_F(ContentTest, AnEmptyEncryptedFileExtractsAsEmpty) {
  writeFile(work, "empty.txt", "");
  writeFile(work, "full.txt", "full");
  const fs::path made =
      makeRar(work, dir / "empty.rar", RarOptions{.members = {"empty.txt", "full.txt"}, .password = "pw"});
  const fs::path corpusArchive = corpus("rar3-comment-psw.rar", dir.path());
  struct Expectation {
    fs::path archive;
    int32_t index;
  };
  for (const Expectation& e :
       {Expectation{made, 0}, Expectation{corpusArchive, 0}, Expectation{corpusArchive, 1}}) {
    SCOPED_TRACE(e.archive.filename().string() + " item " + std::to_string(e.index));
    HostContainer container(e.archive.string());
    ASSERT_TRUE(container);
    auto record = recordAt(container.handle(), e.index);
    ASSERT_NE(record, nullptr);
    ASSERT_NE(record->info.flags & QVX_ITEM_FLAG_ENCRYPTED, 0u);
    ASSERT_EQ(record->info.size64, 0);
    const Delivery stream = toStream(container.handle(), *record);
    EXPECT_EQ(stream.result, 0);
    EXPECT_EQ(stream.bytes, "");
    const Delivery file = toFile(container.handle(), *record, dir / "out.txt");
    EXPECT_EQ(file.result, 0);
    EXPECT_EQ(file.bytes, "");
    fs::remove(dir / "out.txt");
  }
  // The encrypted item with data still fails.
  HostContainer container(made.string());
  auto full = recordAt(container.handle(), 1);
  ASSERT_NE(full, nullptr);
  EXPECT_EQ(toStream(container.handle(), *full).result, -1);
}

// ---- Dates ----------------------------------------------------------------------------------------

// Every item's date equals what the tool lists, cut to whole seconds. Under UTC, so that the local
// DOS times of old archives mean the same to the tool and the module.
const char* const kDateArchives[] = {
    "robust/Rar15.rar",
    "robust/rar15-comment.rar",
    "robust/rar2-unix-owner.rar",
    "robust/rar202-comment-psw.rar",
    "rar3-solid.rar",
    "robust/rar3-versions.rar",
    "robust/rar3-subdirs.rar",
    "unicode.rar",
    "test_read_format_rar.rar",
    "robust/rar5-versions.rar",
    "robust/rar5-dups.rar",
    "rar5-psw.rar",
};

class CorpusDateTest : public ContentTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(CorpusDateTest, EveryDateIsTheOneTheToolLists) {
  ZoneScope utc("UTC");  // the old archives' local times read as UTC, as the tool lists them
  if (!utc.active()) GTEST_SKIP() << "Windows: the process did not start under UTC";
  const fs::path archive = corpus(GetParam(), dir.path());
  const std::vector<ToolEntry> listed = toolList(archive);
  ASSERT_FALSE(listed.empty());
  HostContainer container(archive.string());
  ASSERT_TRUE(container);
  for (size_t i = 0; i < listed.size(); ++i) {
    auto record = recordAt(container.handle(), static_cast<int32_t>(i));
    ASSERT_NE(record, nullptr) << listed[i].name;
    EXPECT_EQ(dateText(record->info.date1), listed[i].mtime.substr(0, 19)) << listed[i].name;
  }
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusDateTest, ::testing::ValuesIn(kDateArchives), [](const auto& info) {
  std::string name = fs::path(info.param).stem().string();
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
});

TEST_F(ContentTest, DatesAreTheStoredUtcSecondsInAnyZone) {
  // The hour that repeats when clocks go back, in Berlin (02:30 local twice) and in New York (01:30
  // local twice), and odd seconds.
  const std::vector<std::pair<std::string, int64_t>> files = {
      {"berlin-first.txt", unixTime(2024, 10, 27, 0, 30, 31)},
      {"berlin-second.txt", unixTime(2024, 10, 27, 1, 30, 31)},
      {"newyork-first.txt", unixTime(2024, 11, 3, 5, 30, 59)},
      {"newyork-second.txt", unixTime(2024, 11, 3, 6, 30, 59)},
      {"summer-odd.txt", unixTime(2024, 6, 1, 12, 0, 1)},
  };
  std::vector<std::string> members;
  for (const auto& [name, time] : files) {
    writeFile(work, name, name, time);
    members.push_back(name);
  }
  const fs::path archive = makeRar(work, dir / "dates.rar", RarOptions{.members = members});
  const std::vector<ToolEntry> listed = toolList(archive);
  ASSERT_EQ(listed.size(), files.size());

  int zones = 0;
  for (const char* zone : {"Europe/Berlin", "America/New_York"}) {
    ZoneScope scope(zone);
    if (!scope.active()) continue;  // Windows: only the zone the process started under
    ++zones;
    HostContainer container(archive.string());
    ASSERT_TRUE(container);
    const std::vector<Walked> walked = walkAll(container.handle());
    ASSERT_EQ(walked.size(), files.size()) << zone;
    for (size_t i = 0; i < files.size(); ++i) {
      EXPECT_EQ(walked[i].date, utcText(files[i].second)) << zone << " " << files[i].first;
      EXPECT_EQ(walked[i].date, listed[i].mtime.substr(0, 19)) << zone << " " << files[i].first;
    }
  }
  EXPECT_GT(zones, 0) << "checked under no zone";
}

// Sixteen threads walking and extracting (old archives with local and extended times, a made one
// with the repeated hour) while a host thread converts times of its own with the C library's
// shared-buffer conversions: every date equals the one of a run on one thread.
TEST_F(ContentTest, SixteenThreadsWalkingAndExtractingGetTheDatesOfOneThread) {
  constexpr int kThreads = 16, kRounds = 40;
  std::vector<std::string> members;
  for (int f = 0; f < 24; ++f) {
    members.push_back(std::string("t").append(std::to_string(f)).append(".txt"));
    writeFile(work, members.back(), members.back(), unixTime(2024, 10, 27, f % 3, (f * 7) % 60, 2 * f + 1));
  }
  std::vector<fs::path> archives = {makeRar(work, dir / "dates.rar", RarOptions{.members = members})};
  for (const char* name : {"robust/rar3-versions.rar", "robust/Rar15.rar", "rar3-solid.rar",
                           "test_read_format_rar.rar", "unicode.rar"}) {
    archives.push_back(corpus(name, dir.path()));
  }
  std::vector<std::vector<std::string>> expected(archives.size());
  for (size_t a = 0; a < archives.size(); ++a) {
    HostContainer container(archives[a].string());
    ASSERT_TRUE(container) << archives[a];
    for (int32_t i = 0;; ++i) {
      auto record = recordAt(container.handle(), i);
      if (record == nullptr) break;
      expected[a].push_back(dateText(record->info.date1));
    }
    ASSERT_FALSE(expected[a].empty()) << archives[a];
  }

  std::atomic<bool> stop{false};
  std::thread host([&] {
    // The host's own conversions, into the buffers the C library shares across the process.
    for (time_t t = 0; !stop.load(); t += 3599) {
      std::tm* local = std::localtime(&t);
      if (local != nullptr) std::mktime(local);
      std::gmtime(&t);
    }
  });
  std::atomic<int> wrong{0}, failed{0}, seen{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      auto record = makeRecordEx();
      for (int round = 0; round < kRounds; ++round) {
        const size_t a = static_cast<size_t>(t + round) % archives.size();
        HostContainer container(archives[a].string());
        if (!container) {
          ++failed;
          continue;
        }
        for (int32_t result = api().getFirst(container.handle(), &record->info); result == 0;
             result = api().getNext(container.handle(), &record->info)) {
          const size_t index = static_cast<size_t>(record->info.index64);
          ++seen;
          if (index >= expected[a].size() || dateText(record->info.date1) != expected[a][index]) ++wrong;
          HostStream stream;
          stream.countOnly(true);
          api().extractToStream(container.handle(), &record->info, stream.handle(), 0, 0);
          auto again = recordAt(container.handle(), static_cast<int32_t>(index));
          if (again == nullptr || dateText(again->info.date1) != expected[a][index]) ++wrong;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  stop = true;
  host.join();
  EXPECT_EQ(failed.load(), 0);
  EXPECT_GT(seen.load(), kThreads * kRounds);
  EXPECT_EQ(wrong.load(), 0);
}

TEST_F(ContentTest, AnEmptyStoredDateIsTheFirstDayOf1601) {
  HostContainer container(corpus("robust/test_read_format_rar3_lowdist_reset.rar", dir.path()).string());
  ASSERT_TRUE(container);
  auto record = recordAt(container.handle(), 0);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(dateText(record->info.date1), "1601-01-01 00:00:00");
}

}  // namespace
