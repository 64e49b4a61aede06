/*
 * Builds each output under a numbered name in a staging folder and renames it over its target at
 * commit. The calls run in the order create, write, commit; a new create, a failed commit or the
 * destructor discards what is pending through abandon. Live staging folders are listed in one
 * process-wide set, and a single mutex guards that set, the making and removal of folders, and the
 * final rename.
 */
#include "output_file.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <random>
#include <set>

namespace fs = std::filesystem;

namespace {

// The staging folders of the process. Whoever holds the lock may make or remove one, or finish an
// output; the interrupt takes it for good.
std::mutex& stagingLock() {
  static std::mutex lock;
  return lock;
}
std::set<fs::path>& stagingFolders() {
  static std::set<fs::path> folders;
  return folders;
}

// ".rarhost-" and eight hexadecimal digits: a name of fixed length, whatever the targets' names.
std::string folderName() {
  thread_local std::mt19937 random{std::random_device{}()};
  char name[32];
  std::snprintf(name, sizeof name, ".rarhost-%08x", static_cast<unsigned>(random()));
  return name;
}

std::string systemReason(int error) { return std::strerror(error != 0 ? error : EIO); }

}  // namespace

StagingFolder::~StagingFolder() {
  if (path_.empty()) return;
  std::lock_guard<std::mutex> hold(stagingLock());
  std::error_code error;
  fs::remove_all(path_, error);
  stagingFolders().erase(path_);
}

bool StagingFolder::create(const fs::path& parent) {
  if (!path_.empty()) return true;
  std::lock_guard<std::mutex> hold(stagingLock());
  std::error_code error;
  // create_directory returns false without an error when the folder exists already, which leads to
  // another random name; a real error ends the loop at once.
  for (int attempt = 0; attempt < 16 && path_.empty(); ++attempt) {
    const fs::path folder = parent / folderName();
    if (fs::create_directory(folder, error)) path_ = folder;
    if (error) break;
  }
  if (path_.empty()) {
    reason_ = error ? error.message() : "no unused temporary name";
    return false;
  }
  stagingFolders().insert(path_);
  fs::permissions(path_, fs::perms::owner_all, error);
  return true;
}

void StagingFolder::removeAll() {
  // Never given back: the process ends holding it.
  stagingLock().lock();
  std::error_code error;
  for (const fs::path& folder : stagingFolders()) fs::remove_all(folder, error);
  stagingFolders().clear();
}

OutputFile::~OutputFile() { abandon(); }

bool OutputFile::create(const fs::path& target, StagingFolder& staging) {
  abandon();
  target_ = target;
  // A bare name such as "a.bin" has no parent path, so its staging folder goes into the current
  // directory.
  if (!staging.create(target.has_parent_path() ? target.parent_path() : fs::path("."))) {
    reason_ = staging.reason();
    return false;
  }
  file_ = staging.newName();
  errno = 0;
  stream_ = std::fopen(file_.string().c_str(), "wb");
  if (stream_ == nullptr) {
    reason_ = systemReason(errno);
    file_.clear();
    return false;
  }
  return true;
}

bool OutputFile::write(const void* data, size_t count) {
  if (stream_ == nullptr) return false;
  errno = 0;
  if (std::fwrite(data, 1, count, stream_) == count) return true;
  reason_ = systemReason(errno);
  return false;
}

bool OutputFile::commit(std::optional<fs::file_time_type> modified) {
  if (stream_ == nullptr) return false;
  errno = 0;
  const bool flushed = std::fflush(stream_) == 0;
  // Saved because fclose may change errno; when both steps fail, the flush is the one reported.
  const int flushError = errno;
  const bool closed = std::fclose(stream_) == 0;
  const int closeError = errno;
  // fclose ends the stream even when it fails, so abandon must not close it again.
  stream_ = nullptr;
  if (!flushed || !closed) {
    reason_ = systemReason(!flushed ? flushError : closeError);
    abandon();
    return false;
  }
  std::error_code error;
  if (modified) fs::last_write_time(file_, *modified, error);  // a date that cannot be set is no loss
  {
    // Once removeAll holds the lock, a commit waits here and no target appears any more.
    std::lock_guard<std::mutex> hold(stagingLock());
    fs::rename(file_, target_, error);
  }
  if (error) {
    reason_ = error.message();
    abandon();
    return false;
  }
  // With the name cleared, abandon has nothing left to delete.
  file_.clear();
  return true;
}

void OutputFile::abandon() {
  if (stream_ != nullptr) std::fclose(stream_);
  stream_ = nullptr;
  if (file_.empty()) return;
  std::error_code error;
  fs::remove(file_, error);
  file_.clear();
}
