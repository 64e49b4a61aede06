// The file that a fuzz input becomes: one archive path per process, in memory-backed storage when
// there is some, written anew for each input and removed at exit. The library opens archives by
// name only, so every target hands it a real file.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace fuzzsupport {

struct ArchiveFiles {
  std::string archive, output;
  ArchiveFiles() {
    const char* tmp = std::getenv("TMPDIR");
    const char* folder = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : (tmp != nullptr ? tmp : "/tmp");
    const std::string base = std::string(folder) + "/rarparser-fuzz-" + std::to_string(getpid());
    archive = base + ".rar";
    output = base + ".out";
  }
  ~ArchiveFiles() {
    unlink(archive.c_str());
    unlink(output.c_str());
  }
};

inline ArchiveFiles& files() {
  static ArchiveFiles f;
  return f;
}

// The input as the archive file; false when it cannot be written whole.
inline bool writeArchive(const uint8_t* data, size_t size) {
  const int fd = open(files().archive.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < size) {
    const ssize_t n = write(fd, data + done, size - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  close(fd);
  return done == size;
}

}  // namespace fuzzsupport
