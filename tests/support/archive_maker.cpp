#include "tests/support/archive_maker.h"

#include "base/fnv1a.h"

#ifdef _WIN32
#include <process.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#ifndef TEST_DATA_DIR
#define TEST_DATA_DIR "tests/data"
#endif

namespace testsupport {

namespace {

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what); }

[[noreturn]] void failErrno(const std::string& what, const fs::path& path) {
  fail(what + " " + path.string() + ": " + std::strerror(errno));
}

[[maybe_unused]] std::string joinCommand(const std::vector<std::string>& argv) {
  std::string text;
  for (const std::string& arg : argv) text += (text.empty() ? "" : " ") + arg;
  return text;
}

}  // namespace

const fs::path& startingTempDirectory() {
  static const fs::path base = fs::temp_directory_path();
  return base;
}

#ifdef _WIN32
TempDir::TempDir() : TempDir(fs::temp_directory_path()) {}

TempDir::TempDir(const fs::path& parent) {
  // No mkdtemp: the process id and a counter, retried until a new directory is made.
  static std::atomic<uint64_t> counter{0};
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const fs::path candidate =
        parent / ("rarparser-test-" + std::to_string(_getpid()) + "-" + std::to_string(counter.fetch_add(1)));
    std::error_code error;
    if (fs::create_directory(candidate, error)) {
      path_ = candidate;
      return;
    }
  }
  fail("cannot create a temporary directory under " + parent.string());
}
#else
TempDir::TempDir()
    : TempDir([] {
        const char* base = std::getenv("TMPDIR");
        return fs::path(base != nullptr && *base != 0 ? base : "/tmp");
      }()) {}

TempDir::TempDir(const fs::path& parent) {
  std::string pattern = (parent / "rarparser-test-XXXXXX").string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back(0);
  if (mkdtemp(name.data()) == nullptr) failErrno("cannot create temporary directory", pattern);
  path_ = name.data();
}
#endif

TempDir::~TempDir() {
  std::error_code ignored;
#ifdef _WIN32
  // In the long path form, so that names ending in a dot or a blank, and long paths, go too.
  const fs::path root = fs::path(L"\\\\?\\" + fs::absolute(path_).make_preferred().wstring());
#else
  const fs::path& root = path_;
#endif
  // Tests may leave read-only or setuid files behind: make everything removable first.
  for (auto it = fs::recursive_directory_iterator(root, ignored); it != fs::recursive_directory_iterator();
       it.increment(ignored)) {
    if (!it->is_symlink(ignored))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  }
  fs::remove_all(root, ignored);
}

int64_t unixTime(int year, int month, int day, int hour, int minute, int second) {
  // Days from civil (H. Hinnant's algorithm), valid for the proleptic Gregorian calendar.
  year -= month <= 2;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yearOfEra = year - era * 400;
  const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  const int64_t days = era * 146097 + dayOfEra - 719468;
  return days * 86400 + hour * 3600 + minute * 60 + second;
}

namespace {

// Windows names cannot hold < > : " | ? * or control characters: such a test file is written under
// the name with those (and %) as %XX, and the prepared-archive key reads it back as the name the Linux
// run archived.
bool isForbiddenOnWindows(char c) { return (c > 0 && c < 0x20) || std::strchr("<>:\"|?*%", c) != nullptr; }

// mingw's std::filesystem reads a narrow name byte by byte (each byte one unit), though it writes
// names back as UTF-8: a test's UTF-8 name given as std::string is rebuilt from those bytes.
[[maybe_unused]] std::string utf8NameOf(const fs::path& relative) {
  std::string bytes;
  for (const wchar_t unit : relative.generic_wstring()) {
    if (unit > 0xFF) return relative.generic_string();  // made from wide text: already right
    bytes += static_cast<char>(unit);
  }
  return bytes;
}

[[maybe_unused]] fs::path storableName(const fs::path& relative) {
  std::string text;
  for (const char c : utf8NameOf(relative)) {
    if (!isForbiddenOnWindows(c)) {
      text += c;
      continue;
    }
    char escaped[4];
    std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned char>(c));
    text += escaped;
  }
  return fs::path(std::u8string(text.begin(), text.end()));
}

