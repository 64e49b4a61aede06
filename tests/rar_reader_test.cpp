// tsan: rar_reader_test
// The UnRAR reader on real archives: made with the rar tool at test time, or checked-in real-world
// archives (tests/data, origins in PROVENANCE.md).
#include "container/rar_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "entry/entry_points.h"
#include "foundation/debug_log.h"
#include "platform/platform.h"
#include "platform/unrar_support.h"
#include "tests/support/archive_maker.h"
#include "tests/support/collecting_stream.h"
#include "tests/support/environment.h"
#include "tests/support/item_paths.h"
#include "tests/support/log_capture.h"

namespace {

using namespace testsupport;

// ---- Helpers -------------------------------------------------------------------------------------

// The reader takes UTF-8 names on every system; a Windows path's own narrow form is the code page's.
std::string utf8Of(const fs::path& path) {
  const std::u8string bytes = path.u8string();
  return std::string(bytes.begin(), bytes.end());
}

bool openArchive(RarReader& reader, const fs::path& archive) {
  InputDescriptor input{};
  return reader.Open(utf8Of(archive).c_str(), input);
}

// With '/' between its parts: Windows reports them with '\\'.
std::string pathOf(const RarReader& reader) { return genericItemPath(std::string(reader.itemPath())); }

// The item's data through the stream form; nullopt when the extraction fails.
std::optional<std::string> extractText(RarReader& reader, int32_t index) {
  // The stream is local, so bytes received before a failure are dropped with it. An item of zero
  // bytes that succeeds gives an empty string, which differs from nullopt.
  CollectingStream stream;
  if (!reader.ExtractToStream(index, &stream)) return std::nullopt;
  return stream.data;
}

// a.txt .. d.txt with the contents "A", "BB", "CCC", "DDDD", one `rar a` call.
struct FourFiles {
  FourFiles() {
    for (int i = 0; i < 4; ++i)
      writeFile(dir.path(), names[i], std::string(i + 1, static_cast<char>('A' + i)));
    archive = makeRar(dir.path(), "four.rar", {.members = {"a.txt", "b.txt", "c.txt", "d.txt"}});
  }
  TempDir dir;
  fs::path archive;
  const char* names[4] = {"a.txt", "b.txt", "c.txt", "d.txt"};
};

// ---- Open and close ------------------------------------------------------------------------------

TEST(RarReaderOpen, OpensBeforeTheFirstItemWithFlagsCommentAndTrace) {
  ModuleLogCapture log(&setLoggerCB);
  const fs::path archive = testDataFile("rar3-comment-plain.rar");
  RarReader reader;
  InputDescriptor input{};
  input.size32 = 300;
  ASSERT_TRUE(reader.Open(utf8Of(archive).c_str(), input));
  EXPECT_TRUE(reader.isOpen());
  EXPECT_EQ(reader.currentIndex(), -1);
  EXPECT_EQ(reader.headersRead(), 0);
  EXPECT_EQ(reader.archiveFlags() & 0x02, 0x02u);  // has a comment
  EXPECT_FALSE(reader.headersEncrypted());
  EXPECT_EQ(std::string(reader.comment()).rfind("RARcomment", 0), 0u) << reader.comment();
  EXPECT_TRUE(log.contains("<RarReader::Open " + utf8Of(archive) + " 300>"));
  EXPECT_TRUE(log.contains("Archive flags: "));

  // size64 wins when it is positive.
  input.size64 = 5000000000;
  ASSERT_TRUE(reader.Open(utf8Of(archive).c_str(), input));
  EXPECT_TRUE(log.contains("<RarReader::Open " + utf8Of(archive) + " 5000000000>"));

  log.clear();
  EXPECT_TRUE(reader.Close());
  EXPECT_FALSE(reader.isOpen());
  EXPECT_TRUE(log.contains("RarReader::Close..."));
  EXPECT_TRUE(log.contains("RarReader::Close...Done"));
  EXPECT_FALSE(reader.ReadFileHeader());
}

TEST(RarReaderOpen, MadeCommentArrivesWhole) {
  TempDir dir;
  writeFile(dir.path(), "a.txt", "A");
  // The line break and the two-byte UTF-8 letters would expose a comment cut at a line end or
  // changed in its encoding.
  const std::string comment = "Line one\nZeile zwei: \xC3\xA4\xC3\xB6\xC3\xBC";
  const fs::path archive = makeRar(dir.path(), "c.rar", {.members = {"a.txt"}, .comment = comment});
  RarReader reader;
  ASSERT_TRUE(openArchive(reader, archive));
  // Only the first `comment.size()` bytes are compared, so text following the comment does not
  // fail the test.
  EXPECT_EQ(std::string(reader.comment()).substr(0, comment.size()), comment);
}

TEST(RarReaderOpen, BadInputFailsWithTheLibraryErrorAndNothingElseWorks) {
  TempDir dir;
  writeFile(dir.path(), "secret.txt", "secret");
  const fs::path headersEncrypted =
      makeRar(dir.path(), "hp.rar", {.members = {"secret.txt"}, .headerPassword = "pw"});
  struct Case {
    const char* what;
    fs::path path;
  } cases[] = {
      {"not an archive", writeFile(dir.path(), "text.rar", "just some text, no signature here")},
      {"empty file", writeFile(dir.path(), "empty.rar", "")},
      {"directory", dir.path()},
      {"missing path", dir / "no-such.rar"},
      {"encrypted headers, no password supplied", headersEncrypted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ModuleLogCapture log(&setLoggerCB);
    RarReader reader;
    EXPECT_FALSE(openArchive(reader, c.path));
    EXPECT_FALSE(reader.isOpen());
    EXPECT_TRUE(log.contains("Unable to open archive, error = ")) << log.all();
    EXPECT_EQ(reader.GetCount(), 0);
    EXPECT_TRUE(log.contains("Open failed, count=0"));
    EXPECT_FALSE(reader.ReadFileHeader());
    EXPECT_FALSE(reader.GoToItem(0));
    EXPECT_FALSE(extractText(reader, 0));
    EXPECT_FALSE(reader.ExtractToFile(0, utf8Of(dir / "out.bin").c_str()));
  }
}

// A cut archive may still open (its start is intact); what is missing then fails as a read or an
// extraction, never as a crash, a hang or short data reported as success.
TEST(RarReaderOpen, TruncatedArchiveFailsWhereItsDataEnds) {
  TempDir dir;
  const std::string content = randomBytes(4000, 1);
  writeFile(dir.path(), "a.txt", content);
  writeFile(dir.path(), "b.txt", "bee");
  const std::string whole =
      readFile(makeRar(dir.path(), "good.rar", {.members = {"a.txt", "b.txt"}, .store = true}));
  const size_t dataStart = whole.find(content.substr(0, 64));
  ASSERT_NE(dataStart, std::string::npos);
  for (size_t length : {size_t{12}, size_t{40}, dataStart, dataStart + 2000, whole.size() - 20}) {
    SCOPED_TRACE(length);
    const fs::path cut = writeFile(dir.path(), "cut.rar", whole.substr(0, length));
    RarReader reader;
    if (!openArchive(reader, cut)) continue;
    EXPECT_LE(reader.GetCount(), 2);
    const std::optional<std::string> first = extractText(reader, 0);
    if (length < dataStart + content.size()) {
      EXPECT_FALSE(first.has_value());
    }
    if (first) {
      EXPECT_EQ(*first, content);
    }
    EXPECT_FALSE(reader.GoToItem(5));
  }
}

// ---- Header reads and positioning ----------------------------------------------------------------

TEST(RarReaderPositioning, AnyIndexInAnyOrderNamesItsItem) {
  FourFiles four;
  ModuleLogCapture log(&setLoggerCB);
  RarReader reader;
  ASSERT_TRUE(openArchive(reader, four.archive));

  ASSERT_TRUE(reader.GoToItem(2));  // ahead of every read so far
  EXPECT_EQ(reader.currentIndex(), 2);
  EXPECT_EQ(pathOf(reader), "c.txt");
  EXPECT_EQ(reader.unpackedSize(), 3u);
  ASSERT_TRUE(reader.GoToItem(3));
  EXPECT_EQ(pathOf(reader), "d.txt");
  ASSERT_TRUE(reader.GoToItem(1));  // earlier: from the index
  EXPECT_EQ(pathOf(reader), "b.txt");
  EXPECT_EQ(reader.headersRead(), 2);
  EXPECT_EQ(extractText(reader, 1), "BB");
  EXPECT_EQ(reader.index().size(), 4);

  // The cursor's own steps are logged as header reads, from wherever the facts come.
  log.clear();
  ASSERT_TRUE(reader.ReadFileHeader());
  EXPECT_EQ(pathOf(reader), "c.txt");
  EXPECT_TRUE(log.contains("<RarReader::ReadFileHeader # 2>"));

  log.clear();
  EXPECT_TRUE(reader.GoToItem(2));  // already there: nothing read
  EXPECT_FALSE(log.contains("ReadFileHeader"));

  ASSERT_TRUE(reader.GoToItem(-5));  // a negative index leads to item 0
  EXPECT_EQ(reader.currentIndex(), 0);
  EXPECT_EQ(pathOf(reader), "a.txt");

  EXPECT_FALSE(reader.GoToItem(9));
}

// The lines of a capture without their indentation and line end, the value lines cut to their text.
std::vector<std::string> shapeOf(const std::vector<std::string>& lines) {
  std::vector<std::string> shape;
  for (std::string line : lines) {
    line.erase(0, line.find_first_not_of(" \t"));
    line.erase(line.find_last_not_of("\r\n") + 1);
    const size_t value = line.find_first_of("0123456789");
    if (line.rfind("Result: ", 0) == 0 || line.rfind("Flags:  ", 0) == 0 ||
        line.rfind("Archive flags: ", 0) == 0) {
      line = line.substr(0, value);
    }
    shape.push_back(line);
  }
  return shape;
}

TEST(RarReaderLog, TheOpenTraceIsTheFlagsBetweenEntryAndExit) {
  FourFiles four;
  ModuleLogCapture log(&setLoggerCB);
  RarReader reader;
  for (int round = 0; round < 2; ++round) {  // a first open, and one of an open reader
    log.clear();
    InputDescriptor input{};
    input.size32 = 77;
    ASSERT_TRUE(reader.Open(utf8Of(four.archive).c_str(), input));
    const std::vector<std::string> lines = log.lines();
    ASSERT_EQ(lines.size(), 3u) << log.all();
    EXPECT_NE(lines[0].find("<RarReader::Open " + utf8Of(four.archive) + " 77>"), std::string::npos)
        << lines[0];
    EXPECT_EQ(shapeOf(lines)[1], "Archive flags:  ");
    EXPECT_NE(lines[2].find("RarReader::Open"), std::string::npos) << lines[2];
    EXPECT_FALSE(log.contains("RarReader::Close"));
  }
}

TEST(RarReaderLog, AMoveForwardReadsEveryHeaderItPasses) {
  FourFiles four;
  RarReader reader;
  ASSERT_TRUE(openArchive(reader, four.archive));
  ASSERT_EQ(reader.GetCount(), 4);  // every item indexed: the moves below read no library header
  ModuleLogCapture log(&setLoggerCB);
  // The trace of one header read: its entry with the number, the result, the flags, its exit.
  auto expectReads = [&](std::initializer_list<int> numbers) {
    const std::vector<std::string> lines = log.lines();
    const std::vector<std::string> shape = shapeOf(lines);
    ASSERT_EQ(lines.size(), 4 * numbers.size()) << log.all();
    size_t at = 0;
    for (int n : numbers) {
      EXPECT_NE(lines[at].find("<RarReader::ReadFileHeader # " + std::to_string(n) + ">"), std::string::npos)
          << lines[at];
      EXPECT_EQ(shape[at + 1], "Result:  ");
      EXPECT_NE(lines[at + 1].find("Result:  0 "), std::string::npos) << lines[at + 1];
      EXPECT_EQ(shape[at + 2], "Flags:   ");
      EXPECT_NE(lines[at + 3].find("RarReader::ReadFileHeader"), std::string::npos) << lines[at + 3];
      at += 4;
    }
    log.clear();
  };
  ASSERT_TRUE(reader.GoToItem(2));  // from item 0: items 1 and 2 are passed
  expectReads({1, 2});
  ASSERT_TRUE(reader.ReadFileHeader());
  expectReads({3});
  ASSERT_TRUE(reader.GoToItem(1));  // back: from the start again
  expectReads({0, 1});
}

TEST(RarReaderPositioning, RewindThenItemZeroThenAReadGivesItemOne) {
  FourFiles four;
  RarReader reader;
  ASSERT_TRUE(openArchive(reader, four.archive));
  ASSERT_TRUE(reader.GoToItem(0));
  ASSERT_TRUE(reader.ReadFileHeader());
  reader.Rewind();
  EXPECT_EQ(reader.headersRead(), 0);
  EXPECT_EQ(reader.currentIndex(), 1);  // the item stays under the cursor until the next read
  // The item under the cursor before the rewind is no shortcut for item 0, nor is item 0 itself.
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(reader.GoToItem(0));
    EXPECT_EQ(reader.headersRead(), 1);
    ASSERT_TRUE(reader.ReadFileHeader());
    EXPECT_EQ(reader.currentIndex(), 1);
    EXPECT_EQ(pathOf(reader), "b.txt");
    reader.Rewind();
    ASSERT_TRUE(reader.GoToItem(1));
    EXPECT_EQ(reader.headersRead(), 2);
    EXPECT_EQ(pathOf(reader), "b.txt");
    reader.Rewind();
  }
}

struct IndexEdge {
  const char* label;
  int64_t index;
  const char* path;  // null: no item
  const char* next;  // what the read after gives; null: none
};

TEST(RarReaderPositioning, IndexEdgeValuesGiveTheirItemOrNone) {
  FourFiles four;
  RarReader reader;
  ASSERT_TRUE(openArchive(reader, four.archive));
  const IndexEdge edges[] = {
      {"first", 0, "a.txt", "b.txt"},
      {"last", 3, "d.txt", nullptr},
      {"one past the last", 4, nullptr, nullptr},
      {"negative: item 0", -1, "a.txt", "b.txt"},
      {"INT32_MAX", INT32_MAX, nullptr, nullptr},
      {"INT32_MAX + 1", int64_t{INT32_MAX} + 1, nullptr, nullptr},
      {"INT64_MAX", INT64_MAX, nullptr, nullptr},
      {"INT64_MIN: item 0", INT64_MIN, "a.txt", "b.txt"},
  };
  for (bool fromIndex : {false, true}) {
    for (const IndexEdge& edge : edges) {
      SCOPED_TRACE(std::string(edge.label) + (fromIndex ? ", after a count" : ", before any read"));
      if (!fromIndex) {
        ASSERT_TRUE(openArchive(reader, four.archive));
      }
      EXPECT_EQ(reader.GoToItem(edge.index), edge.path != nullptr);
      if (edge.path != nullptr) {
        EXPECT_EQ(pathOf(reader), edge.path);
      }
      // The cursor stays sound: the next read gives the item after, or none.
      EXPECT_EQ(reader.ReadFileHeader(), edge.next != nullptr);
      if (edge.next != nullptr) {
        EXPECT_EQ(pathOf(reader), edge.next);
      }
    }
    EXPECT_EQ(reader.GetCount(), 4);
  }
}

TEST(RarReaderPositioning, FailedReadIsNoPosition) {
  FourFiles four;
  RarReader reader;
  ASSERT_TRUE(openArchive(reader, four.archive));
  // Four good reads leave the index at 3 and the counter at 4. The fifth one below moves them to 4
  // and 5 although it fails.
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(reader.ReadFileHeader());
  // The read after the last item fails, yet advances the counters.
  EXPECT_FALSE(reader.ReadFileHeader());
  EXPECT_EQ(reader.headerResult(), 10);  // end of archive
  EXPECT_EQ(reader.currentIndex(), 4);
  EXPECT_EQ(reader.headersRead(), 5);
  // This is what tells a real position from a counter that merely advanced: the index alone looks
  // the same in both cases.
  EXPECT_FALSE(reader.lastReadSucceeded());

  // One past the last item is no item, although currentIndex says 4.
  EXPECT_FALSE(reader.GoToItem(4));
  EXPECT_FALSE(extractText(reader, 4));
  // The last item is still reachable and whole.
  ASSERT_TRUE(reader.GoToItem(3));
  EXPECT_EQ(pathOf(reader), "d.txt");
  EXPECT_EQ(extractText(reader, 3), "DDDD");
}

// ---- Count ---------------------------------------------------------------------------------------

TEST(RarReaderCount, CountsOnceLeavesItemZeroPendingThenAnswersFromTheCache) {
  FourFiles four;
  ModuleLogCapture log(&setLoggerCB);
  RarReader reader;
  ASSERT_TRUE(openArchive(reader, four.archive));
  EXPECT_EQ(reader.GetCount(), 4);
  EXPECT_EQ(reader.itemCount(), 4);
  EXPECT_EQ(reader.currentIndex(), 0);
  EXPECT_EQ(pathOf(reader), "a.txt");

  ASSERT_TRUE(reader.GoToItem(2));
  log.clear();
  EXPECT_EQ(reader.GetCount(), 4);
  EXPECT_TRUE(log.contains("file count: "));
  EXPECT_FALSE(log.contains("ReadFileHeader"));  // the archive is not touched
  EXPECT_EQ(reader.currentIndex(), 2);
  EXPECT_EQ(extractText(reader, 2), "CCC");
}

TEST(RarReaderCount, ArchiveWithoutItemsCountsZeroAndCountsAgain) {
  TempDir dir;
  const fs::path archive = writeEmptyRar5(dir / "empty.rar");
  ModuleLogCapture log(&setLoggerCB);
  RarReader reader;
  ASSERT_TRUE(openArchive(reader, archive));
  EXPECT_EQ(reader.GetCount(), 0);
  EXPECT_TRUE(log.contains("Rewind failed, count=0"));
  EXPECT_EQ(reader.itemCount(), -1);
  log.clear();
  EXPECT_EQ(reader.GetCount(), 0);
  EXPECT_TRUE(log.contains("Rewind failed, count=0"));
  EXPECT_FALSE(log.contains("file count: "));
}

// ---- Extraction ----------------------------------------------------------------------------------

TEST(RarReaderExtract, TheSameItemExtractsAgainInEitherForm) {
  FourFiles four;
  TempDir out;
  RarReader reader;
  ASSERT_TRUE(openArchive(reader, four.archive));
  EXPECT_EQ(extractText(reader, 1), "BB");

  EXPECT_EQ(extractText(reader, 1), "BB");
  ASSERT_TRUE(reader.ExtractToFile(1, utf8Of(out / "b.bin").c_str()));
  EXPECT_EQ(readFile(out / "b.bin"), "BB");
  EXPECT_EQ(extractText(reader, 1), "BB");

  EXPECT_EQ(extractText(reader, 0), "A");
  EXPECT_EQ(extractText(reader, 1), "BB");
  // A walk after an extraction goes on with the next item.
  ASSERT_TRUE(reader.ReadFileHeader());
  EXPECT_EQ(pathOf(reader), "c.txt");
}

TEST(RarReaderExtract, ToFileWritesExactlyTheGivenPath) {
  TempDir dir;
  writeFile(dir.path(), "sub/deeper/b.txt", "content of b", unixTime(2020, 5, 17, 10, 20, 30));
  const fs::path archive = makeRar(dir.path(), "nested.rar", {.members = {"sub"}, .extraSwitches = {"-r"}});
  TempDir out;
  RarReader reader;
  ASSERT_TRUE(openArchive(reader, archive));
  int32_t fileIndex = -1, directoryIndex = -1;
  for (int32_t i = 0; reader.ReadFileHeader(); ++i) {
    if (pathOf(reader) == "sub/deeper/b.txt") fileIndex = i;
    if (pathOf(reader) == "sub/deeper") directoryIndex = i;
  }
  ASSERT_GE(fileIndex, 0);
  const fs::path target = out / "renamed.bin";
  ASSERT_TRUE(reader.ExtractToFile(fileIndex, utf8Of(target).c_str()));
  EXPECT_EQ(readFile(target), "content of b");
  EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(out.path()), fs::directory_iterator()),
            std::vector<fs::path>{target});  // no item directories recreated beside it

  // A directory item's output is an empty regular file: no folder is made.
  ASSERT_TRUE(reader.GoToItem(directoryIndex));
  EXPECT_TRUE(reader.skipItem());
  ASSERT_TRUE(reader.ExtractToFile(directoryIndex, utf8Of(out / "dir-item").c_str()));
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(out / "dir-item")));
  EXPECT_EQ(fs::file_size(out / "dir-item"), 0u);
}

