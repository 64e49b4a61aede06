// Archives told as they are, through the public entry points: the container's incomplete flag set
// exactly where a walk or a read found damage, a cut or a missing volume (and nowhere else), every
// volume of a set opened one by one yielding each item once, and a folder that comes first told as
// a folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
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

// What the engine's job learns of one archive: the walk, every item by index and into a stream.
struct Job {
  bool opened = false;
  bool flaggedAtOpen = false;
  bool flagged = false;  // after the whole job
  std::vector<std::string> walked;
  int failedExtractions = 0;
};

Job runJob(const fs::path& archive) {
  Job job;
  HostContainer container(archive.string());
  if (!container) return job;
  job.opened = true;
  void* handle = container.handle();
  job.flaggedAtOpen = flaggedIncomplete(handle);
  auto record = makeRecordEx();
  for (int32_t rc = api().getFirst(handle, &record->info); rc == 0 && job.walked.size() < 1000;
       rc = api().getNext(handle, &record->info)) {
    job.walked.push_back(genericItemPath(pathOf(*record)));
  }
  for (int32_t i = 0; i < 1000; ++i) {
    auto item = makeRecordEx();
    if (api().getInfoByIndex(handle, i, &item->info) != 0) break;
    HostStream stream;
    if (api().extractToStream(handle, &item->info, stream.handle(), 0, 0) != 0) ++job.failedExtractions;
  }
  job.flagged = flaggedIncomplete(handle);
  return job;
}

// ---- Damage told ---------------------------------------------------------------------------------

struct DamageCase {
  const char* file;  // under tests/data
  bool damaged;      // the library's own test (unrar t) finds errors other than a missing password
};

TEST(IncompleteArchiveTest, FlaggedExactlyWhereTheLibrarysTestFindsDamage) {
  const DamageCase cases[] = {
      // corrupt headers
      {"incomplete/corrupt-header.rar", true},
      {"robust/test_read_format_rar5_dirdata.rar", true},
      {"robust/test_read_format_rar_endarc_huge.rar", true},
      {"robust/test_read_format_rar5_bad_window_sz_in_mltarc_file.rar", true},
      {"robust/test_read_format_rar5_nonempty_dir_stream.rar", true},
      {"robust/test_read_format_rar5_unpacked_size_exceeds_declared.rar", true},
      // a file header whose checksum fails: the item is still handed out
      {"incomplete/bad-header-crc.rar", true},
      // cut short: told by the data read
      {"test_read_format_rar_invalid1.rar", true},
      {"robust/Rar.malformed_512byte.rar", true},
      // damaged sub-blocks and comments of RAR 1.5 and 2
      {"robust/rar2-unix-owner.rar", true},
      {"robust/rar15-comment.rar", true},
      // sound archives, plain, solid, with links, and old volumes
      {"robust/Rar15.rar", false},
      {"incomplete/Rar2.rar", false},
      {"rar3-solid.rar", false},
      {"robust/rar5-hlink.rar", false},
      {"robust/test_read_format_rar5_solid.rar", false},
      {"incomplete/Rar2.multi.rar", false},
      // encrypted data without the password is no damage
      {"rar5-psw.rar", false},
      {"rar3-comment-psw.rar", false},
      {"robust/Rar.encrypted_filesOnly.rar", false},
      {"robust/rar202-comment-psw.rar", true},  // its comment is damaged; its encrypted data says nothing
  };
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.file);
    LogCapture log;
    const fs::path archive = testDataFile(c.file);
    const Job job = runJob(archive);
    ASSERT_TRUE(job.opened);
    EXPECT_EQ(job.flagged, c.damaged);
    bool told = false;
    for (const std::string& line : log.lines()) {
      told = told || line.find("Archive incomplete or damaged: ") != std::string::npos;
    }
    EXPECT_EQ(told, c.damaged) << "the log says why";
  }
}

TEST(IncompleteArchiveTest, TheReasonNamesTheLibrarysWordsAndTheVolume) {
  LogCapture log;
  const fs::path archive = testDataFile("incomplete/corrupt-header.rar");
  const Job job = runJob(archive);
  EXPECT_TRUE(job.flagged);
  EXPECT_TRUE(job.walked.empty());
  EXPECT_TRUE(log.contains("Archive incomplete or damaged: Corrupt header is found in " + archive.string()));
}

