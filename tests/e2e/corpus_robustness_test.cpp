// Real-world archives of every kind the test data holds, driven through the public entry points
// the way the search engine drives them: create, walk to the end, every item by its index, every
// item extracted to a file and into a host stream, the list page, destroy. The table carries what
// the UnRAR library lists for each archive (entries, directories, encrypted entries); the module
// must report exactly that, never crash, never hang, and deliver every byte it claims (links,
// which it delivers empty, excepted).
//
// Each archive runs on a worker thread under a deadline: a hang fails the test by name instead of
// stalling the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <ostream>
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

const ViewerInfo& api() { return descriptor(); }

// ---- The table ------------------------------------------------------------------------------------

enum class Walk {
  // getFirst, getNext: the items that are not empty directories, then the list item; nothing at
  // all for an archive without entries
  kItems,
  kNoContainer,  // the create entry refuses the input (the library cannot open it)
};

struct CorpusArchive {
  const char* file;  // under tests/data; for a volume set the first volume, the others beside it
  Walk walk;
  int entries;      // what the library lists (continuations of split files not counted)
  int directories;  // among them
  int encrypted;    // among them
  // Symbolic links and junctions (their size is that of the target text, or 0): the module delivers
  // each as an empty item and an empty regular file, never as a link.
  std::vector<int> links;
  // Hard links and file copies: they deliver the content of the earlier entry they refer to.
  std::vector<int> copies = {};
};

CorpusArchive items(const char* file, int entries, int directories = 0, int encrypted = 0,
                    std::vector<int> links = {}) {
  return {file, Walk::kItems, entries, directories, encrypted, std::move(links)};
}
CorpusArchive noContainer(const char* file) { return {file, Walk::kNoContainer, 0, 0, 0, {}}; }
CorpusArchive copies(const char* file, int entries, std::vector<int> copies) {
  return {file, Walk::kItems, entries, 0, 0, {}, std::move(copies)};
}

