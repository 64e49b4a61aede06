// Damaged archives through the public entry points: small archives cut short at every length,
// with single bytes changed at pseudo-random places (fixed seed) and with one block header at a
// time filled with zeros. Whatever the damage, the module must not crash or hang, and its answers
// must stay sane: a walk ends with -1, every extraction answers 0 or -1, a success delivers the
// item's size exactly, a failed extraction to a file leaves no file behind, and the list page can
// always be had.
//
// Each variant runs on a worker thread under a deadline, so a hang fails the run by name.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <random>
#include <string>
#include <vector>

#include "qvx_parser.h"
#include "tests/support/archive_maker.h"
#include "tests/support/host_module.h"

namespace {

using namespace testhost;
using namespace testsupport;

constexpr char kListName[] = "ArchiveFileList.html";
constexpr auto kDeadline = std::chrono::seconds(60);
// No variant is big enough to hold this many headers: a walk or an index run this long is stuck.
constexpr int kStepLimit = 1000;

const ViewerInfo& api() { return descriptor(); }

// Runs `work` on its own thread; when it is not done by the deadline the process ends with the
// variant's name on standard error (the stuck thread cannot be stopped or joined).
template <class Work>
void withinDeadline(const std::string& what, Work work) {
  std::future<void> done = std::async(std::launch::async, std::move(work));
  if (done.wait_for(kDeadline) != std::future_status::ready) {
    std::fprintf(stderr, "HANG: %s did not finish within %lld s\n", what.c_str(),
                 static_cast<long long>(kDeadline.count()));
    std::fflush(stderr);
    std::_Exit(1);
  }
  done.get();
}

std::string pathOf(const ItemInfoEx& record) {
  if (record.nameSet == 1 && record.longNameLength > 0) return record.longName;
  return record.info.itemName;
}

bool namesList(const ItemInfoEx& record) { return pathOf(record) == kListName; }

// ---- Driving one variant --------------------------------------------------------------------------

// What a walk found: the index of the list item (-1 when the walk offered none) and the items
// whose extraction succeeded with fewer bytes than their size.
struct WalkResult {
  int64_t listIndex = -1;
  std::vector<int64_t> shortItems;
};

// A walk with every item extracted into a counting host stream on the way.
WalkResult walkIntoStreams(void* handle) {
  WalkResult walked;
  int64_t previous = -1;
  auto record = makeRecordEx();
  int32_t result = api().getFirst(handle, &record->info);
  const bool offeredItems = result == 0;
  for (int steps = 0; result == 0; ++steps) {
    if (steps == kStepLimit) {
      ADD_FAILURE() << "the walk does not end";
      return walked;
    }
    EXPECT_GT(record->info.index64, previous) << "indexes rise along the walk";
    previous = record->info.index64;
    HostStream stream;
    stream.countOnly(true);
    const int32_t extracted = api().extractToStream(handle, &record->info, stream.handle(), 0, 0);
    EXPECT_TRUE(extracted == 0 || extracted == -1) << extracted;
    if (extracted == 0 && stream.totalBytes() != record->info.size64) {
      // Only seen for entries that the library takes for directories (see indexesIntoFiles).
      EXPECT_EQ(stream.totalBytes(), 0) << pathOf(*record) << ": success with part of the data";
      walked.shortItems.push_back(record->info.index64);
    }
    if (namesList(*record)) {
      EXPECT_EQ(extracted, 0) << "the list page";
      EXPECT_EQ(stream.totalBytes(), record->info.size64);
      EXPECT_GT(stream.totalBytes(), 0);
      walked.listIndex = record->info.index64;
    }
    result = api().getNext(handle, &record->info);
  }
  EXPECT_EQ(result, -1);
  // A read error ends the walk like the end of the archive: the list page still comes.
  if (offeredItems) {
    EXPECT_GE(walked.listIndex, 0) << "a walk that offered items ends with the list item";
  }
  return walked;
}

// Extracts `record` to `target` (emptied first) and checks the answer and what it left. Returns
// whether the extraction made a directory.
bool extractToFileChecked(void* handle, ItemInfoEx& record, const fs::path& target) {
  std::error_code error;
  fs::remove_all(target, error);
  const int32_t extracted = api().extractToFile(handle, &record.info, target.c_str());
  EXPECT_TRUE(extracted == 0 || extracted == -1) << extracted;
  const fs::file_status status = fs::symlink_status(target, error);
  if (extracted != 0) {
    EXPECT_FALSE(fs::exists(status)) << pathOf(record) << ": a failed extraction leaves no file";
    return false;
  }
  if (fs::is_regular_file(status)) {
    EXPECT_EQ(static_cast<int64_t>(fs::file_size(target, error)), record.info.size64) << pathOf(record);
    return false;
  }
  // The library makes a directory entry a directory at the path, with nothing in it.
  EXPECT_TRUE(fs::is_directory(status)) << pathOf(record);
  EXPECT_TRUE(fs::is_empty(target, error));
  return true;
}

// Every item by its index into a file, through a container of its own. The run stops at the first
// index the module refuses; the list item must be where the walk found it.
void indexesIntoFiles(void* handle, const WalkResult& walked, const fs::path& outDir) {
  auto record = makeRecordEx();
  std::vector<int64_t> directories;
  for (int32_t index = 0; index < kStepLimit; ++index) {
    if (api().getInfoByIndex(handle, index, &record->info) != 0) break;
    EXPECT_EQ(record->info.index64, index);
    if (namesList(*record) && walked.listIndex >= 0) {
      EXPECT_EQ(index, walked.listIndex) << "both containers count the same items";
    }
    if (extractToFileChecked(handle, *record, outDir / "item")) directories.push_back(index);
  }
  // A damaged header can turn a file into a directory entry (a changed dictionary field in RAR
  // 1.5-4.x, the directory and unknown-size flags in RAR5) that keeps a size. The library
  // "extracts" such an entry successfully as an empty directory, so its stream form succeeds
  // with no data. That is the only success with fewer bytes than the size that is accepted.
  for (int64_t index : walked.shortItems) {
    EXPECT_NE(std::find(directories.begin(), directories.end(), index), directories.end())
        << "item " << index << " succeeded short without being a directory";
  }
  if (walked.listIndex < 0) return;
  ASSERT_EQ(api().getInfoByIndex(handle, static_cast<int32_t>(walked.listIndex), &record->info), 0);
  ASSERT_TRUE(namesList(*record));
  EXPECT_EQ(api().extractToFile(handle, &record->info, (outDir / "list.html").c_str()), 0);
  std::error_code error;
  EXPECT_EQ(static_cast<int64_t>(fs::file_size(outDir / "list.html", error)), record->info.size64);
}

void exercise(const fs::path& archive, const fs::path& outDir) {
  WalkResult walked;
  {
    HostContainer first(archive.string(), QVX_WANT_FILE_LIST);
    if (!first) return;  // refused as no readable archive: a sane answer
    walked = walkIntoStreams(first.handle());
  }
  HostContainer second(archive.string(), QVX_WANT_FILE_LIST);
  ASSERT_TRUE(second) << "what opened once opens again";
  indexesIntoFiles(second.handle(), walked, outDir);
}

// ---- Variants -------------------------------------------------------------------------------------

struct Variant {
  std::string name;
  std::string bytes;
};

// The archive cut at every length from 0 (every `stride` bytes for bigger ones).
std::vector<Variant> truncations(const std::string& bytes) {
  const size_t stride = bytes.size() <= 1024 ? 1 : bytes.size() / 512;
  std::vector<Variant> variants;
  for (size_t length = 0; length < bytes.size(); length += stride) {
    variants.push_back({"cut to " + std::to_string(length) + " bytes", bytes.substr(0, length)});
  }
  return variants;
}

// `count` variants with one byte changed each, at places and by masks of a fixed seed.
std::vector<Variant> byteFlips(const std::string& bytes, int count, uint32_t seed) {
  std::mt19937 generator(seed);
  std::vector<Variant> variants;
  for (int i = 0; i < count; ++i) {
    const size_t at = generator() % bytes.size();
    const auto mask = static_cast<unsigned char>(1 + generator() % 255);
    Variant variant{"byte " + std::to_string(at) + " ^ " + std::to_string(mask), bytes};
    variant.bytes[at] = static_cast<char>(static_cast<unsigned char>(variant.bytes[at]) ^ mask);
    variants.push_back(std::move(variant));
  }
  return variants;
}

// Where a block lies: its header from the CRC on, then its data area up to blockEnd.
struct Span {
  size_t begin, end, blockEnd;
};

uint64_t littleEndian(const std::string& bytes, size_t at, int width) {
  uint64_t value = 0;
  for (int i = width - 1; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes.at(at + i));
  return value;
}

uint64_t readVint(const std::string& bytes, size_t& at) {
  uint64_t value = 0;
  for (int shift = 0;; shift += 7) {
    const auto byte = static_cast<unsigned char>(bytes.at(at++));
    value |= uint64_t{byte & 0x7Fu} << shift;
    if ((byte & 0x80) == 0) return value;
  }
}

// RAR5: CRC32, header size (vint), type, flags, [extra size], [data size] when flags say so.
std::vector<Span> rar5Headers(const std::string& bytes) {
  std::vector<Span> spans;
  for (size_t at = 8; at < bytes.size(); at = spans.back().blockEnd) {
    size_t p = at + 4;
    const uint64_t headerSize = readVint(bytes, p);
    const size_t headerEnd = p + headerSize;
    readVint(bytes, p);  // type
    const uint64_t flags = readVint(bytes, p);
    if (flags & 1) readVint(bytes, p);  // extra area size
    const uint64_t dataSize = (flags & 2) ? readVint(bytes, p) : 0;
    spans.push_back({at, headerEnd, headerEnd + dataSize});
  }
  return spans;
}

// RAR 1.5-4.x: CRC16, type, flags, header size; a long block's data size follows (a file
// header's high 32 bits of it at byte 32 when flag 0x100 is set).
std::vector<Span> rar4Headers(const std::string& bytes) {
  std::vector<Span> spans;
  for (size_t at = 7; at < bytes.size(); at = spans.back().blockEnd) {
    const auto type = static_cast<unsigned char>(bytes.at(at + 2));
    const uint64_t flags = littleEndian(bytes, at + 3, 2);
    const uint64_t headerSize = littleEndian(bytes, at + 5, 2);
    uint64_t dataSize = (flags & 0x8000) ? littleEndian(bytes, at + 7, 4) : 0;
    if ((type == 0x74 || type == 0x7A) && (flags & 0x100)) dataSize += littleEndian(bytes, at + 32, 4) << 32;
    spans.push_back({at, at + headerSize, at + headerSize + dataSize});
  }
  return spans;
}

std::vector<Span> blockHeaders(const std::string& bytes) {
  const bool rar5 = bytes.compare(0, 8, std::string("Rar!\x1a\x07\x01\x00", 8)) == 0;
  return rar5 ? rar5Headers(bytes) : rar4Headers(bytes);
}

// Each block header in turn filled with zeros, and once the signature with the main header.
std::vector<Variant> zeroedHeaders(const std::string& bytes) {
  const std::vector<Span> spans = blockHeaders(bytes);
  std::vector<Variant> variants;
  auto zeroed = [&](size_t begin, size_t end) {
    Variant variant{"zeros at " + std::to_string(begin) + ".." + std::to_string(end), bytes};
    std::fill(variant.bytes.begin() + static_cast<std::ptrdiff_t>(begin),
              variant.bytes.begin() + static_cast<std::ptrdiff_t>(end), '\0');
    variants.push_back(std::move(variant));
  };
  for (const Span& span : spans) zeroed(span.begin, span.end);
  if (!spans.empty()) zeroed(0, spans.front().end);
  return variants;
}

// ---- The archives damaged -------------------------------------------------------------------------

std::string compressibleText(int lines, const std::string& word) {
  std::string text;
  for (int line = 0; line < lines; ++line) text += word + " line " + std::to_string(line) + " of the test text\n";
  return text;
}

// What the three archives are made of. The made ones get fixed times, so that their bytes (and
// with them the variants) are the same on every run.
enum class Source { kRar5, kRar5Solid, kRar4Solid };

std::string sourceName(Source source) {
  switch (source) {
    case Source::kRar5:
      return "Rar5";
    case Source::kRar5Solid:
      return "Rar5Solid";
    case Source::kRar4Solid:
      return "Rar4Solid";
  }
  return "?";
}

std::string makeSource(Source source, const TempDir& dir) {
  if (source == Source::kRar4Solid) return readFile(testDataFile("rar3-solid.rar"));  // RAR 2.9, solid
  const fs::path work = dir / "in";
  const int64_t time = unixTime(2024, 3, 1, 12, 0, 0);
  writeFile(work, "docs/alpha.txt", compressibleText(60, "alpha"), time);
  writeFile(work, "docs/bravo.txt", compressibleText(40, "bravo"), time);
  writeFile(work, "charlie.txt", compressibleText(80, "charlie"), time);
  RarOptions options;
  options.members = {"docs/alpha.txt", "docs/bravo.txt", "charlie.txt"};
  options.solid = source == Source::kRar5Solid;
  if (!options.solid) options.comment = "a comment for the list page\n";
  options.extraSwitches = {"-ma5", "-m3"};
  return readFile(makeRar(work, dir / "source.rar", options));
}

class DamagedArchiveTest : public ::testing::TestWithParam<Source> {
 protected:
  TempDir dir;
  std::string original;