TEST(IncompleteArchiveTest, AHeaderWhoseChecksumFailsStillYieldsWhatCanBeRead) {
  const Job crc = runJob(testDataFile("incomplete/bad-header-crc.rar"));
  EXPECT_EQ(crc.walked, std::vector<std::string>{"payload.txt"});
  EXPECT_TRUE(crc.flagged);

  // A made archive with one byte of the second item's name changed in its header.
  TempDir dir;
  writeFile(dir.path(), "first.txt", "first item");
  writeFile(dir.path(), "second.txt", "second item");
  const fs::path made = makeRar(dir.path(), "made.rar", {.members = {"first.txt", "second.txt"}});
  std::string bytes = readFile(made);
  const size_t name = bytes.find("second.txt");
  ASSERT_NE(name, std::string::npos);
  bytes[name] = 'S';
  const fs::path changed = writeFile(dir.path(), "changed.rar", bytes);
  EXPECT_FALSE(runJob(made).flagged);
  const Job job = runJob(changed);
  EXPECT_TRUE(job.flagged);
  ASSERT_FALSE(job.walked.empty());
  EXPECT_EQ(job.walked.front(), "first.txt");
}

// ---- Volume runs ---------------------------------------------------------------------------------

// A set of eight incompressible files over several volumes, named by one scheme.
struct MadeSet {
  TempDir dir;
  std::vector<std::string> volumes;  // in order
  std::set<std::string> members;
};

enum class Scheme { kPart, kOldStyle, kNumberedFromZero, kRealOldStyle };

std::string schemeName(Scheme scheme) {
  switch (scheme) {
    case Scheme::kPart:
      return "partN";
    case Scheme::kOldStyle:
      return "rar, rNN renamed";
    case Scheme::kRealOldStyle:
      return "rar, rNN of RAR 2";
    case Scheme::kNumberedFromZero:
      return "NNN renamed";
  }
  return {};
}

void makeSet(Scheme scheme, MadeSet& set) {
  if (scheme == Scheme::kRealOldStyle) {
    for (const char* name : {"Rar2.multi.rar", "Rar2.multi.r00", "Rar2.multi.r01", "Rar2.multi.r02",
                             "Rar2.multi.r03", "Rar2.multi.r04", "Rar2.multi.r05"}) {
      copyTestData(std::string("incomplete/") + name, set.dir.path(), name);
      set.volumes.push_back(name);
    }
    // What a walk yields: the first entry whatever it is, then no empty folder.
    set.members = {"exe", "exe/test.exe", "jpg/test.jpg", "тест.txt"};
    return;
  }
  const fs::path work = set.dir / "work";
  std::vector<std::string> members;
  for (int i = 0; i < 8; ++i) {
    members.push_back("file" + std::to_string(i) + ".bin");
    writeFile(work, members.back(), randomBytes(9000 + 1000 * i, 7 + i));
    set.members.insert(members.back());
  }
  const RarOptions options{.members = members, .volumeSize = "20k", .store = true};
  makeRar(work, set.dir / "s.rar", options);
  std::vector<fs::path> made;
  for (const auto& entry : fs::directory_iterator(set.dir.path())) {
    if (entry.is_regular_file()) made.push_back(entry.path());
  }
  ASSERT_GE(made.size(), 4u) << "volumes made: " << made.size();
  const size_t count = made.size();
  for (size_t i = 0; i < count; ++i) {
    // The tool makes partN names only; the other schemes are the same set renamed.
    std::string name = "s.part" + std::to_string(i + 1) + ".rar";
    if (scheme == Scheme::kOldStyle) name = i == 0 ? "s.rar" : "s.r0" + std::to_string(i - 1);
    if (scheme == Scheme::kNumberedFromZero) name = "s.00" + std::to_string(i) + ".rar";
    fs::rename(set.dir / ("s.part" + std::to_string(i + 1) + ".rar"), set.dir / name);
    ASSERT_TRUE(fs::exists(set.dir / name)) << name;
    set.volumes.push_back(name);
  }
}

// The items that begin in `volume`: what it yields opened alone, with no other volume beside it.
std::vector<std::string> itemsBeginningIn(const MadeSet& set, const std::string& volume) {
  TempDir alone;
  fs::copy_file(set.dir / volume, alone / volume);
  return runJob(alone / volume).walked;
}

struct Gap {
  const char* label;
  std::vector<size_t> missing;  // volume positions removed
};

