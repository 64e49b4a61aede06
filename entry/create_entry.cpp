// The create entry of the parser descriptor: one RarContainer per archive, returned to the host as
// its handle (the container's address) once the archive is open.
#include <cstdint>
#include <memory>

#include "container/rar_container.h"
#include "entry/entry_points.h"
#include "foundation/debug_log.h"

namespace {

void logLine(const char* text) {
  if (logActive()) gDebugLog->log(text);
}

void* makeContainer(const ContainerParams* params) {
  const InputDescriptor* input = params != nullptr ? params->input : nullptr;
  logLine("RarContainer::makeViewer2CB");
  if (logActive()) {
    gDebugLog->logValue("Input", static_cast<int64_t>(reinterpret_cast<intptr_t>(input)));
    gDebugLog->logValue("Params size", params != nullptr ? params->size : 0);
  }
  if (input == nullptr) {
    logLine("No input provided");
    logLine("Container created, returning");
    return nullptr;
  }

  logLine("Creating container...");
  // Owned here until it is handed out: an exception on the way must not leak it.
  std::unique_ptr<RarContainer> container(new RarContainer(input));
  logLine("Setting params...");
  container->setParams(params);
  logLine("Initializing...");
  container->initialize();
  if (!container->isValid()) {
    logLine("MakeViewer failed -- invalid container");
    container.reset();
    logLine("Container created, returning");
    return nullptr;
  }
  logLine("Done - returning container");
  logLine("Container created, returning");
  return container.release();
}

}  // namespace

extern "C" void* makeViewer2CB(const ContainerParams* params) {
  return failureOnException<void*>(nullptr, [&] { return makeContainer(params); });
}
