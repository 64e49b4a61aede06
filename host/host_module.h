// The parser module as the host sees it: loaded by path with dlopen, its descriptor obtained
// through the one export, and its entry points wrapped for the commands.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "archive_probe.h"
#include "qvx_parser.h"

class HostContainer;

class HostModule {
 public:
  HostModule() = default;
  ~HostModule();
  HostModule(const HostModule&) = delete;
  HostModule& operator=(const HostModule&) = delete;

  // Loads the module and fills the descriptor. On failure returns false with a message in error.
  bool load(const std::string& path, std::string& error);

  const std::string& path() const { return path_; }
  const ViewerInfo& descriptor() const { return descriptor_; }
  // The descriptor's signature pattern, by which the engine recognises RAR files.
  const SignaturePattern& signature() const { return signature_; }

  // Delivers the module's log lines to standard error, each prefixed with "log: ".
  void logToStandardError();

  // Opens an archive as a container; null (with a message in error) when the module refuses it.
  std::unique_ptr<HostContainer> open(const std::string& archivePath, uint32_t fieldFlags,
                                      std::string& error);

 private:
  void* library_ = nullptr;
  std::string path_;
  ViewerInfo descriptor_{};
  SignaturePattern signature_{""};
};

// One open container; destroyed with the object. The input descriptor and its texts stay alive
// as long as the container, since the module may refer to them.
class HostContainer {
 public:
  HostContainer(const ViewerInfo& api, std::string archivePath);
  ~HostContainer();
  HostContainer(const HostContainer&) = delete;
  HostContainer& operator=(const HostContainer&) = delete;

  bool create(uint32_t fieldFlags);
  void* handle() const { return handle_; }
  const ViewerInfo& api() const { return api_; }

  void containerInfo(ItemInfo& record) const { api_.getContainerInfo(handle_, &record); }
  int32_t first(ItemInfo& record) const { return api_.getFirst(handle_, &record); }
  int32_t next(ItemInfo& record) const { return api_.getNext(handle_, &record); }
  int32_t byIndex(int32_t index, ItemInfo& record) const {
    return api_.getInfoByIndex(handle_, index, &record);
  }
  int32_t extractToFile(ItemInfo& record, const char* path) const {
    return api_.extractToFile(handle_, &record, path);
  }
  int32_t extractToStream(ItemInfo& record, QvxMemoryStream& stream) const {
    return api_.extractToStream(handle_, &record, &stream, 0, 0);
  }

 private:
  const ViewerInfo& api_;
  std::string archivePath_;
  InputDescriptor input_{};
  ContainerParams params_{};
  void* handle_ = nullptr;
};

// A fresh item record with its extension (flag, tag and ext pointing to itself), current size.
std::unique_ptr<ItemInfoEx> makeItemRecord();
// The path of an item as the module delivered it: the extension's long name when filled, else
// the record's itemName.
std::string itemPath(const ItemInfoEx& record);