TEST(RarReaderExtract, EncryptedItemReadsButDoesNotExtractAndTheWalkGoesOn) {
  for (const char* name : {"test_read_format_rar4_encrypted.rar", "test_read_format_rar5_encrypted.rar"}) {
    SCOPED_TRACE(name);
    TempDir out;
    RarReader reader;
    ASSERT_TRUE(openArchive(reader, testDataFile(name)));
    ASSERT_TRUE(reader.ReadFileHeader());
    EXPECT_FALSE(reader.itemEncrypted());
    EXPECT_EQ(extractText(reader, 0), "This is from a.txt");
    ASSERT_TRUE(reader.ReadFileHeader());
    EXPECT_EQ(pathOf(reader), "b.txt");
    EXPECT_TRUE(reader.itemEncrypted());
    EXPECT_EQ(reader.unpackedSize(), 18u);
    EXPECT_FALSE(extractText(reader, 1));
    EXPECT_NE(reader.processResult(), 0);
    ASSERT_TRUE(reader.ReadFileHeader());
    EXPECT_EQ(pathOf(reader), "c.txt");
    EXPECT_EQ(extractText(reader, 2), "This is from c.txt");
    ASSERT_TRUE(reader.ReadFileHeader());
    EXPECT_TRUE(reader.itemEncrypted());
    EXPECT_FALSE(reader.ExtractToFile(3, utf8Of(out / "d.txt").c_str()));
    EXPECT_FALSE(reader.ReadFileHeader());
    EXPECT_EQ(reader.headerResult(), 10);  // the regular end, not a lost position
    EXPECT_EQ(reader.GetCount(), 4);
  }
}

