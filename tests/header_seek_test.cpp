// The module's build of the UnRAR library can return to a header it has read: the position of each
// header noted on one pass, a seek back to it in any order reads the same header and tests the same
// data, for every item that starts its own decoding (any item of a non-solid archive, the first item
// of a solid group), in single archives and across the volumes of a set.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tests/support/archive_maker.h"
// The library's header needs the system's types declared before it.
// clang-format off
#include "platform/unrar_system_types.h"
#include <unrar/dll.hpp>
#include <unrar/header_seek.hpp>
// clang-format on

namespace {

namespace fs = std::filesystem;
using testsupport::makeRar;
using testsupport::randomBytes;
using testsupport::RarOptions;
using testsupport::TempDir;
using testsupport::writeFile;

struct Header {
  std::wstring volume;
  long long position = -1;
  std::wstring name;
  unsigned flags = 0;
  unsigned long long size = 0;
  unsigned crc = 0;
  std::string data;  // as a test of the item delivers it

  bool startsDecoding() const { return (flags & RHDF_SOLID) == 0; }
};

struct Session {
  std::string data;
  std::string password;
};

int CALLBACK collect(UINT message, LPARAM user, LPARAM p1, LPARAM p2) {
  auto* session = reinterpret_cast<Session*>(user);
  switch (message) {
    case UCM_PROCESSDATA:
      session->data.append(reinterpret_cast<const char*>(p1), static_cast<size_t>(p2));
      return 1;
    case UCM_NEEDPASSWORDW: {
      if (session->password.empty()) return -1;
      auto* buffer = reinterpret_cast<wchar_t*>(p1);
      const std::wstring password(session->password.begin(), session->password.end());
      if (password.size() + 1 > static_cast<size_t>(p2)) return -1;
      std::copy(password.c_str(), password.c_str() + password.size() + 1, buffer);
      return 1;
    }
    case UCM_CHANGEVOLUMEW:
      return p2 == RAR_VOL_NOTIFY ? 1 : -1;
    default:
      return 0;
  }
}

// One archive handle for extraction, opened on a volume by its wide name.
class Archive {
 public:
  Archive(const std::wstring& volume, Session& session) {
    std::wstring name = volume;
    RAROpenArchiveDataEx open{};
    open.ArcNameW = name.data();
    open.OpenMode = RAR_OM_EXTRACT;
    open.Callback = collect;
    open.UserData = reinterpret_cast<LPARAM>(&session);
    handle_ = RAROpenArchiveEx(&open);
    openResult_ = open.OpenResult;
  }
  ~Archive() {
    if (handle_ != nullptr) RARCloseArchive(handle_);
  }
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;

  HANDLE handle() const { return handle_; }
  int openResult() const { return openResult_; }

