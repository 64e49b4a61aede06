// Damaged archives through the public entry points: small archives cut short at every length,
// with single bytes changed at pseudo-random places (fixed seed) and with one block header at a
// time filled with zeros. Whatever the damage, the module must not crash or hang, and its answers
// must stay sane: a walk ends with -1, every extraction answers 0 or -1, a failed extraction to a
// file leaves no file behind, the list page can always be had, and, while only data areas are
// damaged, a success delivers an original item whole (what the library lets through from damaged
// headers, and what the module refuses of it, is described at expectSaneDelivery).
//
// Each variant runs on a worker thread under a deadline, so a hang fails the run by name.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "qvx_parser.h"
#include "tests/support/archive_maker.h"
#include "tests/support/deadline.h"
#include "tests/support/test_host.h"

namespace {

using namespace testhost;
using namespace testsupport;

constexpr char kListName[] = QVX_LIST_ITEM_NAME;
// No variant is big enough to hold this many headers: a walk or an index run this long is stuck.
constexpr int kStepLimit = 1000;

const ViewerInfo& api() { return descriptor(); }

bool namesList(const ItemInfoEx& record) { return pathOf(record) == kListName; }

// ---- Driving one variant --------------------------------------------------------------------------

// The contents of the undamaged archive's items.
using Contents = std::vector<std::string>;

bool isOriginal(const std::string& bytes, const Contents& originals) {
  return std::find(originals.begin(), originals.end(), bytes) != originals.end();
}

// What the checks of one variant know about it.
struct Expectations {
  const Contents& originals;
  bool headerDamaged;
};

// What a success may deliver. Each item's data is guarded by its checksum, so while only data
// areas are damaged a success is exactly the item's size and one of the original contents.
//
// A damaged header is another matter: the library does not enforce the header checksums and
// answers success where the header's fields no longer describe the data (seen with this library
// version: fewer or more bytes than a changed size field states; 3 bytes of no item for a RAR 2.9
// solid header cut inside the name). The module refuses those, but a header changed into that of a
// link (which carries no data) still delivers nothing with success, and a host cannot tell such an
// entry from a damaged file entry; so with header damage only the answer (0 or -1) is checked.
void expectSaneDelivery(const std::string& bytes, const ItemInfoEx& record, const Expectations& expect,
                        const char* form) {
  if (expect.headerDamaged) return;
  EXPECT_EQ(static_cast<int64_t>(bytes.size()), record.info.size64) << form << " " << pathOf(record);
  EXPECT_TRUE(isOriginal(bytes, expect.originals)) << form << " " << pathOf(record) << ": no item's content";
}

// A walk with every item extracted into a host stream on the way. Returns the index of the list
// item, or -1 when the walk offered none.
int64_t walkIntoStreams(void* handle, const Expectations& expect) {
  int64_t listIndex = -1;
  int64_t previous = -1;
  auto record = makeRecordEx();
  int32_t result = api().getFirst(handle, &record->info);
  const bool offeredItems = result == 0;
  for (int steps = 0; result == 0; ++steps) {
    if (steps == kStepLimit) {
      ADD_FAILURE() << "the walk does not end";
      return listIndex;
    }
    EXPECT_GT(record->info.index64, previous) << "indexes rise along the walk";
    previous = record->info.index64;
    HostStream stream;
    const int32_t extracted = api().extractToStream(handle, &record->info, stream.handle(), 0, 0);
    EXPECT_TRUE(extracted == 0 || extracted == -1) << extracted;
    if (namesList(*record)) {
      EXPECT_EQ(extracted, 0) << "the list page";
      EXPECT_EQ(stream.totalBytes(), record->info.size64);
      EXPECT_GT(stream.totalBytes(), 0);
      listIndex = record->info.index64;
    } else if (extracted == 0) {
      expectSaneDelivery(stream.bytes(), *record, expect, "stream");
    }
    result = api().getNext(handle, &record->info);
  }
  EXPECT_EQ(result, -1);
  // A read error ends the walk like the end of the archive: the list page still comes.
  if (offeredItems) {
    EXPECT_GE(listIndex, 0) << "a walk that offered items ends with the list item";
  }
  return listIndex;
}

// Extracts `record` to `target` (emptied first) and checks the answer and what it left.
void extractToFileChecked(void* handle, ItemInfoEx& record, const fs::path& target,
                          const Expectations& expect) {
  std::error_code error;
  fs::remove_all(target, error);
  const int32_t extracted = api().extractToFile(handle, &record.info, target.string().c_str());
  EXPECT_TRUE(extracted == 0 || extracted == -1) << extracted;
  const fs::file_status status = fs::symlink_status(target, error);
  if (extracted != 0) {
    EXPECT_FALSE(fs::exists(status)) << pathOf(record) << ": a failed extraction leaves no file";
  } else if (fs::is_regular_file(status)) {
    expectSaneDelivery(readFile(target), record, expect, "file");
  } else {
    // The library makes a directory entry a directory at the path, with nothing in it.
    EXPECT_TRUE(fs::is_directory(status)) << pathOf(record);
    EXPECT_TRUE(fs::is_empty(target, error));
  }
}

// Every item by its index into a file, through a container of its own, up to the list item,
// which must come at the item count (where the walk found it) and be delivered whole.
void indexesIntoFiles(void* handle, int64_t walkedListIndex, const fs::path& outDir,
                      const Expectations& expect) {
  auto record = makeRecordEx();
  int32_t listIndex = -1;
  for (int32_t index = 0; index < kStepLimit && listIndex < 0; ++index) {
    if (api().getInfoByIndex(handle, index, &record->info) != 0) break;
    EXPECT_EQ(record->info.index64, index);
    if (namesList(*record)) {
      listIndex = index;
    } else {
      extractToFileChecked(handle, *record, outDir / "item", expect);
    }
  }
  ASSERT_GE(listIndex, 0) << "no list item after the items";
  if (walkedListIndex >= 0) {
    EXPECT_EQ(listIndex, walkedListIndex) << "both containers count the same items";
  }
  ASSERT_EQ(api().getInfoByIndex(handle, listIndex, &record->info), 0);
  EXPECT_EQ(api().extractToFile(handle, &record->info, (outDir / "list.html").string().c_str()), 0);
  std::error_code error;
  EXPECT_EQ(static_cast<int64_t>(fs::file_size(outDir / "list.html", error)), record->info.size64);
}

void exercise(const fs::path& archive, const fs::path& outDir, const Expectations& expect) {
  int64_t listIndex = -1;
  {
    HostContainer first(archive.string(), QVX_WANT_FILE_LIST);
    if (!first) return;  // refused as no readable archive: a sane answer
    listIndex = walkIntoStreams(first.handle(), expect);
  }
  HostContainer second(archive.string(), QVX_WANT_FILE_LIST);
  ASSERT_TRUE(second) << "what opened once opens again";
  indexesIntoFiles(second.handle(), listIndex, outDir, expect);
}

// ---- Where the headers are ----------------------------------------------------------------------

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

// Whether the bytes [from, to) touch a header; the signature before the first block counts as one.
bool touchesHeader(const std::vector<Span>& spans, size_t from, size_t to) {
  if (from < spans.front().begin) return true;
  for (const Span& span : spans) {
    if (from < span.end && span.begin < to) return true;
  }
  return false;
}

// ---- Variants -------------------------------------------------------------------------------------

struct Variant {
  std::string name;
  std::string bytes;
  bool headerDamaged;  // false: only data areas are damaged (or lost, for a cut)
};

// The archive cut at every length from 0 (about 128 lengths evenly spread for bigger ones).
std::vector<Variant> truncations(const std::string& bytes) {
  const std::vector<Span> spans = blockHeaders(bytes);
  const size_t stride = bytes.size() <= 256 ? 1 : bytes.size() / 128;
  std::vector<Variant> variants;
  for (size_t length = 0; length < bytes.size(); length += stride) {
    variants.push_back({"cut to " + std::to_string(length) + " bytes", bytes.substr(0, length),
                        touchesHeader(spans, length, length + 1)});
  }
  return variants;
}

// `count` variants with one byte changed each, at places and by masks of a fixed seed.
std::vector<Variant> byteFlips(const std::string& bytes, int count, uint32_t seed) {
  const std::vector<Span> spans = blockHeaders(bytes);
  std::mt19937 generator(seed);
  std::vector<Variant> variants;
  for (int i = 0; i < count; ++i) {
    const size_t at = generator() % bytes.size();
    const auto mask = static_cast<unsigned char>(1 + generator() % 255);
    Variant variant{"byte " + std::to_string(at) + " ^ " + std::to_string(mask), bytes,
                    touchesHeader(spans, at, at + 1)};
    variant.bytes[at] = static_cast<char>(static_cast<unsigned char>(variant.bytes[at]) ^ mask);
    variants.push_back(std::move(variant));
  }
  return variants;
}

// Each block header in turn filled with zeros, and once the signature with the first header.
std::vector<Variant> zeroedHeaders(const std::string& bytes) {
  const std::vector<Span> spans = blockHeaders(bytes);
  std::vector<Variant> variants;
  auto zeroed = [&](size_t begin, size_t end) {
    Variant variant{"zeros at " + std::to_string(begin) + ".." + std::to_string(end), bytes, true};
    std::fill(variant.bytes.begin() + static_cast<std::ptrdiff_t>(begin),
              variant.bytes.begin() + static_cast<std::ptrdiff_t>(end), '\0');
    variants.push_back(std::move(variant));
  };
  for (const Span& span : spans) zeroed(span.begin, span.end);
  zeroed(0, spans.front().end);
  return variants;
}

// ---- The archives damaged -------------------------------------------------------------------------

std::string compressibleText(int lines, const std::string& word) {
  std::string text;
  for (int line = 0; line < lines; ++line)
    text += word + " line " + std::to_string(line) + " of the test text\n";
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

void PrintTo(Source source, std::ostream* out) { *out << sourceName(source); }

struct SourceArchive {
  std::string bytes;
  Contents files;  // what the made ones hold; empty for the one from the test data
};

SourceArchive makeSource(Source source, const TempDir& dir) {
  if (source == Source::kRar4Solid) return {readFile(testDataFile("rar3-solid.rar")), {}};  // RAR 2.9, solid
  const fs::path work = dir / "in";
  const int64_t time = unixTime(2024, 3, 1, 12, 0, 0);
  const Contents files = {compressibleText(60, "alpha"), compressibleText(40, "bravo"),
                          compressibleText(80, "charlie")};
  writeFile(work, "docs/alpha.txt", files[0], time);
  writeFile(work, "docs/bravo.txt", files[1], time);
  writeFile(work, "charlie.txt", files[2], time);
  RarOptions options;
  options.members = {"docs/alpha.txt", "docs/bravo.txt", "charlie.txt"};
  options.solid = source == Source::kRar5Solid;
  if (!options.solid) options.comment = "a comment for the list page\n";
  options.extraSwitches = {"-ma5", "-m3"};
  return {readFile(makeRar(work, dir / "source.rar", options)), files};
}

// The items of an undamaged archive, each delivered whole by the module (the list page excluded).
Contents contentsOf(const fs::path& archive) {
  Contents contents;
  HostContainer container(archive.string(), QVX_WANT_FILE_LIST);
  EXPECT_TRUE(container);
  if (!container) return contents;
  auto record = makeRecordEx();
  for (int32_t result = api().getFirst(container.handle(), &record->info); result == 0;
       result = api().getNext(container.handle(), &record->info)) {
    if (namesList(*record)) continue;
    HostStream stream;
    EXPECT_EQ(api().extractToStream(container.handle(), &record->info, stream.handle(), 0, 0), 0)
        << pathOf(*record);
    EXPECT_EQ(stream.totalBytes(), record->info.size64) << pathOf(*record);
    contents.push_back(stream.bytes());
  }
  return contents;
}

class DamagedArchiveTest : public ::testing::TestWithParam<Source> {
 protected:
  TempDir dir;
  SourceArchive source;
  Contents originals;

  void SetUp() override {
    source = makeSource(GetParam(), dir);
    originals = contentsOf(writeFile(dir.path(), "original.rar", source.bytes));
  }

  void run(const std::vector<Variant>& variants) {
    ASSERT_FALSE(variants.empty());
    const fs::path archive = dir / "variant.rar";
    const fs::path outDir = dir / "out";
    fs::create_directories(outDir);
    for (const Variant& variant : variants) {
      writeFile(dir.path(), "variant.rar", variant.bytes);
      withinDeadline(sourceName(GetParam()) + " " + variant.name, [&] {
        SCOPED_TRACE(variant.name);
        exercise(archive, outDir, Expectations{originals, variant.headerDamaged});
      });
      if (HasFailure()) return;  // one damaged variant's report is enough
    }
  }
};

TEST_P(DamagedArchiveTest, TheUndamagedArchiveIsDeliveredWhole) {
  // The baseline: every item whole, and the checks of the variants pass on the original.
  if (GetParam() == Source::kRar4Solid) {
    EXPECT_EQ(originals.size(), 2u);
  } else {
    EXPECT_EQ(originals, source.files);
  }
  run({{"original", source.bytes, false}});
}

TEST_P(DamagedArchiveTest, CutShortAtEveryLength) { run(truncations(source.bytes)); }

TEST_P(DamagedArchiveTest, OneByteChanged) { run(byteFlips(source.bytes, 100, 20240301u)); }

TEST_P(DamagedArchiveTest, ABlockHeaderFilledWithZeros) {
  const std::vector<Span> spans = blockHeaders(source.bytes);
  ASSERT_GE(spans.size(), 3u);
  // The blocks found must end exactly at the end of the file, or the spans are wrong.
  ASSERT_EQ(spans.back().blockEnd, source.bytes.size());
  run(zeroedHeaders(source.bytes));
}

INSTANTIATE_TEST_SUITE_P(Archives, DamagedArchiveTest,
                         ::testing::Values(Source::kRar5, Source::kRar5Solid, Source::kRar4Solid),
                         [](const auto& info) { return sourceName(info.param); });

}  // namespace
