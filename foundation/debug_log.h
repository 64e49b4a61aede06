// The process-wide debug log.
//
// One static DDebugLog exists per process; gDebugLog refers to it while it is alive (null before its
// construction and after its destruction). The log is silent until the host installs a line callback
// (setLoggerCB). Every logged text becomes one or more finished lines:
//   "[n]  " (only once a second thread has logged) + depth tabs + text + "\r\n".
// Each line goes to the host's callback (outside the lock, possibly from several threads at once) and,
// after a logged "$trunc", to the log file "debug.log" in the temporary directory (under the lock).
// Messages about the log itself go to the debugger output, never into the log.
//
// No log call changes the caller's last system error code.
//
// Call sites test logActive() before they build any text, so a disabled log costs one test:
//   if (logActive()) gDebugLog->logValue("Archive flags: ", flags);
//   DFunctionTrace trace("RarReader::ReadFileHeader #", [&](DString& d) { d.appendInt(headersRead); });
#pragma once

#include <atomic>
#include <cstdint>
#include <new>
#include <vector>

#include "foundation/dfile.h"
#include "foundation/dstring.h"
#include "foundation/filename.h"
#include "platform/platform.h"

class DDebugLog {
 public:
  // Receives each finished line (the host's callback, set through the set-logger entry).
  using LineCallback = void (*)(const char* line);

  static constexpr int kDepthSlots = 300;  // depth counters, indexed by thread number (0 unused)
  static constexpr int kInitialThreadSlots = 250;

  // Disabled, no callback, file closed; the file names are fixed from the temporary directory now.
  // The first instance built becomes gDebugLog (the module's static one); tests may build more.
  // Never throws: it runs while the host loads the module. Without memory for its thread table or
  // file names the log starts without them; restartFile then makes the names.
  DDebugLog();
  // Closes the file, disables the log, and clears gDebugLog when it refers to this instance.
  ~DDebugLog();
  DDebugLog(const DDebugLog&) = delete;
  DDebugLog& operator=(const DDebugLog&) = delete;

  // Read with relaxed order by logActive(); while false the log delivers nothing.
  std::atomic<bool> enabled{false};

  // Each does nothing while disabled. Null texts: log and logValue ignore them, the others treat
  // a null argument as empty.
  // Values that may come from an archive are escaped as by appendArchiveText: the pair's detail,
  // both texts of the file info, the trace details.
  void log(const char* text);                          // text; exactly "$trunc" (any case) restarts the file
  void logPair(const char* text, const char* detail);  // text + ' ' + detail
  void logValue(const char* text, int64_t value);      // text + ' ' + "1,234,567 (0x12 d687)"
  void logFileInfo(const char* name, const char* detail);  // "File:  " + name + ' ' + detail
  void enter(const char* name, const char* details);       // "<name details>", then depth + 1
  void leave(const char* name, const char* details);       // depth - 1, then "</name details>"
  void logArchiveText(const char* text);                   // one line, escaped; never the command

  // Appends text that may come from an archive with its control characters shown, so that it can
  // never make a line of its own: "\n", "\r", "\t", other C0 controls and DEL as "\x1b", the UTF-8
  // C1 controls as "\u009b". Everything else (backslashes too) stays as it is.
  static void appendArchiveText(DString& out, const char* text);

  // Stores the callback (may be null). Null with no log file open disables the log silently;
  // otherwise the log is enabled and "Quellvox Engine: Logging enabled" goes to the debugger output.
  void setLineCallback(LineCallback cb);

  // Reopens (creates or empties) the log file, falling back to a numbered name beside it, created
  // new, when the name holds anything but a regular file of this user closed to everyone else; on
  // success the file starts with EF BB BF 0D 0A and the log is enabled, on failure it is disabled.
  void restartFile();

  // The name of the log file in use (the numbered one after a fallback) and the one fixed at
  // construction. Not synchronised with restartFile: for tests and diagnostics.
  const char* logFileName() const { return logFileName_.str(); }
  const char* baseLogFileName() const { return baseLogFileName_.str(); }
  bool logFileOpen() const { return fileOpen_.load(std::memory_order_acquire); }

  // Number of the calling thread, registering it when new; the first thread to log is 1.
  int32_t threadNumber();
  // Depth counter of a thread number (0 for numbers outside the table).
  int32_t depthOf(int32_t threadNumber) const;

