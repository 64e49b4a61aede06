// What extraction may do to the host's file system and memory, whatever the archive or the call:
// an output appears whole in place of what was at the path (a file or a link, never what the link
// points to; never a folder or device), owner read and write only; nothing is left behind on
// failure; short or excessive host stream answers fail; records too short for an item operation are
// refused without a byte written.
//
// As root every permission check passes, so the read-only folder cases run in a child process that
// became `nobody`. A device at the output path is a node made in the test folder with the numbers of
// /dev/full (or /dev/full itself where nodes cannot be made).
//
// Windows has no modes, device nodes, fork or small mounts: those cases are POSIX only.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "qvx_parser.h"
#include "tests/support/archive_maker.h"
#include "tests/support/test_host.h"

namespace {

using namespace testhost;
using namespace testsupport;

constexpr char kListName[] = "ArchiveFileList.html";
constexpr fs::perms kOwnerReadWrite = fs::perms::owner_read | fs::perms::owner_write;

const ViewerInfo& api() { return descriptor(); }

fs::perms permissionsOf(const fs::path& path) {
  return fs::symlink_status(path).permissions() & fs::perms::mask;
}

std::vector<std::string> entriesOf(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The record of the item with this path, or of the list item for kListName (the walk's last record).
std::unique_ptr<ItemInfoEx> recordOf(void* handle, const std::string& path) {
  auto record = makeRecordEx();
  for (int32_t i = 0; api().getInfoByIndex(handle, i, &record->info) == 0; ++i) {
    if (path == record->info.itemName) return record;
  }
  ADD_FAILURE() << "no item " << path;
  return nullptr;
}

// The result of extracting `item` of `archive` to `output` in a container of its own.
int32_t extractToFile(const fs::path& archive, const std::string& item, const fs::path& output) {
  HostContainer container(archive.string(), QVX_WANT_FILE_LIST);
  if (!container) return -2;
  auto record = recordOf(container.handle(), item);
  if (record == nullptr) return -2;
  return api().extractToFile(container.handle(), &record->info, output.string().c_str());
}

#ifndef _WIN32
// Runs `call` without root's rights: as root, in a child process that became nobody. The call's
// result (0 or -1), or 99 when the child could not run it.
int32_t withoutRootRights(const std::function<int32_t()>& call) {
  if (::geteuid() != 0) return call();
  descriptor();  // loaded before the fork, so that the child has nothing to load
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(99);
    const int32_t result = call();
    ::_exit(result == 0 ? 0 : result == -1 ? 1 : 98);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return 99;
  const int code = WEXITSTATUS(status);
  return code == 0 ? 0 : code == 1 ? -1 : code;
}
#endif

class OutputSafetyTest : public ::testing::Test {
 protected:
  TempDir dir;
  fs::path work = dir / "in";
  fs::path out = dir / "out";
  fs::path archive;
  const std::string content = randomBytes(100000, 3);
  const int64_t kContentTime = unixTime(2021, 3, 4, 5, 6, 7);

  // a.bin (100,000 bytes), an empty folder entry "folder", and the page.
  void SetUp() override {
    writeFile(work, "a.bin", content, kContentTime);
    fs::create_directories(work / "folder");
    archive = makeRar(work, dir / "items.rar", RarOptions{.members = {"a.bin", "folder"}});
    fs::create_directories(out);
  }

  std::string pageBytes() {
    HostContainer container(archive.string(), QVX_WANT_FILE_LIST);
    auto record = recordOf(container.handle(), kListName);
    HostStream stream;
    EXPECT_EQ(api().extractToStream(container.handle(), &record->info, stream.handle(), 0, 0), 0);
    return stream.bytes();
  }
};

// ---- What was at the output path ----------------------------------------------------------------

TEST_F(OutputSafetyTest, AFolderEntryOntoAnExistingFileMakesItAnEmptyRegularFile) {
  const fs::path victim = writeFile(out, "victim", "precious");
  EXPECT_EQ(extractToFile(archive, "folder", victim), 0);
  EXPECT_EQ(fs::symlink_status(victim).type(), fs::file_type::regular);
  EXPECT_EQ(fs::file_size(victim), 0u);
  EXPECT_EQ(entriesOf(out), std::vector<std::string>{"victim"});
}

TEST_F(OutputSafetyTest, ATargetNameUpToTheFoldersLimitIsWrittenWhole) {
  // The limit of a name in a folder is 255 bytes on Linux and 255 UTF-16 units on Windows: every
  // length up to it works, the item and the page alike, and only the target is left.
  for (size_t length : {5u, 200u, 244u, 245u, 249u, 250u, 254u, 255u}) {
    SCOPED_TRACE(length);
    const std::string name = std::string(length - 4, 'n') + ".bin";
    EXPECT_EQ(extractToFile(archive, "a.bin", out / name), 0);
    EXPECT_TRUE(readFile(out / name) == content);
    EXPECT_EQ(extractToFile(archive, kListName, out / name), 0);
    EXPECT_EQ(readFile(out / name), pageBytes());
    EXPECT_EQ(entriesOf(out), std::vector<std::string>{name});
    fs::remove(out / name);
  }
}

TEST_F(OutputSafetyTest, AnythingOntoAnExistingFolderFailsAndTheFolderStaysAsItWas) {
  for (const char* item : {"folder", "a.bin", kListName}) {
    SCOPED_TRACE(item);
    const fs::path victim = out / "victim";
    writeFile(victim, "kept.txt", "kept");
    fs::permissions(victim, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    const fs::perms modes = permissionsOf(victim);
    EXPECT_EQ(extractToFile(archive, item, victim), -1);
    EXPECT_EQ(fs::symlink_status(victim).type(), fs::file_type::directory);
    EXPECT_EQ(permissionsOf(victim), modes);
    EXPECT_EQ(entriesOf(victim), std::vector<std::string>{"kept.txt"});
    EXPECT_EQ(readFile(victim / "kept.txt"), "kept");
    EXPECT_EQ(entriesOf(out), std::vector<std::string>{"victim"});
  }
}

TEST_F(OutputSafetyTest, ALinkAtTheOutputPathIsReplacedAndWhatItPointsToIsUntouched) {
#ifdef _WIN32
  GTEST_SKIP() << "mingw's std::filesystem makes no symbolic links (create_symlink is not implemented)";
#endif
  TempDir outside;
  const fs::path target =
      writeFile(outside.path(), "target.txt", "outside data", unixTime(2020, 1, 2, 3, 4, 5));
  const auto targetTime = fs::last_write_time(target);
  const std::string page = pageBytes();
  struct Case {
    const char* item;
    std::string expected;
  };
  for (const Case& c : {Case{"a.bin", content}, Case{"folder", ""}, Case{kListName, page}}) {
    SCOPED_TRACE(c.item);
    fs::remove(out / "link");
    const fs::path link = makeSymlink(out, "link", target);
    EXPECT_EQ(extractToFile(archive, c.item, link), 0);
    EXPECT_EQ(fs::symlink_status(link).type(), fs::file_type::regular);
    EXPECT_TRUE(readFile(link) == c.expected);
    EXPECT_EQ(readFile(target), "outside data");
    EXPECT_EQ(fs::last_write_time(target), targetTime);
    EXPECT_EQ(entriesOf(out), std::vector<std::string>{"link"});
    EXPECT_EQ(entriesOf(outside.path()), std::vector<std::string>{"target.txt"});
  }
}

#ifndef _WIN32  // a folder's read-only attribute on Windows does not refuse new files
TEST_F(OutputSafetyTest, AReadOnlyFolderRefusesEveryOutputAndKeepsNothing) {
  const fs::path readOnly = out / "read-only";
  fs::create_directories(readOnly);
  // nobody needs to reach the archive and the folder.
  for (const fs::path& p : {dir.path(), out, work}) {
    fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec);
  }
  fs::permissions(readOnly, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  for (const char* item : {"a.bin", "folder", kListName}) {
    SCOPED_TRACE(item);
    EXPECT_EQ(withoutRootRights([&] { return extractToFile(archive, item, readOnly / "output"); }), -1);
    EXPECT_TRUE(fs::is_empty(readOnly));
  }
}

#endif

#ifndef _WIN32  // Windows has no device nodes to make in a folder
TEST_F(OutputSafetyTest, ADeviceAtTheOutputPathIsNeitherWrittenNorReplaced) {
  fs::path device = out / "full";
  if (::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0) device = "/dev/full";
  struct stat before {};
  ASSERT_EQ(::stat(device.c_str(), &before), 0);
  ASSERT_TRUE(S_ISCHR(before.st_mode));
  for (const char* item : {"a.bin", "folder", kListName}) {
    SCOPED_TRACE(std::string(item) + " to " + device.string());
    EXPECT_EQ(extractToFile(archive, item, device), -1);
    struct stat after {};
    ASSERT_EQ(::lstat(device.c_str(), &after), 0);
    EXPECT_TRUE(S_ISCHR(after.st_mode)) << "no longer a character device";
    EXPECT_EQ(after.st_rdev, before.st_rdev);
    EXPECT_EQ(after.st_mode, before.st_mode);
    if (device.parent_path() == out) {
      EXPECT_EQ(entriesOf(out), std::vector<std::string>{"full"});
    }
  }
}

#endif

#ifndef _WIN32  // Windows has no small file system a test can mount and fill
// In a child with a mount namespace of its own, so that the small file system is seen by nobody
// else and goes with the child. The child checks and answers with its exit status.
TEST_F(OutputSafetyTest, AFullDiskFailsItemsAndThePageAndKeepsNothing) {
  enum Status { kPassed = 0, kItemResult = 1, kPageResult = 2, kLeftBehind = 3, kNoMount = 77 };
  const fs::path full = dir / "full";
  fs::create_directories(full);
  descriptor();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", full.c_str(), "tmpfs", 0, "size=16k") != 0)
      ::_exit(kNoMount);
    // Fill it up, leaving no block free.
    const int fd = ::open((full / "filler").c_str(), O_WRONLY | O_CREAT, 0600);
    const std::string block(4096, 'f');
    while (fd >= 0 && ::write(fd, block.data(), block.size()) > 0) {
    }
    while (fd >= 0 && ::write(fd, block.data(), 1) > 0) {
    }
    if (fd >= 0) ::close(fd);
    if (extractToFile(archive, "a.bin", full / "a.bin") != -1) ::_exit(kItemResult);
    if (extractToFile(archive, kListName, full / "page.html") != -1) ::_exit(kPageResult);
    if (entriesOf(full) != std::vector<std::string>{"filler"}) ::_exit(kLeftBehind);
    ::_exit(kPassed);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == kNoMount) GTEST_SKIP() << "no small file system can be mounted here";
  EXPECT_NE(WEXITSTATUS(status), kItemResult) << "the item did not fail";
  EXPECT_NE(WEXITSTATUS(status), kPageResult) << "the page did not fail";
  EXPECT_NE(WEXITSTATUS(status), kLeftBehind) << "a file stayed behind";
  EXPECT_EQ(WEXITSTATUS(status), kPassed);
}

#endif

TEST_F(OutputSafetyTest, MissingFoldersInTheOutputPathFailForItemsAndThePage) {
  LogCapture log;
  for (const char* item : {"a.bin", "folder", kListName}) {
    SCOPED_TRACE(item);
    log.clear();
    EXPECT_EQ(extractToFile(archive, item, out / "missing" / "deeper" / "output"), -1);
    EXPECT_TRUE(fs::is_empty(out));
    EXPECT_TRUE(log.contains("Unable to create output file"));
  }
}

TEST_F(OutputSafetyTest, AFailedItemLeavesTheFileOrLinkAtTheOutputPathAsItWas) {
  // Stored items: one encrypted (fails before any data), one with a data byte changed (fails only
  // at its checksum, after every byte was written).
  writeFile(work, "damaged.txt", std::string(20000, 'd'));
  writeFile(work, "secret.txt", "secret");
  const fs::path failing = dir / "failing.rar";
  makeRar(work, failing, RarOptions{.members = {"damaged.txt"}, .store = true});
  makeRar(work, failing, RarOptions{.members = {"secret.txt"}, .password = "pw", .store = true});
  std::string bytes = readFile(failing);
  const size_t at = bytes.find(std::string(20000, 'd'));
  ASSERT_NE(at, std::string::npos);
  bytes[at + 10000] = 'x';
  writeFile(dir.path(), "failing.rar", bytes);

  TempDir outside;
  const fs::path target = writeFile(outside.path(), "target.txt", "outside data");
  for (const char* item : {"damaged.txt", "secret.txt"}) {
    SCOPED_TRACE(item);
    const fs::path victim = writeFile(out, "victim", "precious", unixTime(2019, 1, 1));
    fs::permissions(victim, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    const fs::perms modes = permissionsOf(victim);
    const auto victimTime = fs::last_write_time(victim);
    EXPECT_EQ(extractToFile(failing, item, victim), -1);
    EXPECT_EQ(readFile(victim), "precious");
    EXPECT_EQ(permissionsOf(victim), modes);
    EXPECT_EQ(fs::last_write_time(victim), victimTime);
#ifdef _WIN32
    EXPECT_EQ(entriesOf(out), (std::vector<std::string>{"victim"}));  // mingw makes no symbolic links
#else
    const fs::path link = makeSymlink(out, "link", target);
    EXPECT_EQ(extractToFile(failing, item, link), -1);
    EXPECT_EQ(fs::read_symlink(link), target);
    EXPECT_EQ(readFile(target), "outside data");
    EXPECT_EQ(entriesOf(out), (std::vector<std::string>{"link", "victim"}));
    fs::remove(link);
#endif
    fs::remove(victim);
  }
}

TEST_F(OutputSafetyTest, AnOutputFileCarriesTheItemsDate) {
  const fs::path output = out / "a.bin";
  ASSERT_EQ(extractToFile(archive, "a.bin", output), 0);
  const auto written = std::chrono::file_clock::to_sys(fs::last_write_time(output));
  EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(written.time_since_epoch()).count(),
            kContentTime);
}

// ---- What the archive asks for --------------------------------------------------------------------

#ifndef _WIN32  // Windows files have no modes to store
TEST_F(OutputSafetyTest, StoredModesNeverReachTheOutput) {
  if (::geteuid() != 0) GTEST_SKIP() << "the rar tool can archive a file of mode 000 only as root";
  struct Mode {
    const char* name;
    fs::perms mode;
  };
  const Mode modes[] = {
      {"none.txt", fs::perms::none},
      {"write-only.txt", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write},
      {"setuid.sh", fs::perms::set_uid | fs::perms::owner_all | fs::perms::group_read |
                        fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec},
  };
  std::vector<std::string> members;
  for (const Mode& m : modes) {
    writeFile(work, m.name, m.name);
    fs::permissions(work / m.name, m.mode);
    members.push_back(m.name);
  }
  const fs::path modal = makeRar(work, dir / "modes.rar", RarOptions{.members = members});
  for (const Mode& m : modes) {
    SCOPED_TRACE(m.name);
    const fs::path output = out / m.name;
    EXPECT_EQ(extractToFile(modal, m.name, output), 0);
    EXPECT_EQ(readFile(output), m.name);
    EXPECT_EQ(permissionsOf(output), kOwnerReadWrite);
  }
  // The same for an output that replaced a file of other modes.
  const fs::path existing = writeFile(out, "existing", "old");
  fs::permissions(existing, fs::perms::all);
  EXPECT_EQ(extractToFile(modal, "setuid.sh", existing), 0);
  EXPECT_EQ(permissionsOf(existing), kOwnerReadWrite);
}
#endif

// ---- Host streams -------------------------------------------------------------------------------

// A host stream (plain C layout) that answers each write in one way.
enum class Answer { Half, Zero, MinusOne, More };

struct AnsweringStream {
  static constexpr int kCallLimit = 1000000;  // a module that kept asking would hang the test
  QvxMemoryStream head;
  Answer answer;
  std::string bytes;
  int calls = 0;

  static int32_t write(void* self, const void* data, int64_t count) {
    auto& s = *static_cast<AnsweringStream*>(self);
    if (++s.calls > kCallLimit) return -1;
    const char* p = static_cast<const char*>(data);
    switch (s.answer) {
      case Answer::Half: {
        const int64_t taken = count > 1 ? count / 2 : count;
        s.bytes.append(p, static_cast<size_t>(taken));
        return static_cast<int32_t>(taken);
      }
      case Answer::Zero:
        return 0;
      case Answer::MinusOne:
        return -1;
      case Answer::More:
        s.bytes.append(p, static_cast<size_t>(count));
        return static_cast<int32_t>(count + 1);
    }
    return -1;
  }
  static int64_t minusOne64(void*) { return -1; }
  static void nothing(void*) {}
  static bool no(void*) { return false; }
  static constexpr QvxStreamOps kOps = {nothing, minusOne64, minusOne64, nullptr, write,
                                        nullptr, nullptr,    no,         no,      no};
  explicit AnsweringStream(Answer a) : head{&kOps, QVX_STREAM_MAGIC, 0}, answer(a) {}
};

TEST_F(OutputSafetyTest, AHostStreamIsAskedAgainForTheRestAndFailsOnZeroMinusOneOrMore) {
  const std::string page = pageBytes();
  struct Case {
    const char* what;
    Answer answer;
    int32_t result;
  };
  const Case cases[] = {{"half", Answer::Half, 0},
                        {"zero", Answer::Zero, -1},
                        {"minus one", Answer::MinusOne, -1},
                        {"more than asked", Answer::More, -1}};
  for (const Case& c : cases) {
    for (const char* item : {"a.bin", kListName}) {
      SCOPED_TRACE(std::string(c.what) + ", " + item);
      HostContainer container(archive.string(), QVX_WANT_FILE_LIST);
      ASSERT_TRUE(container);
      auto record = recordOf(container.handle(), item);
      ASSERT_NE(record, nullptr);
      AnsweringStream stream(c.answer);
      EXPECT_EQ(api().extractToStream(container.handle(), &record->info, &stream.head, 0, 0), c.result);
      EXPECT_LT(stream.calls, AnsweringStream::kCallLimit) << "asked again without end";
      if (c.result == 0) {
        EXPECT_TRUE(stream.bytes == (item == std::string(kListName) ? page : content)) << stream.bytes.size();
      } else {
        EXPECT_EQ(stream.calls, 1) << "asked again after a failed write";
      }
    }
  }
}

// ---- Records too short for an item operation ---------------------------------------------------

// A host block of `size` bytes that ends right before a page the process may not touch, so that a
// write past its end faults. The block starts 8-byte aligned: a size that is not a multiple of 8
// leaves the few bytes up to the guard, which are checked to stay as they were.
class GuardedRecord {
 public:
  explicit GuardedRecord(uint32_t size) {
#ifdef _WIN32
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    page_ = system.dwPageSize;
    void* base = VirtualAlloc(nullptr, 2 * page_, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (base == nullptr) throw std::runtime_error("VirtualAlloc failed");
    base_ = static_cast<unsigned char*>(base);
    DWORD previous = 0;
    if (!VirtualProtect(base_ + page_, page_, PAGE_NOACCESS, &previous))
      throw std::runtime_error("VirtualProtect failed");
#else
    page_ = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    void* base = ::mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) throw std::runtime_error("mmap failed");
    base_ = static_cast<unsigned char*>(base);
    if (::mprotect(base_ + page_, page_, PROT_NONE) != 0) throw std::runtime_error("mprotect failed");
#endif
    std::memset(base_, 0xA5, page_);
    record_ = reinterpret_cast<ItemInfo*>(base_ + page_ - ((size + 7u) & ~7u));
    std::memcpy(reinterpret_cast<unsigned char*>(record_) + offsetof(ItemInfo, structSize), &size,
                sizeof size);
    snapshot_.assign(base_, base_ + page_);
  }
#ifdef _WIN32
  ~GuardedRecord() { VirtualFree(base_, 0, MEM_RELEASE); }
#else
  ~GuardedRecord() { ::munmap(base_, 2 * page_); }
#endif
  GuardedRecord(const GuardedRecord&) = delete;
  GuardedRecord& operator=(const GuardedRecord&) = delete;

  ItemInfo* record() { return record_; }
  bool unchanged() const { return std::memcmp(base_, snapshot_.data(), page_) == 0; }

 private:
  size_t page_ = 0;
  unsigned char* base_ = nullptr;
  ItemInfo* record_ = nullptr;
  std::vector<unsigned char> snapshot_;
};

TEST_F(OutputSafetyTest, RecordsOf1622And1632BytesAreRefusedWithoutAByteWritten) {
  HostContainer container(archive.string(), QVX_WANT_FILE_LIST);
  ASSERT_TRUE(container);
  void* handle = container.handle();
  for (uint32_t size : {uint32_t{QVX_ITEMINFO_OLDEST_SIZE}, uint32_t{QVX_CONTAINER_INFO_SIZE}}) {
    SCOPED_TRACE(size);
    GuardedRecord guarded(size);
    ItemInfo* record = guarded.record();
    HostStream stream;
    const fs::path output = out / "output";
    struct Call {
      const char* name;
      std::function<int32_t()> run;
    };
    const Call calls[] = {
        {"getFirst", [&] { return api().getFirst(handle, record); }},
        {"getNext", [&] { return api().getNext(handle, record); }},
        {"getInfoByIndex 0", [&] { return api().getInfoByIndex(handle, 0, record); }},
        {"getInfoByIndex 1", [&] { return api().getInfoByIndex(handle, 1, record); }},
        {"extractToFile", [&] { return api().extractToFile(handle, record, output.string().c_str()); }},
        {"extractToStream", [&] { return api().extractToStream(handle, record, stream.handle(), 0, 0); }},
    };
    for (const Call& call : calls) {
      EXPECT_EQ(call.run(), -1) << call.name;
      EXPECT_TRUE(guarded.unchanged()) << call.name << " wrote into the record";
    }
    EXPECT_TRUE(fs::is_empty(out));
    EXPECT_EQ(stream.writeSizes().size(), 0u);
  }
}

TEST_F(OutputSafetyTest, ARecordWithStructSizeZeroIsServed) {
  HostContainer container(archive.string());
  ASSERT_TRUE(container);
  auto record = makeRecordEx();
  record->info.structSize = 0;
  ASSERT_EQ(api().getFirst(container.handle(), &record->info), 0);
  EXPECT_STREQ(record->info.itemName, "a.bin");
  HostStream stream;
  EXPECT_EQ(api().extractToStream(container.handle(), &record->info, stream.handle(), 0, 0), 0);
  EXPECT_TRUE(stream.bytes() == content);
  EXPECT_EQ(api().extractToFile(container.handle(), &record->info, (out / "a.bin").string().c_str()), 0);
  EXPECT_TRUE(readFile(out / "a.bin") == content);
#ifndef _WIN32
  EXPECT_EQ(permissionsOf(out / "a.bin"), kOwnerReadWrite);
#endif
  auto other = makeRecordEx();
  other->info.structSize = 0;
  ASSERT_EQ(api().getInfoByIndex(container.handle(), 1, &other->info), 0);
  EXPECT_STREQ(other->info.itemName, "folder");
  EXPECT_EQ(api().getNext(container.handle(), &record->info), -1) << "the folder has no data: the walk ends";
}

}  // namespace
