// rarhost scan: the engine's job over a tree of files, run as a person runs it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "tests/support/archive_maker.h"
#include "tests/support/host_run.h"

namespace {

using namespace testsupport;
using nlohmann::json;

std::string patterned(size_t size, int seed) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 977 + seed) & 0xFF);
  return bytes;
}

// The archives' objects by archive name, without the timing.
std::map<std::string, json> archivesOf(const HostRun& run) {
  std::map<std::string, json> archives;
  for (const std::string& line : linesOf(run.out)) {
    json archive = json::parse(line);
    archive.erase("seconds");
    archives[fs::path(archive["archive"].get<std::string>()).filename().string()] = archive;
  }
  return archives;
}

uint32_t crc32(const std::string& bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// A RAR5 variable-length integer at `at`, which moves past it.
uint64_t readVint(const std::string& bytes, size_t& at) {
  uint64_t value = 0;
  for (int shift = 0; at < bytes.size() && shift < 64; shift += 7) {
    const auto byte = static_cast<unsigned char>(bytes[at++]);
    value |= static_cast<uint64_t>(byte & 0x7F) << shift;
    if ((byte & 0x80) == 0) break;
  }
  return value;
}

uint32_t storedCrc(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i)
    value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<size_t>(i)]);
  return value;
}

// Renames an item of a RAR5 archive in place (same length) and mends its header's CRC: the rar
// tool stores no path that leaves the extraction folder, a hostile archive does.
void renameItem(std::string& archive, const std::string& from, const std::string& to) {
  ASSERT_EQ(from.size(), to.size());
  const size_t name = archive.find(from);
  ASSERT_NE(name, std::string::npos) << from;
  for (size_t header = name - 4; header + 200 > name && header > 8; --header) {
    size_t at = header + 4;
    const uint64_t size = readVint(archive, at);
    const size_t end = at + size;
    if (end <= name || end > archive.size()) continue;
    if (crc32(archive.substr(header + 4, end - header - 4)) != storedCrc(archive, header)) continue;
    archive.replace(name, from.size(), to);
    const uint32_t crc = crc32(archive.substr(header + 4, end - header - 4));
    for (size_t i = 0; i < 4; ++i) archive[header + i] = static_cast<char>(crc >> (8 * i));
    return;
  }
  FAIL() << "no header holds " << from;
}

// Every file and folder under `root`, relative to it.
std::set<std::string> entriesUnder(const fs::path& root) {
  std::set<std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::u8string name = fs::relative(entry.path(), root).generic_u8string();
    entries.insert(std::string(name.begin(), name.end()));
  }
  return entries;
}

class HostScanTest : public ::testing::Test {
 protected:
  TempDir dir;
  fs::path work = dir / "in";
  fs::path tree = dir / "tree";

  void SetUp() override {
    fs::create_directories(tree / "sub");
    writeFile(work, "a.txt", "alpha\n");
    writeFile(work, "b.bin", patterned(300000, 1));
    writeFile(work, "c.bin", patterned(120000, 2));
    writeFile(work, "s.txt", "secret\n");
    makeRar(work, tree / "two.rar", RarOptions{.members = {"a.txt", "b.bin"}, .store = true});
    makeRar(work, tree / "sub" / "one.rar", RarOptions{.members = {"c.bin"}});
    fs::copy_file(tree / "two.rar", tree / "sub" / "renamed.bin");
    writeFile(tree, "fake.rar", "not an archive, whatever the name says\n");
    writeFile(tree, "notes.txt", "plain text\n");
    makeRar(work, tree / "enc.rar", RarOptions{.members = {"a.txt"}});
    makeRar(work, tree / "enc.rar", RarOptions{.members = {"s.txt"}, .password = "pw"});
    makeRar(work, tree / "set.rar", RarOptions{.members = {"b.bin"}, .volumeSize = "120k", .store = true});
    for (const char* volume : {"rar3-old.rar", "rar3-old.r00", "rar3-old.r01"}) copyTestData(volume, tree);
    // A later volume whose first volume is elsewhere is scanned on its own.
    fs::create_directories(tree / "lonely");
    fs::copy_file(tree / "set.part2.rar", tree / "lonely" / "set.part2.rar");
    const std::string whole = readFile(tree / "two.rar");
    writeFile(tree, "damaged.rar", whole.substr(0, whole.size() - 100000));
  }
};

