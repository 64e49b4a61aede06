// POSIX implementation of the platform services (Linux, glibc).

#include "platform/platform.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/fault_injection.h"
#include "platform/zone_rules.h"

namespace platform {

namespace {

// Restores errno on scope exit: diagnostics must not disturb the error a caller is about to read.
class ErrnoGuard {
 public:
  ErrnoGuard() : saved_(errno) {}
  ~ErrnoGuard() { errno = saved_; }
  ErrnoGuard(const ErrnoGuard&) = delete;
  ErrnoGuard& operator=(const ErrnoGuard&) = delete;

 private:
  int saved_;
};

// Copies text with its terminator when it fits; returns its length, or 0 when it does not.
size_t copyWhole(const char* text, size_t length, char* out, size_t capacity) {
  if (out == nullptr || length + 1 > capacity) return 0;
  std::memcpy(out, text, length);
  out[length] = '\0';
  return length;
}

// Runs a system call again while a signal interrupts it; its result is negative on failure.
template <class Call>
auto retryOnInterrupt(Call call) {
  decltype(call()) result;
  do {
    result = call();
  } while (result < 0 && errno == EINTR);
  return result;
}

}  // namespace

// ---- Files -------------------------------------------------------------------------------------

namespace {

int accessFlags(uint32_t access) {
  // Write-attributes does not grant data writes (as on the original platform), so it does not
  // turn a read-only open into a write open, which would fail on read-only files.
  const bool reading = (access & kGenericRead) != 0;
  const bool writing = (access & kGenericWrite) != 0;
  if (writing) return reading ? O_RDWR : O_WRONLY;
  return O_RDONLY;
}

bool dispositionFlags(Disposition d, int* flags) {
  switch (d) {
    case kCreateAlways:
      *flags = O_CREAT | O_TRUNC;
      return true;
    case kOpenExisting:
      *flags = 0;
      return true;
    case kOpenAlways:
      *flags = O_CREAT;
      return true;
    case kTruncateExisting:
      *flags = O_TRUNC;
      return true;
  }
  return false;
}

}  // namespace

FileHandle openFile(const char* utf8Name, uint32_t access, uint32_t /*share*/, Disposition d, OpenOptions o) {
  int creation = 0;
  if (fault::failNow(fault::Kind::FileOpen)) return kInvalidFile;
  if (utf8Name == nullptr || !dispositionFlags(d, &creation)) {
    errno = EINVAL;
    return kInvalidFile;
  }
  int flags = accessFlags(access) | creation | O_CLOEXEC;
  // Where a link may be planted, a FIFO may be too: opening it must not wait for its other end.
  if (o.noFollow) flags |= O_NOFOLLOW | O_NONBLOCK;
  if (o.exclusive && (creation & O_CREAT) != 0) flags |= O_EXCL;
  const int fd = retryOnInterrupt([&] { return ::open(utf8Name, flags, static_cast<mode_t>(o.mode)); });
  if (fd < 0) return kInvalidFile;
  if ((flags & O_NONBLOCK) != 0) (void)::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);

  // A directory opens read-only on POSIX but is no file: refuse it here, not at the first read.
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    errno = EISDIR;
    return kInvalidFile;
  }
  return fd;
}

bool removeFile(const char* name) {
  if (fault::failNow(fault::Kind::FileRemove)) return false;
  return name != nullptr && ::unlink(name) == 0;
}

bool readFile(FileHandle h, void* buffer, uint32_t count, uint32_t* done) {
  if (done != nullptr) *done = 0;
  if (fault::failNow(fault::Kind::FileRead)) return false;
  const ssize_t n = retryOnInterrupt([&] { return ::read(h, buffer, count); });
  if (n < 0) return false;
  if (done != nullptr) *done = static_cast<uint32_t>(n);
  return true;
}

bool writeFile(FileHandle h, const void* data, uint32_t count, uint32_t* done) {
  if (done != nullptr) *done = 0;
  if (fault::failNow(fault::Kind::FileWrite)) return false;
  const ssize_t n = retryOnInterrupt([&] { return ::write(h, data, count); });
  if (n < 0) return false;
  if (done != nullptr) *done = static_cast<uint32_t>(n);
  return true;
}

bool seekFile(FileHandle h, int64_t position) {
  return ::lseek(h, static_cast<off_t>(position), SEEK_SET) >= 0;
}

