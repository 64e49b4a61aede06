#include "archive_jobs.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "archive_probe.h"
#include "commands.h"
#include "host_stream.h"
#include "volume_names.h"

namespace fs = std::filesystem;

namespace {

bool containerHeadersEncrypted(const HostContainer& container) {
  ItemInfo record{};
  record.structSize = QVX_CONTAINER_INFO_SIZE;
  container.containerInfo(record);
  return (record.flags & QVX_ITEM_FLAG_ENCRYPTED) != 0;
}

int64_t setSize(const std::string& archive) {
  int64_t total = 0;
  for (const fs::path& volume : volumesFrom(archive)) {
    std::error_code error;
    const auto size = fs::file_size(volume, error);
    if (!error) total += static_cast<int64_t>(size);
  }
  return total;
}

// What a note says of an item that extracted without the data its size promises.
std::optional<std::string> noteFor(const ItemView& item, int64_t delivered) {
  if (item.kind == ItemKind::kFolder) return "is a folder: it holds no data";
  if (item.kind == ItemKind::kLink) {
    return "is stored as a link or file copy: " + std::to_string(delivered) + " of its " +
           std::to_string(item.size) + " bytes were extracted";
  }
  if (delivered != item.size) {
    return std::to_string(delivered) + " of its " + std::to_string(item.size) + " bytes were extracted";
  }
  return std::nullopt;
}

int64_t fileSizeOr(const std::string& path, int64_t fallback) {
  std::error_code error;
  if (!fs::is_regular_file(path, error)) return fallback;
  const auto size = fs::file_size(path, error);
  return error ? fallback : static_cast<int64_t>(size);
}

}  // namespace

OpenedArchive openArchive(HostModule& module, const std::string& archive, uint32_t fieldFlags) {
  const Probe probe = probeArchive(archive, module.signature());
  if (probe.verdict != ProbeVerdict::kArchive) return {nullptr, probeMessage(probe)};
  std::string error;
  std::unique_ptr<HostContainer> container = module.open(archive, fieldFlags, error);
  // The signature is there, so the module refused a damaged archive.
  if (!container) return {nullptr, "cannot be opened as a RAR archive (damaged?)"};
  if (containerHeadersEncrypted(*container))
    return {nullptr, probeMessage({ProbeVerdict::kHeadersEncrypted, {}})};
  return {std::move(container), {}};
}

std::unique_ptr<HostContainer> openArchiveOrReport(HostModule& module, const std::string& archive,
                                                   uint32_t fieldFlags) {
  OpenedArchive opened = openArchive(module, archive, fieldFlags);
  if (!opened.container) std::fprintf(stderr, "rarhost: %s: %s\n", archive.c_str(), opened.reason.c_str());
  return std::move(opened.container);
}

WalkResult walkArchive(const HostContainer& container, const std::string& archive,
                       const std::function<void(ItemInfoEx& record)>& onItem) {
  WalkResult walk;
  std::unique_ptr<ItemInfoEx> record = makeItemRecord();
  for (int32_t result = container.first(record->info); result == 0; result = container.next(record->info)) {
    onItem(*record);
    ++walk.items;
    if (record->info.packedSize > 0) walk.packedBytes += record->info.packedSize;
  }
  // The module ends a walk with -1 at the end and at a read error alike; the sizes still tell a
  // cut inside an item's data.
  walk.truncated = walk.packedBytes > setSize(archive);
  return walk;
}

namespace {

// An empty folder entry is what a walk passes over (after the first entry, which it always returns):
// the record carries no kind of its own.
bool walkPassesOver(HostContainer& container, int64_t index) {
  auto step = makeItemRecord();
  for (int32_t result = container.first(step->info); result == 0; result = container.next(step->info)) {
    if (step->info.index64 == index) return false;
    if (step->info.index64 > index) return index > 0;
  }
  return false;
}

}  // namespace

int extractItemToOutput(HostContainer& container, ItemInfoEx& record,
                        const std::optional<std::string>& output, const std::string& what) {
  ItemView item = viewOf(record);
  if (item.kind == ItemKind::kFile && item.size == 0 && walkPassesOver(container, record.info.index64)) {
    item.kind = ItemKind::kFolder;
  }
  const char* reason = item.encrypted ? " (it is encrypted; no password is supplied)" : "";
  int64_t delivered = 0;
  if (output) {
    std::error_code error;
    const bool existed = fs::exists(*output, error);
    if (container.extractToFile(record.info, output->c_str()) != 0) {
      // What a failed extraction left is not the item; a file that was there before is not deleted.
      if (!existed) fs::remove(*output, error);
      std::fprintf(stderr, "rarhost: cannot extract %s to %s%s\n", what.c_str(), output->c_str(), reason);
      return kExitFailure;
    }
    delivered = fileSizeOr(*output, item.size);
  } else {
    // Standard output is the host's stream: the module writes into it piece by piece as the item
    // is decoded, so even a large item never sits in memory whole.
    HostStream stream(
        [](const void* data, size_t count) { return std::fwrite(data, 1, count, stdout) == count; });
    const int32_t result = container.extractToStream(record.info, stream.handle());
    int writeErrno = stream.failedErrno();
    if (writeErrno == 0 && std::fflush(stdout) != 0) writeErrno = errno != 0 ? errno : EIO;
    if (writeErrno != 0) {
      std::fprintf(stderr, "rarhost: writing %s to standard output failed: %s\n", what.c_str(),
                   std::strerror(writeErrno));
      return kExitOutput;
    }
    if (result != 0) {
      std::fprintf(stderr, "rarhost: cannot extract %s%s\n", what.c_str(), reason);
      return kExitFailure;
    }
    delivered = stream.bytes();
  }
  if (const auto note = noteFor(item, delivered))
    std::fprintf(stderr, "rarhost: note: %s %s\n", what.c_str(), note->c_str());
  return kExitOk;
}

int finishStandardOutput(int status) {
  // A failed write to standard output has been reported already; closing would only repeat it.
  if (status == kExitOutput) return status;
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0 && !std::ferror(stdout);
  const int flushErrno = errno;
  const bool closed = std::fclose(stdout) == 0;
  if (flushed && closed) return status;
  const int reason = !flushed ? flushErrno : errno;
  std::fprintf(stderr, "rarhost: cannot write standard output: %s\n",
               std::strerror(reason != 0 ? reason : EIO));
  return status == kExitOk ? kExitOutput : status;
}
