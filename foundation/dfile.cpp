/*
 * Puts one system file handle behind the stream calls, passing reads, writes and length changes to
 * the platform layer while keeping its own position and size. open decodes the flags, obtains the
 * handle, asks for the size and starts at position 0; later calls rely on these two numbers, so
 * moving the handle's pointer from outside would put them out of step. Failures that are reported
 * go through reportError, which stores the error code before it builds a text for the debug log.
 * Handles are closed through releaseHandle, while detach passes the handle on unclosed.
 */
#include "foundation/dfile.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "foundation/debug_log.h"
#include "foundation/filename.h"

namespace {

// One system call moves at most this many bytes (its count is 32 bits wide).
constexpr int64_t kMaxTransfer = std::numeric_limits<uint32_t>::max();
// The stream slots return 32 bits, so read and write cap the count at 2147483647 and their casts
// cannot wrap.
constexpr int64_t kMaxSlotTransfer = std::numeric_limits<int32_t>::max();

void zeroFill(void* buffer, int64_t from, int64_t to) {
  if (to > from) std::memset(static_cast<char*>(buffer) + from, 0, static_cast<size_t>(to - from));
}

}  // namespace

DFile::~DFile() { release(); }

void DFile::release() noexcept {
  // A failed close is reported; building that report may run out of memory, which must not
  // escape a destructor.
  try {
    close();
  } catch (...) {
  }
}

int32_t DFile::read(void* buffer, int64_t count) {
  return static_cast<int32_t>(readBytes(buffer, std::min(count, kMaxSlotTransfer)));
}

int32_t DFile::write(const void* data, int64_t count) {
  return static_cast<int32_t>(writeBytes(data, std::min(count, kMaxSlotTransfer)));
}

void DFile::decodeFlags(uint32_t flags) {
  readAccess_ = (flags & Read) != 0;
  writeAccess_ = (flags & Write) != 0;
  // Create without Write is dropped here, so such an open can never create a file.
  create_ = writeAccess_ && (flags & Create) != 0;
  truncate_ = (flags & Truncate) != 0;
  keepAccessTime_ = (flags & KeepAccessTime) != 0;
  // A file this object only reads is always open to other readers.
  shareRead_ = !writeAccess_ || (flags & (ShareRead | Shared)) != 0;
  // Shared depends on our own access: 0x401 (Shared + Read) lets others read and write, 0x402
  // (Shared + Write) lets them read but not write.
  shareWrite_ = (flags & ShareWrite) != 0 || ((flags & Shared) != 0 && !writeAccess_);
}

platform::FileHandle DFile::openAttempt(uint32_t access, uint32_t share, platform::Disposition d) {
  // POSIX names are bytes, opened as given; Windows names go wide, in the long-path form.
  std::optional<DUiString> wide;  // made only where names are wide
  // The returned name may point into wide, which therefore has to live until openFile returns.
  return platform::openFile(systemFileName(name_.str(), wide), access, share, d, openOptions);
}

bool removeNamedFile(const char* utf8Name) {
  std::optional<DUiString> wide;  // made only where names are wide
  return utf8Name != nullptr && platform::removeFile(systemFileName(utf8Name, wide));
}

int32_t DFile::open(const char* utf8Name, uint32_t flags) {
  name_.assign(utf8Name);
  decodeFlags(flags);
  releaseHandle();

  uint32_t access = (readAccess_ ? platform::kGenericRead : 0) | (writeAccess_ ? platform::kGenericWrite : 0);
  uint32_t share = (shareRead_ ? platform::kShareRead : 0) | (shareWrite_ ? platform::kShareWrite : 0);
  platform::Disposition disposition = truncate_
                                          ? (create_ ? platform::kCreateAlways : platform::kTruncateExisting)
                                          : (create_ ? platform::kOpenAlways : platform::kOpenExisting);

  // Keeping the access time needs an extra right that the system may refuse. The handle is then
  // still invalid, and the plain attempt below opens the file without that feature.
  if (keepAccessTime_) {
    handle_ = openAttempt(access | platform::kFileWriteAttributes, share, disposition);
    if (handle_ != platform::kInvalidFile) platform::keepLastAccessTime(handle_);
  }
  if (handle_ == platform::kInvalidFile) handle_ = openAttempt(access, share, disposition);
  if (handle_ == platform::kInvalidFile) {
    // The caller reports a failed open in its own words.
    recordError();
    return -1;
  }
  ownsHandle_ = true;
  getHandleInfo();
  position_ = 0;
  if (writeAccess_ && truncate_) setLength(0);
  return 0;
}