 private:
  HANDLE handle_ = nullptr;
  int openResult_ = 0;
};

// Reads the header at the handle's position and, when it starts decoding, tests its data.
int readAndTest(HANDLE handle, Session& session, Header& header) {
  RARHeaderDataEx data{};
  if (const int read = RARReadHeaderEx(handle, &data); read != ERAR_SUCCESS) return read;
  if (RARGetHeaderPos(handle, &header.position) != ERAR_SUCCESS) return ERAR_UNKNOWN;
  header.volume = data.ArcNameW;
  header.name = data.FileNameW;
  header.flags = data.Flags;
  header.size = (static_cast<unsigned long long>(data.UnpSizeHigh) << 32) | data.UnpSize;
  header.crc = data.FileCRC;
  session.data.clear();
  const int tested = RARProcessFile(handle, RAR_TEST, nullptr, nullptr);
  header.data = session.data;
  return tested;
}

// Every header of the archive (or set, from its first volume) in one forward pass.
std::vector<Header> readForward(const fs::path& archive, Session& session) {
  Archive arc(archive.wstring(), session);
  EXPECT_NE(arc.handle(), nullptr) << "open result " << arc.openResult();
  std::vector<Header> headers;
  if (arc.handle() == nullptr) return headers;
  for (;;) {
    Header header;
    const int result = readAndTest(arc.handle(), session, header);
    if (result == ERAR_END_ARCHIVE) break;
    EXPECT_EQ(result, ERAR_SUCCESS) << "item " << headers.size();
    if (result != ERAR_SUCCESS) break;
    headers.push_back(header);
  }
  return headers;
}

// After a seek to its position, the handle reads the item's header and tests its data as before.
void expectSameAfterSeek(HANDLE handle, const Header& expected, Session& session) {
  ASSERT_EQ(RARSeekHeader(handle, expected.volume.c_str(), expected.position), ERAR_SUCCESS);
  Header got;
  ASSERT_EQ(readAndTest(handle, session, got), ERAR_SUCCESS);
  EXPECT_EQ(got.position, expected.position);
  EXPECT_EQ(got.volume, expected.volume);
  EXPECT_EQ(got.name, expected.name);
  EXPECT_EQ(got.size, expected.size);
  if ((expected.flags & RHDF_DIRECTORY) == 0) {
    EXPECT_EQ(got.crc, expected.crc);  // a folder has none
  }
  EXPECT_TRUE(got.data == expected.data);
}

// The items in the given order on one handle, opened on the first volume, that the seeks move back
// and forth between the volumes.
void expectSameAfterSeeks(const std::vector<Header>& reference, const std::vector<size_t>& order,
                          Session& session) {
  Archive arc(reference.front().volume, session);
  ASSERT_NE(arc.handle(), nullptr);
  for (size_t index : order) {
    SCOPED_TRACE("item " + std::to_string(index));
    expectSameAfterSeek(arc.handle(), reference[index], session);
  }
}

// Shuffled, reverse and repeated orders over the items that start their own decoding.
std::vector<std::vector<size_t>> ordersOf(const std::vector<Header>& headers) {
  std::vector<size_t> seekable;
  for (size_t i = 0; i < headers.size(); ++i)
    if (headers[i].startsDecoding()) seekable.push_back(i);
  std::vector<size_t> shuffled = seekable;
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(23));
  std::vector<size_t> reversed(seekable.rbegin(), seekable.rend());
  std::vector<size_t> repeated;
  for (size_t i : seekable) repeated.insert(repeated.end(), {i, i});
  return {shuffled, reversed, repeated};
}

struct SeekCase {
  const char* name;
  RarOptions options;
  size_t minimumSeekable;  // items that start decoding: the case shows what it is meant to
  size_t minimumVolumes;
  std::string password;
};

class HeaderSeek : public ::testing::TestWithParam<SeekCase> {};

// Twenty files of mixed content: incompressible ones that fill volumes, text that compresses, an
// empty file and a folder.
void writeMembers(const fs::path& dir) {
  for (int i = 0; i < 18; ++i) {
    // Appended piece by piece: GCC 12 at -O3 warns of an overlap in the chained form.
    std::string name = "f";
    name += std::to_string(i);
    name += i % 3 == 0 ? ".bin" : ".txt";
    const std::string content =
        i % 3 == 0 ? randomBytes(9000 + 700 * i, i) : std::string(2000 + 97 * i, static_cast<char>('a' + i));
    writeFile(dir / "in", name, content);
  }
  writeFile(dir / "in", "empty.txt", "");
  writeFile(dir / "in", "sub/inner.txt", "inner");
}

TEST_P(HeaderSeek, EveryItemThatStartsDecodingReadsTheSameAfterASeekInAnyOrder) {
  const SeekCase& c = GetParam();
  TempDir dir;
  writeMembers(dir.path());
  RarOptions options = c.options;
  options.extraSwitches.push_back("-r");
  options.members = {"*"};
  const fs::path archive = makeRar(dir / "in", dir / "archive.rar", options);
  Session session{.data = {}, .password = c.password};

  const std::vector<Header> reference = readForward(archive, session);
  ASSERT_GE(reference.size(), 20u);
  size_t seekable = 0;
  std::vector<std::wstring> volumes;
  for (const Header& h : reference) {
    EXPECT_EQ(h.data.size(), h.size) << "the forward pass tests every item whole";
    seekable += h.startsDecoding();
    if (std::find(volumes.begin(), volumes.end(), h.volume) == volumes.end()) volumes.push_back(h.volume);
  }
  ASSERT_GE(seekable, c.minimumSeekable);
  ASSERT_GE(volumes.size(), c.minimumVolumes);

  for (const std::vector<size_t>& order : ordersOf(reference))
    expectSameAfterSeeks(reference, order, session);
}

