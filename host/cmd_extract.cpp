// rarhost extract: one item of an archive to a file, or to standard output through a memory
// stream of the host's own, built in the plain C layout that the module expects of a host stream.
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "commands.h"
#include "host_module.h"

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

// A decimal item index from 0 to INT32_MAX.
bool parseIndex(const std::string& text, int32_t& index) {
  if (text.empty() || text.size() > 10) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  const long long value = std::strtoll(text.c_str(), nullptr, 10);
  if (value > INT32_MAX) return false;
  index = static_cast<int32_t>(value);
  return true;
}

}  // namespace

// ---- Shared with the filelist command (declared in cmd_filelist.cpp) ----

// ARGUMENTS with "-o FILE" taken out; false when -o has no file or appears twice.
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

// Opens ARCHIVE as a container after checking that it is a file; null with a message on stderr.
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

// Extracts the item that `record` names to `output`, or to standard output without one. On
// failure a message naming `what` goes to stderr and a partly written output file is removed.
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

namespace {

int runExtract(HostModule& module, const std::vector<std::string>& args) {
  std::vector<std::string> positional;
  std::optional<std::string> output;
  int32_t index = 0;
  if (!splitOutputOption(args, positional, output) || positional.size() != 2) {
    std::fprintf(stderr, "usage: rarhost extract ARCHIVE INDEX [-o FILE]\n");
    return kExitUsage;
  }
  if (!parseIndex(positional[1], index)) {
    std::fprintf(stderr, "rarhost: '%s' is no item index (a number from 0)\n", positional[1].c_str());
    return kExitUsage;
  }
  const std::string& archive = positional[0];
  // With the list on, the index one past the last entry names the archive file list page.
  std::unique_ptr<HostContainer> container = openArchiveOrReport(module, archive, QVX_WANT_FILE_LIST);
  if (!container) return kExitFailure;

  std::unique_ptr<ItemInfoEx> record = makeItemRecord();
  if (container->byIndex(index, record->info) != 0) {
    std::fprintf(stderr, "rarhost: %s has no item with index %" PRId32 "\n", archive.c_str(), index);
    return kExitFailure;
  }
  const std::string what = "item " + std::to_string(index) + " (" + itemPath(*record) + ")";
  return extractItemToOutput(*container, *record, output, what);
}

const CommandRegistration kExtract{
    {"extract", "ARCHIVE INDEX [-o FILE]", "an item to a file, or to standard output", runExtract}};

}  // namespace
