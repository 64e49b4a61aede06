// Runs the built command-line host as a person runs it: its standard output and standard error
// apart, and its exit status.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

struct HostRun {
  int status;
  std::string out;
  std::string err;
};

// Standard output that refuses every byte: /dev/full on POSIX; Windows has no such device, there
// the output is a pipe whose reading end is closed.
extern const char kUnwritableOutput[];
// Whether a message gives the system's reason for that output's failure: "No space left on
// device"; on Windows the C runtime's "Invalid argument" for a pipe without reader, or "Input/output
// error" where the runtime's flush of its buffer leaves errno unset (Wine's does).
bool namesUnwritableReason(const std::string& message);

// rarhost (RARHOST_PATH, or `program`) with these arguments in `workDir`. `stdoutTarget`, when
// given, receives standard output instead of a capture file (a path, or kUnwritableOutput).
// Standard error is text: on Windows its CR LF line ends are read as LF; standard output is taken
// byte for byte.
HostRun runRarhost(const std::filesystem::path& workDir, const std::vector<std::string>& args,
                   const std::string& stdoutTarget = "", const std::string& program = RARHOST_PATH);

// The lines of a text, without their line ends.
std::vector<std::string> linesOf(const std::string& text);

// A file that opens but cannot be read, and the reason a program reports for it: /proc/self/mem
// on Linux (its first page is not mapped); on Windows a file of `dir` that this object holds open
// without sharing, so that every other open is refused.
class UnreadableFile {
 public:
  explicit UnreadableFile(const std::filesystem::path& dir);
  ~UnreadableFile();
  UnreadableFile(const UnreadableFile&) = delete;
  UnreadableFile& operator=(const UnreadableFile&) = delete;

  const std::string& path() const { return path_; }
  static const char kReason[];

 private:
  std::string path_;
  [[maybe_unused]] void* handle_ = nullptr;  // Windows: the holding handle
};

}  // namespace testsupport
