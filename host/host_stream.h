// A host memory stream that counts and hashes what the module writes and hands it to a sink.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "base/fnv1a.h"
#include "hostkit/host_stream.h"

class HostStream : public hostkit::HostStreamBase {
 public:
  // Takes each piece; false when it could not be kept (errno tells why).
  using Sink = std::function<bool(const void* data, size_t count)>;

  explicit HostStream(Sink sink = {}) : sink_(std::move(sink)) {}

  int64_t bytes() const { return bytes_; }
  uint64_t hash() const { return hash_; }  // FNV-1a, 64 bits, of every byte written
  bool failed() const { return failedErrno_ != 0; }
  int failedErrno() const { return failedErrno_; }

 private:
  int32_t write(const void* data, int64_t count) override;

  Sink sink_;
  int64_t bytes_ = 0;
  uint64_t hash_ = kFnv1aOffsetBasis;
  int failedErrno_ = 0;
};
