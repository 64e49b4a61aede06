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

// rarhost (RARHOST_PATH, or `program`) with these arguments in `workDir`. `stdoutTarget`, when
// given, receives standard output instead of a capture file (e.g. "/dev/full").
HostRun runRarhost(const std::filesystem::path& workDir, const std::vector<std::string>& args,
                   const std::string& stdoutTarget = "", const std::string& program = RARHOST_PATH);

// The lines of a text, without their line ends.
std::vector<std::string> linesOf(const std::string& text);

}  // namespace testsupport