TEST_F(HostScanTest, FindsTheArchivesBySignatureAndReportsWhatFailed) {
  ASSERT_EQ(volumesOf(tree / "set.part1.rar").size(), 3u);
  const HostRun run = runRarhost(dir.path(), {"scan", "--json", tree.string()});
  EXPECT_EQ(run.status, 1) << run.err;
  const std::map<std::string, json> archives = archivesOf(run);
  std::vector<std::string> names;
  for (const auto& [name, archive] : archives) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"damaged.rar", "enc.rar", "one.rar", "rar3-old.rar",
                                             "renamed.bin", "set.part1.rar", "set.part2.rar", "two.rar"}))
      << run.out;

  EXPECT_EQ(archives.at("two.rar")["ok"], true);
  EXPECT_EQ(archives.at("two.rar")["items"], 2);
  EXPECT_EQ(archives.at("two.rar")["bytes"], 300006);
  EXPECT_GT(archives.at("two.rar")["list_page_bytes"], 0);
  EXPECT_EQ(archives.at("renamed.bin"), [&] {
    json same = archives.at("two.rar");
    same["archive"] = (tree / "sub" / "renamed.bin").string();
    return same;
  }()) << "a renamed copy is the same archive";
  EXPECT_EQ(archives.at("one.rar")["bytes"], 120000);

  const json& enc = archives.at("enc.rar");
  EXPECT_EQ(enc["ok"], false);
  EXPECT_EQ(enc["error"], nullptr);
  ASSERT_EQ(enc["failed_items"].size(), 1u) << enc;
  EXPECT_EQ(enc["failed_items"][0]["path"], "s.txt");
  EXPECT_NE(enc["failed_items"][0]["reason"].get<std::string>().find("Password needed"), std::string::npos);

  EXPECT_TRUE(archives.at("damaged.rar")["error"].get<std::string>().starts_with("incomplete or damaged"))
      << archives.at("damaged.rar");
  // The set counts once, through its first volume.
  EXPECT_EQ(archives.at("set.part1.rar")["volumes"], 3);
  EXPECT_EQ(archives.at("rar3-old.rar")["volumes"], 3) << "old-style names: name.rar, name.r00 ...";
  EXPECT_EQ(archives.at("set.part2.rar")["archive"], (tree / "lonely" / "set.part2.rar").string())
      << "without its first volume beside it, a later volume is an archive of its own";

  for (const char* text :
       {"Archives: 8 (", "later volumes scanned with their first: 4",
        "Failures:", "enc.rar: item 1 (s.txt) cannot be extracted: Password needed (ERAR_MISSING_PASSWORD)",
        "damaged.rar: incomplete or damaged"}) {
    EXPECT_NE(run.err.find(text), std::string::npos) << text << " in:\n" << run.err;
  }
}

TEST_F(HostScanTest, EightJobsGiveWhatOneJobGives) {
  const HostRun one = runRarhost(dir.path(), {"scan", "--json", "--jobs", "1", tree.string()});
  const HostRun eight = runRarhost(dir.path(), {"scan", "--json", "-j", "8", tree.string()});
  EXPECT_EQ(one.status, eight.status);
  EXPECT_EQ(archivesOf(one), archivesOf(eight));
  // The summary's first line without its time.
  const auto totals = [](const std::string& err) { return err.substr(0, err.find("  Time:")); };
  EXPECT_EQ(totals(one.err), totals(eight.err));
}

