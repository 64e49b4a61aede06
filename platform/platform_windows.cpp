// Win32 implementation of the platform services (Windows x64, mingw-w64).

#include "platform/platform.h"

#include "platform/zone_rules.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <atomic>
#include <cstring>
#include <ctime>
#include <mutex>
#include <new>

namespace platform {

static_assert(sizeof(FileHandle) == sizeof(HANDLE), "a file handle holds a HANDLE");
static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows wide text is UTF-16");

namespace {

HANDLE toHandle(FileHandle h) { return reinterpret_cast<HANDLE>(h); }
const wchar_t* toWide(const char16_t* text) { return reinterpret_cast<const wchar_t*>(text); }

// Restores the thread's last error on scope exit: diagnostics must not disturb the error a caller
// is about to read.
class LastErrorGuard {
 public:
  LastErrorGuard() : saved_(::GetLastError()) {}
  ~LastErrorGuard() { ::SetLastError(saved_); }
  LastErrorGuard(const LastErrorGuard&) = delete;
  LastErrorGuard& operator=(const LastErrorGuard&) = delete;

 private:
  DWORD saved_;
};

// UTF-16 to UTF-8 into `out` with its terminator; the length, or 0 when it does not fit.
size_t utf8FromWide(const wchar_t* wide, int units, char* out, size_t capacity) {
  if (out == nullptr || capacity == 0 || units <= 0) return 0;
  const int needed = ::WideCharToMultiByte(CP_UTF8, 0, wide, units, nullptr, 0, nullptr, nullptr);
  if (needed <= 0 || static_cast<size_t>(needed) + 1 > capacity) return 0;
  ::WideCharToMultiByte(CP_UTF8, 0, wide, units, out, needed, nullptr, nullptr);
  out[needed] = '\0';
  return static_cast<size_t>(needed);
}

}  // namespace

// ---- Files -------------------------------------------------------------------------------------

namespace {

// Opening a link itself: its attributes tell whether the name was a reparse point.
bool isReparsePoint(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION info;
  return ::GetFileInformationByHandle(h, &info) != 0 &&
         (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

}  // namespace

FileHandle openFile(const SystemChar* name, uint32_t access, uint32_t share, Disposition d, OpenOptions o) {
  if (name == nullptr) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return kInvalidFile;
  }
  const DWORD flags = FILE_ATTRIBUTE_NORMAL | (o.noFollow ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  // An exclusive open of a creating disposition creates new or fails.
  const bool creating = d == kCreateAlways || d == kOpenAlways;
  const DWORD disposition = o.exclusive && creating ? static_cast<DWORD>(CREATE_NEW) : static_cast<DWORD>(d);
  HANDLE h = ::CreateFileW(toWide(name), access, share, nullptr, disposition, flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) return kInvalidFile;
  if (o.noFollow && isReparsePoint(h)) {
    ::CloseHandle(h);
    ::SetLastError(ERROR_CANT_ACCESS_FILE);
    return kInvalidFile;
  }
  return reinterpret_cast<FileHandle>(h);
}

bool removeFile(const SystemChar* name) { return name != nullptr && ::DeleteFileW(toWide(name)) != 0; }

bool readFile(FileHandle h, void* buffer, uint32_t count, uint32_t* done) {
  DWORD n = 0;
  const bool ok = ::ReadFile(toHandle(h), buffer, count, &n, nullptr) != 0;
  if (done != nullptr) *done = ok ? n : 0;
  return ok;
}

bool writeFile(FileHandle h, const void* data, uint32_t count, uint32_t* done) {
  DWORD n = 0;
  const bool ok = ::WriteFile(toHandle(h), data, count, &n, nullptr) != 0;
  if (done != nullptr) *done = ok ? n : 0;
  return ok;
}

bool seekFile(FileHandle h, int64_t position) {
  LARGE_INTEGER to;
  to.QuadPart = position;
  return ::SetFilePointerEx(toHandle(h), to, nullptr, FILE_BEGIN) != 0;
}

bool setEndOfFile(FileHandle h) { return ::SetEndOfFile(toHandle(h)) != 0; }

bool fileSize(FileHandle h, int64_t* size) {
  BY_HANDLE_FILE_INFORMATION info;
  if (::GetFileInformationByHandle(toHandle(h), &info) == 0) return false;
  if (size != nullptr) {
    *size = static_cast<int64_t>((uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow);
  }
  return true;
}

bool closeFile(FileHandle h) { return ::CloseHandle(toHandle(h)) != 0; }

bool keepLastAccessTime(FileHandle h) {
  // An access time of all bits set asks the system to leave it alone for this handle's operations.
  FILETIME keep;
  keep.dwLowDateTime = 0xFFFFFFFFu;
  keep.dwHighDateTime = 0xFFFFFFFFu;
  return ::SetFileTime(toHandle(h), nullptr, &keep, nullptr) != 0;
}

bool fileIsPrivateRegular(FileHandle h) {
  // The user's own temporary folder is not shared: a regular file there is the user's.
  BY_HANDLE_FILE_INFORMATION info;
  if (::GetFileInformationByHandle(toHandle(h), &info) == 0) return false;
  if ((info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0) return true;
  ::SetLastError(ERROR_ACCESS_DENIED);
  return false;
}

bool setModificationTime(FileHandle h, uint64_t fileTime) {
  FILETIME modified;
  modified.dwLowDateTime = static_cast<DWORD>(fileTime);
  modified.dwHighDateTime = static_cast<DWORD>(fileTime >> 32);
  return ::SetFileTime(toHandle(h), nullptr, nullptr, &modified) != 0;
}

// ---- Names -------------------------------------------------------------------------------------

bool fileExists(const SystemChar* name) {
  if (name == nullptr) return false;
  const DWORD attributes = ::GetFileAttributesW(toWide(name));
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool isFolderOrDevice(const SystemChar* name) {
  if (name == nullptr) return false;
  const DWORD attributes = ::GetFileAttributesW(toWide(name));
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    // A link to a folder is still a link, which a rename replaces.
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
  }
  // Names such as NUL or COM1 have no attributes of a file but open a device.
  HANDLE h = ::CreateFileW(toWide(name), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const bool device = ::GetFileType(h) != FILE_TYPE_DISK;
  ::CloseHandle(h);
  return device;
}

bool renameFile(const SystemChar* from, const SystemChar* to) {
  if (from == nullptr || to == nullptr) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  return ::MoveFileExW(toWide(from), toWide(to), MOVEFILE_REPLACE_EXISTING) != 0;
}

// ---- Errors ------------------------------------------------------------------------------------

uint32_t lastError() { return ::GetLastError(); }

void setLastError(uint32_t code) { ::SetLastError(code); }

bool isNameTakenError(uint32_t code) { return code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS; }

bool errorText(uint32_t code, char* out, size_t capacity) {
  if (out == nullptr || capacity == 0) return false;
  LastErrorGuard keepError;
  out[0] = '\0';
  wchar_t message[1024];
  DWORD units = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                                 MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), message, 1024, nullptr);
  while (units > 0 && (message[units - 1] == L'\n' || message[units - 1] == L'\r')) --units;
  if (units == 0) return false;
  // Cut to fit without splitting a character: drop whole units until the UTF-8 form fits.
  int kept = static_cast<int>(units);
  while (kept > 0 && utf8FromWide(message, kept, out, capacity) == 0) {
    --kept;
    if (kept > 0 && IS_LOW_SURROGATE(message[kept]) && IS_HIGH_SURROGATE(message[kept - 1])) --kept;
  }
  return kept > 0;
}

// ---- Debugger output ---------------------------------------------------------------------------

namespace {

void writeToDebugger(const char* text) {
  const int bytes = static_cast<int>(std::strlen(text));
  if (bytes == 0) return;
  wchar_t small[512];
  const int units = ::MultiByteToWideChar(CP_UTF8, 0, text, bytes, nullptr, 0);
  if (units <= 0) return;
  wchar_t* wide = small;
  wchar_t* heap = nullptr;
  if (units + 1 > 512) {
    heap = new (std::nothrow) wchar_t[static_cast<size_t>(units) + 1];
    if (heap == nullptr) return;  // nowhere to report a failing diagnostic channel
    wide = heap;
  }
  ::MultiByteToWideChar(CP_UTF8, 0, text, bytes, wide, units);
  wide[units] = L'\0';
  ::OutputDebugStringW(wide);
  delete[] heap;
}

// One lock serialises pieces and sink changes: once setDebugSink returns, the old sink is idle.
Lock& debugLock() {
  static Lock lock;
  return lock;
}
DebugSink gDebugSink = nullptr;  // guarded by debugLock(); null means the debugger

}  // namespace

void debuggerOutput(const char* utf8Text) {
  if (utf8Text == nullptr) return;
  LastErrorGuard keepError;
  std::lock_guard<Lock> hold(debugLock());
  if (gDebugSink != nullptr) {
    gDebugSink(utf8Text);
  } else {
    writeToDebugger(utf8Text);
  }
}

DebugSink setDebugSink(DebugSink sink) {
  std::lock_guard<Lock> hold(debugLock());
  const DebugSink previous = gDebugSink;
  gDebugSink = sink;
  return previous;
}

// ---- Threads -----------------------------------------------------------------------------------

uint64_t currentThreadId() { return ::GetCurrentThreadId(); }

static_assert(sizeof(SRWLOCK) == sizeof(void*), "the lock's state is one SRWLOCK");

void Lock::lock() { ::AcquireSRWLockExclusive(reinterpret_cast<PSRWLOCK>(&state_)); }
void Lock::unlock() { ::ReleaseSRWLockExclusive(reinterpret_cast<PSRWLOCK>(&state_)); }
bool Lock::try_lock() { return ::TryAcquireSRWLockExclusive(reinterpret_cast<PSRWLOCK>(&state_)) != 0; }

// ---- Paths -------------------------------------------------------------------------------------

size_t temporaryDirectory(char* out, size_t capacity) {
  // 4096 units, of which 4094 are offered: room for a separator and the terminator.
  wchar_t directory[4096];
  const DWORD units = ::GetTempPathW(4094, directory);
  if (units == 0 || units >= 4094) return 0;
  return utf8FromWide(directory, static_cast<int>(units), out, capacity);
}

size_t fullPathName(const char16_t* path, char16_t* out, size_t capacity) {
  if (path == nullptr || path[0] == u'\0' || capacity > 0xFFFFFFFFu) return 0;
  const DWORD units = ::GetFullPathNameW(toWide(path), static_cast<DWORD>(capacity),
                                         reinterpret_cast<wchar_t*>(out), nullptr);
  return units;
}

size_t modulePath(const void* addressInModule, char* out, size_t capacity) {
  if (addressInModule == nullptr) return 0;
  HMODULE module = nullptr;
  if (::GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          static_cast<LPCWSTR>(addressInModule), &module) == 0) {
    return 0;
  }
  wchar_t path[32768];
  const DWORD units = ::GetModuleFileNameW(module, path, 32768);
  if (units == 0 || units >= 32768) return 0;
  return utf8FromWide(path, static_cast<int>(units), out, capacity);
}

bool isExecutableAddress(const void* address) {
  if (address == nullptr) return false;
  MEMORY_BASIC_INFORMATION region;
  if (::VirtualQuery(address, &region, sizeof region) != sizeof region) return false;
  constexpr DWORD kExecutable =
      PAGE_EXECUTE | PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
  return region.State == MEM_COMMIT && (region.Protect & kExecutable) != 0 &&
         (region.Protect & (PAGE_GUARD | PAGE_NOACCESS)) == 0;
}

// ---- Time --------------------------------------------------------------------------------------

namespace {

// The dynamic zone is fetched once and again after reloadTimeZone; the rules of a year come from it
// (GetTimeZoneInformationForYear, which reads the registry), kept per thread for the years last
// asked. TzSpecificLocalTimeToSystemTimeEx would do the same but is missing on some systems that
// run Windows programs; the year's rules with the plain call give the same answer.
struct ZoneCache {
  Lock lock;
  DYNAMIC_TIME_ZONE_INFORMATION zone{};
  bool valid = false;
};

ZoneCache& zoneCache() {
  static ZoneCache cache;
  return cache;
}

std::atomic<uint32_t> gZoneGeneration{1};

bool currentZone(DYNAMIC_TIME_ZONE_INFORMATION& zone) {
  ZoneCache& cache = zoneCache();
  std::lock_guard<Lock> hold(cache.lock);
  if (!cache.valid) {
    cache.valid = ::GetDynamicTimeZoneInformation(&cache.zone) != TIME_ZONE_ID_INVALID;
  }
  zone = cache.zone;
  return cache.valid;
}

struct RulesOfYear {
  int year = 0;
  uint32_t generation = 0;
  TIME_ZONE_INFORMATION rules{};
};
// Two years: a conversion near New Year looks at both sides of it.
thread_local RulesOfYear tRules[2];
thread_local unsigned tOlderRules = 0;

const TIME_ZONE_INFORMATION* rulesOfYear(int year) {
  const uint32_t generation = gZoneGeneration.load(std::memory_order_relaxed);
  for (const RulesOfYear& kept : tRules) {
    if (kept.year == year && kept.generation == generation) return &kept.rules;
  }
  RulesOfYear& slot = tRules[tOlderRules];
  DYNAMIC_TIME_ZONE_INFORMATION zone;
  if (!currentZone(zone) ||
      ::GetTimeZoneInformationForYear(static_cast<USHORT>(year), &zone, &slot.rules) == 0) {
    slot.year = 0;
    return nullptr;
  }
  slot.year = year;
  slot.generation = generation;
  tOlderRules ^= 1;
  return &slot.rules;
}

constexpr int64_t kUnixEpochAsFileTime = 116444736000000000;  // 1970-01-01 in 100 ns since 1601
constexpr int64_t kFileTimePerSecond = 10000000;

bool fileTimeOf(const SYSTEMTIME& s, int64_t* units) {
  FILETIME asFileTime;
  if (::SystemTimeToFileTime(&s, &asFileTime) == 0) return false;
  *units = static_cast<int64_t>((uint64_t{asFileTime.dwHighDateTime} << 32) | asFileTime.dwLowDateTime);
  return true;
}

}  // namespace

namespace detail {

bool zoneOffsetAt(int64_t unixSeconds, int64_t* offset) {
  const int64_t units = kUnixEpochAsFileTime + unixSeconds * kFileTimePerSecond;
  if (units < 0) return false;
  FILETIME asFileTime;
  asFileTime.dwLowDateTime = static_cast<DWORD>(units);
  asFileTime.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(units) >> 32);
  SYSTEMTIME utc;
  SYSTEMTIME local;
  int64_t localUnits = 0;
  if (::FileTimeToSystemTime(&asFileTime, &utc) == 0) return false;
  const TIME_ZONE_INFORMATION* rules = rulesOfYear(utc.wYear);
  if (rules == nullptr || ::SystemTimeToTzSpecificLocalTime(rules, &utc, &local) == 0 ||
      !fileTimeOf(local, &localUnits)) {
    return false;
  }
  *offset = (localUnits - units) / kFileTimePerSecond;
  return true;
}

void reloadZoneRules() {
  ZoneCache& cache = zoneCache();
  std::lock_guard<Lock> hold(cache.lock);
  cache.valid = false;
  gZoneGeneration.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace detail

int64_t calendarSeconds() { return static_cast<int64_t>(::_time64(nullptr)); }

int64_t clockMilliseconds() {
  const clock_t ticks = std::clock();
  if (ticks == static_cast<clock_t>(-1)) return -1;
  return static_cast<int64_t>(ticks) * 1000 / CLOCKS_PER_SEC;
}

}  // namespace platform
