// Test archives made at test time with the installed `rar` tool, in temporary directories that clean
// up after themselves. Independent of the module (usable by unit and end-to-end tests alike).
//
// Failures throw std::runtime_error with a message naming the command, its exit status and its output,
// so a test that cannot build its fixture stops with the reason instead of testing nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

namespace fs = std::filesystem;

// A fresh directory under $TMPDIR (or /tmp), or under `parent`, removed with everything in it at
// destruction.
class TempDir {
 public:
  TempDir();
  explicit TempDir(const fs::path& parent);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const fs::path& path() const { return path_; }
  fs::path operator/(const fs::path& relative) const { return path_ / relative; }

 private:
  fs::path path_;
};

// The temporary directory as the process found it at its first call, for tests that move TMPDIR.
const fs::path& startingTempDirectory();

// Seconds since 1970-01-01 UTC for a civil UTC date (proleptic Gregorian).
int64_t unixTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

// Writes `content` to dir/relative (parent directories created, an existing file replaced). With a
// modification time (Unix seconds, UTC) the file's mtime is set to it. Returns the full path.
fs::path writeFile(const fs::path& dir, const fs::path& relative, std::string_view content,
                   std::optional<int64_t> mtime = std::nullopt);
// Sets the modification (and access) time of `path` without following a final symbolic link.
void setModificationTime(const fs::path& path, int64_t mtime);
// A file of `size` zero bytes made sparse (ftruncate), so even gigabytes cost nothing to write.
// Archiving it is another matter: for 5,000,000,000 bytes the tool needs about 2 minutes when it
// compresses (-m1 is hardly faster) and about 16 s stored (-m0), which writes a 5 GB archive.
fs::path writeZeroFile(const fs::path& dir, const fs::path& relative, uint64_t size);
// A symbolic link dir/relative pointing to `target` (stored as given).
fs::path makeSymlink(const fs::path& dir, const fs::path& relative, const fs::path& target);

// How one `rar a` call is made. `members` are paths relative to the working directory (the tool's
// wildcards allowed); an empty list adds the whole working directory's content with -r.
struct RarOptions {
  // Every member has an initializer, so designated initializers may leave any of them out.
  std::vector<std::string> members{};
  std::string password{};                    // -p<password>: file data encrypted
  std::string headerPassword{};              // -hp<password>: data and headers encrypted
  std::string volumeSize{};                  // -v<size>, e.g. "20k": a multi-volume set
  bool solid = false;                        // -s
  bool store = false;                        // -m0: no compression (predictable packed sizes)
  bool links = false;                        // -ol: store symbolic links as links
  std::string comment{};                     // archive comment, passed through a file with -z
  std::vector<std::string> extraSwitches{};  // anything else, verbatim
};

// Runs `rar a -idq ...` in `workDir`, creating or updating `archive` (relative names are placed in
// `workDir`). Returns the archive's full path. Several calls on the same archive add to it.
fs::path makeRar(const fs::path& workDir, const fs::path& archive, const RarOptions& options = {});

// An archive of two items, "zeros.bin" (5,000,000,000 zero bytes, compressed with -m1) and
// "small.txt" ("small"). Making it takes the tool a minute or more, so it is made once per machine
// and kept in $TMPDIR/rarparser-test-cache (a few megabytes); concurrent callers wait for one maker,
// and a maker that was killed leaves nothing that makes the next run wait.
fs::path cachedFiveGigabyteArchive();

#ifndef _WIN32
// An exclusive lock on the file at `path` (created when missing) while the object lives: the
// kernel's (flock), which a holder that dies, however it dies, releases. Waits until the lock is
// had; kTry gives up at once instead, and held() tells. Fails (throws) when the file cannot be
// opened.
class FileLock {
 public:
  enum class Mode { kWait, kTry };
  explicit FileLock(const fs::path& path, Mode mode = Mode::kWait);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};
#endif

// Where a Linux run keeps the archives it makes, and the tool's answers, for the Windows run of the
// same tests: $RARPARSER_PREPARED_ARCHIVES, which must be an absolute path (a relative one throws);
// none when it is unset or empty.
std::optional<fs::path> preparedArchiveStore();
// FNV-1a continued over `piece` and a byte that ends it, so that the pieces of a key cannot run into
// each other.
void hashInto(uint64_t& hash, std::string_view piece);

// A valid RAR5 archive without any item (the tool refuses to make one): signature, main header and
// end-of-archive header.
fs::path writeEmptyRar5(const fs::path& path);

// The names of the files of a multi-volume set made with -v, in volume order (name.part1.rar, ...).
std::vector<fs::path> volumesOf(const fs::path& firstVolume);

// Runs a program with arguments in `workDir`, returning its exit status (or throwing when it cannot
// be started); standard output and error are appended to `output`.
int runProgram(const fs::path& workDir, const std::vector<std::string>& argv, std::string& output);

// A file of the checked-in test data (tests/data).
fs::path testDataFile(const std::string& name);
// `size` bytes of a fixed pseudo-random sequence: content that does not compress.
std::string randomBytes(size_t size, uint64_t seed);
// Copies a test-data file into `dir` under `newName` (its own name when empty); returns the copy.
fs::path copyTestData(const std::string& name, const fs::path& dir, const std::string& newName = {});

// The whole content of a file (throws when it cannot be read).
std::string readFile(const fs::path& path);

}  // namespace testsupport
