// A test-side host: loads the built module the way the search engine does and offers what the
// end-to-end tests need to drive it. Uses only the public header.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "qvx_parser.h"

namespace testhost {

// The module at RARPARSER_PATH, loaded once per process and kept loaded; its descriptor is
// filled by one request 0 at load. Fails the calling test (and returns null) when loading fails.
void* moduleLibrary();
QvxMakeViewerInfoFn makeViewerInfoExport();
const ViewerInfo& descriptor();

// Executable addresses that a host puts into an input descriptor's code fields.
const void* hostCodeAddressA();
const void* hostCodeAddressB();

// An input descriptor for an archive path, with its texts kept alive and valid code addresses.
class HostInput {
 public:
  explicit HostInput(std::string name, std::string tempName = "", std::string secondName = "");
  InputDescriptor& descriptor() { return descriptor_; }
  ContainerParams& params(uint32_t fieldFlags);

 private:
  std::string name_, tempName_, secondName_;
  InputDescriptor descriptor_{};
  ContainerParams params_{};
};

// A container created through makeViewer2 and destroyed with the object. handle() is null when
// the module refused the input.
class HostContainer {
 public:
  explicit HostContainer(const std::string& archivePath, uint32_t fieldFlags = 0);
  ~HostContainer();
  HostContainer(const HostContainer&) = delete;
  HostContainer& operator=(const HostContainer&) = delete;
  void* handle() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }

 private:
  HostInput input_;
  void* handle_ = nullptr;
};

// A host memory stream in plain C layout: a pointer to a table of ten operations and the magic at
// byte 8. It collects what the module writes and records the size of every write.
class HostStream {
 public:
  HostStream();
  HostStream(const HostStream&) = delete;
  HostStream& operator=(const HostStream&) = delete;

  QvxMemoryStream* handle() { return &object_.head; }
  void setMagic(uint32_t magic) { object_.head.magic = magic; }
  // Writes after the first `writes` successful ones return -1 (negative: never fail).
  void failAfter(int64_t writes) { failAfter_ = writes; }
  // Keep only the count of bytes and writes, not the bytes themselves.
  void countOnly(bool on) { countOnly_ = on; }

  const std::string& bytes() const { return bytes_; }
  const std::vector<int64_t>& writeSizes() const { return writeSizes_; }
  int64_t totalBytes() const { return totalBytes_; }
  int64_t failedWrites() const { return failedWrites_; }

 private:
  struct Object {  // what the module sees; owner is ours
    QvxMemoryStream head;
    HostStream* owner;
  };
  static HostStream& from(void* self) { return *static_cast<Object*>(self)->owner; }
  static int32_t write(void* self, const void* data, int64_t count);
  static const QvxStreamOps kOps;

  Object object_;
  std::string bytes_;
  std::vector<int64_t> writeSizes_;
  int64_t totalBytes_ = 0;
  int64_t failedWrites_ = 0;
  int64_t failAfter_ = -1;
  bool countOnly_ = false;
};

// Installs a line callback through setLogger while it lives and stores every line it receives
// (thread-safe). One capture at a time per process; the destructor installs a null callback.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> lines() const;
  bool contains(const std::string& text) const;  // some line contains the text
  void clear();

 private:
  static void receive(const char* line);
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// A zeroed record of the current size carrying its extension: flag QVX_ITEM_FLAG_HAS_EXT,
// tag QVX_ITEMINFO_EXT_TAG, ext pointing to the block itself.
std::unique_ptr<ItemInfoEx> makeRecordEx();
// A zeroed record without extension, with the given structSize.
std::unique_ptr<ItemInfo> makeRecord(uint32_t structSize = QVX_ITEMINFO_SIZE);

}  // namespace testhost