TEST(IncompleteArchiveTest, EveryVolumeOpenedAloneYieldsEachItemOnceAndFlagsExactlyTheGaps) {
  const Gap gaps[] = {
      {"whole", {}},
      {"middle volume missing", {2}},
      {"first volumes missing", {0, 1}},
      {"last volume missing", {3}},
  };
  for (Scheme scheme : {Scheme::kPart, Scheme::kOldStyle, Scheme::kNumberedFromZero, Scheme::kRealOldStyle}) {
    MadeSet set;
    makeSet(scheme, set);
    if (HasFatalFailure()) return;
    std::map<std::string, std::vector<std::string>> beginning;
    for (const std::string& volume : set.volumes) beginning[volume] = itemsBeginningIn(set, volume);
    for (const Gap& gap : gaps) {
      SCOPED_TRACE(schemeName(scheme) + ", " + gap.label);
      TempDir present;
      std::multiset<std::string> expected, yielded;
      std::vector<bool> missing(set.volumes.size(), false);
      for (size_t i : gap.missing) missing[i] = true;
      for (size_t i = 0; i < set.volumes.size(); ++i) {
        if (missing[i]) continue;
        fs::copy_file(set.dir / set.volumes[i], present / set.volumes[i]);
        expected.insert(beginning[set.volumes[i]].begin(), beginning[set.volumes[i]].end());
      }
      for (size_t i = 0; i < set.volumes.size(); ++i) {
        if (missing[i]) continue;
        SCOPED_TRACE(set.volumes[i]);
        const Job job = runJob(present / set.volumes[i]);
        ASSERT_TRUE(job.opened);
        yielded.insert(job.walked.begin(), job.walked.end());
        // A run that starts after a gap, or ends at one, is incomplete; a volume inside a run yields
        // nothing and tells nothing.
        const bool startsRun = i == 0 || missing[i - 1];
        size_t end = i;
        while (end + 1 < set.volumes.size() && !missing[end + 1]) ++end;
        const bool runEndsAtGap = end + 1 < set.volumes.size();
        const bool incomplete = startsRun && (i > 0 || runEndsAtGap);
        if (!startsRun) {
          EXPECT_TRUE(job.walked.empty());
        }
        EXPECT_EQ(job.flagged, incomplete);
        // The item that runs into the missing volume fails; every other one is delivered.
        if (startsRun && runEndsAtGap) {
          EXPECT_GE(job.failedExtractions, 1);
        } else {
          EXPECT_EQ(job.failedExtractions, 0);
        }
        if (startsRun && i > 0) {
          EXPECT_TRUE(job.flaggedAtOpen) << "its previous volume is missing";
        }
      }
      EXPECT_EQ(yielded, expected) << "each item that begins in a present volume, once";
      std::set<std::string> unique(yielded.begin(), yielded.end());
      EXPECT_EQ(unique.size(), yielded.size()) << "no item twice";
      if (gap.missing.empty()) {
        EXPECT_EQ(unique, set.members);
      }
    }
  }
}

TEST(IncompleteArchiveTest, ASetNumberedFromZeroIsWalkedOnceThroughItsFirstVolume) {
  TempDir dir;
  for (const char* name : {"test-documents.000.rar", "test-documents.001.rar", "test-documents.002.rar"}) {
    copyTestData(std::string("incomplete/") + name, dir.path(), name);
  }
  const Job first = runJob(dir / "test-documents.000.rar");
  EXPECT_EQ(first.walked.size(), 9u);
  EXPECT_EQ(first.failedExtractions, 0);
  EXPECT_FALSE(first.flagged);
  for (const char* later : {"test-documents.001.rar", "test-documents.002.rar"}) {
    const Job job = runJob(dir / later);
    EXPECT_TRUE(job.walked.empty()) << later;
    EXPECT_FALSE(job.flagged) << later;
  }
}

// ---- Kinds ----------------------------------------------------------------------------------------

TEST(IncompleteArchiveTest, AFolderFirstIsReturnedAsAFolder) {
  HostContainer container(testDataFile("incomplete/Rar2.rar").string());
  ASSERT_TRUE(container);
  auto record = makeRecordEx();
  ASSERT_EQ(api().getFirst(container.handle(), &record->info), 0);
  EXPECT_EQ(pathOf(*record), "exe");
  EXPECT_EQ(record->byte67729, QVX_ITEM_KIND_FOLDER);
  ASSERT_EQ(api().getNext(container.handle(), &record->info), 0);
  EXPECT_EQ(record->byte67729, QVX_ITEM_KIND_FILE) << pathOf(*record);
}

}  // namespace