// An item in the middle that cannot be extracted must not take the rest of the archive with it.
TEST(RarReaderRecovery, WalkContinuesWithTheNextItemAfterAFailedExtraction) {
  enum class Fault { Password, Damage };
  enum class Target { Stream, File };
  for (Fault fault : {Fault::Password, Fault::Damage}) {
    for (Target target : {Target::Stream, Target::File}) {
      SCOPED_TRACE(std::string(fault == Fault::Password ? "password" : "damaged") +
                   (target == Target::Stream ? ", stream" : ", file"));
      TempDir dir;
      writeFile(dir.path(), "first.txt", "first file");
      writeFile(dir.path(), "second.txt", "SECOND-FILE-CONTENT-" + std::string(200, 'x'));
      writeFile(dir.path(), "third.txt", "third file");
      // Not archived: tells the two faults' last additions apart for the prepared copies, whose
      // key does not cover the archive added to.
      writeFile(dir.path(), "fault.txt", fault == Fault::Password ? "password" : "damage");
      fs::path archive = makeRar(dir.path(), "mixed.rar", {.members = {"first.txt"}, .store = true});
      makeRar(
          dir.path(), "mixed.rar",
          {.members = {"second.txt"}, .password = fault == Fault::Password ? "secret" : "", .store = true});
      makeRar(dir.path(), "mixed.rar", {.members = {"third.txt"}, .store = true});
      if (fault == Fault::Damage) {
        std::string bytes = readFile(archive);
        const size_t at = bytes.find("SECOND-FILE-CONTENT");
        ASSERT_NE(at, std::string::npos);
        bytes[at + 3] ^= 0x20;
        writeFile(dir.path(), "mixed.rar", bytes);
      }

      TempDir out;
      RarReader reader;
      ASSERT_TRUE(openArchive(reader, archive));
      ASSERT_TRUE(reader.ReadFileHeader());
      EXPECT_EQ(extractText(reader, 0), "first file");
      ASSERT_TRUE(reader.ReadFileHeader());
      EXPECT_EQ(pathOf(reader), "second.txt");
      EXPECT_EQ(reader.itemEncrypted(), fault == Fault::Password);
      const bool extracted = target == Target::Stream
                                 ? extractText(reader, 1).has_value()
                                 : reader.ExtractToFile(1, utf8Of(out / "second.txt").c_str());
      EXPECT_FALSE(extracted);
      EXPECT_FALSE(extractText(reader, 1));  // consumed, as after any extraction

      ASSERT_TRUE(reader.ReadFileHeader()) << "result " << reader.headerResult();
      EXPECT_EQ(reader.currentIndex(), 2);
      EXPECT_EQ(pathOf(reader), "third.txt");
      EXPECT_EQ(extractText(reader, 2), "third file");
      EXPECT_FALSE(reader.ReadFileHeader());
      EXPECT_EQ(reader.headerResult(), 10);
    }
  }
}