[[maybe_unused]] std::string archivedName(const std::string& stored) {
  std::string text;
  for (size_t i = 0; i < stored.size(); ++i) {
    if (stored[i] == '%' && i + 2 < stored.size()) {
      text += static_cast<char>(std::stoi(stored.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      text += stored[i];
    }
  }
  return text;
}

}  // namespace

fs::path writeFile(const fs::path& dir, const fs::path& relative, std::string_view content,
                   std::optional<int64_t> mtime) {
#ifdef _WIN32
  const fs::path path = dir / storableName(relative);
#else
  const fs::path path = dir / relative;
#endif
  fs::create_directories(path.parent_path());
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) failErrno("cannot create", path);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) failErrno("cannot write", path);
  }
  if (mtime) setModificationTime(path, *mtime);
  return path;
}

#ifdef _WIN32
void setModificationTime(const fs::path& path, int64_t mtime) {
  // Directories too (backup semantics): the file clock of Windows counts 100 ns since 1601.
  const HANDLE h =
      CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) fail("cannot open " + path.string() + " to set its time");
  const uint64_t ticks = static_cast<uint64_t>(mtime + 11644473600) * 10000000u;
  FILETIME when;
  when.dwLowDateTime = static_cast<DWORD>(ticks);
  when.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  const bool set = SetFileTime(h, nullptr, &when, &when) != 0;
  CloseHandle(h);
  if (!set) fail("cannot set the time of " + path.string());
}

fs::path writeZeroFile(const fs::path& dir, const fs::path& relative, uint64_t size) {
  const fs::path path = dir / relative;
  fs::create_directories(path.parent_path());
  { std::ofstream(path, std::ios::binary | std::ios::trunc); }
  fs::resize_file(path, size);
  return path;
}
#else
void setModificationTime(const fs::path& path, int64_t mtime) {
  const timespec times[2] = {{static_cast<time_t>(mtime), 0}, {static_cast<time_t>(mtime), 0}};
  if (utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
    failErrno("cannot set the time of", path);
}

fs::path writeZeroFile(const fs::path& dir, const fs::path& relative, uint64_t size) {
  const fs::path path = dir / relative;
  fs::create_directories(path.parent_path());
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) failErrno("cannot create", path);
  const bool sized = ftruncate(fd, static_cast<off_t>(size)) == 0;
  const int savedErrno = errno;
  close(fd);
  errno = savedErrno;
  if (!sized) failErrno("cannot size", path);
  return path;
}
#endif

fs::path makeSymlink(const fs::path& dir, const fs::path& relative, const fs::path& target) {
  const fs::path path = dir / relative;
  fs::create_directories(path.parent_path());
  fs::create_symlink(target, path);
  return path;
}

