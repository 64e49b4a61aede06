// A host memory stream in the plain C layout the module expects (a table of ten operations, the
// magic at byte 8) that counts and hashes what the module writes and hands it to a sink.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "base/fnv1a.h"
#include "qvx_parser.h"

class HostStream {
 public:
  // Takes each piece; false when it could not be kept (errno tells why).
  using Sink = std::function<bool(const void* data, size_t count)>;

  explicit HostStream(Sink sink = {});
  HostStream(const HostStream&) = delete;
  HostStream& operator=(const HostStream&) = delete;

  QvxMemoryStream& handle() { return object_.head; }
  int64_t bytes() const { return bytes_; }
  uint64_t hash() const { return hash_; }  // FNV-1a, 64 bits, of every byte written
  bool failed() const { return failedErrno_ != 0; }
  int failedErrno() const { return failedErrno_; }

 private:
  struct Object {  // what the module sees; owner is ours
    QvxMemoryStream head;
    HostStream* owner;
  };
  static int32_t write(void* self, const void* data, int64_t count);
  static const QvxStreamOps kOps;

  Object object_;
  Sink sink_;
  int64_t bytes_ = 0;
  uint64_t hash_ = kFnv1aOffsetBasis;
  int failedErrno_ = 0;
};