TEST(RarReaderRecovery, SolidArchiveListsEveryHeaderThoughNoItemDecodes) {
  for (const char* name :
       {"test_read_format_rar4_solid_encrypted.rar", "test_read_format_rar5_solid_encrypted.rar"}) {
    SCOPED_TRACE(name);
    TempDir out;
    RarReader reader;
    ASSERT_TRUE(openArchive(reader, testDataFile(name)));
    ASSERT_TRUE(reader.ReadFileHeader());
    EXPECT_EQ(pathOf(reader), "a.txt");
    EXPECT_TRUE(reader.itemEncrypted());
    EXPECT_FALSE(extractText(reader, 0));
    // The headers are readable: only the data is not.
    for (const char* next : {"b.txt", "c.txt", "d.txt"}) {
      ASSERT_TRUE(reader.ReadFileHeader());
      EXPECT_EQ(pathOf(reader), next);
      EXPECT_TRUE(reader.itemEncrypted());
    }
    EXPECT_FALSE(reader.ReadFileHeader());
    EXPECT_FALSE(reader.ExtractToFile(1, utf8Of(out / "b.txt").c_str()));
    EXPECT_FALSE(fs::exists(out / "b.txt"));
    ASSERT_TRUE(reader.GoToItem(0));
    EXPECT_EQ(pathOf(reader), "a.txt");
    EXPECT_FALSE(reader.ExtractToFile(0, utf8Of(out / "a.txt").c_str()));

    RarReader counter;
    ASSERT_TRUE(openArchive(counter, testDataFile(name)));
    EXPECT_EQ(counter.GetCount(), 4);
    EXPECT_EQ(counter.GetCount(), 4);
  }
}

