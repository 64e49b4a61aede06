// The operating-system services the module needs, behind one small interface.
// Only platform/ includes OS headers; everything else calls through here.
//
// One declaration, two implementations: platform_posix.cpp (Linux, glibc) and platform_windows.cpp
// (Win32). What a service means is common to both; where the two systems differ, the comment says
// what each one does. In short:
// - Error codes are the system's own: errno values on POSIX, Windows error codes (GetLastError)
//   there. Callers store and print them; none compares them with a constant of the other system.
// - File names reach the system as SystemChar text: the UTF-8 bytes as given on POSIX (names are
//   bytes), UTF-16 in the long path form on Windows (foundation's systemFileName prepares both).
// - Access, share and disposition values are the Windows ones on both; POSIX maps them to open(2).
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "platform/local_time.h"

namespace platform {

// ---- Files -------------------------------------------------------------------------------------
// Handles with Windows-style access, share and disposition semantics.

#ifdef _WIN32
using FileHandle = intptr_t;  // a HANDLE; -1 is INVALID_HANDLE_VALUE
using SystemChar = char16_t;  // names are UTF-16 (CreateFileW)
#else
using FileHandle = int;   // a file descriptor
using SystemChar = char;  // names are bytes, UTF-8 by convention
#endif
constexpr FileHandle kInvalidFile = -1;

constexpr uint32_t kGenericRead = 0x80000000u;
constexpr uint32_t kGenericWrite = 0x40000000u;
constexpr uint32_t kFileWriteAttributes = 0x100u;  // counts as write access

// Share modes: FILE_SHARE_READ / FILE_SHARE_WRITE on Windows; no POSIX meaning (accepted, ignored).
constexpr uint32_t kShareRead = 1;
constexpr uint32_t kShareWrite = 2;

enum Disposition : uint32_t {
  kCreateAlways = 2,      // create or truncate
  kOpenExisting = 3,      // fails when missing
  kOpenAlways = 4,        // create when missing, keep contents
  kTruncateExisting = 5,  // fails when missing, else truncate
};

struct OpenOptions {
  // Permissions of a newly created file (before the umask). POSIX only: a new Windows file takes
  // the access rules of its folder (the temporary folder is the user's own there).
  uint32_t mode = 0644;
  // Refuse a link at the final name instead of following it. POSIX: O_NOFOLLOW, lastError ELOOP (a
  // FIFO there does not block the open). Windows: the name is opened as a reparse point
  // (FILE_FLAG_OPEN_REPARSE_POINT); a symbolic link, junction or other reparse point there is closed
  // again, lastError ERROR_CANT_ACCESS_FILE.
  bool noFollow = false;
  // With a creating disposition: fail when the name exists (a link there too). POSIX: O_EXCL.
  // Windows: CREATE_NEW.
  bool exclusive = false;
};

// kInvalidFile on failure, with lastError() set. Access 0 opens for reading. A directory is no
// file: it fails to open (POSIX: EISDIR; Windows: ERROR_ACCESS_DENIED, as CreateFileW answers).
// POSIX: open(2) with O_CLOEXEC. Windows: CreateFileW with FILE_ATTRIBUTE_NORMAL, no inheritance.
FileHandle openFile(const SystemChar* name, uint32_t access, uint32_t share, Disposition d,
                    OpenOptions o = {});
// Removes the file at the name (not a directory); false with lastError() set when it cannot.
bool removeFile(const SystemChar* name);
// One read (read(2), ReadFile) at the file pointer; *done receives the bytes read (0 at end of file).
bool readFile(FileHandle h, void* buffer, uint32_t count, uint32_t* done);
// One write (write(2), WriteFile) at the file pointer; *done receives the bytes written (may be short).
bool writeFile(FileHandle h, const void* data, uint32_t count, uint32_t* done);
bool seekFile(FileHandle h, int64_t position);  // from the start (lseek, SetFilePointerEx)
bool setEndOfFile(FileHandle h);                // truncate or extend at the file pointer
bool fileSize(FileHandle h, int64_t* size);     // fstat; GetFileInformationByHandle
bool closeFile(FileHandle h);                   // close; CloseHandle
// Asks that operations through the handle leave the last-access time alone. Windows: SetFileTime
// with an access time of all bits set (the handle needs FILE_WRITE_ATTRIBUTES). POSIX has no such
// request after open: best effort (O_NOATIME where the kernel grants it); true for a valid handle.
bool keepLastAccessTime(FileHandle h);
// Sets the modification time (100 ns units since 1601-01-01 UTC, the Windows file time).
// POSIX: futimens. Windows: SetFileTime (the handle needs write access).
bool setModificationTime(FileHandle h, uint64_t fileTime);

// ---- Names -------------------------------------------------------------------------------------

// True when a regular file (or a link to one) exists at the name.
bool fileExists(const SystemChar* name);
// True when something that is neither a regular file nor a symbolic link has the name: a folder, a
// device, a pipe, a socket (Windows: a folder, or a name the system holds for a device). An output
// must never replace such a thing.
bool isFolderOrDevice(const SystemChar* name);
// Gives the file `from` the name `to` in one step, replacing a file or link named `to` (the link
// itself, never what it points to). Fails, changing nothing, when `to` is a folder.
// POSIX: rename(2). Windows: MoveFileExW with MOVEFILE_REPLACE_EXISTING.
bool renameFile(const SystemChar* from, const SystemChar* to);

// True when the open file is a regular file that only the process's user can reach: owned by the
// effective user, no group or other permission. Otherwise false, with lastError() set to the
// access-denied code. On Windows a regular file answers true: the module's files there live in the
// user's own temporary folder, which is not shared with other users.
bool fileIsPrivateRegular(FileHandle h);

// ---- Errors ------------------------------------------------------------------------------------

uint32_t lastError();  // the calling thread's: errno on POSIX, GetLastError on Windows
void setLastError(uint32_t code);
// The code that a create-new open gives when the name exists (EEXIST; ERROR_FILE_EXISTS on Windows).
bool isNameTakenError(uint32_t code);
// System text for a code in UTF-8 (no trailing newline); false when the system has none.
// POSIX: strerror_r. Windows: FormatMessageW from the system table, inserts ignored, neutral language.
bool errorText(uint32_t code, char* out, size_t capacity);

// ---- Debugger output ---------------------------------------------------------------------------

using DebugSink = void (*)(const char* utf8Text);  // receives each piece written
// Default: standard error on POSIX, OutputDebugStringW (in UTF-16) on Windows; thread-safe.
void debuggerOutput(const char* utf8Text);
DebugSink setDebugSink(DebugSink sink);  // null restores the default; returns the previous

// ---- Threads -----------------------------------------------------------------------------------

uint64_t currentThreadId();  // the kernel thread id (gettid); GetCurrentThreadId on Windows

#ifdef _WIN32
// A slim reader/writer lock taken exclusively; statically initialised, usable with std::lock_guard.
class Lock {
 public:
  constexpr Lock() = default;
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;
  void lock();
  void unlock();
  bool try_lock();

