// What the commands share: option parsing, opening an archive with a clear message, and
// extracting an item to a file or to standard output through a host memory stream of its own,
// built in the plain C layout that the module expects of a host stream.
#include "archive_jobs.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "commands.h"

namespace {

// A host memory stream that passes every write on to a C stdio stream. The module calls only
// write; the other operations answer as a write-only, unseekable stream does.
struct StdioStream {
  QvxMemoryStream head;  // first: the module reads the table and the magic from here
  std::FILE* out;
  bool failed;
};

StdioStream& stdioFrom(void* self) { return *static_cast<StdioStream*>(self); }

void stdioRelease(void*) {}
int64_t stdioLength(void*) { return -1; }
int64_t stdioPosition(void*) { return -1; }
int32_t stdioRead(void*, void*, int64_t) { return -1; }
int32_t stdioWrite(void* self, const void* data, int64_t count) {
  StdioStream& stream = stdioFrom(self);
  if (count < 0 || count > INT32_MAX) return -1;
  if (std::fwrite(data, 1, static_cast<size_t>(count), stream.out) != static_cast<size_t>(count)) {
    stream.failed = true;
    return -1;
  }
  return static_cast<int32_t>(count);
}
int32_t stdioSeek(void*, int64_t) { return -1; }
int32_t stdioSetLength(void*, int64_t) { return -1; }
bool stdioCanWrite(void*) { return true; }
bool stdioNo(void*) { return false; }

const QvxStreamOps kStdioOps = {stdioRelease, stdioLength,    stdioPosition, stdioRead, stdioWrite,
                                stdioSeek,    stdioSetLength, stdioCanWrite, stdioNo,   stdioNo};

}  // namespace

bool splitOutputOption(const std::vector<std::string>& args, std::vector<std::string>& positional,
                       std::optional<std::string>& output) {
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] != "-o") {
      positional.push_back(args[i]);
      continue;
    }
    if (i + 1 >= args.size() || output.has_value()) return false;
    output = args[++i];
  }
  return true;
}

std::unique_ptr<HostContainer> openArchiveOrReport(HostModule& module, const std::string& archive,
                                                   uint32_t fieldFlags) {
  std::error_code error;
  const auto status = std::filesystem::status(archive, error);
  if (error || !std::filesystem::exists(status)) {
    std::fprintf(stderr, "rarhost: %s: no such file\n", archive.c_str());
    return nullptr;
  }
  if (std::filesystem::is_directory(status)) {
    std::fprintf(stderr, "rarhost: %s: is a directory, not an archive\n", archive.c_str());
    return nullptr;
  }
  std::string message;
  std::unique_ptr<HostContainer> container = module.open(archive, fieldFlags, message);
  if (!container) std::fprintf(stderr, "rarhost: %s\n", message.c_str());
  return container;
}

int extractItemToOutput(HostContainer& container, ItemInfoEx& record,
                        const std::optional<std::string>& output, const std::string& what) {
  const bool encrypted = (record.info.flags & QVX_ITEM_FLAG_ENCRYPTED) != 0;
  const char* reason = encrypted ? " (it is encrypted; no password is supplied)" : "";
  if (output) {
    std::error_code error;
    const bool existed = std::filesystem::exists(*output, error);
    if (container.extractToFile(record.info, output->c_str()) == 0) return kExitOk;
    // What a failed extraction left is not the item; a file that was there before is not deleted.
    if (!existed) std::filesystem::remove(*output, error);
    std::fprintf(stderr, "rarhost: cannot extract %s to %s%s\n", what.c_str(), output->c_str(), reason);
    return kExitFailure;
  }
  // Standard output is the host's stream: the module writes into it piece by piece as the item
  // is decoded, so even a large item never sits in memory whole.
  StdioStream stream{{&kStdioOps, QVX_STREAM_MAGIC, 0}, stdout, false};
  const int32_t result = container.extractToStream(record.info, stream.head);
  const bool flushed = std::fflush(stdout) == 0;
  if (result == 0 && flushed && !stream.failed) return kExitOk;
  if (stream.failed || !flushed) {
    std::fprintf(stderr, "rarhost: writing %s to standard output failed: %s\n", what.c_str(),
                 std::strerror(errno));
  } else {
    std::fprintf(stderr, "rarhost: cannot extract %s%s\n", what.c_str(), reason);
  }
  return kExitFailure;
}