TEST(RarReaderRecovery, DamagedOnlyItemFailsAndTheArchiveThenEnds) {
  RarReader reader;
  ASSERT_TRUE(openArchive(reader, testDataFile("test_read_format_rar_invalid1.rar")));
  ASSERT_TRUE(reader.ReadFileHeader());
  EXPECT_FALSE(extractText(reader, 0));
  // `processResult()` belongs to the data step and `headerResult()` to the header read, so the two
  // checks here do not overwrite each other.
  EXPECT_EQ(reader.processResult(), 12);  // bad data
  EXPECT_FALSE(reader.ReadFileHeader());
  EXPECT_EQ(reader.headerResult(), 10);  // the regular end, no garbage header
}

// The library checks no header checksum: a RAR 2.9 solid archive cut inside an item's header
// opened, and the library answered success for 3 bytes that were no item's content. A success
// always delivers exactly the size the header states.
TEST(RarReaderRecovery, SuccessDeliversExactlyTheStatedSizeEvenFromACutHeader) {
  const std::string whole = readFile(testDataFile("rar3-solid.rar"));
  TempDir dir;
  // Cuts the archive at each length from 150 to 219 in steps of one byte, bounded by its real
  // size, so the cut passes through every offset in that range.
  for (size_t length = 150; length < 220 && length < whole.size(); ++length) {
    SCOPED_TRACE(length);
    const fs::path cut = writeFile(dir.path(), "cut.rar", whole.substr(0, length));
    RarReader reader;
    // Both a failed open and a failed extraction are accepted. The test judges only what is
    // reported as success.
    if (!openArchive(reader, cut)) continue;
    for (int32_t index = 0; index < 4; ++index) {
      CollectingStream stream;
      if (!reader.ExtractToStream(index, &stream)) continue;
      // The extraction left the reader on `index`, so the size is that of the item just delivered.
      EXPECT_EQ(stream.data.size(), reader.unpackedSize()) << pathOf(reader);
    }
  }
}

// ---- Stream failures -----------------------------------------------------------------------------

TEST(RarReaderStream, RefusedWriteFailsTheExtractionStopsTheLibraryAndTheWalkGoesOn) {
  TempDir dir;
  // 3 << 20 is 3145728 bytes, more than the library passes in one write. With a single piece, the
  // check for exactly one write would prove nothing.
  const std::string big = randomBytes(3 << 20, 7);  // several library pieces
  writeFile(dir.path(), "big.bin", big);
  writeFile(dir.path(), "next.txt", "next");
  const fs::path archive = makeRar(dir.path(), "s.rar", {.members = {"big.bin", "next.txt"}, .store = true});

  for (auto refusal : {CollectingStream::Refusal::ReturnError, CollectingStream::Refusal::Throw}) {
    SCOPED_TRACE(refusal == CollectingStream::Refusal::Throw ? "throws" : "returns -1");
    RarReader reader;
    ASSERT_TRUE(openArchive(reader, archive));
    CollectingStream refusing(refusal);
    // For the throwing stream this also shows that the exception does not leave `ExtractToStream`:
    // it comes back as false.
    EXPECT_FALSE(reader.ExtractToStream(0, &refusing));
    EXPECT_EQ(refusing.writes, 1);  // the library stopped at the first refusal
    // The reader must still find the next header although most of the first item was not
    // delivered.
    ASSERT_TRUE(reader.ReadFileHeader());
    EXPECT_EQ(pathOf(reader), "next.txt");
    EXPECT_EQ(extractText(reader, 1), "next");
    // Index 0 is behind the reader, so the archive is read again from its start and nothing of the
    // refused attempt is reused.
    EXPECT_EQ(extractText(reader, 0), big);  // and the refused item is whole into a good stream
  }
}

TEST(RarReaderCallback, UnknownUserValuesAndMessagesAreAnsweredZero) {
  ModuleLogCapture log(&setLoggerCB);
  struct NotAReader {
    uint32_t signature = 0x11111111;
  } stranger;
  EXPECT_EQ(RarReader::DataCallback(1, 0, 0, 0), 0);
  EXPECT_EQ(RarReader::DataCallback(1, reinterpret_cast<intptr_t>(&stranger), 0, 0), 0);
  EXPECT_TRUE(log.contains("Invalid RarReader pointer"));
  RarReader reader;
  EXPECT_EQ(RarReader::DataCallback(77, reinterpret_cast<intptr_t>(&reader), 0, 0), 0);  // a future message
}

