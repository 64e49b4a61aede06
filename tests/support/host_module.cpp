/*
 * Drives the module through its exported function and the descriptor that function fills. The
 * library is loaded on first use, and the containers and log captures reach the module through
 * that one descriptor. Streams work the other way round: the module calls back through a table of
 * plain functions, which find the C++ object behind the handle. Log lines also come back through a
 * plain function, which finds its receiver in a process-wide slot.
 */
#include "tests/support/host_module.h"

#include "hostkit/library_loader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

namespace testhost {

namespace {

struct LoadedModule {
  void* library = nullptr;
  QvxMakeViewerInfoFn makeViewerInfo = nullptr;
  ViewerInfo descriptor{};
  std::string error;
};

const LoadedModule& loaded() {
  // The static initializer runs once, even with several threads calling. A failed load is kept as
  // well: later calls see the same error text and do not try again.
  static const LoadedModule module = [] {
    LoadedModule m;
    std::string reason;
    m.library = hostkit::loadLibrary(RARPARSER_PATH, reason);
    if (m.library == nullptr) {
      m.error = std::string("loading " RARPARSER_PATH ": ") + reason;
      return m;
    }
    m.makeViewerInfo = reinterpret_cast<QvxMakeViewerInfoFn>(hostkit::findSymbol(m.library, QVX_EXPORT_NAME));
    if (m.makeViewerInfo == nullptr) {
      m.error = "no " QVX_EXPORT_NAME " in " RARPARSER_PATH;
    } else if (m.makeViewerInfo(QVX_REQUEST_DESCRIPTOR, &m.descriptor) != 0) {
      m.error = QVX_EXPORT_NAME "(0) failed";
    }
    return m;
  }();
  return module;
}

const LoadedModule& loadedOrFail() {
  const LoadedModule& m = loaded();
  // ADD_FAILURE does not stop the test, so callers go on with null pointers or an unfilled
  // descriptor; this is why its function pointers are checked before use.
  if (!m.error.empty()) ADD_FAILURE() << m.error;
  return m;
}

void codeA() {}
void codeB() {}

std::atomic<LogCapture*> activeCapture{nullptr};

}  // namespace

void* moduleLibrary() { return loadedOrFail().library; }
QvxMakeViewerInfoFn makeViewerInfoExport() { return loadedOrFail().makeViewerInfo; }
const ViewerInfo& descriptor() { return loadedOrFail().descriptor; }

const void* hostCodeAddressA() { return reinterpret_cast<const void*>(&codeA); }
const void* hostCodeAddressB() { return reinterpret_cast<const void*>(&codeB); }

// ---- HostInput / HostContainer -----------------------------------------------------------------

HostInput::HostInput(std::string name, std::string tempName, std::string secondName)
    : name_(std::move(name)), tempName_(std::move(tempName)), secondName_(std::move(secondName)) {
  // These pointers borrow from the member strings, so the object must stay in place and alive
  // while the descriptor is in use. Empty second and third texts are passed as null, an empty name
  // as an empty string.
  descriptor_.name = name_.c_str();
  descriptor_.tempName = tempName_.empty() ? nullptr : tempName_.c_str();
  descriptor_.secondName = secondName_.empty() ? nullptr : secondName_.c_str();
  descriptor_.hostCallbackA = hostCodeAddressA();
  descriptor_.hostCallbackB = hostCodeAddressB();
  descriptor_.structSize = sizeof descriptor_;
}

ContainerParams& HostInput::params(uint32_t fieldFlags) {
  // Each call starts from a cleared block and returns the same object, so a second call overwrites
  // what the first returned. Changes made through descriptor() remain, as only its address is
  // stored here.
  params_ = ContainerParams{};
  params_.size = sizeof params_;
  params_.input = &descriptor_;
  params_.fieldFlags = fieldFlags;
  return params_;
}

HostContainer::HostContainer(const std::string& archivePath, uint32_t fieldFlags)
    : input_(archivePath) {
  const ViewerInfo& api = descriptor();
  if (api.makeViewer2 != nullptr) handle_ = api.makeViewer2(&input_.params(fieldFlags));
}

HostContainer::~HostContainer() {
  // Runs before the members are destroyed, so the input's texts still exist while the module tears
  // down.
  if (handle_ != nullptr) descriptor().destroy(handle_);
}

// ---- HostStream --------------------------------------------------------------------------------

// Only write is called by the module; the rest answers as a write-only stream would.
const QvxStreamOps HostStream::kOps = {
    [](void*) {},
    [](void* self) -> int64_t { return from(self).totalBytes_; },
    [](void* self) -> int64_t { return from(self).totalBytes_; },
    [](void*, void*, int64_t) -> int32_t { return -1; },
    &HostStream::write,
    [](void*, int64_t) -> int32_t { return -1; },
    [](void*, int64_t) -> int32_t { return -1; },
    [](void*) { return true; },
    [](void*) { return false; },
    [](void*) { return false; },
};

HostStream::HostStream() : object_{} {
  // The head is the first member of Object, so the handle given to the module has the same address
  // as the whole; from() relies on this to get back to the owner.
  object_.head.ops = &kOps;
  object_.head.magic = QVX_STREAM_MAGIC;
  object_.owner = this;
}

int32_t HostStream::write(void* self, const void* data, int64_t count) {
  HostStream& stream = from(self);
  const int64_t done = static_cast<int64_t>(stream.writeSizes_.size());
  // With failAfter(2), the first two writes see done as 0 and 1 and succeed; the third sees 2 and
  // fails. Failures are not added to writeSizes_, so done stays at 2 and later writes fail too. A
  // write of zero bytes counts as a success.
  if (count < 0 || (stream.failAfter_ >= 0 && done >= stream.failAfter_)) {
    ++stream.failedWrites_;
    return -1;
  }
  stream.writeSizes_.push_back(count);
  stream.totalBytes_ += count;
  if (!stream.countOnly_ && count > 0) stream.bytes_.append(static_cast<const char*>(data), count);
  return static_cast<int32_t>(count);
}

// ---- LogCapture --------------------------------------------------------------------------------

LogCapture::LogCapture() {
  LogCapture* expected = nullptr;
  // Claims the slot only when it is empty. A second capture fails the test, installs nothing and
  // leaves the first one working.
  if (!activeCapture.compare_exchange_strong(expected, this)) {
    ADD_FAILURE() << "a LogCapture is already active";
    return;
  }
  LoggerSetup setup{&LogCapture::receive};
  const ViewerInfo& api = descriptor();
  if (api.setLogger != nullptr) api.setLogger(&setup);
}

LogCapture::~LogCapture() {
  // A capture that never got the slot must not remove the logger of the one that did.
  if (activeCapture.load() != this) return;
  LoggerSetup setup{nullptr};
  const ViewerInfo& api = descriptor();
  if (api.setLogger != nullptr) api.setLogger(&setup);
  // Cleared last, so lines that arrive until the logger is removed still find their capture.
  activeCapture.store(nullptr);
}

void LogCapture::receive(const char* line) {
  // The callback gets no context argument, so the receiving object comes from the slot.
  LogCapture* capture = activeCapture.load();
  if (capture == nullptr || line == nullptr) return;
  std::lock_guard<std::mutex> lock(capture->mutex_);
  capture->lines_.emplace_back(line);
}

std::vector<std::string> LogCapture::lines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // The copy is made under the lock, so the caller can walk it while new lines arrive.
  return lines_;
}

bool LogCapture::contains(const std::string& text) const {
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

std::unique_ptr<ItemInfoEx> makeRecordEx() {
  auto record = std::make_unique<ItemInfoEx>();
  qvxInitItemInfoEx(record.get());
  return record;
}

std::unique_ptr<ItemInfo> makeRecord(uint32_t structSize) {
  auto record = std::make_unique<ItemInfo>();
  std::memset(record.get(), 0, sizeof(ItemInfo));
  // Set after the memset, which would otherwise wipe it.
  record->structSize = structSize;
  return record;
}

}  // namespace testhost
