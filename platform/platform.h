// The operating-system services the module needs, behind one small interface.
// Only platform/ includes OS headers; everything else calls through here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

namespace platform {

// ---- Files -------------------------------------------------------------------------------------
// Handles with Windows-style access, share and disposition semantics.

using FileHandle = int;
constexpr FileHandle kInvalidFile = -1;

constexpr uint32_t kGenericRead = 0x80000000u;
constexpr uint32_t kGenericWrite = 0x40000000u;
constexpr uint32_t kFileWriteAttributes = 0x100u;  // counts as write access

// Share modes have no POSIX meaning: accepted and ignored.
constexpr uint32_t kShareRead = 1;
constexpr uint32_t kShareWrite = 2;

enum Disposition : uint32_t {
  kCreateAlways = 2,      // create or truncate
  kOpenExisting = 3,      // fails when missing
  kOpenAlways = 4,        // create when missing, keep contents
  kTruncateExisting = 5,  // fails when missing, else truncate
};

struct OpenOptions {
  uint32_t mode = 0644;   // permissions of a newly created file (before the umask)
  bool noFollow = false;  // refuse a symbolic link at the final name (lastError ELOOP); a FIFO there
                          // does not block the open
  bool exclusive = false;  // with creation: fail when the name exists (a link there too)
};

// kInvalidFile on failure, with lastError() set. Access 0 opens for reading.
FileHandle openFile(const char* utf8Name, uint32_t access, uint32_t share, Disposition d,
                    OpenOptions o = {});
// One read(2) at the file pointer; *done receives the bytes read (0 at end of file).
bool readFile(FileHandle h, void* buffer, uint32_t count, uint32_t* done);
// One write(2) at the file pointer; *done receives the bytes written (may be short).
bool writeFile(FileHandle h, const void* data, uint32_t count, uint32_t* done);
bool seekFile(FileHandle h, int64_t position);  // from the start
bool setEndOfFile(FileHandle h);                 // truncate (or extend) at the file pointer
bool fileSize(FileHandle h, int64_t* size);
bool closeFile(FileHandle h);
// Best effort: POSIX has no per-handle request after open; returns true for a valid handle.
bool keepLastAccessTime(FileHandle h);
// True when the open file is a regular file that only the process's user can reach: owned by the
// effective user, no group or other permission. Otherwise false, with lastError() set to the
// access-denied code. On Windows a regular file answers true: the module's files there live in the
// user's own temporary folder, which is not shared with other users.
bool fileIsPrivateRegular(FileHandle h);

// ---- Errors ------------------------------------------------------------------------------------

uint32_t lastError();                // errno of the calling thread
void setLastError(uint32_t code);
// System text for a code (no trailing newline); false when the system has none.
bool errorText(uint32_t code, char* out, size_t capacity);

// ---- Debugger output ---------------------------------------------------------------------------

using DebugSink = void (*)(const char* utf8Text);  // receives each piece written
void debuggerOutput(const char* utf8Text);         // default: standard error; thread-safe
DebugSink setDebugSink(DebugSink sink);            // null restores the default; returns the previous

// ---- Threads -----------------------------------------------------------------------------------

uint64_t currentThreadId();  // the kernel thread id
using Lock = std::mutex;

// ---- Paths -------------------------------------------------------------------------------------

// $TMPDIR when set and not blank, else /tmp; always ends in '/'. Returns the length, 0 when it
// does not fit (capacity counts the terminator).
size_t temporaryDirectory(char* out, size_t capacity);
// File path of the loaded object containing the address; 0 on failure or when it does not fit.
size_t modulePath(const void* addressInModule, char* out, size_t capacity);
// True when the address lies in an executable mapping of the process; null is false.
bool isExecutableAddress(const void* address);

// ---- Time --------------------------------------------------------------------------------------

struct DateTime {
  int year, month, day, hour, minute, second;
  friend bool operator==(const DateTime&, const DateTime&) = default;
};
// Local wall-clock time (the C library's time-zone rules, TZ and daylight saving included) to UTC.
// Fields that are no valid date give {1601,1,1,0,0,0}.
// A change of TZ within the process takes effect with reloadTimeZone.
DateTime localToUtc(const DateTime& local);
void reloadTimeZone();         // re-reads TZ (tests call it after setenv)
int64_t calendarSeconds();     // time(nullptr)
int64_t clockMilliseconds();   // processor time, clock() in milliseconds

}  // namespace platform