void DFile::getHandleInfo() {
  int64_t size = 0;
  if (platform::fileSize(handle_, &size)) {
    size_ = size;
  } else {
    reportError("getHandleInfo", 0);
  }
}

void DFile::releaseHandle() {
  if (handle_ == platform::kInvalidFile) return;
  // The report comes before handle_ is cleared, so describeError still sees an open file and
  // includes its size and position.
  if (ownsHandle_ && !platform::closeFile(handle_)) reportError("closeHandle", 0);
  // Released whether or not the close succeeded: the descriptor is gone either way.
  ownsHandle_ = false;
  handle_ = platform::kInvalidFile;
}

void DFile::close() { releaseHandle(); }

platform::FileHandle DFile::detach() {
  // Copied before the reset; from here on the caller has to close it.
  platform::FileHandle handle = handle_;
  handle_ = platform::kInvalidFile;
  ownsHandle_ = false;
  readAccess_ = writeAccess_ = create_ = truncate_ = false;
  shareRead_ = shareWrite_ = keepAccessTime_ = false;
  errorCode_ = 0;
  position_ = 0;
  size_ = 0;
  name_.clear();
  return handle;
}

int64_t DFile::readBytes(void* buffer, int64_t count) {
  if (count < 0) return -1;
  // Never asks the system for bytes beyond the size as last known, so reading at the end is free.
  if (position_ >= size_ || !readAccess_) {
    zeroFill(buffer, 0, count);
    return -1;
  }
  // With size 100, position 90 and count 64, 10 bytes are requested; if all arrive, bytes 10 to 63
  // are zeroed, the position becomes 100 and the next read returns -1.
  int64_t wanted = std::min({count, size_ - position_, kMaxTransfer});
  uint32_t done = 0;
  if (!platform::readFile(handle_, buffer, static_cast<uint32_t>(wanted), &done)) {
    // Makes the fill below clear the whole buffer and leaves the position where it was.
    done = 0;
    reportError("os_read", wanted);
  }
  zeroFill(buffer, done, count);
  position_ += done;
  return done;
}

int64_t DFile::writeBytes(const void* data, int64_t count) {
  if (!writeAccess_ || handle_ == platform::kInvalidFile || count < 0) return -1;
  uint32_t done = 0;
  // A count above 4294967295 is cut to that, so callers must compare the result with what they
  // asked for.
  if (!platform::writeFile(handle_, data, static_cast<uint32_t>(std::min(count, kMaxTransfer)), &done)) {
    done = 0;
    reportError("os_write", count);
  }
  position_ += done;
  // Overwriting inside the file keeps the size: at size 100, 20 bytes written at 40 leave 100, but
  // written at 90 they raise it to 110.
  size_ = std::max(size_, position_);
  return done;
}

int32_t DFile::seek(int64_t position) {
  position_ = position;
  return platform::seekFile(handle_, position) ? 0 : -1;
}

int32_t DFile::setLength(int64_t length) {
  if (!writeAccess_ || length < 0) return -1;
  // The system cuts the file at its current pointer, so the seek has to come first. It also leaves
  // position_ at the new end.
  seek(length);
  if (!platform::setEndOfFile(handle_)) {
    reportError("setLength", length);
    return -1;
  }
  size_ = length;
  return 0;
}

void DFile::recordError() {
  // A code already stored is kept, so after several failures the reports go on showing the first
  // one until detach clears it.
  if (errorCode_ == 0) errorCode_ = platform::lastError();
}

void DFile::reportError(const char* operation, int64_t count) {
  // Runs before the log test, so errorCode() is set even when the log is off or the file is quiet,
  // and before other calls can change the system's last error.
  recordError();
  if (!logActive() || quiet) return;
  DStringFixedBuffer<256> report;
  describeError(report, operation, count, errorCode_);
  gDebugLog->log(report.str());
}

void DFile::describeError(DString& out, const char* operation, int64_t count, uint32_t code) {
  out.append("File I/O error ");
  if (!isBlank(operation)) {
    out.append(operation);
    out.appendChar(' ');
  }
  // Size queries and closes pass 0 to leave the number out; a failed setLength(0) shows none
  // either.
  if (count != 0) out.appendInt64(count);
  if (code != 0) {
    out.append(" error: ");
    out.appendInt64(code);
    out.append(" \"");
    DStringFixedBuffer<256> text;
    systemErrorText(text, code);
    out.append(text.str());
    out.appendChar('"');
  }
  out.appendChar('(');
  if (isOpen()) {
    out.append("file size = ");
    out.appendInt64(getLength());
    out.append(" pos = ");
    out.appendInt64(getPosition());
    out.appendChar(' ');
  }
  out.append("file = \"");
  out.append(name_.str());
  out.append("\" )");
}