// ---- Names and the character locale --------------------------------------------------------------

TEST(RarReaderLocale, NamesDecodeUnderTheCLocaleWithOrWithoutTheUnicodeField) {
  const std::u16string cyrillic = u"\u0443\u0438\u0438\u043e\u043e\u0442\u0438\u0432\u043b.txt";
  const std::u16string mathBold = u"\U0001D400\U0001D401\U0001D401\U0001D402.txt";  // outside the BMP
  struct Case {
    const char* archive;
    std::u16string first, second;
  } cases[] = {
      {"unicode.rar", cyrillic, mathBold},   // UTF-8 bytes without the Unicode flag
      {"unicode2.rar", mathBold, cyrillic},  // the 16-bit field, surrogate pairs inside wchar_t
  };
  ASSERT_FALSE(platform::threadCharacterLocaleIsUtf8()) << "the test expects the C locale";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.archive);
    RarReader reader;
    ASSERT_TRUE(openArchive(reader, testDataFile(c.archive)));
    ASSERT_TRUE(reader.ReadFileHeader());
    EXPECT_EQ(pathOf(reader), (const char*)DUtf8StringFromUiString(c.first.c_str()).str());
    EXPECT_EQ(extractText(reader, 0), "1\n");
    ASSERT_TRUE(reader.ReadFileHeader());
    EXPECT_EQ(pathOf(reader), (const char*)DUtf8StringFromUiString(c.second.c_str()).str());
    // The thread's own locale is back after every call.
    EXPECT_FALSE(platform::threadCharacterLocaleIsUtf8());
  }
}

TEST(RarReaderLocale, NonAsciiArchiveAndOutputPathsWork) {
  TempDir dir;
  // Folders and files of this test's own through char8_t, read as UTF-8 on every system; the item's
  // name as the archiver is given it (the test kit writes UTF-8 text names on Windows too).
  const fs::path folder = dir / fs::path(u8"d\u00e9p\u00f4t-\u20ac");  // dépôt-€
  writeFile(folder,
            "\xC3\xBC"
            "ber.txt",
            "inhalt");  // über.txt
  const fs::path archive = makeRar(folder, fs::path(u8"arch\u00edv.rar"),
                                   {.members = {"\xC3\xBC"
                                                "ber.txt"}});
  RarReader reader;
  ASSERT_TRUE(openArchive(reader, archive));
  ASSERT_TRUE(reader.ReadFileHeader());
  EXPECT_EQ(pathOf(reader),
            "\xC3\xBC"
            "ber.txt");
  const fs::path output = folder / fs::path(u8"ausgabe-\u00df.txt");  // ausgabe-ß.txt
  ASSERT_TRUE(reader.ExtractToFile(0, utf8Of(output).c_str()));
  EXPECT_EQ(readFile(output), "inhalt");
}

// ---- Volumes -------------------------------------------------------------------------------------

TEST(RarReaderVolumes, CompleteSetReadsAcrossVolumes) {
  TempDir dir;
  const std::string big = randomBytes(150000, 3);
  writeFile(dir.path(), "big.bin", big);
  writeFile(dir.path(), "small.txt", "small");
  const fs::path first = makeRar(dir.path(), "set.rar",
                                 {.members = {"big.bin", "small.txt"}, .volumeSize = "40k", .store = true});
  ASSERT_GE(volumesOf(first).size(), 4u);
  RarReader reader;
  ASSERT_TRUE(openArchive(reader, first));
  EXPECT_EQ(reader.GetCount(), 2);
  EXPECT_EQ(extractText(reader, 0), big);
  EXPECT_EQ(extractText(reader, 1), "small");

  RarReader old;  // old-style names .rar, .r00, .r01
  ASSERT_TRUE(openArchive(old, testDataFile("rar3-old.rar")));
  EXPECT_EQ(old.GetCount(), 2);
}

