/*
 * Loads the module on first demand and keeps the outcome, good or bad, for the life of the
 * process. The accessors, and through them the containers, all go through that one load.
 */
#include "tests/support/test_host.h"

#include <gtest/gtest.h>

#include <cstring>

#include "hostkit/parser_module.h"

namespace testhost {

namespace {

struct LoadedModule {
  hostkit::ParserModule module;
  std::string error;
};

const LoadedModule& loaded() {
  // A static local is initialised once even when several threads come first together. A failed
  // load is not tried again.
  static const LoadedModule loadedOnce = [] {
    LoadedModule m;
    hostkit::loadParserModule(RARPARSER_PATH, m.module, m.error);
    return m;
  }();
  return loadedOnce;
}

const LoadedModule& loadedOrFail() {
  const LoadedModule& m = loaded();
  // Reported on every call, so each test that needs the module fails, not just the first.
  if (!m.error.empty()) ADD_FAILURE() << m.error;
  return m;
}

}  // namespace

QvxMakeViewerInfoFn makeViewerInfoExport() { return loadedOrFail().module.makeViewerInfo; }
const ViewerInfo& descriptor() { return loadedOrFail().module.descriptor; }

// ---- HostContainer / HostStream ----------------------------------------------------------------

HostContainer::HostContainer(const std::string& archivePath, uint32_t fieldFlags)
    : Container(descriptor(), archivePath) {
  create(fieldFlags);
}

int32_t HostStream::write(const void* data, int64_t count) {
  const int64_t done = static_cast<int64_t>(writeSizes_.size());
  // After failAfter(2) two writes succeed and the third is refused. Refused writes leave the sizes
  // and the total unchanged.
  if (count < 0 || (failAfter_ >= 0 && done >= failAfter_)) {
    ++failedWrites_;
    return -1;
  }
  writeSizes_.push_back(count);
  totalBytes_ += count;
  if (!countOnly_ && count > 0) bytes_.append(static_cast<const char*>(data), count);
  return static_cast<int32_t>(count);
}

// ---- Records -----------------------------------------------------------------------------------

std::unique_ptr<ItemInfo> makeRecord(uint32_t structSize) {
  auto record = std::make_unique<ItemInfo>();
  // The whole ItemInfo is allocated and zeroed whatever `structSize` claims.
  std::memset(record.get(), 0, sizeof(ItemInfo));
  record->structSize = structSize;
  return record;
}

}  // namespace testhost