  void SetUp() override { original = makeSource(GetParam(), dir); }

  void run(const std::vector<Variant>& variants) {
    ASSERT_FALSE(variants.empty());
    const fs::path archive = dir / "variant.rar";
    const fs::path outDir = dir / "out";
    fs::create_directories(outDir);
    for (const Variant& variant : variants) {
      writeFile(dir.path(), "variant.rar", variant.bytes);
      auto t0 = std::chrono::steady_clock::now();
      withinDeadline(sourceName(GetParam()) + " " + variant.name, [&] {
        SCOPED_TRACE(variant.name);
        exercise(archive, outDir);
      });
      auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
      if (ms > 15) std::fprintf(stderr, "SLOW %s %lld ms\n", variant.name.c_str(), (long long)ms);
    }
  }
};

TEST_P(DamagedArchiveTest, TheUndamagedArchiveWalksAndExtractsWhole) {
  // The baseline: the same checks pass on the original, with every item delivered.
  ASSERT_NO_FATAL_FAILURE(run({{"original", original}}));
  HostContainer container((dir / "variant.rar").string(), QVX_WANT_FILE_LIST);
  ASSERT_TRUE(container);
  auto record = makeRecordEx();
  int items = 0;
  for (int32_t result = api().getFirst(container.handle(), &record->info); result == 0;
       result = api().getNext(container.handle(), &record->info)) {
    HostStream stream;
    EXPECT_EQ(api().extractToStream(container.handle(), &record->info, stream.handle(), 0, 0), 0) << pathOf(*record);
    ++items;
  }
  EXPECT_EQ(items, GetParam() == Source::kRar4Solid ? 3 : 4) << "the files and the list page";
}

TEST_P(DamagedArchiveTest, CutShortAtEveryLength) { run(truncations(original)); }

TEST_P(DamagedArchiveTest, OneByteChanged) { run(byteFlips(original, 150, 20240301u)); }

TEST_P(DamagedArchiveTest, ABlockHeaderFilledWithZeros) {
  const std::vector<Span> spans = blockHeaders(original);
  ASSERT_GE(spans.size(), 3u);
  // The blocks found must end exactly at the end of the file, or the spans are wrong.
  ASSERT_EQ(spans.back().blockEnd, original.size());
  run(zeroedHeaders(original));
}

INSTANTIATE_TEST_SUITE_P(Archives, DamagedArchiveTest,
                         ::testing::Values(Source::kRar5, Source::kRar5Solid, Source::kRar4Solid),
                         [](const auto& info) { return sourceName(info.param); });

}  // namespace