const CorpusArchive kCorpus[] = {
    // RAR 1.5 to 2.x formats and methods
    items("robust/rar15-comment.rar", 2),             // RAR 1.5 archive and file comments
    items("robust/Rar15.rar", 5, 2),                  // RAR 1.5 method, 8.3 names
    items("robust/rar202-comment-psw.rar", 2, 0, 2),  // RAR 2.0, both files encrypted
    items("robust/rar2-unix-owner.rar", 1),           // old Unix owner sub-block, recovery record
    items("test_read_format_rar.rar", 5, 2, 0, {1}),  // stored file, symlink, empty directory
    // RAR 2.9 to 4.x
    items("rar3-solid.rar", 2),                                      // solid
    items("rar3-comment-plain.rar", 2),                              // archive and file comments
    items("robust/rar3-versions.rar", 3),                            // file versions (;1, ;2)
    items("robust/rar3-subdirs.rar", 10, 6),                         // nested directories, non-ASCII name
    items("robust/rar3-readonly-win.rar", 2, 1),                     // read-only file and directory (Windows)
    items("unicode.rar", 2),                                         // UTF-8 names without the Unicode flag
    items("unicode2.rar", 2),                                        // UTF-16 names with surrogate pairs
    items("robust/test_read_format_rar_unicode.rar", 6, 2, 0, {4}),  // Japanese names, a symlink
    items("robust/test_read_format_rar_compress_best.rar", 6, 2, 0, {1}),  // PPMd and LZSS blocks
    items("robust/test_read_format_rar_filter.rar", 1),                    // RAR 3.x executable filters
    items("robust/test_read_format_rar_multi_lzss_blocks.rar", 1),         // 19 MiB in several blocks
    items("robust/test_read_format_rar3_lowdist_reset.rar", 1),            // DOS time in 2107
    items("robust/test_read_format_rar_subblock.rar", 1),                  // comment in a sub-block
    items("robust/Rar.test_invalid_exttime.rar", 1),                       // malformed extended-time record
    // RAR5
    items("robust/test_read_format_rar5_stored.rar", 1),               // smallest plain RAR5
    items("robust/test_read_format_rar5_solid.rar", 7),                // solid
    items("robust/rar5-solid-qo.rar", 4),                              // solid, quick-open records
    items("robust/rar5-versions.rar", 3),                              // file versions
    items("robust/test_read_format_rar5_extra_field_version.rar", 2),  // a version record
    copies("robust/rar5-dups.rar", 9, {1, 2, 3, 4, 5, 6, 7, 8}),       // file copies of one stored file
    copies("robust/rar5-hlink.rar", 3, {1, 2}),                        // hard links
    copies("robust/test_read_format_rar5_hardlink.rar", 2, {1}),
    items("rar5-symlink-unix.rar", 3, 0, 0, {0, 2}),  // Unix symlinks, one dangling
    items("robust/test_read_format_rar5_symlink.rar", 4, 1, 0, {1, 2}),
    // Windows symbolic links and a junction; two of the links point to directories.
    items("robust/rar5-symlink-win.rar", 9, 6, 0, {1, 2, 5, 6}),
    items("rar5-evil-symlink-traversal.rar", 2, 0, 0, {0}),    // a link up to .. and a file through it
    items("robust/test_read_format_rar5_win32.rar", 8, 1),     // made on Windows
    items("robust/test_read_format_rar5_fileattr.rar", 8, 4),  // read-only, hidden, system
    // names outside the BMP; a hard link and a symbolic link
    {"robust/test_read_format_rar5_unicode.rar", Walk::kItems, 3, 0, 0, {2}, {1}},
    items("robust/test_read_format_rar5_arm.rar", 1),                    // ARM filter
    items("robust/test_read_format_rar5_owner_name_toolong.rar", 1, 1),  // owner name beyond its field
    items("robust/Large.rar", 1),                                        // 64 MiB packed into 3 KB
    // Encrypted data, plain headers
    items("rar3-comment-psw.rar", 2, 0, 2),
    items("test_read_format_rar4_encrypted.rar", 4, 0, 2),
    items("test_read_format_rar4_solid_encrypted.rar", 4, 0, 4),  // headers readable, data not
    items("robust/test_read_format_rar_encryption_data.rar", 2, 0, 2),
    items("robust/test_read_format_rar_encryption_partially.rar", 2, 0, 1),
    items("robust/Rar.encrypted_filesOnly.rar", 6, 3, 3),
    items("rar5-psw.rar", 2, 0, 2),
    items("test_read_format_rar5_encrypted.rar", 4, 0, 2),
    items("test_read_format_rar5_solid_encrypted.rar", 4, 0, 4),
    // Encrypted headers: nothing can be listed without the password
    noContainer("robust/rar3-comment-hpsw.rar"),
    noContainer("robust/test_read_format_rar_encryption_header.rar"),
    noContainer("robust/rar5-hpsw.rar"),
    noContainer("robust/test_read_format_rar5_encrypted_filenames.rar"),
    // Damaged, crafted or fuzzer-found
    items("test_read_format_rar_invalid1.rar", 1),            // the entry's data test fails
    items("robust/Rar.malformed_512byte.rar", 1),             // cut at 512 bytes, claims 476 MB
    items("robust/test_read_format_rar_noeof.rar", 1),        // no end-of-archive block
    items("robust/test_read_format_rar_endarc_huge.rar", 0),  // end block with a huge size
    items("robust/test_read_format_rar_overflow.rar", 0),
    items("robust/test_read_format_rar5_dirdata.rar", 0),  // a directory that declares data
    items("robust/test_read_format_rar5_nonempty_dir_stream.rar", 0),
    items("robust/test_read_format_rar5_unpacked_size_exceeds_declared.rar", 0),
    items("robust/test_read_format_rar5_bad_window_sz_in_mltarc_file.rar", 0),
    noContainer("robust/test_read_format_rar_newsub_huge.rar"),   // service header with a huge size
    noContainer("robust/test_read_format_rar_symlink_huge.rar"),  // huge symlink target length
    // Volume sets, all volumes present. The walk refuses a first volume; by index its items are
    // reached all the same, the library moving on into the next volumes beside it.
    items("rar3-old.rar", 2),  // .rar/.r00/.r01 names
    items("robust/test_rar_multivolume_uncompressed_files.part01.rar", 16, 4, 0, {6, 7, 8, 9, 10, 11}),
    items("robust/test_read_format_rar5_multiarchive_solid.part01.rar", 9),
};

void PrintTo(const CorpusArchive& archive, std::ostream* out) { *out << archive.file; }

