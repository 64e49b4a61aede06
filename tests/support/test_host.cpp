/*
 * Loads the module on first use and shares it with the containers, log captures and accessors of
 * the test process. A failed load is remembered and reported again in each test that asks for the
 * module. Log lines reach the one active capture through a global pointer, since the callback
 * receives nothing but the line.
 */
#include "tests/support/test_host.h"

#include "hostkit/parser_module.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

namespace testhost {

namespace {

struct LoadedModule {
  hostkit::ParserModule module;
  std::string error;
};

const LoadedModule& loaded() {
  // A static local is initialised once even when several threads arrive together.
  static const LoadedModule loadedOnce = [] {
    LoadedModule m;
    hostkit::loadParserModule(RARPARSER_PATH, m.module, m.error);
    return m;
  }();
  return loadedOnce;
}

const LoadedModule& loadedOrFail() {
  const LoadedModule& m = loaded();
  if (!m.error.empty()) ADD_FAILURE() << m.error;
  return m;
}

std::atomic<LogCapture*> activeCapture{nullptr};

}  // namespace

void* moduleLibrary() { return loadedOrFail().module.library; }
QvxMakeViewerInfoFn makeViewerInfoExport() { return loadedOrFail().module.makeViewerInfo; }
const ViewerInfo& descriptor() { return loadedOrFail().module.descriptor; }

// ---- HostContainer / HostStream ----------------------------------------------------------------

HostContainer::HostContainer(const std::string& archivePath, uint32_t fieldFlags)
    : Container(descriptor(), archivePath) {
  create(fieldFlags);
}

// Only successful writes are counted against the limit: after failAfter(2) two writes succeed, and
// the third and later ones return -1.
int32_t HostStream::write(const void* data, int64_t count) {
  const int64_t done = static_cast<int64_t>(writeSizes_.size());
  if (count < 0 || (failAfter_ >= 0 && done >= failAfter_)) {
    ++failedWrites_;
    return -1;
  }
  writeSizes_.push_back(count);
  totalBytes_ += count;
  if (!countOnly_ && count > 0) bytes_.append(static_cast<const char*>(data), count);
  return static_cast<int32_t>(count);
}

// ---- LogCapture --------------------------------------------------------------------------------

LogCapture::LogCapture() {
  LogCapture* expected = nullptr;
  // Claims the single slot atomically. An object that finds it taken reports a failure and
  // installs nothing, and its destructor leaves the active capture alone.
  if (!activeCapture.compare_exchange_strong(expected, this)) {
    ADD_FAILURE() << "a LogCapture is already active";
    return;
  }
  LoggerSetup setup{&LogCapture::receive};
  const ViewerInfo& api = descriptor();
  if (api.setLogger != nullptr) api.setLogger(&setup);
}

LogCapture::~LogCapture() {
  if (activeCapture.load() != this) return;
  LoggerSetup setup{nullptr};
  const ViewerInfo& api = descriptor();
  // The callback is withdrawn before the slot is emptied, so another capture cannot install its
  // own in between and lose it here.
  if (api.setLogger != nullptr) api.setLogger(&setup);
  activeCapture.store(nullptr);
}

void LogCapture::receive(const char* line) {
  LogCapture* capture = activeCapture.load();
  if (capture == nullptr || line == nullptr) return;
  std::lock_guard<std::mutex> lock(capture->mutex_);
  capture->lines_.emplace_back(line);
}

std::vector<std::string> LogCapture::lines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_;
}

bool LogCapture::contains(const std::string& text) const {
  // Lines may arrive from other threads, so even reading takes the lock.
  std::lock_guard<std::mutex> lock(mutex_);
  for (const std::string& line : lines_) {
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

void LogCapture::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.clear();
}

// ---- Records -----------------------------------------------------------------------------------

std::unique_ptr<ItemInfo> makeRecord(uint32_t structSize) {
  auto record = std::make_unique<ItemInfo>();
  // The given size is only stored in the record; the allocation is a full ItemInfo either way.
  std::memset(record.get(), 0, sizeof(ItemInfo));
  record->structSize = structSize;
  return record;
}

}  // namespace testhost