#ifdef _WIN32
int runProgram(const fs::path& workDir, const std::vector<std::string>& argv, std::string& output) {
  if (argv.empty()) fail("runProgram: no program");
  // Output through a file: the C runtime's spawn has no pipe of its own to offer.
  TempDir capture;
  const fs::path outputFile = capture / "output.txt";
  std::string command = "cd /d \"" + workDir.string() + "\" && ";
  for (const std::string& arg : argv) command += "\"" + arg + "\" ";
  command += "> \"" + outputFile.string() + "\" 2>&1";
  const int status = std::system(("\"" + command + "\"").c_str());
  std::error_code ignored;
  if (fs::exists(outputFile, ignored)) output += readFile(outputFile);
  return status;
}
#else
int runProgram(const fs::path& workDir, const std::vector<std::string>& argv, std::string& output) {
  if (argv.empty()) fail("runProgram: no program");
  int pipeEnds[2];
  if (pipe2(pipeEnds, O_CLOEXEC) != 0) failErrno("cannot create a pipe for", argv[0]);
  const pid_t child = fork();
  if (child < 0) failErrno("cannot fork for", argv[0]);
  if (child == 0) {
    dup2(pipeEnds[1], 1);
    dup2(pipeEnds[1], 2);
    if (chdir(workDir.c_str()) != 0) _exit(126);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  close(pipeEnds[1]);
  char buffer[4096];
  ssize_t got;
  while ((got = read(pipeEnds[0], buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR)) {
    if (got > 0) output.append(buffer, static_cast<size_t>(got));
  }
  close(pipeEnds[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}
#endif

// ---- Prepared archives ---------------------------------------------------------------------------
// The rar tool cannot run under Wine. A Linux run with RARPARSER_PREPARED_ARCHIVES set keeps a copy
// of every archive it makes there, under a key of what went into it; the Windows build of the same
// tests takes the copy instead of running the tool. The key covers the options, the archive's name,
// whether it existed before, and every other file of the working directory: its name, its content
// and, when set by the test (a day or more away from now), its time.

std::optional<fs::path> preparedArchiveStore() {
  const char* dir = std::getenv("RARPARSER_PREPARED_ARCHIVES");
  if (dir == nullptr || *dir == 0) return std::nullopt;
  // A relative store would land in whatever folder a test runs in (a Windows path seen on Linux).
  if (!fs::path(dir).is_absolute())
    fail(std::string("RARPARSER_PREPARED_ARCHIVES is no absolute path: ") + dir);
  return fs::path(dir);
}

void hashInto(uint64_t& hash, std::string_view piece) { hash = fnv1aByte(fnv1a(piece, hash), 0xff); }

namespace {

bool belongsToArchive(const fs::path& file, const fs::path& archivePath) {
  const std::string name = file.filename().string();
  const std::string stem = archivePath.stem().string();
  return file == archivePath || (name.rfind(stem + ".part", 0) == 0 && file.extension() == ".rar") ||
         name == archivePath.filename().string() + ".comment.txt";
}

struct TreeEntry {
  fs::path path;
  bool directory;  // also a link to a folder, as is_directory follows links
  bool symlink;
};

// Everything under `root`. mingw's directory iterator lists the current folder instead of a folder
// whose long-form path passes 260 characters: Windows walks with FindFirstFileW itself.
std::vector<TreeEntry> treeEntries(const fs::path& root) {
  std::vector<TreeEntry> entries;
#ifdef _WIN32
  std::vector<fs::path> folders{root};
  while (!folders.empty()) {
    const fs::path folder = folders.back();
    folders.pop_back();
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder.wstring() + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) continue;
    do {
      const std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      const bool directory = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      const bool link = (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
      const fs::path path(folder.wstring() + L"\\" + name);
      entries.push_back({path, directory, link});
      if (directory && !link) folders.push_back(path);
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
#else
  std::error_code ignored;
  for (auto it = fs::recursive_directory_iterator(root, ignored); it != fs::recursive_directory_iterator();
       it.increment(ignored)) {
    entries.push_back({it->path(), it->is_directory(ignored), it->is_symlink(ignored)});
  }
#endif
  return entries;
}

std::string preparedArchiveKey(const fs::path& workDir, const fs::path& archivePath, const RarOptions& o) {
  uint64_t hash = kFnv1aOffsetBasis;
  for (const std::string& m : o.members) hashInto(hash, "member " + m);
  for (const std::string& x : o.extraSwitches) hashInto(hash, "switch " + x);
  hashInto(hash, o.password + "|" + o.headerPassword + "|" + o.volumeSize + "|" + o.comment);
  hashInto(hash, std::string(o.solid ? "s" : "-") + (o.store ? "m0" : "-") + (o.links ? "ol" : "-"));
  hashInto(hash, "archive " + archivePath.filename().string());
  std::error_code ignored;
  hashInto(hash, fs::exists(archivePath, ignored) ? "existed" : "new");
  std::vector<std::string> entries;
  const int64_t now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
#ifdef _WIN32
  // Paths beyond the classic limit are walked in the long path form.
  const fs::path root = fs::path(L"\\\\?\\" + fs::absolute(workDir).make_preferred().wstring());
  const fs::path archiveInRoot = root / archivePath.filename();
#else
  const fs::path& root = workDir;
  const fs::path& archiveInRoot = archivePath;
#endif
  for (const TreeEntry& it : treeEntries(root)) {
    if (it.directory || belongsToArchive(it.path, archiveInRoot)) continue;
    // By text: the root is a prefix of every entry (fs::relative would resolve the long form).
    std::string entry = fs::path(it.path.native().substr(root.native().size() + 1)).generic_string();
#ifdef _WIN32
    entry = archivedName(entry);
#endif
    if (it.symlink) {
      entry += " -> " + fs::read_symlink(it.path, ignored).generic_string();
    } else {
      uint64_t content = kFnv1aOffsetBasis;
      hashInto(content, readFile(it.path));
      const auto written = fs::last_write_time(it.path, ignored);
      const int64_t mtime = std::chrono::duration_cast<std::chrono::seconds>(
                                std::chrono::file_clock::to_sys(written).time_since_epoch())
                                .count();
      entry += " " + std::to_string(content);
      if (mtime < now - 86400 || mtime > now + 86400) entry += " @" + std::to_string(mtime);
    }
    entries.push_back(entry);
  }
  std::sort(entries.begin(), entries.end());
  for (const std::string& e : entries) hashInto(hash, e);
  char text[17];
  std::snprintf(text, sizeof text, "%016" PRIx64, hash);
  return text;
}

// The archive and its volumes as made, copied into the store under `key`.
[[maybe_unused]] void keepPreparedArchive(const fs::path& store, const std::string& key,
                                          const std::vector<fs::path>& files) {
  const fs::path folder = store / key;
  const fs::path partial =
      store / (key + ".partial" + std::to_string(std::hash<std::string>{}(files.front().string())));
  fs::create_directories(partial);
  for (const fs::path& f : files)
    fs::copy_file(f, partial / f.filename(), fs::copy_options::overwrite_existing);
  std::error_code exists;
  fs::rename(partial, folder, exists);
  if (exists) fs::remove_all(partial);  // another run kept the same archive first
}

}  // namespace

#ifdef _WIN32
fs::path makeRar(const fs::path& workDir, const fs::path& archive, const RarOptions& options) {
  const fs::path archivePath = archive.is_absolute() ? archive : workDir / archive;
  const std::optional<fs::path> store = preparedArchiveStore();
  if (!store)
    fail(
        "makeRar: the rar tool does not run here; set RARPARSER_PREPARED_ARCHIVES (scripts/test-windows.sh)");
  const std::string key = preparedArchiveKey(workDir, archivePath, options);
  const fs::path folder = *store / key;
  std::error_code ignored;
  if (!fs::is_directory(folder, ignored)) {
    fail("makeRar: no prepared archive " + key + " for " + archivePath.filename().string() + " in " +
         workDir.string() + " (the Linux run of this test prepares it)");
  }
  std::vector<fs::path> made;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const fs::path target = archivePath.parent_path() / entry.path().filename();
    fs::copy_file(entry.path(), target, fs::copy_options::overwrite_existing);
    made.push_back(target);
  }
  const std::vector<fs::path> volumes =
      options.volumeSize.empty() ? std::vector<fs::path>{} : volumesOf(archivePath);
  return volumes.empty() ? archivePath : volumes.front();
}
#else
fs::path makeRar(const fs::path& workDir, const fs::path& archive, const RarOptions& options) {
  const fs::path archivePath = archive.is_absolute() ? archive : workDir / archive;
  const std::optional<fs::path> store = preparedArchiveStore();
  const std::string key = store ? preparedArchiveKey(workDir, archivePath, options) : std::string();
  // Under a UTF-8 locale the tool stores non-ASCII member names as they are, whatever the test runs under.
  std::vector<std::string> argv = {"env", "LC_ALL=C.UTF-8", "rar", "a", "-idq", "-y"};
  if (!options.password.empty()) argv.push_back("-p" + options.password);
  if (!options.headerPassword.empty()) argv.push_back("-hp" + options.headerPassword);
  if (!options.volumeSize.empty()) argv.push_back("-v" + options.volumeSize);
  if (options.solid) argv.push_back("-s");
  if (options.store) argv.push_back("-m0");
  if (options.links) argv.push_back("-ol");
  fs::path commentFile;
  if (!options.comment.empty()) {
    commentFile = archivePath;
    commentFile += ".comment.txt";
    writeFile(commentFile.parent_path(), commentFile.filename(), options.comment);
    argv.push_back("-z" + commentFile.string());
  }
  argv.insert(argv.end(), options.extraSwitches.begin(), options.extraSwitches.end());
  argv.push_back(archivePath.string());
  if (options.members.empty()) {
    argv.push_back("-r");
    argv.push_back("*");
  } else {
    argv.insert(argv.end(), options.members.begin(), options.members.end());
  }
  std::string output;
  const int status = runProgram(workDir, argv, output);
  if (!commentFile.empty()) fs::remove(commentFile);
  if (status != 0) {
    std::ostringstream message;
    message << "rar failed with exit status " << status << " in " << workDir << ": " << joinCommand(argv)
            << (status == 127 ? " (is the rar tool installed?)" : "") << "\n"
            << output;
    fail(message.str());
  }
  const std::vector<fs::path> volumes =
      options.volumeSize.empty() ? std::vector<fs::path>{} : volumesOf(archivePath);
  const fs::path made = volumes.empty() ? archivePath : volumes.front();
  if (!fs::exists(made)) fail("rar reported success but made no " + made.string() + "\n" + output);
  if (store) keepPreparedArchive(*store, key, volumes.empty() ? std::vector<fs::path>{archivePath} : volumes);
  return made;
}
#endif

namespace {

uint32_t crc32(const unsigned char* bytes, size_t count) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < count; ++i) {
    crc ^= bytes[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// A RAR5 block without data: CRC32 of the rest, then size, type, header flags 0 and type flags 0.
void appendEmptyBlock(std::string& out, unsigned char type) {
  const unsigned char body[] = {3, type, 0, 0};
  const uint32_t crc = crc32(body, sizeof body);
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((crc >> shift) & 0xFF));
  out.append(reinterpret_cast<const char*>(body), sizeof body);
}

}  // namespace

#ifndef _WIN32
FileLock::FileLock(const fs::path& path, Mode mode) {
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd_ < 0) failErrno("cannot open the lock file", path);
  int result;
  do {
    result = ::flock(fd_, mode == Mode::kWait ? LOCK_EX : LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result == 0) return;
  const int error = errno;
  ::close(fd_);
  fd_ = -1;
  if (mode == Mode::kTry && error == EWOULDBLOCK) return;
  errno = error;
  failErrno("cannot lock", path);
}

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);
}

namespace {

fs::path makeFiveGigabyteArchive() {
  const fs::path cache = fs::temp_directory_path() / "rarparser-test-cache";
  const fs::path archive = cache / "zeros-5e9-small-m1.rar";
  fs::create_directories(cache);
  if (fs::exists(archive)) return archive;
  // One maker at a time; the others wait for it and then find the archive made.
  const FileLock maker(cache / "zeros-5e9.flock");
  if (fs::exists(archive)) return archive;
  TempDir work;
  writeZeroFile(work.path(), "zeros.bin", 5000000000ull);
  writeFile(work.path(), "small.txt", "small");
  const fs::path made = makeRar(work.path(), work / "big.rar",
                                RarOptions{.members = {"zeros.bin", "small.txt"}, .extraSwitches = {"-m1"}});
  // Moved into place whole, so that no caller ever sees a half-written archive.
  const fs::path partial = cache / ("zeros-5e9." + std::to_string(::getpid()) + ".partial");
  fs::copy_file(made, partial, fs::copy_options::overwrite_existing);
  fs::rename(partial, archive);
  return archive;
}

}  // namespace
#endif

fs::path cachedFiveGigabyteArchive() {
  // The name carries what the archive holds: a change of content needs a new name.
  constexpr char kName[] = "zeros-5e9-small-m1.rar";
  const std::optional<fs::path> store = preparedArchiveStore();
#ifdef _WIN32
  if (!store || !fs::exists(*store / kName))
    fail(std::string("no prepared ") + kName + " (the Linux run prepares it)");
  return *store / kName;
#else
  const fs::path archive = makeFiveGigabyteArchive();
  std::error_code ignored;
  if (store && !fs::exists(*store / kName, ignored)) {
    fs::create_directories(*store);
    fs::copy_file(archive, *store / kName, fs::copy_options::skip_existing, ignored);
  }
  return archive;
#endif
}

fs::path writeEmptyRar5(const fs::path& path) {
  std::string bytes("Rar!\x1a\x07\x01\x00", 8);
  appendEmptyBlock(bytes, 1);  // main archive header
  appendEmptyBlock(bytes, 5);  // end of archive
  return writeFile(path.parent_path(), path.filename(), bytes);
}

std::vector<fs::path> volumesOf(const fs::path& firstVolume) {
  // name.rar with -v becomes name.part1.rar, name.part2.rar ... (digits padded to the count).
  std::string stem = firstVolume.stem().string();
  if (const size_t part = stem.rfind(".part"); part != std::string::npos) stem.resize(part);
  const std::string prefix = stem + ".part";
  std::vector<fs::path> volumes;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(firstVolume.parent_path(), ignored)) {
    const std::string name = entry.path().filename().string();
    if (name.size() > prefix.size() + 4 && name.compare(0, prefix.size(), prefix) == 0 &&
        name.compare(name.size() - 4, 4, ".rar") == 0) {
      volumes.push_back(entry.path());
    }
  }
  const auto number = [&](const fs::path& p) {
    const std::string name = p.filename().string();
    return std::stol(name.substr(prefix.size(), name.size() - prefix.size() - 4));
  };
  std::sort(volumes.begin(), volumes.end(),
            [&](const fs::path& a, const fs::path& b) { return number(a) < number(b); });
  return volumes;
}

fs::path testDataFile(const std::string& name) {
  const fs::path path = fs::path(TEST_DATA_DIR) / name;
  if (!fs::exists(path)) fail("test data file missing: " + path.string());
  return path;
}

fs::path copyTestData(const std::string& name, const fs::path& dir, const std::string& newName) {
  const fs::path target = dir / (newName.empty() ? name : newName);
  fs::create_directories(target.parent_path());
  fs::copy_file(testDataFile(name), target, fs::copy_options::overwrite_existing);
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add);
  return target;
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) failErrno("cannot read", path);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

std::string randomBytes(size_t size, uint64_t seed) {
  std::mt19937_64 generator(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(generator());
  return bytes;
}

}  // namespace testsupport