std::string caseName(const ::testing::TestParamInfo<CorpusArchive>& info) {
  std::string name = fs::path(info.param.file).stem().string();
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

// ---- One archive ----------------------------------------------------------------------------------

bool isEncrypted(const ItemInfoEx& record) { return (record.info.flags & QVX_ITEM_FLAG_ENCRYPTED) != 0; }

struct Step {
  int64_t index;
  std::string path;
  bool encrypted;
};

// getFirst, then getNext until -1; fails when the walk does not end within `limit` steps.
std::vector<Step> walk(void* handle, size_t limit) {
  std::vector<Step> steps;
  auto record = makeRecordEx();
  int32_t result = api().getFirst(handle, &record->info);
  while (result == 0) {
    steps.push_back({record->info.index64, pathOf(*record), isEncrypted(*record)});
    if (steps.size() > limit) {
      ADD_FAILURE() << "the walk goes on past " << limit << " steps";
      break;
    }
    result = api().getNext(handle, &record->info);
  }
  return steps;
}

// The walk's steps as text ("index path", encrypted ones marked), for comparing two walks.
std::vector<std::string> stepTexts(const std::vector<Step>& steps) {
  std::vector<std::string> texts;
  for (const Step& step : steps)
    texts.push_back(std::to_string(step.index) + " " + step.path + (step.encrypted ? " (encrypted)" : ""));
  return texts;
}

std::vector<Step> checkWalk(void* handle, const CorpusArchive& archive) {
  const std::vector<Step> steps = walk(handle, static_cast<size_t>(archive.entries) + 10);
  if (archive.entries == 0) {
    EXPECT_TRUE(steps.empty()) << "an archive without items is not walked";
    return steps;
  }
  if (steps.empty()) {
    ADD_FAILURE() << "no list item";
    return steps;
  }
  const Step& list = steps.back();
  EXPECT_EQ(list.path, kListName) << "the list item comes last";
  EXPECT_EQ(list.index, archive.entries);
  EXPECT_FALSE(list.encrypted);

  int64_t previous = -1;
  int encrypted = 0;
  for (size_t i = 0; i + 1 < steps.size(); ++i) {
    EXPECT_GT(steps[i].index, previous) << steps[i].path << ": indexes rise along the walk";
    EXPECT_LT(steps[i].index, archive.entries) << steps[i].path;
    EXPECT_NE(steps[i].path, kListName);
    previous = steps[i].index;
    encrypted += steps[i].encrypted ? 1 : 0;
  }
  // Empty directories are passed by getNext; getFirst returns item 0 even when it is one.
  const int walked = static_cast<int>(steps.size()) - 1;
  EXPECT_GE(walked, archive.entries - archive.directories);
  EXPECT_LE(walked, std::min(archive.entries, archive.entries - archive.directories + 1));
  EXPECT_EQ(encrypted, archive.encrypted);
  return steps;
}

// Every index below the count names its item; the count itself names the list item; beyond, nothing.
std::vector<std::unique_ptr<ItemInfoEx>> recordsByIndex(void* handle, const CorpusArchive& archive) {
  std::vector<std::unique_ptr<ItemInfoEx>> records;
  int encrypted = 0;
  for (int32_t index = 0; index < archive.entries; ++index) {
    auto record = makeRecordEx();
    EXPECT_EQ(api().getInfoByIndex(handle, index, &record->info), 0) << "item " << index;
    EXPECT_EQ(record->info.index64, index);
    EXPECT_GE(record->info.size64, 0) << pathOf(*record);
    encrypted += isEncrypted(*record) ? 1 : 0;
    records.push_back(std::move(record));
  }
  EXPECT_EQ(encrypted, archive.encrypted);
  auto list = makeRecordEx();
  EXPECT_EQ(api().getInfoByIndex(handle, archive.entries, &list->info), 0) << "the list item";
  EXPECT_EQ(pathOf(*list), kListName);
  records.push_back(std::move(list));
  auto beyond = makeRecordEx();
  EXPECT_EQ(api().getInfoByIndex(handle, archive.entries + 1, &beyond->info), -1);
  return records;
}

int occurrences(const std::string& text, const std::string& what) {
  int count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++count;
  return count;
}

struct Extracted {
  int32_t result;
  std::string bytes;
  bool fileLeft;       // the extraction left something at the path
  bool directoryMade;  // and that is a directory
};

Extracted toFile(void* handle, ItemInfoEx& record, const fs::path& path) {
  Extracted out{api().extractToFile(handle, &record.info, path.string().c_str()), {}, false, false};
  std::error_code error;
  const fs::file_status status = fs::symlink_status(path, error);
  out.fileLeft = fs::exists(status);
  out.directoryMade = fs::is_directory(status);
  if (fs::is_regular_file(status)) out.bytes = readFile(path);
  return out;
}

Extracted toStream(void* handle, ItemInfoEx& record) {
  HostStream stream;
  const int32_t result = api().extractToStream(handle, &record.info, stream.handle(), 0, 0);
  return {result, stream.bytes(), false, false};
}

// Extracts every item, to files through one container and into host streams through a second
// (the reader decodes an item once per positioning, so each form gets its own reader).
void checkExtraction(const fs::path& archivePath, const CorpusArchive& archive, const fs::path& out) {
  HostContainer files(archivePath.string(), QVX_WANT_FILE_LIST);
  HostContainer streams(archivePath.string(), QVX_WANT_FILE_LIST);
  ASSERT_TRUE(files);
  ASSERT_TRUE(streams);
  std::vector<std::unique_ptr<ItemInfoEx>> fileRecords = recordsByIndex(files.handle(), archive);
  std::vector<std::unique_ptr<ItemInfoEx>> streamRecords = recordsByIndex(streams.handle(), archive);
  ASSERT_EQ(fileRecords.size(), streamRecords.size());
  int directoriesMade = 0;

  for (size_t i = 0; i < fileRecords.size(); ++i) {
    ItemInfoEx& record = *fileRecords[i];
    const std::string path = pathOf(record);
    const bool isList = i + 1 == fileRecords.size();
    SCOPED_TRACE(std::to_string(i) + " " + path);
    const Extracted file = toFile(files.handle(), record, out / ("item" + std::to_string(i)));
    const Extracted stream = toStream(streams.handle(), *streamRecords[i]);

    if (isEncrypted(record)) {
      // Without a password nothing decrypts; an empty item has nothing to decrypt.
      const int32_t expected = record.info.size64 == 0 ? 0 : -1;
      EXPECT_EQ(file.result, expected) << "encrypted data without a password";
      EXPECT_EQ(stream.result, expected);
    }
    EXPECT_TRUE(file.result == 0 || file.result == -1) << file.result;
    EXPECT_EQ(file.result, stream.result) << "both forms agree";
    if (file.result != 0) {
      EXPECT_FALSE(file.fileLeft) << "a failed extraction leaves no file";
      continue;
    }
    const bool isLink =
        std::find(archive.links.begin(), archive.links.end(), static_cast<int>(i)) != archive.links.end();
    if (isList) {
      EXPECT_EQ(occurrences(stream.bytes, "<tr>"), archive.entries) << "one row per entry";
      EXPECT_EQ(occurrences(stream.bytes, "<td>encrypted</td>"), archive.encrypted);
    }
    if (isLink) {
      EXPECT_EQ(stream.bytes.size(), 0u) << "a link is delivered as an empty item";
      EXPECT_FALSE(file.directoryMade) << "and as a regular file";
    } else {
      EXPECT_EQ(static_cast<int64_t>(stream.bytes.size()), record.info.size64) << "every byte and no more";
    }
    EXPECT_TRUE(file.bytes == stream.bytes)
        << file.bytes.size() << " bytes in the file, " << stream.bytes.size() << " in the stream";
    directoriesMade += file.directoryMade ? 1 : 0;
  }
  // A directory entry's output is an empty regular file: the module creates no folders.
  EXPECT_EQ(directoriesMade, 0);
  // Nothing was written anywhere but at the paths asked for, whatever the archive's names say.
  for (const auto& entry : fs::recursive_directory_iterator(out)) {
    EXPECT_EQ(entry.path().parent_path(), out) << entry.path();
    EXPECT_EQ(entry.path().filename().string().rfind("item", 0), 0u) << entry.path();
  }
}

class CorpusTest : public ::testing::TestWithParam<CorpusArchive> {};

TEST_P(CorpusTest, CreateWalkExtractEverythingAndDestroy) {
  const CorpusArchive archive = GetParam();
  withinDeadline(archive.file, [archive] {
    const fs::path archivePath = testDataFile(archive.file);
    TempDir out;
    {
      HostContainer container(archivePath.string(), QVX_WANT_FILE_LIST);
      if (archive.walk == Walk::kNoContainer) {
        EXPECT_FALSE(container) << "the input is refused";
        return;
      }
      ASSERT_TRUE(container);
      const std::vector<Step> first = checkWalk(container.handle(), archive);
      const std::vector<Step> second = checkWalk(container.handle(), archive);
      EXPECT_EQ(stepTexts(second), stepTexts(first)) << "a second walk of the same container";
    }
    checkExtraction(archivePath, archive, out.path());
  });
}

INSTANTIATE_TEST_SUITE_P(TestData, CorpusTest, ::testing::ValuesIn(kCorpus), caseName);

}  // namespace