bool setEndOfFile(FileHandle h) {
  const off_t here = ::lseek(h, 0, SEEK_CUR);
  if (here < 0) return false;
  return retryOnInterrupt([&] { return ::ftruncate(h, here); }) == 0;
}

bool fileSize(FileHandle h, int64_t* size) {
  struct stat st;
  if (::fstat(h, &st) != 0) return false;
  if (size != nullptr) *size = static_cast<int64_t>(st.st_size);
  return true;
}

bool closeFile(FileHandle h) {
  // Linux releases the descriptor even when close reports EINTR; retrying could close another.
  const bool closed = ::close(h) == 0 || errno == EINTR;
  return !fault::failNow(fault::Kind::FileClose) && closed;
}

bool keepLastAccessTime(FileHandle h) {
  // O_NOATIME is the POSIX-side equivalent, but the kernel grants it only to the file's owner.
  // Elsewhere the request is left unmet without failing: mounts default to relatime anyway.
  const int flags = ::fcntl(h, F_GETFL);
  if (flags < 0) return false;
  ErrnoGuard keepErrno;
  (void)::fcntl(h, F_SETFL, flags | O_NOATIME);
  return true;
}

bool setModificationTime(FileHandle h, uint64_t fileTime) {
  // Windows file time to the Unix epoch: 11,644,473,600 seconds lie between 1601 and 1970.
  constexpr int64_t kEpochDifference = 11644473600;
  const auto ticks = static_cast<int64_t>(fileTime);
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(ticks / 10000000 - kEpochDifference);
  times[1].tv_nsec = static_cast<long>(ticks % 10000000) * 100;
  return ::futimens(h, times) == 0;
}

bool fileExists(const char* utf8Name) {
  struct stat st;
  return utf8Name != nullptr && ::stat(utf8Name, &st) == 0 && S_ISREG(st.st_mode);
}

bool isFolderOrDevice(const char* utf8Name) {
  struct stat st;
  if (utf8Name == nullptr || ::lstat(utf8Name, &st) != 0) return false;
  return !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode);
}

bool renameFile(const char* from, const char* to) {
  if (from == nullptr || to == nullptr) {
    errno = EINVAL;
    return false;
  }
  if (fault::failNow(fault::Kind::FileRename)) return false;
  return ::rename(from, to) == 0;
}

bool fileIsPrivateRegular(FileHandle h) {
  struct stat st;
  if (::fstat(h, &st) != 0) return false;
  if (S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0) return true;
  errno = EACCES;
  return false;
}

// ---- Errors ------------------------------------------------------------------------------------

uint32_t lastError() { return static_cast<uint32_t>(errno); }

void setLastError(uint32_t code) { errno = static_cast<int>(code); }

bool isNameTakenError(uint32_t code) { return code == EEXIST; }

namespace {

// strerror_r comes in two forms; overloads pick whichever this C library declares.
[[maybe_unused]] const char* strerrorResult(int rc, const char* buffer) {
  return rc == 0 ? buffer : nullptr;  // XSI form
}
[[maybe_unused]] const char* strerrorResult(const char* text, const char*) {
  return text;  // GNU form
}

// Cuts at most `limit` bytes without splitting a UTF-8 sequence (messages may be translated).
size_t utf8Prefix(const char* text, size_t length, size_t limit) {
  if (length <= limit) return length;
  size_t cut = limit;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return cut;
}

}  // namespace

bool errorText(uint32_t code, char* out, size_t capacity) {
  if (out == nullptr || capacity == 0) return false;
  ErrnoGuard keepErrno;
  char buffer[256];
  buffer[0] = '\0';
  const char* text = strerrorResult(::strerror_r(static_cast<int>(code), buffer, sizeof buffer), buffer);
  // glibc answers every code it does not know with a made-up "Unknown error N".
  if (text == nullptr || *text == '\0' || std::strncmp(text, "Unknown error", 13) == 0) {
    out[0] = '\0';
    return false;
  }
  size_t length = std::strlen(text);
  while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r')) --length;
  length = utf8Prefix(text, length, capacity - 1);
  std::memcpy(out, text, length);
  out[length] = '\0';
  return true;
}

// ---- Debugger output ---------------------------------------------------------------------------

