#include "host_module.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>

namespace {

// The module only checks that these are code addresses of the process; it never calls them.
void hostCallbackA() {}
void hostCallbackB() {}

// Module lines end in CR LF already; a terminal wants only the LF.
void printLogLine(const char* line) {
  size_t length = std::strlen(line);
  while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r')) --length;
  std::fprintf(stderr, "log: %.*s\n", static_cast<int>(length), line);
}

}  // namespace

HostModule::~HostModule() {
  // The module stays loaded until exit: its component list and log may still be referred to.
}

bool HostModule::load(const std::string& path, std::string& error) {
  path_ = path;
  library_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library_ == nullptr) {
    const char* reason = ::dlerror();
    error = "cannot load the parser module " + path + ": " + (reason ? reason : "unknown reason");
    return false;
  }
  void* symbol = ::dlsym(library_, QVX_EXPORT_NAME);
  if (symbol == nullptr) {
    error = path + " is not a parser module: it has no " QVX_EXPORT_NAME " export";
    return false;
  }
  auto makeViewerInfo = reinterpret_cast<QvxMakeViewerInfoFn>(symbol);
  if (makeViewerInfo(QVX_REQUEST_DESCRIPTOR, &descriptor_) != 0) {
    error = path + " refused to describe itself";
    return false;
  }
  signature_ = SignaturePattern(descriptor_.signaturePattern);
  return true;
}

void HostModule::logToStandardError() {
  LoggerSetup setup{&printLogLine};
  descriptor_.setLogger(&setup);
}

std::unique_ptr<HostContainer> HostModule::open(const std::string& archivePath, uint32_t fieldFlags,
                                                std::string& error) {
  auto container = std::make_unique<HostContainer>(descriptor_, archivePath);
  if (!container->create(fieldFlags)) {
    error = archivePath + ": cannot be opened as a RAR archive";
    return nullptr;
  }
  return container;
}

HostContainer::HostContainer(const ViewerInfo& api, std::string archivePath)
    : api_(api), archivePath_(std::move(archivePath)) {}

HostContainer::~HostContainer() {
  if (handle_ != nullptr) api_.destroy(handle_);
}

bool HostContainer::create(uint32_t fieldFlags) {
  input_ = InputDescriptor{};
  input_.name = archivePath_.c_str();
  input_.structSize = sizeof input_;
  input_.hostCallbackA = reinterpret_cast<const void*>(&hostCallbackA);
  input_.hostCallbackB = reinterpret_cast<const void*>(&hostCallbackB);
  params_ = ContainerParams{};
  params_.size = sizeof params_;
  params_.input = &input_;
  params_.fieldFlags = fieldFlags;
  handle_ = api_.makeViewer2(&params_);
  return handle_ != nullptr;
}

std::unique_ptr<ItemInfoEx> makeItemRecord() {
  auto record = std::make_unique<ItemInfoEx>();
  qvxInitItemInfoEx(record.get());
  return record;
}

std::string itemPath(const ItemInfoEx& record) {
  if (record.nameSet != 0 && record.longNameLength > 0) {
    return std::string(record.longName, static_cast<size_t>(record.longNameLength));
  }
  return std::string(record.info.itemName, strnlen(record.info.itemName, sizeof record.info.itemName));
}