 private:
  void* state_ = nullptr;  // an SRWLOCK (one pointer, zero when free)
};
#else
using Lock = std::mutex;
#endif

// ---- Paths -------------------------------------------------------------------------------------

// The temporary directory in UTF-8, always ending in a separator. Returns the length, 0 when it
// does not fit or the system reports none (capacity counts the terminator).
// POSIX: $TMPDIR when set and not blank, else /tmp, then '/'. Windows: GetTempPathW (it ends in '\').
size_t temporaryDirectory(char* out, size_t capacity);
// Where the log file goes when the system reports no temporary directory.
#ifdef _WIN32
constexpr char kFallbackTemporaryDirectory[] = "c:\\";
#else
constexpr char kFallbackTemporaryDirectory[] = "/tmp/";
#endif
// Windows: the absolute, normalised form of a UTF-16 path (GetFullPathNameW: '/' becomes '\\', a
// relative path is taken from the current folder, "." and ".." are resolved), of any length, into
// `out`; returns its length without the terminator, the capacity needed (terminator counted) when
// `out` is too small, or 0 when the system cannot make one (lastError() set). POSIX names are bytes
// opened as given: always 0 there.
size_t fullPathName(const char16_t* path, char16_t* out, size_t capacity);
// File path (UTF-8) of the loaded object containing the address; 0 on failure or when it does not
// fit. POSIX: dladdr. Windows: GetModuleHandleExW (from the address) and GetModuleFileNameW.
size_t modulePath(const void* addressInModule, char* out, size_t capacity);
// True when the address lies in executable memory of the process; null is false. POSIX: an
// executable segment of a loaded object. Windows: VirtualQuery finds committed memory with an
// execute protection.
bool isExecutableAddress(const void* address);

// ---- Time --------------------------------------------------------------------------------------

// DateTime, localToUtc, utcToLocal and reloadTimeZone: platform/local_time.h.
int64_t calendarSeconds();    // time(nullptr); _time64 on Windows
int64_t clockMilliseconds();  // clock() in milliseconds: processor time on POSIX, wall time since
                              // the process started on Windows

}  // namespace platform
