// One container of the module, made through the create entry from a host input and destroyed with the
// holder. The input and its texts live as long as the container, since the module may refer to them.
#pragma once

#include <cstdint>
#include <string>

#include "hostkit/host_input.h"
#include "qvx_parser.h"

namespace hostkit {

class Container {
 public:
  // `api` is the module's descriptor and must outlive the holder.
  Container(const ViewerInfo& api, std::string archivePath, std::string tempName = "",
            std::string secondName = "");
  ~Container();
  Container(const Container&) = delete;
  Container& operator=(const Container&) = delete;

  // Creates the container (a container made before is destroyed first). False when the module
  // refuses the input.
  bool create(uint32_t fieldFlags);
  void* handle() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }
  const ViewerInfo& api() const { return api_; }
  HostInput& input() { return input_; }

  void containerInfo(ItemInfo& record) const { api_.getContainerInfo(handle_, &record); }
  int32_t first(ItemInfo& record) const { return api_.getFirst(handle_, &record); }
  int32_t next(ItemInfo& record) const { return api_.getNext(handle_, &record); }
  int32_t byIndex(int32_t index, ItemInfo& record) const {
    return api_.getInfoByIndex(handle_, index, &record);
  }
  int32_t byName(const char* name, ItemInfo& record) const {
    return api_.getInfoByName(handle_, name, &record);
  }
  int32_t extractToFile(ItemInfo& record, const char* path) const {
    return api_.extractToFile(handle_, &record, path);
  }
  int32_t extractToStream(ItemInfo& record, QvxMemoryStream& stream) const {
    return api_.extractToStream(handle_, &record, &stream, 0, 0);
  }

 private:
  void destroy();

  const ViewerInfo& api_;
  HostInput input_;
  void* handle_ = nullptr;
};

}  // namespace hostkit
