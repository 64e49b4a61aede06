// Files that rarhost writes and that appear whole or not at all: written in a folder of rarhost's own
// (made exclusively, so nothing of another can be in it) and renamed into place once complete. What is
// not finished is removed, also when the process is interrupted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

// The folder for the unfinished outputs of one job, ".rarhost-" and eight hexadecimal digits in a
// folder of the targets' file system; removed with what is in it.
class StagingFolder {
 public:
  StagingFolder() = default;
  ~StagingFolder();
  StagingFolder(const StagingFolder&) = delete;
  StagingFolder& operator=(const StagingFolder&) = delete;

  // Makes the folder in `parent` unless it is made already; false with the system's reason.
  bool create(const std::filesystem::path& parent);
  bool created() const { return !path_.empty(); }
  const std::string& reason() const { return reason_; }
  // A name in the folder that no other output of it has.
  std::filesystem::path newName() { return path_ / std::to_string(++names_); }

  // Removes every staging folder of the process with what is in it, and keeps new outputs from being
  // made or finished: for the interrupt, right before the process ends.
  static void removeAll();

 private:
  std::filesystem::path path_;
  std::string reason_;
  uint64_t names_ = 0;
};

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();  // an unfinished file goes
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Starts the file for `target` in `staging` (made first if it is not yet); false with the system's
  // reason. The target's folder and the staging folder lie on one file system.
  bool create(const std::filesystem::path& target, StagingFolder& staging);
  // False with the system's reason when the bytes cannot be kept.
  bool write(const void* data, size_t count);
  // Closes the file, gives it the date when there is one and renames it over the target (a link there
  // is replaced, never followed). False with the system's reason; nothing is left then.
  bool commit(std::optional<std::filesystem::file_time_type> modified);
  // Why the last step failed, as the system says it.
  const std::string& reason() const { return reason_; }

 private:
  void abandon();

  std::filesystem::path target_, file_;
  std::FILE* stream_ = nullptr;
  std::string reason_;
};
