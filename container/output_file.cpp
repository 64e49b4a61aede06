#include "container/output_file.h"

#include <atomic>
#include <optional>

#include "foundation/dfile.h"
#include "foundation/filename.h"

namespace {

constexpr uint32_t kOwnerReadWrite = 0600;
constexpr int kNameAttempts = 64;

// Tells concurrent outputs to the same target apart; a name taken anyway is passed over.
std::atomic<uint32_t> gOutputSerial{0};

// Sixteen hex digits: the temporary name's length never depends on the value.
void appendFixedHex(DString& out, uint64_t value) {
  for (int shift = 60; shift >= 0; shift -= 4) out.appendChar("0123456789abcdef"[(value >> shift) & 15]);
}

// A short name of fixed length in the target's folder, so that it fits wherever the target's own
// name fits: ".~qvx" and the thread and a serial number in hex.
void temporaryNameFor(const char* targetPath, DString& out) {
  const char* separator = lastSeparator(targetPath);
  out.clear();
  if (separator != nullptr) out.append(targetPath, separator - targetPath + 1);
  out.append(".~qvx");
  const uint64_t serial = gOutputSerial.fetch_add(1, std::memory_order_relaxed);
  appendFixedHex(out, (platform::currentThreadId() << 32) ^ serial);
}

}  // namespace

OutputFile::~OutputFile() { discard(); }

bool OutputFile::create(const char* targetPath) {
  discard();
  if (targetPath == nullptr || *targetPath == '\0') return false;
  // A folder or device at the target is never replaced: the request fails and nothing changes.
  std::optional<DUiString> wide;  // made only where names are wide
  if (platform::isFolderOrDevice(systemFileName(targetPath, wide))) return false;
  target_.assign(targetPath);
  platform::OpenOptions options;
  options.mode = kOwnerReadWrite;
  options.noFollow = true;
  options.exclusive = true;
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    temporaryNameFor(targetPath, temporary_);
    handle_ = platform::openFile(systemFileName(temporary_.str(), wide), platform::kGenericWrite, 0,
                                 platform::kCreateAlways, options);
    if (handle_ != platform::kInvalidFile) {
      written_ = 0;
      failed_ = false;
      return true;
    }
    // Anything but a taken name (a missing folder, no permission) fails the same way again.
    if (!platform::isNameTakenError(platform::lastError())) break;
  }
  temporary_.clear();
  return false;
}

bool OutputFile::writeAll(const void* data, int64_t count) {
  const char* bytes = static_cast<const char*>(data);
  while (count > 0 && !failed_) {
    const uint32_t piece = count > (1 << 30) ? (1u << 30) : static_cast<uint32_t>(count);
    uint32_t done = 0;
    if (handle_ == platform::kInvalidFile || !platform::writeFile(handle_, bytes, piece, &done) ||
        done == 0) {
      failed_ = true;
      break;
    }
    bytes += done;
    count -= done;
    written_ += done;
  }
  return !failed_;
}

int32_t OutputFile::write(const void* data, int64_t count) {
  if (count < 0 || count > INT32_MAX || !writeAll(data, count)) return -1;
  return static_cast<int32_t>(count);
}

bool OutputFile::commit(uint64_t modifiedFileTime) {
  if (handle_ == platform::kInvalidFile || failed_) {
    discard();
    return false;
  }
  // The date is a courtesy: a file system that keeps no such time still receives the content.
  if (modifiedFileTime != 0) platform::setModificationTime(handle_, modifiedFileTime);
  // A close that reports an error (delayed write-back failure) loses data just as a write does.
  const bool ok = platform::closeFile(handle_);
  handle_ = platform::kInvalidFile;
  std::optional<DUiString> from, to;  // made only where names are wide
  if (ok && platform::renameFile(systemFileName(temporary_.str(), from), systemFileName(target_.str(), to))) {
    temporary_.clear();
    return true;
  }
  discard();
  return false;
}

void OutputFile::discard() {
  if (handle_ != platform::kInvalidFile) platform::closeFile(handle_);
  handle_ = platform::kInvalidFile;
  if (temporary_.length() > 0) removeNamedFile(temporary_.str());
  temporary_.clear();
}