INSTANTIATE_TEST_SUITE_P(
    Archives, HeaderSeek,
    ::testing::Values(SeekCase{"NonSolid", {}, 20, 1, {}},
                      SeekCase{"NonSolidStored", {.store = true}, 20, 1, {}},
                      // Quick open data is read forward only; a seek back must not replay or misread it.
                      SeekCase{"QuickOpenRecord", {.extraSwitches = {"-qo+"}}, 20, 1, {}},
                      SeekCase{"SolidGroupsOfFive", {.extraSwitches = {"-s5"}}, 4, 1, {}},
                      SeekCase{"HeadersEncrypted", {.headerPassword = "pw"}, 20, 1, "pw"},
                      SeekCase{"VolumeSet", {.volumeSize = "20k", .store = true}, 20, 4, {}},
                      SeekCase{"SolidVolumeSet", {.volumeSize = "20k", .extraSwitches = {"-s5"}}, 4, 2, {}}),
    [](const ::testing::TestParamInfo<SeekCase>& info) { return std::string(info.param.name); });

// Archives the tool cannot make: RAR 2.9 single, solid and an old-style volume set (tests/data).
TEST(HeaderSeekRar3, TheSameAfterSeeksInAnyOrder) {
  for (const char* name : {"test_read_format_rar.rar", "rar3-solid.rar", "rar3-old.rar"}) {
    SCOPED_TRACE(name);
    Session session;
    const std::vector<Header> reference = readForward(testsupport::testDataFile(name), session);
    ASSERT_FALSE(reference.empty());
    for (const std::vector<size_t>& order : ordersOf(reference))
      expectSameAfterSeeks(reference, order, session);
  }
}

TEST(HeaderSeekErrors, NoPositionWithoutAHeaderAndNoHeaderWhereThereIsNone) {
  TempDir dir;
  writeFile(dir.path(), "a.bin", randomBytes(5000, 1));
  writeFile(dir.path(), "b.bin", randomBytes(5000, 2));
  const fs::path archive = makeRar(dir.path(), "two.rar", {.members = {"a.bin", "b.bin"}, .store = true});
  Session session;
  const std::vector<Header> reference = readForward(archive, session);
  ASSERT_EQ(reference.size(), 2u);

  Archive arc(archive.wstring(), session);
  ASSERT_NE(arc.handle(), nullptr);
  long long position = 0;
  EXPECT_EQ(RARGetHeaderPos(arc.handle(), &position), ERAR_UNKNOWN) << "nothing read yet";
  EXPECT_EQ(RARSeekHeader(arc.handle(), nullptr, -1), ERAR_BAD_DATA);

  // Inside the first item's data: no header there, and no position afterwards.
  ASSERT_EQ(RARSeekHeader(arc.handle(), nullptr, reference[0].position + 1000), ERAR_SUCCESS);
  RARHeaderDataEx data{};
  EXPECT_NE(RARReadHeaderEx(arc.handle(), &data), ERAR_SUCCESS);
  EXPECT_EQ(RARGetHeaderPos(arc.handle(), &position), ERAR_UNKNOWN);

  // A failed read leaves nothing behind: the next seeks read and test the items.
  expectSameAfterSeek(arc.handle(), reference[1], session);
  expectSameAfterSeek(arc.handle(), reference[0], session);

  // A volume that is missing or no archive: refused, and the next seek to a volume opens it again.
  const std::wstring missing = (dir / "missing.rar").wstring();
  EXPECT_EQ(RARSeekHeader(arc.handle(), missing.c_str(), reference[0].position), ERAR_EOPEN);
  expectSameAfterSeek(arc.handle(), reference[1], session);
  const std::wstring notArchive = (dir / "a.bin").wstring();
  EXPECT_EQ(RARSeekHeader(arc.handle(), notArchive.c_str(), reference[0].position), ERAR_BAD_ARCHIVE);
  EXPECT_NE(RARReadHeaderEx(arc.handle(), &data), ERAR_SUCCESS);
  expectSameAfterSeek(arc.handle(), reference[0], session);

  // Past the end: the archive simply ends.
  ASSERT_EQ(RARSeekHeader(arc.handle(), nullptr, static_cast<long long>(fs::file_size(archive)) + 10),
            ERAR_SUCCESS);
  EXPECT_EQ(RARReadHeaderEx(arc.handle(), &data), ERAR_END_ARCHIVE);
}

}  // namespace
