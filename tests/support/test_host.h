// A test-side host: the built module loaded through the host kit, as the search engine loads it, and
// what the end-to-end tests need besides to drive it. Uses only the public header and the host kit.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hostkit/container.h"
#include "hostkit/host_input.h"
#include "hostkit/host_stream.h"
#include "hostkit/item_record.h"
#include "qvx_parser.h"
#include "tests/support/log_capture.h"

namespace testhost {

using hostkit::hostCodeAddressA;
using hostkit::hostCodeAddressB;
using hostkit::HostInput;

// The module at RARPARSER_PATH, loaded once per process and kept loaded; its descriptor is
// filled by one request 0 at load. Fails the calling test (and returns null) when loading fails.
QvxMakeViewerInfoFn makeViewerInfoExport();
const ViewerInfo& descriptor();

// A container of the loaded module created through makeViewer2 and destroyed with the object.
// handle() is null when the module refused the input.
class HostContainer : public hostkit::Container {
 public:
  explicit HostContainer(const std::string& archivePath, uint32_t fieldFlags = 0);
};

// A host memory stream that collects what the module writes and records the size of every write.
class HostStream : public hostkit::HostStreamBase {
 public:
  HostStream() = default;

  // Writes after the first `writes` successful ones return -1 (negative: never fail).
  void failAfter(int64_t writes) { failAfter_ = writes; }
  // Keep only the count of bytes and writes, not the bytes themselves.
  void countOnly(bool on) { countOnly_ = on; }

  const std::string& bytes() const { return bytes_; }
  const std::vector<int64_t>& writeSizes() const { return writeSizes_; }
  int64_t totalBytes() const { return totalBytes_; }
  int64_t failedWrites() const { return failedWrites_; }

 private:
  int32_t write(const void* data, int64_t count) override;
  int64_t length() const override { return totalBytes_; }

  std::string bytes_;
  std::vector<int64_t> writeSizes_;
  int64_t totalBytes_ = 0;
  int64_t failedWrites_ = 0;
  int64_t failAfter_ = -1;
  bool countOnly_ = false;
};

// The module's log lines through the descriptor's set-logger entry while it lives.
class LogCapture : public testsupport::ModuleLogCapture {
 public:
  LogCapture() : testsupport::ModuleLogCapture(descriptor().setLogger) {}
};

// A zeroed record of the current size carrying its extension: flag QVX_ITEM_FLAG_HAS_EXT,
// tag QVX_ITEMINFO_EXT_TAG, ext pointing to the block itself.
inline std::unique_ptr<ItemInfoEx> makeRecordEx() { return hostkit::makeItemRecord(); }

// Whether the container's record says the archive was found incomplete or damaged.
inline bool flaggedIncomplete(void* container) {
  auto record = makeRecordEx();
  descriptor().getContainerInfo(container, &record->info);
  return (record->info.flags & QVX_CONTAINER_FLAG_INCOMPLETE) != 0;
}
// A zeroed record without extension, with the given structSize.
std::unique_ptr<ItemInfo> makeRecord(uint32_t structSize = QVX_ITEMINFO_SIZE);
// The path of an item as the module delivered it (qvxItemPath).
inline std::string pathOf(const ItemInfoEx& record) { return hostkit::itemPath(record); }

}  // namespace testhost
