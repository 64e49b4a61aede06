// A file that rarhost writes and that appears whole or not at all: written into a fresh folder of its
// own beside the target (made exclusively, so nothing of another can be in it), then renamed into
// place. What is not finished is removed, also when the process is interrupted.
#pragma once

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();  // an unfinished file goes, with its folder
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // False with the system's reason when the target's folder takes no new file.
  bool create(const std::filesystem::path& target);
  // False with the system's reason when the bytes cannot be kept.
  bool write(const void* data, size_t count);
  // Closes the file, gives it the date when there is one and renames it over the target (a link there
  // is replaced, never followed). False with the system's reason; nothing is left then.
  bool commit(std::optional<std::filesystem::file_time_type> modified);
  // Why the last step failed, as the system says it.
  const std::string& reason() const { return reason_; }

  // Removes every unfinished output of the process and keeps new ones from being made or finished:
  // for the interrupt, right before the process ends.
  static void removeAllUnfinished();

 private:
  void abandon();
  void dropFolderLocked();  // the unfinished outputs' lock held

  std::filesystem::path target_, folder_, file_;
  std::FILE* stream_ = nullptr;
  std::string reason_;
};
