/*
 * Checks how CWriter cuts a stream of bytes into raw writes and how CWriterToFile puts that stream
 * on disk. Two subclasses override writeRaw, the point where pieces leave the buffer: one keeps
 * them in memory and can refuse them, the other notes their sizes and passes them to the file. The
 * larger cases feed a generated pattern and compare it after close or destruction, because a
 * partly filled buffer is held back until then or until a flush.
 */
#include "container/writers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/archive_maker.h"

namespace {

using testsupport::TempDir;

// Records every piece handed on; answers as told.
class RecordingWriter : public CWriter {
 public:
  explicit RecordingWriter(uint32_t size) : CWriter(size) {}
  int64_t writeRaw(const void* data, int64_t count) override {
    pieces.emplace_back(static_cast<const char*>(data), static_cast<size_t>(count));
    // The piece is recorded before the answer, so a refused one shows up in pieces too.
    return refuse ? -1 : count;
  }
  std::vector<std::string> pieces;
  bool refuse = false;
};

// The file writer with its raw writes counted: the sizes the file itself receives.
class CountingFileWriter : public CWriterToFile {
 public:
  explicit CountingFileWriter(uint32_t size) : CWriterToFile(size) {}
  int64_t writeRaw(const void* data, int64_t count) override {
    // Notes the size asked for, whatever the file then answers.
    rawSizes.push_back(count);
    return CWriterToFile::writeRaw(data, count);
  }
  std::vector<int64_t> rawSizes;
};

std::string patterned(size_t size) {
  std::string bytes(size, '\0');
  // The i / 251 term breaks the 256-byte period of i * 7: byte 0 is 0 but byte 256 is 1793 & 0xFF
  // = 1, so a lost or swapped block shows in a comparison.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return bytes;
}

// Feeds `bytes` to the writer in pieces of `step` bytes, as the page copy does with its blocks.
void writeInSteps(CWriter& writer, const std::string& bytes, size_t step) {
  for (size_t at = 0; at < bytes.size(); at += step) {
    // The last step is cut to what is left: 1300 bytes in steps of 512 end with 276.
    writer.write(bytes.data() + at, static_cast<int64_t>(std::min(step, bytes.size() - at)));
  }
}

TEST(CWriterTest, HandsOnFullBuffersThenTheRestOnFlush) {
  struct Case {
    const char* what;
    uint32_t bufferSize;
    size_t total, step;
    std::vector<size_t> pieces;  // sizes handed on, the last one by close
  };
  // In the unaligned case three writes leave 900 bytes held; the fourth gives 100 to fill the
  // buffer and its other 200 start the next one. With exactly one buffer, close must not add an
  // empty piece.
  const Case cases[] = {
      {"unbuffered: every write at once", 0, 1300, 512, {512, 512, 276}},
      {"exactly one buffer", 1024, 1024, 512, {1024}},
      {"one byte over", 1024, 1025, 512, {1024, 1}},
      {"a write larger than the buffer is split", 1000, 2500, 2500, {1000, 1000, 500}},
      {"pieces not aligned to the buffer", 1000, 2100, 300, {1000, 1000, 100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingWriter writer(c.bufferSize);
    const std::string bytes = patterned(c.total);
    writeInSteps(writer, bytes, c.step);
    writer.close();
    std::vector<size_t> sizes;
    std::string joined;
    for (const std::string& piece : writer.pieces) {
      sizes.push_back(piece.size());
      joined += piece;
    }
    EXPECT_EQ(sizes, c.pieces);
    EXPECT_EQ(joined, bytes);
    EXPECT_EQ(writer.bytesWritten, static_cast<int64_t>(c.total));
    EXPECT_FALSE(writer.writeFailed());
  }
}

TEST(CWriterTest, IgnoresEmptyAndNegativeCountsAndFlushesNothingTwice) {
  RecordingWriter writer(16);
  writer.write("abc", 0);
  writer.write("abc", -5);
  writer.flush();
  EXPECT_TRUE(writer.pieces.empty());
  EXPECT_EQ(writer.bytesWritten, 0);
  writer.write("abc", 3);
  writer.flush();
  // The buffer is already empty here, so a second piece would mean the same bytes went out twice.
  writer.flush();
  ASSERT_EQ(writer.pieces.size(), 1u);
  EXPECT_EQ(writer.pieces[0], "abc");
  EXPECT_TRUE(writer.isOpen());
}

TEST(CWriterTest, ARefusedPieceMarksTheWriterFailed) {
  RecordingWriter writer(8);
  writer.refuse = true;
  writer.write("0123456789", 10);  // the first 8 are handed on and refused
  EXPECT_TRUE(writer.writeFailed());
  RecordingWriter unbuffered(0);
  unbuffered.refuse = true;
  unbuffered.write("x", 1);
  EXPECT_TRUE(unbuffered.writeFailed());
}

TEST(CWriterToFileTest, TheFileSeesOneWritePer64KiBAndTheRest) {
  TempDir dir;
  const std::string path = (dir / "page.html").string();
  const std::string page = patterned(70000);
  CountingFileWriter writer(65536);
  ASSERT_EQ(writer.open(path.c_str()), 0);
  EXPECT_TRUE(writer.isOpen());
  writeInSteps(writer, page, 512);
  writer.close();
  EXPECT_FALSE(writer.isOpen());
  // 128 steps of 512 fill the buffer exactly; the remaining 70000 - 65536 = 4464 bytes go out on
  // close.
  EXPECT_EQ(writer.rawSizes, (std::vector<int64_t>{65536, 4464}));
  EXPECT_FALSE(writer.writeFailed());
  EXPECT_EQ(testsupport::readFile(path), page);
}

TEST(CWriterToFileTest, EmptiesAnExistingFileAndWritesFromItsStart) {
  TempDir dir;
  // The old content is longer than the new, so any of it left behind would show.
  const auto path = testsupport::writeFile(dir.path(), "out.bin", std::string(5000, 'z'));
  CWriterToFile writer(65536);
  ASSERT_EQ(writer.open(path.string().c_str()), 0);
  writer.write("new", 3);
  writer.close();
  EXPECT_EQ(testsupport::readFile(path), "new");
}

TEST(CWriterToFileTest, DestructionWritesWhatIsPendingAndClosesTheFile) {
  TempDir dir;
  const std::string path = (dir / "pending.bin").string();
  const std::string bytes = patterned(3000);
  {
    // The inner scope ends the writer before the file is read; 3000 bytes never fill the buffer
    // and close is not called, so only destruction can write them.
    CWriterToFile writer(65536);
    ASSERT_EQ(writer.open(path.c_str()), 0);
    writer.write(bytes.data(), static_cast<int64_t>(bytes.size()));
  }
  EXPECT_EQ(testsupport::readFile(path), bytes);
}

TEST(CWriterToFileTest, FailsToOpenInAMissingDirectoryAndReportsFailedWrites) {
  TempDir dir;
  CWriterToFile missing(65536);
  EXPECT_EQ(missing.open((dir / "no" / "such" / "dir.html").string().c_str()), -1);
  EXPECT_FALSE(missing.isOpen());

  // /dev/full accepts the open and refuses every write: the writer must not call that a success.
  CWriterToFile full(65536);
  ASSERT_EQ(full.open("/dev/full"), 0);
  full.file.quiet = true;
  const std::string bytes = patterned(70000);
  // 70000 bytes overrun the buffer, so a raw write is already due before close; the failure must
  // still be reported afterwards.
  writeInSteps(full, bytes, 512);
  full.close();
  EXPECT_TRUE(full.writeFailed());
}

}  // namespace