TEST(RarReaderVolumes, MissingVolumeFailsAtOnce) {
  TempDir dir;
  writeFile(dir.path(), "big.bin", randomBytes(150000, 4));
  writeFile(dir.path(), "small.txt", "small");
  const fs::path first = makeRar(dir.path(), "set.rar",
                                 {.members = {"big.bin", "small.txt"}, .volumeSize = "40k", .store = true});
  const std::vector<fs::path> volumes = volumesOf(first);
  ASSERT_GE(volumes.size(), 4u);
  fs::remove(volumes[2]);
  TempDir oldSet;
  const fs::path oldFirst = copyTestData("rar3-old.rar", oldSet.path());
  copyTestData("rar3-old.r00", oldSet.path());  // .r01 missing

  for (const fs::path& archive : {first, oldFirst}) {
    SCOPED_TRACE(archive.filename().string());
    TempDir out;
    const auto start = std::chrono::steady_clock::now();
    RarReader reader;
    ASSERT_TRUE(openArchive(reader, archive));
    ASSERT_TRUE(reader.ReadFileHeader());
    const int32_t split = pathOf(reader) == "big.bin" || pathOf(reader) == "vols/bigfile.txt" ? 0 : 1;
    EXPECT_FALSE(extractText(reader, split));
    EXPECT_FALSE(reader.ExtractToFile(split, utf8Of(out / "x").c_str()));
    EXPECT_LE(reader.GetCount(), 2);
    // The library's request for the missing volume is refused, not repeated for a minute.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  }
}

// ---- Dates with many readers at once -------------------------------------------------------------

// MS-DOS date and time of a civil date.
uint32_t dosTime(int year, int month, int day, int hour, int minute, int second) {
  return static_cast<uint32_t>((year - 1980) << 25 | month << 21 | day << 16 | hour << 11 | minute << 5 |
                               second / 2);
}

TEST(RarReaderDates, HeaderTimesStayRightWithEightReadersAtOnce) {
  const char* oldZone = std::getenv("TZ");
  const std::optional<std::string> savedZone = oldZone ? std::optional<std::string>(oldZone) : std::nullopt;
  if (!useTimeZone("Europe/Berlin")) GTEST_SKIP() << "run under Europe/Berlin (TZ)";
  platform::reloadTimeZone();

  // UTC moments and their local time in Berlin (CET +1, CEST +2), both sides of the changes.
  struct Moment {
    int64_t utc;
    uint32_t localDos;
  } moments[] = {
      {unixTime(2021, 1, 15, 8, 0, 0), dosTime(2021, 1, 15, 9, 0, 0)},
      {unixTime(2021, 7, 15, 12, 34, 56), dosTime(2021, 7, 15, 14, 34, 56)},
      {unixTime(2021, 3, 28, 0, 59, 58), dosTime(2021, 3, 28, 1, 59, 58)},  // before the spring change
      {unixTime(2021, 3, 28, 1, 0, 0), dosTime(2021, 3, 28, 3, 0, 0)},      // after it
      {unixTime(2019, 10, 27, 0, 30, 0), dosTime(2019, 10, 27, 2, 30, 0)},  // repeated hour, summer side
      {unixTime(2019, 10, 27, 1, 30, 0), dosTime(2019, 10, 27, 2, 30, 0)},  // repeated hour, winter side
      {unixTime(1999, 12, 31, 22, 59, 58), dosTime(1999, 12, 31, 23, 59, 58)},
      {unixTime(2037, 6, 1, 5, 6, 8), dosTime(2037, 6, 1, 7, 6, 8)},
      {unixTime(2004, 2, 29, 23, 30, 0), dosTime(2004, 3, 1, 0, 30, 0)},
  };
  constexpr int kItems = sizeof moments / sizeof moments[0];
  TempDir dir;
  RarOptions options;
  for (int i = 0; i < kItems; ++i) {
    const std::string name = std::string("f").append(std::to_string(i)).append(".txt");
    writeFile(dir.path(), name, name, moments[i].utc);
    options.members.push_back(name);
  }
  const fs::path archive = makeRar(dir.path(), "dates.rar", options);

  constexpr int kThreads = 8;
  constexpr int kWalks = 100;
  std::atomic<int> wrong{0}, read{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      RarReader reader;
      if (!openArchive(reader, archive)) return;
      for (int walk = 0; walk < kWalks; ++walk) {
        reader.Rewind();
        for (int i = 0; i < kItems && reader.ReadFileHeader(); ++i) {
          ++read;
          if (reader.item().modified / 10000000 != static_cast<uint64_t>(moments[i].utc + 11644473600))
            ++wrong;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  setEnvironment("TZ", savedZone ? savedZone->c_str() : nullptr);
  platform::reloadTimeZone();
  EXPECT_EQ(read.load(), kThreads * kWalks * kItems);
  EXPECT_EQ(wrong.load(), 0);
}

// ---- Links and mode bits -------------------------------------------------------------------------

bool isPlainEmptyFile(const fs::path& path) {
  // `symlink_status` looks at the entry itself, so a link to an empty file does not pass. It must
  // come first, because `file_size` follows links.
  return fs::is_regular_file(fs::symlink_status(path)) && fs::file_size(path) == 0;
}

TEST(RarReaderLinks, LinksBecomeEmptyRegularFilesAndModesLoseSpecialBits) {
#ifdef _WIN32
  GTEST_SKIP()
      << "POSIX modes and links made in the test; the stored links: RealWorldLinksNeverLeaveTheOutputPath";
#endif
  TempDir dir;
  writeFile(dir.path(), "tree/target.txt", "target text");
  makeSymlink(dir.path(), "tree/link", "target.txt");
  makeSymlink(dir.path(), "tree/escape", "../../../../etc/passwd");
  const fs::path tool = writeFile(dir.path(), "tree/tool", "#!/bin/sh\n");
  fs::permissions(tool, fs::perms(04755));
  ASSERT_TRUE((fs::status(tool).permissions() & fs::perms::set_uid) != fs::perms::none);
  const fs::path archive =
      makeRar(dir.path(), "links.rar", {.members = {"tree"}, .links = true, .extraSwitches = {"-r"}});

  TempDir out;
  RarReader reader;
  ASSERT_TRUE(openArchive(reader, archive));
  int seen = 0, linkIndex = -1;
  for (int32_t i = 0; reader.ReadFileHeader(); ++i) {
    const std::string name = pathOf(reader);
    const fs::path output = out / fs::path(name).filename();
    if (name == "tree/link" || name == "tree/escape") {
      ++seen;
      linkIndex = i;
      EXPECT_TRUE(reader.isLinkItem()) << name;
      ASSERT_TRUE(reader.ExtractToFile(i, utf8Of(output).c_str())) << name;
      EXPECT_TRUE(isPlainEmptyFile(output)) << name;
    } else if (name == "tree/tool") {
      ++seen;
      EXPECT_FALSE(reader.isLinkItem());
      ASSERT_TRUE(reader.ExtractToFile(i, utf8Of(output).c_str()));
      EXPECT_EQ(readFile(output), "#!/bin/sh\n");
      const fs::perms mode = fs::status(output).permissions();
      EXPECT_EQ(mode & (fs::perms::set_uid | fs::perms::set_gid | fs::perms::sticky_bit), fs::perms::none);
      // A new output is the engine's own: owner read and write, nothing of the archive's modes.
      EXPECT_EQ(mode, fs::perms::owner_read | fs::perms::owner_write);
    } else if (name == "tree/target.txt") {
      ++seen;
      ASSERT_TRUE(reader.ExtractToFile(i, utf8Of(output).c_str()));
      EXPECT_EQ(readFile(output), "target text");
    }
  }
  EXPECT_EQ(seen, 4);

  // A symbolic link already standing at the output path is replaced, not written through.
  const fs::path victim = writeFile(out.path(), "victim.txt", "keep me");
  const fs::path trap = makeSymlink(out.path(), "trap", victim);
  EXPECT_TRUE(reader.ExtractToFile(linkIndex, utf8Of(trap).c_str()));
  EXPECT_TRUE(isPlainEmptyFile(trap));
  EXPECT_EQ(readFile(victim), "keep me");
}

TEST(RarReaderLinks, RealWorldLinksNeverLeaveTheOutputPath) {
  struct Case {
    const char* archive;
    std::vector<int32_t> links;
  } cases[] = {
      {"rar5-evil-symlink-traversal.rar", {0}},  // up -> .. then up/pwned.txt
      {"rar5-symlink-unix.rar", {0, 2}},         // one of them dangling
      {"test_read_format_rar.rar", {1}},         // RAR 2.x Unix link, its target stored as data
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.archive);
    TempDir out;
    const fs::path inner = out / "inner";
    fs::create_directories(inner);
    RarReader reader;
    ASSERT_TRUE(openArchive(reader, testDataFile(c.archive)));
    const int32_t count = reader.GetCount();
    for (int32_t i = 0; i < count; ++i) {
      ASSERT_TRUE(reader.GoToItem(i));
      if (reader.skipItem()) continue;
      const fs::path output = inner / ("item" + std::to_string(i));
      const bool link = std::find(c.links.begin(), c.links.end(), i) != c.links.end();
      EXPECT_EQ(reader.isLinkItem(), link) << i;
      EXPECT_TRUE(reader.ExtractToFile(i, utf8Of(output).c_str())) << i;
      if (link) {
        EXPECT_TRUE(isPlainEmptyFile(output));
      }
      EXPECT_FALSE(fs::is_symlink(fs::symlink_status(output))) << i;
    }
    // Nothing appeared outside the output directory.
    EXPECT_EQ(std::distance(fs::directory_iterator(out.path()), fs::directory_iterator()), 1);
  }
}

// ---- Damage ----------------------------------------------------------------------------------------

TEST(RarReaderDamage, TheReasonNamesTheVolumeEscaped) {
#ifdef _WIN32
  GTEST_SKIP() << "a Windows file name cannot hold a line break";
#endif
  TempDir dir;
  // A name that would forge a line of its own: it arrives escaped within the reason's line.
  const fs::path archive = copyTestData("incomplete/corrupt-header.rar", dir.path(), "bad\n$trunc.rar");
  ModuleLogCapture log(&setLoggerCB);
  RarReader reader;
  ASSERT_TRUE(openArchive(reader, archive));
  EXPECT_FALSE(reader.incomplete()) << "nothing read yet";
  EXPECT_FALSE(reader.ReadFileHeader());
  EXPECT_TRUE(reader.incomplete());
  const std::string escaped = (dir / "bad").string() + "\\n$trunc.rar";
  EXPECT_EQ(log.count("Archive incomplete or damaged: Corrupt header is found in " + escaped), 1)
      << log.all();
  for (const std::string& line : log.lines()) EXPECT_EQ(line.find("$trunc.rar\n"), std::string::npos) << line;
  // A new open starts sound.
  ASSERT_TRUE(openArchive(reader, testDataFile("rar3-solid.rar")));
  EXPECT_FALSE(reader.incomplete());
}

// ---- References ----------------------------------------------------------------------------------

TEST(RarReaderReferences, ACopyFindsItsContentWhereverTheIndexEnds) {
  TempDir dir;
  const std::string shared = randomBytes(5000, 77);
  writeFile(dir.path(), "a.txt", "alpha");
  writeFile(dir.path(), "b.bin", shared);
  writeFile(dir.path(), "c.txt", "charlie");
  writeFile(dir.path(), "d.bin", shared);  // stored as a copy of b.bin
  const fs::path archive =
      makeRar(dir.path(), "copies.rar",
              {.members = {"a.txt", "b.bin", "c.txt", "d.bin"}, .extraSwitches = {"-oi1:1"}});
  // Index limits: everything indexed, nothing, and one that holds the first items only.
  for (size_t limit : {ItemIndex::kDefaultByteLimit, size_t{0}, size_t{700}}) {
    SCOPED_TRACE(limit);
    RarReader reader;
    ASSERT_TRUE(openArchive(reader, archive));
    reader.setIndexLimitForTesting(limit);
    ASSERT_EQ(reader.GetCount(), 4);
    ASSERT_TRUE(reader.GoToItem(3));
    EXPECT_EQ(pathOf(reader), "d.bin");
    EXPECT_EQ(reader.item().redirType, 5u) << "a file copy";
    EXPECT_TRUE(extractText(reader, 3) == shared);
    EXPECT_TRUE(extractText(reader, 1) == shared);
    EXPECT_TRUE(extractText(reader, 3) == shared);
    EXPECT_EQ(extractText(reader, 2), "charlie");
  }
}

// ---- Reopens -------------------------------------------------------------------------------------

// Forty stored items, three of them with one byte of their data changed in the archive.
struct DamagedItems {
  DamagedItems(bool solid) {
    std::vector<std::string> members;
    for (int i = 0; i < 40; ++i) {
      members.push_back("item" + std::to_string(100 + i) + ".bin");
      contents.push_back(randomBytes(3000 + 37 * i, 500 + i));
      writeFile(dir.path(), members.back(), contents.back());
    }
    const fs::path made =
        makeRar(dir.path(), "sound.rar", {.members = members, .solid = solid, .store = true});
    std::string bytes = readFile(made);
    for (int damaged : kDamaged) {
      const size_t at = bytes.find(contents[damaged].substr(0, 64));
      if (at == std::string::npos) throw std::runtime_error("stored data not found");
      bytes[at + 1000] = static_cast<char>(bytes[at + 1000] ^ 0x5A);
    }
    archive = writeFile(dir.path(), "damaged.rar", bytes);
  }
  static constexpr int kDamaged[] = {5, 17, 30};
  TempDir dir;
  std::vector<std::string> contents;
  fs::path archive;
};

TEST(RarReaderReopens, ADamagedItemCostsAtMostOneReopenAndTheOthersStayReadable) {
  for (bool solid : {false, true}) {
    SCOPED_TRACE(solid ? "solid" : "not solid");
    DamagedItems items(solid);
    RarReader reader;
    ASSERT_TRUE(openArchive(reader, items.archive));
    ASSERT_EQ(reader.GetCount(), 40);
    for (int round = 0; round < 3; ++round) {
      const int64_t opensBefore = reader.libraryOpens();
      int failed = 0;
      for (int32_t i = 0; i < 40; ++i) {
        const std::optional<std::string> data = extractText(reader, i);
        const bool damaged =
            std::count(std::begin(DamagedItems::kDamaged), std::end(DamagedItems::kDamaged), i) > 0;
        if (!damaged) {
          EXPECT_TRUE(data == items.contents[static_cast<size_t>(i)]) << "item " << i << ", round " << round;
        } else {
          EXPECT_FALSE(data) << "item " << i;
          ++failed;
        }
      }
      EXPECT_EQ(failed, 3);
      // The first round opens the data handle; every round may go back to item 0 once.
      const int64_t opens = reader.libraryOpens() - opensBefore;
      EXPECT_LE(opens, 1 + failed) << "round " << round;
    }
    EXPECT_TRUE(reader.incomplete());
  }
}

}  // namespace
