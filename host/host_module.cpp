/*
 * Connects the host's commands to a loaded parser module. load must succeed first, since it fills
 * the descriptor that logging and opening work through and builds the signature pattern from it.
 */
#include "host_module.h"

#include <cstdio>
#include <cstring>

namespace {

// Module lines end in CR LF already; a terminal wants only the LF.
void printLogLine(const char* line) {
  size_t length = std::strlen(line);
  while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r')) --length;
  // The precision leaves out the trimmed line end without altering the module's text.
  std::fprintf(stderr, "log: %.*s\n", static_cast<int>(length), line);
}

}  // namespace

bool HostModule::load(const std::string& path, std::string& error) {
  path_ = path;
  if (!hostkit::loadParserModule(path, module_, error)) return false;
  signature_ = SignaturePattern(module_.descriptor.signaturePattern);
  return true;
}

void HostModule::logToStandardError() {
  LoggerSetup setup{&printLogLine};
  module_.descriptor.setLogger(&setup);
}

std::unique_ptr<HostContainer> HostModule::open(const std::string& archivePath, uint32_t fieldFlags,
                                                std::string& error) {
  auto container = std::make_unique<HostContainer>(module_.descriptor, archivePath);
  // On failure the unique_ptr destroys the container, so the caller gets only null and the
  // message.
  if (!container->create(fieldFlags)) {
    error = archivePath + ": cannot be opened as a RAR archive";
    return nullptr;
  }
  return container;
}
