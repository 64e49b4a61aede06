#include "tests/support/host_run.h"

#include <sstream>

#include "tests/support/archive_maker.h"

namespace testsupport {

namespace {

// Single quotes for /bin/sh, a quote inside closed and reopened.
std::string quoted(const std::string& word) {
  std::string text = "'";
  for (char c : word) text.append(c == '\'' ? "'\\''" : std::string(1, c));
  text.push_back('\'');
  return text;
}

}  // namespace

HostRun runRarhost(const fs::path& workDir, const std::vector<std::string>& args,
                   const std::string& stdoutTarget, const std::string& program) {
  const fs::path outFile = workDir / ".rarhost-stdout", errFile = workDir / ".rarhost-stderr";
  // Appended piece by piece: GCC's -O3 misreads a chain of string sums as an overlapping copy.
  std::string command = "exec ";
  command.append(quoted(program));
  for (const std::string& arg : args) command.append(" ").append(quoted(arg));
  command.append(" >").append(quoted(stdoutTarget.empty() ? outFile.string() : stdoutTarget));
  command.append(" 2>").append(quoted(errFile.string()));
  std::string ignored;
  HostRun run;
  run.status = runProgram(workDir, {"/bin/sh", "-c", command}, ignored);
  run.out = stdoutTarget.empty() ? readFile(outFile) : "";
  run.err = readFile(errFile);
  fs::remove(outFile);
  fs::remove(errFile);
  return run;
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace testsupport
