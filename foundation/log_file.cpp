// The debug log's file: "debug.log" in the temporary directory, opened or emptied by "$trunc".
#include <exception>
#include <mutex>

#include "foundation/debug_log.h"

namespace {

constexpr char kLogFileName[] = "debug.log";
// Emptied only once it is known to be ours: a file another user planted is left as it is.
constexpr uint32_t kLogFileFlags = DFile::Write | DFile::Create | DFile::Shared;
// The temporary directory is shared between users: never follow a link planted at the name, and
// keep what the module logs (archive paths, item names) readable by its owner only. A fallback
// name is always a new file.
constexpr platform::OpenOptions kLogFileOptions{0600, true, false};
constexpr platform::OpenOptions kNewLogFileOptions{0600, true, true};
constexpr char kFileStart[] = "\xEF\xBB\xBF\r\n";  // UTF-8 byte-order mark, then an empty line

// v mod 10000, never negative (a clock that failed reports -1), so the number has at most 8 digits.
int64_t lastFourDigits(int64_t v) {
  int64_t digits = v % 10000;
  return digits < 0 ? digits + 10000 : digits;
}

}  // namespace

void DDebugLog::setFileNames() {
  char directory[4096];
  size_t length = platform::temporaryDirectory(directory, sizeof directory);
  if (length == 0 || isBlank(directory)) {
    logFileName_.assign(platform::kFallbackTemporaryDirectory);
  } else {
    logFileName_.assign(directory);
  }
  logFileName_.join(kLogFileName);
  baseLogFileName_.assign(logFileName_);
}

bool DDebugLog::haveFileNamesLocked() {
  if (baseLogFileName_.length() > 0) return true;
  try {
    setFileNames();
  } catch (const std::exception&) {
    logFileName_.clear();
    baseLogFileName_.clear();
  }
  return baseLogFileName_.length() > 0;
}

void DDebugLog::makeFallbackName(DFilename& out, const DFilename& baseName, int64_t seconds,
                                 int64_t clockMs) {
  out.assign(baseName);
  DStringFixedBuffer<16> extension;
  int64_t dot = out.findExtension();
  if (dot >= 0) {
    extension.append(out.str() + dot + 1);
    out.setLength(dot);
  }
  int64_t length = out.length();
  while (length > 0 && out.str()[length - 1] == '.') --length;
  out.setLength(length);
  out.appendInt64(lastFourDigits(seconds) * 10000 + lastFourDigits(clockMs));
  if (extension.length() > 0) {
    out.appendChar('.');
    out.append(extension.str());
  }
}

// A file at the name is used only when it is a regular file of this user that no one else can
// reach (the same check for the fallback, which is created new).
bool DDebugLog::openLogFileLocked(bool newFile) {
  logFile_.quiet = true;
  logFile_.openOptions = newFile ? kNewLogFileOptions : kLogFileOptions;
  if (logFile_.open(logFileName_.str(), kLogFileFlags) != 0) return false;
  if (!platform::fileIsPrivateRegular(logFile_.handle()) || logFile_.setLength(0) != 0) {
    platform::setLastError(closeKeepingError());
    return false;
  }
  fileOpen_.store(true, std::memory_order_release);
  return true;
}

uint32_t DDebugLog::closeKeepingError() {
  const uint32_t code = platform::lastError();
  logFile_.close();
  return code;
}

void DDebugLog::closeFileLocked() {
  fileOpen_.store(false, std::memory_order_release);
  if (logFile_.isOpen()) logFile_.close();
}

void DDebugLog::writeToFile(const char* bytes, int64_t length) {
  std::lock_guard<platform::Lock> guard(lock_);
  // Re-tested under the lock: a restart on another thread may have closed the file meanwhile.
  // Write errors are ignored; the file is quiet, so they are reported nowhere.
  if (logFile_.isOpen()) logFile_.writeBytes(bytes, length);
}

void DDebugLog::restartFile() {
  std::lock_guard<platform::Lock> guard(lock_);
  closeFileLocked();
  enabled.store(false);
  if (!haveFileNamesLocked()) {
    debugOutput("Unable to open log file  ");
    return;
  }

  bool fellBack = false;
  DFilename failedName;
  DStringFixedBuffer<256> failure;
  if (!openLogFileLocked(false)) {
    failedName.assign(logFileName_);
    systemErrorText(failure, platform::lastError());
    makeFallbackName(logFileName_, baseLogFileName_, platform::calendarSeconds(),
                     platform::clockMilliseconds());
    fellBack = true;
    if (!openLogFileLocked(true)) {
      uint32_t code = platform::lastError();
      DStringFixedBuffer<256> message;
      message.append("Unable to open log file  ");
      message.append(logFileName_.str());
      debugOutput(message.str());
      debugOutputValue(" error= ", code);
      return;
    }
  }

  logFile_.writeBytes(kFileStart, sizeof kFileStart - 1);
  enabled.store(true);
  if (fellBack) {
    // No line end after the new name: the next log line continues this one.
    DStringFixedBuffer<256> notice;
    notice.append("\r\nLogging error writing to previous log");
    notice.append(failedName.str());
    notice.append("\r\nError: ");
    notice.append(failure.str());
    notice.append("\r\nStarting new log in: ");
    notice.append(logFileName_.str());
    logFile_.writeBytes(notice.str(), notice.length());
  }
}