namespace {

void writeToStandardError(const char* text) {
  size_t left = std::strlen(text);
  while (left > 0) {
    const ssize_t n = retryOnInterrupt([&] { return ::write(STDERR_FILENO, text, left); });
    if (n <= 0) return;  // nowhere to report a failing diagnostic channel
    text += n;
    left -= static_cast<size_t>(n);
  }
}

// One lock serialises pieces and sink changes: once setDebugSink returns, the old sink is idle.
std::mutex& debugLock() {
  static std::mutex lock;
  return lock;
}
DebugSink gDebugSink = nullptr;  // guarded by debugLock(); null means standard error

}  // namespace

void debuggerOutput(const char* utf8Text) {
  if (utf8Text == nullptr) return;
  ErrnoGuard keepErrno;
  std::lock_guard<std::mutex> hold(debugLock());
  if (gDebugSink != nullptr) {
    gDebugSink(utf8Text);
  } else {
    writeToStandardError(utf8Text);
  }
}

DebugSink setDebugSink(DebugSink sink) {
  std::lock_guard<std::mutex> hold(debugLock());
  const DebugSink previous = gDebugSink;
  gDebugSink = sink;
  return previous;
}

// ---- Threads -----------------------------------------------------------------------------------

uint64_t currentThreadId() { return static_cast<uint64_t>(::gettid()); }

// ---- Paths -------------------------------------------------------------------------------------

namespace {

bool isBlankText(const char* text) {
  if (text == nullptr) return true;
  for (; *text != '\0'; ++text) {
    if (*text != ' ' && (*text < 9 || *text > 13)) return false;
  }
  return true;
}

}  // namespace

size_t temporaryDirectory(char* out, size_t capacity) {
  const char* env = std::getenv("TMPDIR");
  const char* dir = isBlankText(env) ? "/tmp" : env;
  const size_t length = std::strlen(dir);
  const bool needsSlash = dir[length - 1] != '/';
  const size_t total = length + (needsSlash ? 1 : 0);
  if (out == nullptr || total + 1 > capacity) return 0;
  std::memcpy(out, dir, length);
  if (needsSlash) out[length] = '/';
  out[total] = '\0';
  return total;
}

size_t fullPathName(const char16_t*, char16_t*, size_t) { return 0; }

size_t modulePath(const void* addressInModule, char* out, size_t capacity) {
  if (addressInModule == nullptr) return 0;
  Dl_info info;
  struct link_map* map = nullptr;
  if (::dladdr1(addressInModule, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0 ||
      map == nullptr) {
    return 0;
  }
  if (map->l_name != nullptr && map->l_name[0] != '\0') {
    return copyWhole(map->l_name, std::strlen(map->l_name), out, capacity);
  }
  // The main program has no name in its link map (dladdr would offer argv[0], possibly relative).
  char path[4096];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof path) return 0;
  return copyWhole(path, static_cast<size_t>(n), out, capacity);
}

namespace {

struct AddressQuery {
  uintptr_t address;
  bool found;
};

int findExecutableSegment(struct dl_phdr_info* object, size_t, void* data) {
  auto* query = static_cast<AddressQuery*>(data);
  for (ElfW(Half) i = 0; i < object->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = object->dlpi_phdr[i];
    if (segment.p_type != PT_LOAD || (segment.p_flags & PF_X) == 0) continue;
    const uintptr_t start = object->dlpi_addr + segment.p_vaddr;
    if (query->address >= start && query->address - start < segment.p_memsz) {
      query->found = true;
      return 1;  // stops the walk
    }
  }
  return 0;
}

}  // namespace

bool isExecutableAddress(const void* address) {
  if (address == nullptr) return false;
  AddressQuery query{reinterpret_cast<uintptr_t>(address), false};
  ::dl_iterate_phdr(findExecutableSegment, &query);
  return query.found;
}

// ---- Time --------------------------------------------------------------------------------------

namespace detail {

// localtime_r, unlike mktime and localtime, does not re-check the zone file while TZ is unset, so
// this costs no system call.
bool zoneOffsetAt(int64_t unixSeconds, int64_t* offset) {
  const time_t t = static_cast<time_t>(unixSeconds);
  struct tm local;
  if (::localtime_r(&t, &local) == nullptr) return false;
  *offset = local.tm_gmtoff;
  return true;
}

void reloadZoneRules() { ::tzset(); }

}  // namespace detail

int64_t calendarSeconds() { return static_cast<int64_t>(::time(nullptr)); }

int64_t clockMilliseconds() {
  const clock_t ticks = std::clock();
  if (ticks == static_cast<clock_t>(-1)) return -1;
  return static_cast<int64_t>(ticks) * 1000 / CLOCKS_PER_SEC;
}

}  // namespace platform
