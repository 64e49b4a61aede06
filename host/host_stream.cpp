/*
 * Each piece goes to the sink before it is counted and hashed, so a refused piece changes neither
 * bytes() nor hash().
 */
#include "host_stream.h"

#include <cerrno>

int32_t HostStream::write(const void* data, int64_t count) {
  if (count < 0 || count > INT32_MAX || (count > 0 && data == nullptr)) return -1;
  const size_t size = static_cast<size_t>(count);
  errno = 0;
  if (sink_ && !sink_(data, size)) {
    failedErrno_ = errno != 0 ? errno : EIO;
    return -1;
  }
  hash_ = fnv1a(data, size, hash_);
  bytes_ += count;
  return static_cast<int32_t>(count);
}
