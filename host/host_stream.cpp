#include "host_stream.h"

#include <cerrno>

namespace {

constexpr uint64_t kFnvPrime = 1099511628211ull;

}  // namespace

int32_t HostStream::write(const void* data, int64_t count) {
  if (count < 0 || count > INT32_MAX || (count > 0 && data == nullptr)) return -1;
  const size_t size = static_cast<size_t>(count);
  errno = 0;
  if (sink_ && !sink_(data, size)) {
    failedErrno_ = errno != 0 ? errno : EIO;
    return -1;
  }
  const auto* bytes = static_cast<const uint8_t*>(data);
  uint64_t hash = hash_;
  for (size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * kFnvPrime;
  hash_ = hash;
  bytes_ += count;
  return static_cast<int32_t>(count);
}