TEST_F(HostScanTest, ACleanTreeExitsZeroWithASummaryOnStandardOutput) {
  // The file given twice, and once more inside the folder, counts once.
  const HostRun run =
      runRarhost(dir.path(), {"scan", (tree / "two.rar").string(), (tree / "sub").string(),
                              (tree / "sub" / "one.rar").string(), (tree / "two.rar").string()});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_TRUE(run.out.starts_with("Archives: 3 (0 failed)  Items: 5 (0 failed)  Bytes: 720012  Time: "))
      << run.out;
  EXPECT_EQ(run.out.find("Failures"), std::string::npos);
  EXPECT_EQ(run.err, "") << "no progress line when standard error is no terminal";

  const HostRun missing = runRarhost(dir.path(), {"scan", (tree / "nothing-here").string()});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("nothing-here: no such file or folder"), std::string::npos) << missing.err;
}

// On a terminal (a pseudo-terminal from script(1)) the progress line shows and is cleared again.
TEST_F(HostScanTest, ATerminalSeesTheProgressLine) {
#ifdef _WIN32
  GTEST_SKIP() << "no pseudo-terminal whose output a test can read under Wine (script(1) is POSIX)";
#endif
  if (std::system("command -v script > /dev/null 2>&1") != 0) GTEST_SKIP() << "script is not installed";
  const std::string command = std::string("'") + RARHOST_PATH + "' scan '" + (tree / "sub").string() + "'";
  const HostRun run = runRarhost(dir.path(), {"-qec", command, "/dev/null"}, "", "script");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("\r\033[Kscan: 0/2 archives, 0 items, 0.0 MB, "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\r\033[KArchives: 2 (0 failed)"), std::string::npos)
      << "cleared before the summary";
}

TEST_F(HostScanTest, ExtractWritesEachArchiveIntoAFolderOfItsOwn) {
  const fs::path out = dir / "out";
  const HostRun run = runRarhost(
      dir.path(), {"scan", "--extract", out.string(), (tree / "two.rar").string(), (tree / "sub").string()});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(readFile(out / "two.rar" / "b.bin"), readFile(work / "b.bin"));
  EXPECT_EQ(readFile(out / "renamed.bin" / "a.txt"), "alpha\n");
  EXPECT_EQ(readFile(out / "one.rar" / "c.bin"), readFile(work / "c.bin"));
  EXPECT_EQ(entriesUnder(out),
            (std::set<std::string>{"one.rar", "one.rar/c.bin", "renamed.bin", "renamed.bin/a.txt",
                                   "renamed.bin/b.bin", "two.rar", "two.rar/a.txt", "two.rar/b.bin"}));

  // With --json each archive names its folder; a second archive of the same name gets "-2".
  fs::create_directories(dir / "again");
  fs::copy_file(tree / "two.rar", dir / "again" / "two.rar");
  const fs::path second = dir / "out2";
  const HostRun json =
      runRarhost(dir.path(), {"scan", "--json", "--extract", second.string(), (tree / "two.rar").string(),
                              (dir / "again" / "two.rar").string()});
  ASSERT_EQ(json.status, 0) << json.err;
  std::vector<std::string> folders;
  for (const std::string& line : linesOf(json.out)) folders.push_back(json::parse(line)["extract_dir"]);
  EXPECT_EQ(folders,
            (std::vector<std::string>{(second / "two.rar").string(), (second / "two.rar-2").string()}));
  EXPECT_EQ(readFile(second / "two.rar-2" / "a.txt"), "alpha\n");
  const HostRun hashed = runRarhost(dir.path(), {"scan", "--json", (tree / "two.rar").string()});
  EXPECT_EQ(json::parse(hashed.out)["extract_dir"], nullptr);
}

// Archives whose items try to leave the extraction folder: links up and out, then files through them.
TEST_F(HostScanTest, NothingIsWrittenOutsideTheExtractionFolder) {
  const fs::path hostile = dir / "hostile";
  copyTestData("rar5-evil-symlink-traversal.rar", hostile);
  copyTestData("rar5-symlink-unix.rar", hostile);
  copyTestData("robust/rar5-symlink-win.rar", hostile, "rar5-symlink-win.rar");
  copyTestData("robust/test_read_format_rar5_symlink.rar", hostile, "test_read_format_rar5_symlink.rar");
  writeFile(work, "XXXup.txt", "up\n");
  writeFile(work, "Xabs.txt", "absolute\n");
  writeFile(work, "XXdrive.txt", "drive\n");
  const fs::path crafted =
      makeRar(work, dir / "crafted.rar",
              RarOptions{.members = {"XXXup.txt", "Xabs.txt", "XXdrive.txt", "a.txt"}, .store = true});
  std::string unsafe = readFile(crafted);
  renameItem(unsafe, "XXXup.txt", "../up.txt");
  renameItem(unsafe, "Xabs.txt", "/abs.txt");
  renameItem(unsafe, "XXdrive.txt", "C:drive.txt");
  writeFile(hostile, "unsafe-paths.rar", unsafe);

  const fs::path out = dir / "deep" / "inner" / "out";
  fs::create_directories(out);
  const std::set<std::string> before = entriesUnder(dir.path());
  const HostRun run = runRarhost(dir.path(), {"scan", "--json", "--extract", out.string(), hostile.string()});
  std::set<std::string> after = entriesUnder(dir.path());
  std::erase_if(after, [](const std::string& entry) { return entry.starts_with("deep/inner/out/"); });
  EXPECT_EQ(after, before) << run.out << run.err;
  EXPECT_FALSE(fs::exists(out / "pwned.txt"));
  EXPECT_EQ(readFile(out / "unsafe-paths.rar" / "a.txt"), "alpha\n") << "the safe item is written";
  std::set<std::string> refused;
  for (const std::string& line : linesOf(run.out)) {
    const json archive = json::parse(line);
    for (const json& failure : archive["failed_items"]) {
      if (failure["reason"].get<std::string>().starts_with("refused")) refused.insert(failure["path"]);
    }
  }
#ifdef _WIN32
  // Items name their folders with backslashes there; the drive's colon arrives as stored, as on Linux.
  EXPECT_EQ(refused, (std::set<std::string>{"..\\up.txt", "\\abs.txt", "C:drive.txt"})) << run.out;
#else
  EXPECT_EQ(refused, (std::set<std::string>{"../up.txt", "/abs.txt", "C:drive.txt"})) << run.out;
#endif
  EXPECT_EQ(run.status, 1);
}

// Names a Unix archiver stores as they are but a Windows file system cannot hold: a ':' would write
// into a stream of another file, a device name opens the device, trailing dots and blanks are
// dropped. On Windows such an item fails with its reason and the others are written; elsewhere each
// is written under its name.
TEST_F(HostScanTest, NamesWindowsCannotHoldAreRefusedThereAndWrittenElsewhere) {
  const std::vector<std::string> awkward = {
      "time 12:30.txt", "CON",          "nul.txt",   "Com1.log",        "LPT9",   "NUL .txt",
      "trail.",         "blank ",       "a<b>.txt",  "pipe|x",          "q?.txt", "star*",
      "say\"hi\"",      "bell\x07.txt", "sub/aux.c", "LPT\xC2\xB2.txt",
  };
  const fs::path names = dir / "names";
  RarOptions options{.store = true};
  for (size_t i = 0; i < awkward.size(); ++i) {
    // Same-length stand-ins made by the tool, renamed in the archive.
    const std::string standIn =
        std::string(awkward[i].size() - 1, 'N').insert(0, 1, static_cast<char>('a' + i));
    writeFile(work, standIn, awkward[i]);
    options.members.push_back(standIn);
  }
  // A name every system holds, which must arrive as stored, not through a code page.
  const std::string fine =
      "Gr\xC3\xBC\xC3\x9F"
      "e.txt";
  const std::string fineStandIn(fine.size(), 'f');
  writeFile(work, fineStandIn, fine);
  options.members.push_back(fineStandIn);
  options.members.push_back("a.txt");
  std::string archive = readFile(makeRar(work, dir / "awkward-made.rar", options));
  for (size_t i = 0; i < awkward.size(); ++i) renameItem(archive, options.members[i], awkward[i]);
  renameItem(archive, fineStandIn, fine);
  writeFile(names, "awkward.rar", archive);

  const fs::path out = dir / "out";
  const HostRun run = runRarhost(dir.path(), {"scan", "--json", "--extract", out.string(), names.string()});
  std::map<std::string, std::string> refused;
  const json scanned = json::parse(linesOf(run.out).at(0));
  for (const json& failure : scanned["failed_items"]) refused[failure["path"]] = failure["reason"];
  EXPECT_EQ(readFile(out / "awkward.rar" / "a.txt"), "alpha\n") << run.out << run.err;
  EXPECT_EQ(readFile(out / "awkward.rar" / fs::path(std::u8string(fine.begin(), fine.end()))), fine);
#ifdef _WIN32
  ASSERT_EQ(refused.size(), awkward.size()) << run.out;
  for (const std::string& name : awkward) {
    std::string reported = name;
    std::replace(reported.begin(), reported.end(), '/', '\\');
    EXPECT_TRUE(refused[reported].starts_with("refused: Windows cannot hold it as a file: ")) << name;
  }
  EXPECT_EQ(entriesUnder(out),
            (std::set<std::string>{"awkward.rar", "awkward.rar/a.txt", "awkward.rar/" + fine}))
      << "no stream of \"time 12\", no device written";
  EXPECT_EQ(run.status, 1);
#else
  EXPECT_TRUE(refused.empty()) << run.out;
  for (const std::string& name : awkward) EXPECT_EQ(readFile(out / "awkward.rar" / name), name);
  EXPECT_EQ(run.status, 0) << run.out;
#endif
}

}  // namespace

namespace {

// Sets named by each scheme the library follows, opened as scan finds them: a whole set counts once,
// and after a missing volume the next present one starts a run of its own.
TEST_F(HostScanTest, VolumeSetsCountOnceAndAGapStartsARun) {
  const fs::path sets = dir / "sets";
  for (const char* name : {"whole", "gap"}) {
    const fs::path made = dir / (std::string(name) + "-made");
    fs::create_directories(made);
    makeRar(work, made / "v.rar",
            RarOptions{.members = {"b.bin", "c.bin"}, .volumeSize = "100k", .store = true});
    // Renamed to name.000.rar, name.001.rar ...: the library numbers such a set from its own value.
    for (int n = 1; fs::exists(made / ("v.part" + std::to_string(n) + ".rar")); ++n) {
      char numbered[32];
      std::snprintf(numbered, sizeof numbered, "%s.%03d.rar", name, n - 1);
      fs::create_directories(sets);
      fs::rename(made / ("v.part" + std::to_string(n) + ".rar"), sets / numbered);
    }
  }
  fs::remove(sets / "gap.001.rar");
  const HostRun run = runRarhost(dir.path(), {"scan", "--json", sets.string()});
  const std::map<std::string, json> archives = archivesOf(run);
  std::vector<std::string> names;
  for (const auto& [name, archive] : archives) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"gap.000.rar", "gap.002.rar", "whole.000.rar"})) << run.out;
  const json& whole = archives.at("whole.000.rar");
  EXPECT_EQ(whole["ok"], true) << whole;
  EXPECT_EQ(whole["items"], 2);
  EXPECT_EQ(whole["bytes"], 420000);
  EXPECT_GE(whole["volumes"], 5);
  // Before the gap: the item that runs into it fails and the archive is told incomplete; after the
  // gap the next volume is walked from where it stands.
  EXPECT_TRUE(archives.at("gap.000.rar")["error"].get<std::string>().starts_with("incomplete or damaged"))
      << archives.at("gap.000.rar");
  EXPECT_EQ(archives.at("gap.000.rar")["volumes"], 1);
  EXPECT_EQ(archives.at("gap.002.rar")["archive"], (sets / "gap.002.rar").string());
  EXPECT_EQ(run.status, 1);
}

}  // namespace
