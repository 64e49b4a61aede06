#include "output_file.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <random>
#include <set>

namespace fs = std::filesystem;

namespace {

// The folders of unfinished outputs. Whoever holds the lock may make, finish or remove one; the
// interrupt takes it for good.
std::mutex& unfinishedLock() {
  static std::mutex lock;
  return lock;
}
std::set<fs::path>& unfinishedFolders() {
  static std::set<fs::path> folders;
  return folders;
}

// ".rarhost-" and eight hexadecimal digits: a name of fixed length, whatever the target's.
std::string folderName() {
  thread_local std::mt19937 random{std::random_device{}()};
  char name[32];
  std::snprintf(name, sizeof name, ".rarhost-%08x", static_cast<unsigned>(random()));
  return name;
}

std::string systemReason(int error) { return std::strerror(error != 0 ? error : EIO); }

}  // namespace

OutputFile::~OutputFile() { abandon(); }

bool OutputFile::create(const fs::path& target) {
  abandon();
  target_ = target;
  const fs::path parent = target.has_parent_path() ? target.parent_path() : fs::path(".");
  std::lock_guard<std::mutex> hold(unfinishedLock());
  std::error_code error;
  for (int attempt = 0; attempt < 16 && folder_.empty(); ++attempt) {
    const fs::path folder = parent / folderName();
    if (fs::create_directory(folder, error)) folder_ = folder;
    if (error) break;
  }
  if (folder_.empty()) {
    reason_ = error ? error.message() : "no unused temporary name";
    return false;
  }
  unfinishedFolders().insert(folder_);
  fs::permissions(folder_, fs::perms::owner_all, error);
  file_ = folder_ / "data";
  errno = 0;
  stream_ = std::fopen(file_.string().c_str(), "wb");
  if (stream_ == nullptr) {
    reason_ = systemReason(errno);
    dropFolderLocked();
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
  const int flushError = errno;
  const bool closed = std::fclose(stream_) == 0;
  const int closeError = errno;
  stream_ = nullptr;
  if (!flushed || !closed) {
    reason_ = systemReason(!flushed ? flushError : closeError);
    abandon();
    return false;
  }
  std::error_code error;
  if (modified) fs::last_write_time(file_, *modified, error);  // a date that cannot be set is no loss
  std::lock_guard<std::mutex> hold(unfinishedLock());
  fs::rename(file_, target_, error);
  if (error) reason_ = error.message();
  dropFolderLocked();
  return !error;
}

void OutputFile::abandon() {
  if (stream_ != nullptr) std::fclose(stream_);
  stream_ = nullptr;
  if (folder_.empty()) return;
  std::lock_guard<std::mutex> hold(unfinishedLock());
  dropFolderLocked();
}

void OutputFile::dropFolderLocked() {
  std::error_code error;
  fs::remove_all(folder_, error);
  unfinishedFolders().erase(folder_);
  folder_.clear();
}

void OutputFile::removeAllUnfinished() {
  // Never given back: the process ends holding it.
  unfinishedLock().lock();
  std::error_code error;
  for (const fs::path& folder : unfinishedFolders()) fs::remove_all(folder, error);
  unfinishedFolders().clear();
}
