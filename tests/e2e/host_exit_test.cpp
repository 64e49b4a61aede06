// rarhost's exit codes and messages, one row per way a run can end: outputs that cannot be written
// (exit 3 with the system's reason, nothing left behind), archives and items that cannot be read
// (exit 1 with the module's reason), and what must work anyway.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/mount.h>
#include <unistd.h>
#endif

#include <functional>
#include <string>
#include <vector>

#include "tests/support/archive_maker.h"
#include "tests/support/host_run.h"

namespace {

using namespace testsupport;

#ifndef _WIN32
// A tmpfs at `where` while it lives (root only); read-only once remounted so.
class SmallDisk {
 public:
  // Without root the && keeps mount from being tried, and the path stays an ordinary folder with
  // mounted() false. The same holds if mount itself fails, as it can for root in a container.
  SmallDisk(const fs::path& where, const char* size) : path_(where) {
    // The mount point has to exist before something can be mounted on it.
    fs::create_directories(path_);
    mounted_ = ::geteuid() == 0 &&
               ::mount("tmpfs", path_.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) == 0;
  }
  ~SmallDisk() {
    // MNT_DETACH takes the mount out of the tree even while a file on it is still open. The disks
    // are locals of the test, so this runs before the fixture's folder goes away.
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  bool makeReadOnly() {
    // Works only on a path that is mounted already; the caller asks mounted() first. Remounting
    // changes the flags in place.
    return ::mount("tmpfs", path_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }

 private:
  fs::path path_;
  bool mounted_ = false;
};
#endif

std::string patterned(size_t size) {
  std::string bytes(size, '\0');
  // The second term breaks the 256-byte period that i * 131 alone would have. Byte 977 is 127,987
  // + 1 = 127,988, whose low eight bits are 244.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 977) & 0xFF);
  return bytes;
}

class HostExitTest : public ::testing::Test {
 protected:
  TempDir dir;
  fs::path work = dir / "in";

  // big.bin (300,000 bytes, stored) and a.txt.
  fs::path archive() {
    writeFile(work, "a.txt", "alpha\n");
    writeFile(work, "big.bin", patterned(300000));
    // big.bin goes first, so it is item 0 and a.txt item 1, the opposite of alphabetical order.
    return makeRar(work, dir / "two.rar", RarOptions{.members = {"big.bin", "a.txt"}, .store = true});
  }

  // The stored data of big.bin with one byte changed: its checksum fails.
  fs::path checksumError() {
    std::string bytes = readFile(archive());
    // The middle of the file, near byte 150,000, lies within big.bin's stored data, since the
    // headers and a.txt are tiny beside it. XOR with a value other than 0 is sure to change the
    // byte.
    bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x55);
    return writeFile(dir.path(), "crc.rar", bytes);
  }

  // A set of three volumes whose middle one is gone.
  fs::path missingVolume() {
    writeFile(work, "big.bin", patterned(300000));
    // Two volumes of 120k hold less than 250,000 of the 300,000 bytes, so a third is needed.
    // Storing matters: compression could shrink the data and change the number of volumes.
    makeRar(work, dir / "set.rar", RarOptions{.members = {"big.bin"}, .volumeSize = "120k", .store = true});
    fs::remove(dir / "set.part2.rar");
    // The first volume is intact, so the run gets as far as looking for the second and can name
    // it.
    return dir / "set.part1.rar";
  }

  // A self-extracting archive: the rar tool's stub, then the archive.
  fs::path selfExtracting() {
    writeFile(work, "a.txt", "alpha\n");
    std::string output;
    const int status =
        runProgram(work, {"rar", "a", "-idq", "-sfx", (dir / "a.sfx").string(), "a.txt"}, output);
    // An EXPECT, because gtest's ASSERT macros return without a value and cannot be used in a
    // function that returns a path.
    EXPECT_EQ(status, 0) << output;
    return dir / "a.sfx";
  }
};

TEST_F(HostExitTest, EveryEndHasItsCodeAndItsReason) {
#ifdef _WIN32
  GTEST_SKIP() << "small and read-only mounts, /dev/full and the rar tool's self-extracting stub are POSIX";
#else
  const fs::path full = dir / "full", readOnly = dir / "ro";
  SmallDisk fullDisk(full, "64k"), readOnlyDisk(readOnly, "64k");
  // The read-only remount is attempted only when the first disk is mounted; `root` is therefore
  // true only if both disks are as the rows need them.
  const bool root = fullDisk.mounted() && readOnlyDisk.makeReadOnly();
  const std::string two = archive().string();
  struct Case {
    const char* what;
    // A function and not a ready list, so the archive a row needs is made when the row runs and a
    // skipped row makes nothing.
    std::function<std::vector<std::string>()> args;
    int status;
    std::string message;  // on standard error
    std::string stdoutTarget = "";
    bool needsRoot = false;
  };
  const Case cases[] = {
      {"full disk",
       [&] {
         // 300,000 bytes cannot fit on a disk of 64k, so the write fails part of the way through.
         return std::vector<std::string>{"extract", two, "0", "-o", (full / "big.out").string()};
       },
       3, "cannot write item 0 (big.bin) to " + (full / "big.out").string() + ": No space left on device", "",
       true},
      {"read-only folder",
       [&] {
         // a.txt has six bytes and would fit, so lack of space cannot be the cause here.
         return std::vector<std::string>{"extract", two, "1", "-o", (readOnly / "a.out").string()};
       },
       3, "cannot write item 1 (a.txt) to " + (readOnly / "a.out").string() + ": Read-only file system", "",
       true},
      {"full disk, scan --extract",
       [&] {
         return std::vector<std::string>{"scan", "--json", "--extract", (full / "scan").string(), two};
       },
       3, "item 0 (big.bin) cannot be written: No space left on device", "", true},
      {"missing folder",
       [&] {
         return std::vector<std::string>{"extract", two, "1", "-o", (dir / "no" / "a.out").string()};
       },
       3, "to " + (dir / "no" / "a.out").string() + ": No such file or directory"},
      {"missing folder, filelist",
       [&] {
         return std::vector<std::string>{"filelist", two, "-o", (dir / "no" / "p.html").string()};
       },
       3, ": No such file or directory"},
      {"standard output full",
       [&] {
         return std::vector<std::string>{"extract", two, "0"};
       },
       3, "No space left on device", kUnwritableOutput},
      {"checksum error",
       [&] {
         return std::vector<std::string>{"extract", checksumError().string(), "0"};
       },
       1, "item 0 (big.bin) cannot be extracted: checksum error in " + (dir / "crc.rar").string()},
      {"missing volume",
       [&] {
         return std::vector<std::string>{"list", missingVolume().string()};
       },
       1, "set.part1.rar: incomplete or damaged: Cannot find volume in " + (dir / "set.part2.rar").string()},
      {"not a RAR archive",
       [&] {
         return std::vector<std::string>{"list", writeFile(dir.path(), "t.rar", "text\n").string()};
       },
       1, "t.rar: not a RAR archive"},
      {"empty file, scan",
       [&] {
         return std::vector<std::string>{"scan", "--json", writeFile(dir.path(), "e.rar", "").string()};
       },
       1, "e.rar: not a RAR archive"},
      {"self-extracting archive",
       [&] {
         return std::vector<std::string>{"list", selfExtracting().string()};
       },
       0, ""},
      {"version without a module",
       [&] {
         // The host's own version can be told without a module: the load failure goes to standard
         // error and the exit code stays 0.
         return std::vector<std::string>{"--module", "/nonexistent.so", "--version"};
       },
       0, "cannot load the parser module /nonexistent.so"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needsRoot && !root) {
      std::printf("skipped (needs root for its mount): %s\n", c.what);
      continue;
    }
    const HostRun run = runRarhost(dir.path(), c.args(), c.stdoutTarget);
    EXPECT_EQ(run.status, c.status) << run.err;
    // An empty message is found at position 0 of any text, so the row for the self-extracting
    // archive checks its exit code alone.
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
  // Of what could not be written nothing is left: no partial file, no temporary one.
  if (root) {
    for (const auto& entry : fs::recursive_directory_iterator(full)) {
      const std::string name = entry.path().filename().string();
      // The scan makes its folder, and a.txt is small enough to be written there after big.bin has
      // failed. Any other name, big.bin or a temporary one included, counts as left behind.
      EXPECT_TRUE(name == "scan" || name == "two.rar" || name == "a.txt") << entry.path();
    }
  }
  // The missing folder must not have been created on the way to the error.
  EXPECT_FALSE(fs::exists(dir / "no"));
  // Uses the a.sfx that its row in the loop made, so it has to come after the loop. The row
  // checked the exit code; this checks that the item is really listed.
  EXPECT_TRUE(
      linesOf(runRarhost(dir.path(), {"list", (dir / "a.sfx").string()}).out).back().ends_with("  -  a.txt"));
  // Run again because the loop looks at standard error only, while the version itself goes to
  // standard output.
  const HostRun version = runRarhost(dir.path(), {"--module", "/nonexistent.so", "--version"});
  EXPECT_TRUE(version.out.starts_with("rarhost 7.2402.8818\n")) << version.out;
#endif
}

}  // namespace