  // The fallback name beside `baseName`: its extension removed (with any '.' left at the end), then
  // (seconds mod 10000) * 10000 + (clockMs mod 10000) in decimal, then '.' and the extension again.
  static void makeFallbackName(DFilename& out, const DFilename& baseName, int64_t seconds, int64_t clockMs);

 private:
  void deliverLine(const char* text);
  void logLines(const char* text);
  void logPieces(const char* text);
  int32_t threadNumberLocked(int32_t* threadCountNow);
  void changeDepth(int32_t delta);
  // prefix, fixedFirst, first, one blank, second, suffix as one entry (null texts count as empty);
  // first and second escaped.
  void logJoined(const char* prefix, const char* fixedFirst, const char* first, const char* second,
                 const char* suffix);
  // The file half (log_file.cpp).
  void setFileNames();
  // True when the file names exist, making them now if the constructor could not.
  bool haveFileNamesLocked();
  bool openLogFileLocked(bool newFile);
  uint32_t closeKeepingError();
  void closeFileLocked();
  void writeToFile(const char* bytes, int64_t length);

  std::atomic<int32_t> depth_[kDepthSlots] = {};
  DFile logFile_;
  DFilename logFileName_;
  DFilename baseLogFileName_;
  std::atomic<bool> fileOpen_{false};  // mirrors logFile_.isOpen() for the lock-free test per line
  int32_t threadCount_ = 0;
  std::vector<uint64_t> threadIds_;
  std::atomic<LineCallback> lineCallback_{nullptr};
  mutable platform::Lock lock_;
};

extern DDebugLog* gDebugLog;

// The `enabled` flag of the log gDebugLog refers to, or of a flag that is always false while
// gDebugLog is null. Kept together with gDebugLog by DDebugLog's constructor and destructor, so
// that the log-active test is one load chain and one branch.
extern std::atomic<bool>* gDebugLogEnabled;

// THE log-active test (gDebugLog non-null and its `enabled` set): every call site uses it before it
// builds any text.
inline bool logActive() { return gDebugLogEnabled->load(std::memory_order_relaxed); }

// Scope trace of an operation: the entry line "<name details>" at construction and the exit line
// "</name details>" at every scope exit (also during unwinding), each only while the log is active.
// `name` is a static text such as "RarReader::Open". Nothing is allocated or formatted while the
// log is off: the details builder runs only when the log is active at construction.
class DFunctionTrace {
 public:
  explicit DFunctionTrace(const char* name) : name_(name) {
    if (logActive()) begin();
  }
  // build(DString&) fills the details; it runs only when the log is active.
  template <class BuildDetails>
  DFunctionTrace(const char* name, BuildDetails&& build) : name_(name) {
    if (!logActive()) return;
    details_ = new (detailsStorage_) Details();
    try {
      build(static_cast<DString&>(*details_));
    } catch (...) {
      destroyDetails();
      throw;
    }
    begin();
  }
  ~DFunctionTrace() {
    if (logActive()) end();
    destroyDetails();
  }
  DFunctionTrace(const DFunctionTrace&) = delete;
  DFunctionTrace& operator=(const DFunctionTrace&) = delete;

 private:
  using Details = DStringFixedBuffer<80>;

  void begin();
  void end() noexcept;
  const char* detailsText() const { return details_ != nullptr ? details_->str() : ""; }
  void destroyDetails() noexcept {
    if (details_ != nullptr) details_->~Details();
  }

  const char* name_;
  // Built in place, and only while the log is active: a disabled trace touches no string at all.
  Details* details_ = nullptr;
  alignas(Details) unsigned char detailsStorage_[sizeof(Details)];
};

// The text, then "\r\n", to the system debugger output (null: an empty line).
void debugOutput(const char* utf8Text);
// debugOutput of text + ' ' + the value in grouped decimal.
void debugOutputValue(const char* text, int64_t value);
// Replaces `out` with the system message for `code` (trailing blanks and 9..13 removed) followed by
// " (code)", the code as signed decimal. 0xFFFFFFFF and 0xFFFFFFFE mean the thread's last error;
// a code of 0 leaves `out` unchanged. A code without a system message gives " (code)" alone.
void systemErrorText(DString& out, uint32_t code);
