/*
 * Runs the host program as a child process, sends its two output streams to files in the work
 * directory, waits for its exit, then reads those files back and deletes them. The Windows half
 * builds the command line and the inherited handles itself; the other half writes a shell command
 * with redirections and hands it to runProgram. Both use the same fixed capture file names, so two
 * runs must not share a work directory at the same time.
 */
#include "tests/support/host_run.h"

#ifdef _WIN32
#include <windows.h>
#endif

#include <sstream>
#include <stdexcept>

#include "tests/support/archive_maker.h"

namespace testsupport {

namespace {

#ifdef _WIN32
// Converts in two passes: the first call, without a buffer, returns the number of UTF-16 units,
// the second fills a string of that size. Empty text returns early because MultiByteToWideChar
// reports a length of 0 as an error.
std::wstring wideFromUtf8(const std::string& text) {
  if (text.empty()) return std::wstring();
  const int units = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(units), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), units);
  return wide;
}

// One argument as the C runtime splits a command line: in quotes, a quote and the backslashes
// before it (or before the closing quote) escaped.
std::wstring quoted(const std::wstring& word) {
  std::wstring text = L"\"";
  size_t backslashes = 0;
  for (const wchar_t c : word) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count as escapes only in front of a quote. In a\"b the single one becomes 1 * 2
    // + 1 = 3 before the quote, while in C:\dir it stays single.
    text.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    text.push_back(c);
  }
  text.append(backslashes * 2, L'\\');
  text.push_back(L'"');
  return text;
}

[[noreturn]] void failSystem(const std::string& what) {
  throw std::runtime_error(what + ": Windows error " + std::to_string(GetLastError()));
}

// A handle the child inherits: a file written from its start.
HANDLE inheritableOutputFile(const fs::path& path) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) failSystem("cannot create " + path.string());
  return file;
}

// The writing end of a pipe nobody reads: every write fails.
HANDLE inheritableClosedPipe() {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE reading = nullptr, writing = nullptr;
  if (!CreatePipe(&reading, &writing, &inherit, 0)) failSystem("cannot create a pipe");
  // Closed before the child starts, since this end is inheritable too. A reading end left open
  // would let writes succeed until the buffer filled and then block.
  CloseHandle(reading);
  return writing;
}

// Returns the child's exit code, or throws when it cannot be started. The caller keeps ownership
// of `out` and `err` and closes them in both cases.
int runWithHandles(const fs::path& workDir, const std::string& program, const std::vector<std::string>& args,
                   HANDLE out, HANDLE err) {
  std::wstring commandLine = quoted(fs::path(wideFromUtf8(program)).make_preferred().wstring());
  for (const std::string& arg : args) commandLine.append(L" ").append(quoted(wideFromUtf8(arg)));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  // The child gets no usable standard input.
  startup.hStdInput = INVALID_HANDLE_VALUE;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION process{};
  const std::wstring directory = workDir.wstring();
  // With no application name given, the program is taken from the first quoted word.
  // CreateProcessW may write into the command line, hence the mutable buffer; the TRUE lets the
  // child inherit the output handles.
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, directory.c_str(),
                      &startup, &process)) {
    failSystem("cannot start " + program);
  }
  CloseHandle(process.hThread);
  // There is no time limit: a child that hangs holds up the test.
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 0;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hProcess);
  // Codes above the int range turn negative: 0xC0000005 is returned as -1073741819.
  return static_cast<int>(status);
}

std::string withLinefeeds(const std::string& text) {
  std::string lines;
  for (size_t i = 0; i < text.size(); ++i) {
    // Drops a CR only when an LF follows directly, so a lone CR stays: "a\r\nb\rc" becomes
    // "a\nb\rc".
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) lines.push_back(text[i]);
  }
  return lines;
}
#else
// Single quotes for /bin/sh, a quote inside closed and reopened.
std::string quoted(const std::string& word) {
  std::string text = "'";
  // For example, it's becomes 'it'\''s'.
  for (char c : word) text.append(c == '\'' ? "'\\''" : std::string(1, c));
  text.push_back('\'');
  return text;
}
#endif

}  // namespace

#ifdef _WIN32
// Only a marker that runRarhost compares with; it is never opened as a path.
const char kUnwritableOutput[] = "(a pipe without reader)";

bool namesUnwritableReason(const std::string& message) {
  return message.find("Invalid argument") != std::string::npos ||
         message.find("Input/output error") != std::string::npos;
}

HostRun runRarhost(const fs::path& workDir, const std::vector<std::string>& args,
                   const std::string& stdoutTarget, const std::string& program) {
  const fs::path outFile = workDir / ".rarhost-stdout", errFile = workDir / ".rarhost-stderr";
  const HANDLE out = stdoutTarget == kUnwritableOutput
                         ? inheritableClosedPipe()
                         : inheritableOutputFile(stdoutTarget.empty() ? outFile : fs::path(stdoutTarget));
  const HANDLE err = inheritableOutputFile(errFile);
  HostRun run;
  try {
    run.status = runWithHandles(workDir, program, args, out, err);
  } catch (...) {
    CloseHandle(out);
    CloseHandle(err);
    throw;
  }
  // The files were opened without delete sharing, so these handles must be closed before the
  // removal below can succeed.
  CloseHandle(out);
  CloseHandle(err);
  // With a target given, `out` stays empty and the caller looks at the target itself. The capture
  // file then does not exist, which fs::remove accepts without an error.
  run.out = stdoutTarget.empty() ? readFile(outFile) : "";
  run.err = withLinefeeds(readFile(errFile));
  fs::remove(outFile);
  fs::remove(errFile);
  return run;
}

const char UnreadableFile::kReason[] = "Permission denied";

UnreadableFile::UnreadableFile(const fs::path& dir) : path_((dir / "held.rar").string()) {
  // The file has to be written first: the open below expects an existing file, and its share mode
  // of 0 then shuts out other opens.
  writeFile(dir, "held.rar", "Rar!\x1a\x07\x01");
  handle_ = CreateFileW((dir / "held.rar").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle_ == INVALID_HANDLE_VALUE) failSystem("cannot hold " + path_);
}

// Gives up the hold; the file itself stays in the directory.
UnreadableFile::~UnreadableFile() { CloseHandle(handle_); }
#else
const char kUnwritableOutput[] = "/dev/full";

bool namesUnwritableReason(const std::string& message) {
  return message.find("No space left on device") != std::string::npos;
}

HostRun runRarhost(const fs::path& workDir, const std::vector<std::string>& args,
                   const std::string& stdoutTarget, const std::string& program) {
  const fs::path outFile = workDir / ".rarhost-stdout", errFile = workDir / ".rarhost-stderr";
  // Appended piece by piece: GCC's -O3 misreads a chain of string sums as an overlapping copy.
  std::string command = "exec ";
  // The exec replaces the shell with the program, so the exit status is the program's own.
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

const char UnreadableFile::kReason[] = "Input/output error";

// Needs no file in the directory. The path names the memory of whichever process opens it, so a
// child reads its own.
UnreadableFile::UnreadableFile(const fs::path&) : path_("/proc/self/mem") {}

UnreadableFile::~UnreadableFile() = default;
#endif

// A final line end adds no empty line, but empty lines between others are kept: "a\n\nb\n" gives
// "a", "" and "b". Empty text gives no lines.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace testsupport
